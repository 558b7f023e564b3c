// ID003 bank-note and ticket acceptor driver: its states, commands and getters.
#include "devices/drivers/ebadrv.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devices/wire/Id003Wire.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace ebadrv {

namespace {

using devcore::TDriverCore;

// Codes the driver sends.
enum : uint8_t {
    kStatusRequest = 0x11,
    kReset = 0x40,
    kStack1 = 0x41,
    kStack2 = 0x42,
    kReturn = 0x43,
    kHold = 0x44,
    kAck = 0x50,
    kVersion = 0x88,
    kBootVersion = 0x89,
    kSetDenomination = 0xC0,
    kSetSecurity = 0xC1,
    kSetInhibit = 0xC3,
    kSetBarcode = 0xC6,
    kSetBarcodeInhibit = 0xC7,
};

// Statuses.
enum : uint8_t {
    kIdling = 0x11,
    kAccepting = 0x12,
    kEscrow = 0x13,
    kStacking = 0x14,
    kVendValid = 0x15,
    kStacked = 0x16,
    kRejecting = 0x17,
    kReturning = 0x18,
    kHolding = 0x19,
    kDisabled = 0x1A,
    kInitializing = 0x1B,
    kPowerUp = 0x40,
    kPowerUpInAcceptor = 0x41,
    kPowerUpInStacker = 0x42,
    kStackerFull = 0x43,
    kStackerOpen = 0x44,
    kAcceptorJam = 0x45,
    kStackerJam = 0x46,
    kPause = 0x47,
    kCheated = 0x48,
    kFailure = 0x49,
    kCommError = 0x4A,
};

constexpr unsigned kAnswerMs = 300;  // an answer must be complete this long after the request went out
constexpr int kBarcodeCap = 19;      // characters that fit in Barcode beside its terminator

struct TDeviceData {
    std::string VersionText[8];
    char BootVersion[5] = {};
    int16_t EscrowKind = 0;  // 0 none, 1..9 note channel, 100 ticket
    char Barcode[20] = {};
};

struct TMyData : TDriverCore {
    explicit TMyData(const TInitData& in) : Init(in) {}
    TInitData Init;
    TDeviceData Device;
    // State-local data (reset on each state's first turn).
    bool Done[4] = {};
    uint8_t LastError = 0xFF;
    // The item now in escrow has been reported to the module (written by the
    // driver thread only): a command run during the escrow wait brings the
    // driver back through the idle state, which sees the same escrow again.
    std::atomic<bool> EscrowReported{false};
    // Number of the last item reported in escrow (from 1; the note events
    // carry it as data2), so that a decision of the module is carried out
    // only for the item it was made for.
    std::atomic<uint32_t> EscrowSeq{0};
    // The item a queued stack or return command is for (0: the one held now).
    std::atomic<uint32_t> StackFor{0}, ReturnFor{0};
    // The escrow data of the item reported (its escrow code, then a ticket's
    // bar code): a stack goes out only while the acceptor shows this item.
    // Driver thread only.
    std::vector<uint8_t> EscrowData;
    bool StackSent = false;  // the stack state sent its command at least once
    // When the last answer of the acceptor came (any exchange), and whether
    // the item the acceptor holds is known to be the reported one: set when
    // a status shows the item's escrow code, cleared by a gap between two
    // answers longer than the acceptor's hold time (it may have handed the
    // item back and taken the next one meanwhile).  Driver thread only.
    uint32_t LastAnswerTicks = 0;
    bool HoldKnown = false;
    uint32_t EscrowTicks = 0;            // when it was reported: the escrow time-out runs from then
    int PowerUpItem = POWER_UP_UNKNOWN;  // under DataMutex
    // Items lost to the acceptor in the middle of the run (a power-up, or a
    // reset that cannot tell where the reported item went), under DataMutex;
    // PowerUpItem then tells where the last one went.
    int MidRunPowerUps = 0;
    bool Running = false;        // past the start's power-up and reset (driver thread only)
    bool ReturnAtReset = false;  // the reset hands back the reported item (driver thread only)
    uint32_t NextPollTicks = 0;
};

TMyData& My(TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

void stateStartUp(TDriverCore& c);
void stateResetDevice(TDriverCore& c);
void stateStatusRequest(TDriverCore& c);
void stateInitializing(TDriverCore& c);
void stateWaitEscrowAck(TDriverCore& c);
void stateAckEscrowWithStack1(TDriverCore& c);
void stateAckEscrowWithStack2(TDriverCore& c);
void stateAckEscrowWithReturn(TDriverCore& c);
void stateAckVendValid(TDriverCore& c);
void statePowerSupplyOn(TDriverCore& c);
void stateDeviceError(TDriverCore& c);
void stateCommunicationError(TDriverCore& c);
void stateEnableDevice(TDriverCore& c);
void stateDisableDevice(TDriverCore& c);

const devcore::TDriverSpec kSpec = {"ebadrv", &id003::kWire, stateStartUp, 10000};

// Escrow data handed out with the note events: the channel's value, -1 for anything else.
int GetEventData(const TMyData& d, int kind) {
    if (kind >= 1 && kind <= 9)
        return d.Init.ChannelMCID[kind - 1];
    return -1;
}

// An answer the driver cannot use counts as no answer: an escrow status
// must carry its escrow code.
bool Usable(const serial::TMessage& m) {
    return !(m.command == kEscrow && m.length < 1);
}

uint32_t HoldTimeMs(const TMyData& d) {
    return d.Init.HoldTimeMs > 0 ? static_cast<uint32_t>(d.Init.HoldTimeMs) : 2000u;
}

// True when the status answer in m shows the reported item's escrow code
// (a note's denomination, and for a ticket the same bar code).
bool ShowsReportedCode(const TMyData& d, const serial::TMessage& m) {
    if (m.command != kEscrow || m.length < 1 || d.EscrowData.empty() || m.data[0] != d.EscrowData[0])
        return false;
    if (m.data[0] != 0x6F)
        return true;
    return d.EscrowData.size() == static_cast<size_t>(m.length) &&
           std::memcmp(d.EscrowData.data(), m.data, m.length) == 0;
}

// Every answer of the acceptor: a gap since the previous one longer than the
// acceptor's hold time means it may have handed a held item back and taken
// the next one; a status with the reported item's code shows it is there.
void TrackAnswer(TMyData& d) {
    const uint32_t now = velmo::GetTicks();
    if (now - d.LastAnswerTicks > HoldTimeMs(d))
        d.HoldKnown = false;
    d.LastAnswerTicks = now;
    if (ShowsReportedCode(d, d.Msg))
        d.HoldKnown = true;
}

// One exchange with up to five attempts.  0 with the answer in Msg; -1 with
// the communication-error status in Msg.
int SendReceive(TDriverCore& c, uint8_t command, const uint8_t* data = nullptr, int n = 0) {
    for (int attempt = 0; attempt < 5 && !c.StopRequested(); ++attempt) {
        c.Msg.Set(command, data, n);
        int r = c.Exchange(kAnswerMs);
        if (r > 0 && Usable(c.Msg)) {
            TrackAnswer(static_cast<TMyData&>(c));
            return 0;
        }
    }
    c.Msg.Set(kCommError);
    return -1;
}

void SendAlone(TDriverCore& c, uint8_t command) {
    c.Msg.Set(command);
    c.Send();
}

void PostReturned(TMyData& d) {
    std::lock_guard<std::mutex> g(d.DataMutex);
    if (d.Device.EscrowKind == 100)
        d.Post(d.Init.EventTicketReturned, reinterpret_cast<intptr_t>(d.Device.Barcode), 0);
    else
        d.Post(d.Init.EventReturned, GetEventData(d, d.Device.EscrowKind), d.EscrowSeq.load());
}

// A stack or return command for an item (want: its number, 0 the item held
// now) is carried out only while that item is in escrow: a decision that
// comes after the item went back (the escrow time-out) must not act on the
// next item inserted.
bool ForHeldItem(TMyData& d, uint32_t want, const char* what) {
    if (d.EscrowReported.load() && (want == 0 || want == d.EscrowSeq.load()))
        return true;
    std::printf("ebadrv: %s command for item %u not sent: that item is no longer in escrow\n", what, want);
    return false;
}

// True when the status answer in m shows the reported item in escrow: its
// escrow code, or "holding" (which names no item) while the driver's reads
// have followed the item without a gap since its code was shown.
bool ShowsReportedItem(const TMyData& d, const serial::TMessage& m) {
    return ShowsReportedCode(d, m) || (m.command == kHolding && d.HoldKnown);
}

// True when the acceptor holds an item that cannot be told from the next
// one: "holding" after a gap in the driver's reads longer than the hold time.
bool HoldingUnknown(const TMyData& d, const serial::TMessage& m) {
    return d.EscrowReported.load() && m.command == kHolding && !d.HoldKnown;
}

// True when the status answer in m says the reported item is no longer in
// escrow and did not go on to the stacker: another item is in escrow, or the
// acceptor is idle, accepting, rejecting, returning or inhibited.
bool ReportedItemLeftEscrow(const TMyData& d, const serial::TMessage& m) {
    switch (m.command) {
        case kEscrow:
            return !ShowsReportedItem(d, m);
        case kIdling:
        case kAccepting:
        case kRejecting:
        case kReturning:
        case kDisabled:
            return true;
        default:
            return false;
    }
}

// The reported item went back to the player without a decision carried out
// (the acceptor hands a held note back on its own when no hold reaches it,
// as while the terminal is stopped): reported as returned, so that a booking
// made for it is settled as not credited, and an item now in escrow is
// reported with a number of its own.
void ReportedItemGone(TMyData& d, const char* where) {
    if (!d.EscrowReported.load())
        return;
    d.EscrowReported = false;
    std::printf("ebadrv: item %u is no longer in escrow (%s): reported as returned\n", d.EscrowSeq.load(), where);
    PostReturned(d);
}

// The acceptor holds an item that may not be the reported one: it is
// handed back (nothing is stacked for the reported item's value) and the
// reported item is reported as returned once the return has ended, so that
// its booking is settled as not credited.
void HandBackUnknownItem(TDriverCore& c, const char* where) {
    auto& d = My(c);
    std::printf(
        "ebadrv: the acceptor holds an item (%s), but the reads of item %u had a gap longer than its hold time "
        "(%u ms): it may be the next item, and it is handed back\n",
        where, d.EscrowSeq.load(), HoldTimeMs(d));
    d.ReturnFor = 0;
    c.SetNextState(stateAckEscrowWithReturn);
}

void StoreVersion(TMyData& d, const serial::TMessage& m) {
    static const int kPieces[8][2] = {{0, 0}, {2, 5}, {8, 9}, {11, 13}, {17, 22}, {24, 31}, {34, 40}, {42, 45}};
    std::lock_guard<std::mutex> g(d.DataMutex);
    for (int i = 0; i < 8; ++i)
        d.Device.VersionText[i].assign(reinterpret_cast<const char*>(m.data) + kPieces[i][0],
                                       kPieces[i][1] - kPieces[i][0] + 1);
}

void SetPowerUpItem(TMyData& d, int item) {
    std::lock_guard<std::mutex> g(d.DataMutex);
    d.PowerUpItem = item;
}

bool IsPowerUp(uint8_t s) {
    return s == kPowerUp || s == kPowerUpInAcceptor || s == kPowerUpInStacker;
}

// Where a status says the item held is: in the acceptor (in escrow or
// holding, the reset hands it back), at the stacker (stacking, vend valid,
// stacked), or neither.
int ItemPlaceOf(uint8_t s) {
    if (s == kPowerUpInAcceptor || s == kEscrow || s == kHolding)
        return POWER_UP_IN_ACCEPTOR;
    if (s == kPowerUpInStacker || s == kStacking || s == kVendValid || s == kStacked)
        return POWER_UP_IN_STACKER;
    return POWER_UP_NO_ITEM;
}

// The acceptor lost the item it held in the middle of the run: where it
// went is stored as at the start and counted, so that a booking pending for
// it is settled the same way (at the stacker credited, in the acceptor not
// credited, not known unresolved).  The reported item is settled by it.
void SetMidRunItem(TMyData& d, int item, const char* why) {
    std::printf("ebadrv: %s in the middle of the run (item %u reported: %s), where the item went: %d\n", why,
                d.EscrowSeq.load(), d.EscrowReported.load() ? "yes" : "no", item);
    d.EscrowReported = false;
    std::lock_guard<std::mutex> g(d.DataMutex);
    d.PowerUpItem = item;
    ++d.MidRunPowerUps;
}

// First state: the status before the first reset, which clears it, tells
// where a note is that the acceptor held when power went (the money module
// settles the booking left pending by a stop with it).
void stateStartUp(TDriverCore& c) {
    auto& d = My(c);
    c.FirstTurn();
    c.SetStatus("Reading power-up status...");
    if (SendReceive(c, kStatusRequest) == 0) {
        const uint8_t s = c.Msg.command;
        // An acceptor that stayed up may still hold the note: in escrow or
        // holding the reset hands it back; stacking or vend valid, it is in
        // the stacker.
        SetPowerUpItem(d, ItemPlaceOf(s));
        if (IsPowerUp(s)) {
            c.SetNextState(statePowerSupplyOn);
            return;
        }
        c.SetNextState(stateResetDevice);
        return;
    }
    // No answer (an acceptor still starting up, or a read missed on a busy
    // machine): the status is asked again, for a reset now would clear what it
    // tells.  An acceptor silent for as long as the idle state waits before it
    // reports a communication error is reset; where its note went is then not
    // known.
    if (c.Elapsed() > 15000)
        c.SetNextState(stateResetDevice);
}

// A reset hands back what the acceptor holds in escrow.  The item reported
// to the module is settled by the status read before it: held (its code, or
// holding) it is reported as returned once the reset has been sent; already
// gone back, at once.  Anything else (on its way to the stacker, a fault, no
// answer) is settled as a power-up in the middle of the run with the place
// the status tells, not known when it tells none.
void SettleReportedItemAtReset(TDriverCore& c) {
    auto& d = My(c);
    d.ReturnAtReset = false;
    if (!d.EscrowReported.load())
        return;
    if (SendReceive(c, kStatusRequest) != 0) {
        SetMidRunItem(d, POWER_UP_NO_ITEM, "reset without a status");
        return;
    }
    if (ReportedItemLeftEscrow(d, c.Msg)) {
        ReportedItemGone(d, "before the reset");
        return;
    }
    if (ShowsReportedItem(d, c.Msg) || HoldingUnknown(d, c.Msg)) {
        d.ReturnAtReset = true;
        d.EscrowReported = false;
        return;
    }
    SetMidRunItem(d, ItemPlaceOf(c.Msg.command), "reset");
}

void stateResetDevice(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn()) {
        c.SetStatus("Reseting device...");
        SettleReportedItemAtReset(c);
    }
    const bool reset = SendReceive(c, kReset) == 0 && c.Msg.command == kAck;
    if (d.ReturnAtReset && (reset || c.Elapsed() > 10000)) {
        // Held in escrow, the item goes back with the reset (without an
        // answer, with the acceptor's own hold time: no stack is sent for it).
        d.ReturnAtReset = false;
        std::printf("ebadrv: item %u handed back by the reset: reported as returned\n", d.EscrowSeq.load());
        PostReturned(d);
    }
    if (reset) {
        if (SendReceive(c, kVersion) == 0 && c.Msg.command == kVersion) {
            if (c.Msg.length == 46)
                StoreVersion(d, c.Msg);
            if (SendReceive(c, kBootVersion) == 0 && c.Msg.command == kBootVersion && c.Msg.length == 4) {
                std::lock_guard<std::mutex> g(d.DataMutex);
                std::memcpy(d.Device.BootVersion, c.Msg.data, 4);
                d.Device.BootVersion[4] = 0;
            }
        }
        c.SetNextState(stateStatusRequest);
        return;
    }
    if (c.Elapsed() > 10000)
        c.SetNextState(stateStatusRequest);
}

const char* RejectReason(uint8_t code) {
    switch (code) {
        case 0x71:
            return "Rejecting bill: Insertion error (Crooked insertion)";
        case 0x72:
            return "Rejecting bill: Magnetic pattern error (Center)";
        case 0x73:
            return "Rejecting bill: While idle, a sensor other than the entrance sensors detected something.";
        case 0x74:
            return "Rejecting bill: Data amplitude error.";
        case 0x75:
            return "Rejecting bill: Feed error";
        case 0x76:
            return "Rejecting bill: Denomination assessing error";
        case 0x77:
            return "Rejecting bill: Photo pattern error (Marks, tears etc).";
        case 0x78:
            return "Rejecting bill: Photo level error (Sometimes caused by double notes or dirty bills)";
        case 0x79:
            return "Rejecting bill: Bill was disabled by DIP switch or command (Inhibit, direction).";
        case 0x7A:
            return "Rejecting bill: Reserved";
        case 0x7B:
            return "Rejecting bill: Operation error";
        case 0x7C:
            return "Rejecting bill: A bill was detected in the transport assembly at the wrong time.";
        case 0x7D:
            return "Rejecting bill: Length error";
        case 0x7E:
            return "Rejecting bill: Color pattern error.";
        case 0x91:
            return "Rejecting ticket barcode: Barcode function not set";
        case 0x92:
            return "Rejecting ticket barcode: Unknown code";
        case 0x93:
            return "Rejecting ticket barcode: Character length error";
        case 0x94:
            return "Rejecting ticket barcode: Start bit error";
        case 0x95:
            return "Rejecting ticket barcode: Stop bit error";
        case 0x96:
            return "Rejecting ticket barcode: Not set";
        case 0x9D:
            return "Rejecting ticket barcode: Ticket length error";
        default:
            return nullptr;
    }
}

bool IsErrorStatus(uint8_t s) {
    return (s >= kStackerFull && s <= kStackerJam) || (s >= kCheated && s <= kCommError);
}

// A fault status (a jam, stacker full or open, cheated, a failure) while an
// item is reported: the acceptor no longer holds it for a decision.  It is
// settled at once as an item lost in the middle of the run at the place the
// status tells; no fault status tells one, so the module leaves its booking
// unresolved for the operator (nothing credited on a guess).  True when the
// reported item was settled so.
bool FaultWhileReported(TMyData& d, uint8_t s) {
    if (!d.EscrowReported.load() || !IsErrorStatus(s))
        return false;
    SetMidRunItem(d, ItemPlaceOf(s), "fault status");
    return true;
}

void stateStatusRequest(TDriverCore& c) {
    if (c.FirstTurn()) {
    }
    if (SendReceive(c, kStatusRequest) != 0) {
        if (c.Elapsed() > 15000) {
            c.SetStatus(std::string("No response from device on ") + c.PortName);
            c.SetNextState(stateCommunicationError);
            return;
        }
        c.Nap(150);
        return;
    }
    c.Refresh();
    auto& d = My(c);
    uint8_t s = c.Msg.command;
    // What the status says of the escrow comes before a queued command: an
    // item reported that is no longer there is reported as returned, and a
    // new item in escrow is reported with its own number first, so that a
    // decision queued for an earlier item cannot act on it.
    if (d.EscrowReported.load() && ReportedItemLeftEscrow(d, c.Msg))
        ReportedItemGone(d, "status");
    FaultWhileReported(d, s);
    if (s == kEscrow && !d.EscrowReported.load()) {
        c.SetNextState(stateWaitEscrowAck);
        return;
    }
    if (HoldingUnknown(d, c.Msg)) {
        HandBackUnknownItem(c, "status");
        return;
    }
    if (c.TakeCommand())
        return;
    // A holding status while the reported item is known to be held is that
    // item: the driver goes on holding it.
    const bool heldItem = s == kHolding && d.EscrowReported.load() && ShowsReportedItem(d, c.Msg);
    if (s != kEscrow && !heldItem)
        d.EscrowReported = false;  // the item has left escrow
    if (!IsPowerUp(s)) {
        d.Running = true;
        std::lock_guard<std::mutex> g(d.DataMutex);
        if (d.PowerUpItem == POWER_UP_UNKNOWN)
            d.PowerUpItem = POWER_UP_NO_ITEM;
    }
    switch (s) {
        case kEscrow:
            c.SetNextState(stateWaitEscrowAck);
            return;
        case kHolding:
            if (heldItem) {
                c.SetNextState(stateWaitEscrowAck);
                return;
            }
            c.Nap(100);
            break;
        case kVendValid:
            c.SetNextState(stateAckVendValid);
            return;
        case kInitializing:
            c.SetNextState(stateInitializing);
            return;
        case kPowerUp:
        case kPowerUpInAcceptor:
        case kPowerUpInStacker:
            c.SetNextState(statePowerSupplyOn);
            return;
        case kIdling:
        case kAccepting:
        case kStacking:
        case kStacked:
        case kDisabled:
        case kPause:
            c.Nap(100);
            break;
        case kRejecting:
            if (c.Msg.length >= 1) {
                if (const char* text = RejectReason(c.Msg.data[0]))
                    std::printf("%s\n", text);
                c.Nap(5000);
            }
            break;
        default:
            if (IsErrorStatus(s)) {
                c.SetNextState(stateDeviceError);
                return;
            }
            break;
    }
    c.Nap(150);
}

void stateInitializing(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn()) {
        c.SetStatus("Device init... ");
        for (bool& f : d.Done)
            f = false;
    }
    const TInitData& in = d.Init;
    if (!d.Done[0]) {
        const uint8_t a[] = {0x01, 0x01};
        SendReceive(c, kSetDenomination, a, 2);
        const uint8_t b[] = {static_cast<uint8_t>(~in.DenominationMask), 0x00};
        SendReceive(c, kSetDenomination, b, 2);
        d.Done[0] = true;
    }
    if (!d.Done[1]) {
        const uint8_t a[] = {0x00, 0x00};
        SendReceive(c, kSetSecurity, a, 2);
        const uint8_t b[] = {in.SecurityMask, 0x01};
        SendReceive(c, kSetSecurity, b, 2);
        d.Done[1] = true;
    }
    if (!d.Done[2]) {
        const uint8_t a[] = {0x00};
        SendReceive(c, kSetInhibit, a, 1);
        d.Done[2] = true;
    }
    if (!d.Done[3]) {
        const uint8_t a[] = {static_cast<uint8_t>(in.BarcodeType & 0xFF),
                             static_cast<uint8_t>(in.BarcodeLength & 0xFF)};
        SendReceive(c, kSetBarcode, a, 2);
        const uint8_t b[] = {static_cast<uint8_t>((in.AcceptBanknotes ? 0 : 1) | (in.AcceptTickets ? 0 : 2))};
        SendReceive(c, kSetBarcodeInhibit, b, 1);
        d.Done[3] = true;
    }
    SendReceive(c, kStatusRequest);
    if (c.Msg.command == kInitializing) {
        if (c.Elapsed() > 30000)
            c.SetNextState(stateDeviceError);
        return;
    }
    c.SetStatus("Device initialized!");
    c.SetNextState(stateStatusRequest);
}

void stateWaitEscrowAck(TDriverCore& c) {
    auto& d = My(c);
    // Back from a command run during the wait, the same item is in escrow:
    // it was reported once and is not reported again.
    if (c.FirstTurn() && !d.EscrowReported) {
        c.SetStatus("Waiting application to ack ESCROW... ");
        uint32_t seq = d.EscrowSeq.load() + 1;
        if (seq == 0)
            seq = 1;
        d.EscrowSeq = seq;
        d.EscrowReported = true;
        d.HoldKnown = true;  // the status just read showed the item's code
        d.EscrowTicks = c.EntryTicks;
        const serial::TMessage& m = c.Msg;  // the escrow answer of the idle state
        uint8_t code = m.length >= 1 ? m.data[0] : 0;
        d.EscrowData.assign(m.data, m.data + m.length);
        if (code == 0x6F) {
            int chars = m.length - 1;
            int allowed =
                d.Init.BarcodeLength > 0 && d.Init.BarcodeLength < kBarcodeCap ? d.Init.BarcodeLength : kBarcodeCap;
            std::lock_guard<std::mutex> g(d.DataMutex);
            d.Device.EscrowKind = 100;
            if (chars > allowed) {
                // Longer than a bar code can be: not reported, handed back at once.
                std::memset(d.Device.Barcode, 0, sizeof d.Device.Barcode);
                std::printf("ebadrv: ticket bar code of %d characters refused\n", chars);
                d.ReturnFor = 0;
                c.SetNextState(stateAckEscrowWithReturn);
                return;
            }
            std::memcpy(d.Device.Barcode, m.data + 1, chars);
            d.Device.Barcode[chars] = 0;
            d.Post(d.Init.EventTicketEscrow, reinterpret_cast<intptr_t>(d.Device.Barcode), chars);
        } else {
            std::lock_guard<std::mutex> g(d.DataMutex);
            // Any code other than the nine channels is reported as no note (-1):
            // the module refuses it and the note goes back.
            d.Device.EscrowKind = (code >= 0x61 && code <= 0x69) ? code - 0x60 : 0;
            d.Post(d.Init.EventEscrow, GetEventData(d, d.Device.EscrowKind), d.EscrowSeq.load());
        }
    }
    if (c.QueuedCommands() > 0) {
        c.SetNextState(stateStatusRequest);
        return;
    }
    bool hold = true;
    if (!d.HoldKnown || velmo::GetTicks() - d.LastAnswerTicks > HoldTimeMs(d)) {
        // After a gap in the reads (the terminal stopped) a hold could hold
        // the next item: what the acceptor holds is read from its status first.
        if (SendReceive(c, kStatusRequest) != 0) {
            hold = false;
        } else if (!ShowsReportedItem(d, c.Msg)) {
            if (HoldingUnknown(d, c.Msg)) {
                HandBackUnknownItem(c, "after a gap");
            } else {
                if (ReportedItemLeftEscrow(d, c.Msg))
                    ReportedItemGone(d, "after a gap");
                c.SetNextState(stateStatusRequest);
            }
            return;
        }
    }
    if (hold)
        SendReceive(c, kHold);
    c.Nap(100);
    const uint32_t held = c.EntryTicks + c.Elapsed() - d.EscrowTicks;
    if (held > static_cast<uint32_t>(d.Init.EscrowTimeoutMs)) {
        c.SetStatus("EBA_DRIVER: Application wait timeout, returning money...");
        // The returned event is posted once, when the return has ended.
        SendReceive(c, kStatusRequest);
        d.ReturnFor = 0;
        c.SetNextState(stateAckEscrowWithReturn);
    }
}

// The stack command goes out only while the acceptor's status, read right
// before it, shows the reported item in escrow.  An item that has left
// escrow is not stacked: it is reported as returned, and whatever is in
// escrow now is reported on its own by the idle state.
void StackState(TDriverCore& c, uint8_t code, const char* okText) {
    auto& d = My(c);
    if (c.FirstTurn()) {
        d.StackSent = false;
        if (!ForHeldItem(d, d.StackFor.exchange(0), "stack")) {
            c.SetNextState(stateStatusRequest);
            return;
        }
    }
    if (SendReceive(c, kStatusRequest) == 0) {
        const uint8_t s = c.Msg.command;
        if (ShowsReportedItem(d, c.Msg)) {
            // A stop right after the status was read would leave it stale:
            // the stack goes out only while it is fresh (else read again).
            if (velmo::GetTicks() - d.LastAnswerTicks <= HoldTimeMs(d)) {
                d.StackSent = true;
                if (SendReceive(c, code) == 0 && c.Msg.command == kAck) {
                    d.EscrowReported = false;
                    c.SetStatus(okText);
                    c.SetNextState(stateStatusRequest);
                    return;
                }
            }
        } else if (HoldingUnknown(d, c.Msg)) {
            HandBackUnknownItem(c, "before its stack command");
            return;
        } else if (d.StackSent && (s == kStacking || s == kVendValid || s == kStacked)) {
            // An earlier stack of this state was taken; its acknowledgement was lost.
            d.EscrowReported = false;
            c.SetStatus(okText);
            c.SetNextState(stateStatusRequest);
            return;
        } else if (FaultWhileReported(d, s)) {
            c.SetNextState(stateStatusRequest);
            return;
        } else if (ReportedItemLeftEscrow(d, c.Msg)) {
            std::printf("ebadrv: stack command for item %u not sent: the acceptor shows status 0x%02X\n",
                        d.EscrowSeq.load(), s);
            ReportedItemGone(d, "before its stack command");
            c.SetNextState(stateStatusRequest);
            return;
        }
    }
    if (c.Elapsed() > 10000) {
        c.SetStatus("EscrowResponseAction: Can not STACK - T_I_M_E_O_U_T...");
        c.SetNextState(stateStatusRequest);
    }
}

void stateAckEscrowWithStack1(TDriverCore& c) {
    StackState(c, kStack1, "EscrowResponseAction: Accepting bill in stack1!");
}
void stateAckEscrowWithStack2(TDriverCore& c) {
    StackState(c, kStack2, "EscrowResponseAction: Accepting bill in stack2!");
}

void stateAckEscrowWithReturn(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn() && !ForHeldItem(d, d.ReturnFor.exchange(0), "return")) {
        c.SetNextState(stateStatusRequest);
        return;
    }
    // An item already gone needs no return: the command would hand back the
    // next item, which the module has not decided on.
    if (SendReceive(c, kStatusRequest) == 0 &&
        (ReportedItemLeftEscrow(d, c.Msg) || FaultWhileReported(d, c.Msg.command))) {
        ReportedItemGone(d, "before its return command");
        c.SetNextState(stateStatusRequest);
        return;
    }
    if (SendReceive(c, kReturn) == 0 && c.Msg.command == kAck) {
        c.SetStatus("EscrowResponseAction: Bill returned!");
    } else if (c.Elapsed() > 10000) {
        c.SetStatus("EscrowResponseAction: Can not REJECT - T_I_M_E_O_U_T...");
    } else {
        return;
    }
    d.EscrowReported = false;
    PostReturned(d);
    c.SetNextState(stateStatusRequest);
}

void stateAckVendValid(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn()) {
        c.SetStatus("VendValid acknowledge!");
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            if (d.Device.EscrowKind == 100)
                d.Post(d.Init.EventTicketStacked, reinterpret_cast<intptr_t>(d.Device.Barcode), 0);
            else
                d.Post(d.Init.EventStacked, GetEventData(d, d.Device.EscrowKind), d.EscrowSeq.load());
        }
        std::printf("id003:stateAckVendValid:confirming ITEM to aplication..\n");
    }
    if (SendReceive(c, kStatusRequest) != 0) {
        if (c.Elapsed() > 15000) {
            c.SetStatus(std::string("No response in vendvalid from device on ") + c.PortName);
            c.SetNextState(stateCommunicationError);
        }
        return;
    }
    if (c.Msg.command == kVendValid) {
        SendAlone(c, kAck);
        c.Nap(500);
        c.Refresh();
        std::printf("id003:stateAckVendValid:SentACK to BILL\n");
        return;
    }
    std::printf("id003:stateAckVendValid:BILL accepted ACK(changed status from VEND_VALID)\n");
    c.SetNextState(stateStatusRequest);
}

void statePowerSupplyOn(TDriverCore& c) {
    auto& d = My(c);
    c.FirstTurn();
    c.SetStatus("Device powerup...");
    uint8_t s = c.Msg.command;
    if (d.Running) {
        SetMidRunItem(d, ItemPlaceOf(s), "power-up");
    } else {
        std::lock_guard<std::mutex> g(d.DataMutex);
        if (d.PowerUpItem == POWER_UP_UNKNOWN)
            d.PowerUpItem = ItemPlaceOf(s);
    }
    if (s == kPowerUpInAcceptor || s == kPowerUpInStacker) {
        std::lock_guard<std::mutex> g(d.DataMutex);
        d.Post(s == kPowerUpInAcceptor ? d.Init.EventPowerUpBillInAcceptor : d.Init.EventPowerUpBillInStacker,
               GetEventData(d, d.Device.EscrowKind), 0);
    }
    c.SetNextState(stateResetDevice);
}

void stateDeviceError(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn()) {
        c.SetStatus("------ Device Error Waiting for device to become ready... -------");
        d.LastError = 0xFF;
    }
    if (SendReceive(c, kStatusRequest) == 0)
        c.Refresh();
    uint8_t s = c.Msg.command;
    if (IsErrorStatus(s)) {
        if (s != d.LastError) {
            if (d.LastError == kStackerOpen) {
                d.Post(d.Init.EventStackerClosed);
                c.SetStatus("------ Device Error: Stacker closed! -------");
            }
            switch (s) {
                case kStackerFull:
                    d.Post(d.Init.EventStackerFull);
                    c.SetStatus("------ Device Error: Stacker full! -------");
                    break;
                case kStackerOpen:
                    d.Post(d.Init.EventStackerOpen);
                    c.SetStatus("------ Device Error: Stacker open! -------");
                    break;
                case kAcceptorJam:
                    d.Post(d.Init.EventAcceptorJam);
                    c.SetStatus("------ Device Error: Jam in acceptor! -------");
                    break;
                case kStackerJam:
                    d.Post(d.Init.EventStackerJam);
                    c.SetStatus("------ Device Error: Jam in stacker! -------");
                    break;
                default:
                    break;
            }
            d.LastError = s;
        }
        if (s == kFailure || s == kCommError || c.Elapsed() > 10000)
            c.SetNextState(stateResetDevice);
        return;
    }
    std::printf("device ok, returning to statusrequest code = %d\n", s);
    if (d.LastError == kStackerOpen)
        d.Post(d.Init.EventStackerClosed);
    c.SetStatus("------ Device OK! -------");
    c.SetNextState(stateStatusRequest);
}

void stateCommunicationError(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn())
        d.Post(d.Init.EventCommError);
    c.SetStatus("------ Communication Error. Check device connection and parameters. -------");
    c.ReopenPort();
    c.Nap(1000);
    if (SendReceive(c, kStatusRequest) == 0) {
        d.Post(d.Init.EventCommOk);
        // Power lost while the line was silent: the power-up tells where
        // the item held went before the reset clears it.
        c.SetNextState(IsPowerUp(c.Msg.command) ? statePowerSupplyOn : stateResetDevice);
    }
}

void InhibitState(TDriverCore& c, uint8_t value, const char* text) {
    if (c.FirstTurn())
        c.SetStatus(text);
    const uint8_t data[] = {value};
    if (SendReceive(c, kSetInhibit, data, 1) == 0 && c.Msg.command == kSetInhibit) {
        c.SetNextState(stateStatusRequest);
        return;
    }
    if (c.Elapsed() > 10000)
        c.SetNextState(stateStatusRequest);
}

void stateEnableDevice(TDriverCore& c) {
    InhibitState(c, 0, "Device enabled!");
}
void stateDisableDevice(TDriverCore& c) {
    InhibitState(c, 1, "Device disabled!");
}

}  // namespace

void* Init(const TInitData* in) {
    if (in == nullptr)
        return nullptr;
    char path[100];
    std::memcpy(path, in->PortName, sizeof path);
    path[sizeof path - 1] = 0;
    return devcore::Start<TMyData>(kSpec, path, *in);
}

void Destroy(void* h) {
    if (devcore::Handle<TMyData>(h) != nullptr)
        devcore::Destroy(h);
}

int EnableDevice(void* h) {
    return devcore::Queue<TMyData>(h, stateEnableDevice);
}
int DisableDevice(void* h) {
    return devcore::Queue<TMyData>(h, stateDisableDevice);
}
int BillStack1(void* h) {
    return BillStack1For(h, 0);
}
int BillStack1For(void* h, uint32_t item) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (d == nullptr)
        return -1;
    d->StackFor = item;
    return devcore::Queue<TMyData>(h, stateAckEscrowWithStack1);
}
int BillStack2(void* h) {
    return devcore::Queue<TMyData>(h, stateAckEscrowWithStack2);
}
int BillReturn(void* h) {
    return BillReturnFor(h, 0);
}
int BillReturnFor(void* h, uint32_t item) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (d == nullptr)
        return -1;
    d->ReturnFor = item;
    return devcore::Queue<TMyData>(h, stateAckEscrowWithReturn);
}
int IsEscrowHeld(void* h, uint32_t item) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (d == nullptr)
        return -1;
    return d->EscrowReported.load() && d->EscrowSeq.load() == item ? 1 : 0;
}
int ResetDevice(void* h) {
    return devcore::Queue<TMyData>(h, stateResetDevice);
}

int GetLastEscrowData(void* h) {
    return devcore::Read<TMyData>(h, [](TMyData& d) { return GetEventData(d, d.Device.EscrowKind) & 0xFF; });
}

int GetLastTicketData(void* h, char* out) {
    if (out == nullptr)
        return -1;
    return devcore::Read<TMyData>(h, [out](TMyData& d) {
        std::memcpy(out, d.Device.Barcode, 19);
        return 0;
    });
}

int GetPowerUpItem(void* h) {
    if (devcore::Handle<TMyData>(h) == nullptr)
        return -2;
    return devcore::Read<TMyData>(h, [](TMyData& d) { return d.PowerUpItem; });
}

int GetMidRunPowerUps(void* h) {
    return devcore::Read<TMyData>(h, [](TMyData& d) { return d.MidRunPowerUps; });
}

int GetDeviceData(void* h, std::string* out[9]) {
    return devcore::Read<TMyData>(h, [out](TMyData& d) {
        if (out == nullptr)
            return 0;
        for (int i = 0; i < 8; ++i)
            if (out[i] != nullptr)
                *out[i] = d.Device.VersionText[i];
        if (out[8] != nullptr)
            *out[8] = d.Device.BootVersion;
        return 0;
    });
}

}  // namespace ebadrv

// ICT bank-note acceptor driver: its states, commands and getters.
#include "devices/drivers/ictdrv.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "devices/wire/IctWire.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace ictdrv {

namespace {

using devcore::TDriverCore;

enum : uint8_t { kAccept = 0x02, kStatusRequest = 0x0C, kReject = 0x0F, kEnable = 0x3E, kInhibit = 0x5E };

constexpr unsigned kAnswerMs = 50;

struct TMyData : TDriverCore {
    explicit TMyData(const TInitData& in) : Init(in) {}
    TInitData Init;
    // Device data (under DataMutex).
    uint8_t Inhibit = 0;
    int16_t EscrowKind = 0;
    // Driver thread only.
    bool EscrowPending = false;
    // The note now in escrow has been reported: the acceptor may repeat its
    // type byte while it waits for the answer, which is the same note.
    // Written by the driver thread only.
    std::atomic<bool> EscrowReported{false};
    // Number of the last note reported in escrow (from 1; the note events
    // carry it as data2), and the note a queued stack or return command is
    // for (0: the one held now).
    std::atomic<uint32_t> EscrowSeq{0};
    std::atomic<uint32_t> StackFor{0}, ReturnFor{0};
    // The power-up report: 0 waiting for the first byte, 1 power-up (0x80)
    // seen and the next byte tells where a note went, 2 known.
    int PowerUpPhase = 0;
    uint32_t PowerUpTicks = 0;    // when the power-up report came (phase 1)
    int PowerUpItem = -1;         // under DataMutex
    int MidRunPowerUps = 0;       // power-up reports after the start's, under DataMutex
    bool StreamReported = false;  // the last drain was cut (printed once per stream)
    std::string Text;             // what the acceptor last reported
    std::string LastPrinted;      // the text last printed by the idle state
};

TMyData& My(TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

void stateInitializing(TDriverCore& c);
void stateStatusRequest(TDriverCore& c);
void stateCommunicationError(TDriverCore& c);

devcore::TDriverSpec MakeSpec() {
    devcore::TDriverSpec s = {"ictdrv", &ict::kWire, stateInitializing, 100000};
    s.needPort = false;
    return s;
}
const devcore::TDriverSpec kSpec = MakeSpec();

int GetEventData(const TMyData& d, int kind) {
    return kind >= 1 && kind <= 8 ? d.Init.ChannelMCID[kind - 1] : -1;
}

void SendByte(TDriverCore& c, uint8_t b) {
    c.Msg.Set(b);
    c.Send();
}

// Reads one waiting byte without waiting: 1 a byte in Msg, 0 none, -1 the read failed.
int ReadByte(TDriverCore& c) {
    int r = c.Receive(0);
    if (r > 0)
        return 1;
    return r == -2 ? 0 : -1;
}

// Up to three attempts of: the byte out, an answer byte within 50 ms.  0 with the answer in Msg; -1 (Msg holds the byte
// sent).
int SendReceive(TDriverCore& c, uint8_t b) {
    for (int i = 0; i < 3 && !c.StopRequested(); ++i) {
        c.Msg.Set(b);
        if (c.Send() <= 0)
            continue;
        if (c.Receive(kAnswerMs) > 0)
            return 0;
    }
    c.Msg.Set(b);
    return -1;
}

void PostOnChange(TMyData& d, const char* text, int code) {
    d.Text = text;
    if (d.Text != d.LastPrinted)
        d.Post(code);
}

void SetPowerUpItem(TMyData& d, int item) {
    std::lock_guard<std::mutex> g(d.DataMutex);
    d.PowerUpItem = item;
    d.PowerUpPhase = 2;
}

// The first bytes after the start: a power-up report (0x80) followed by
// stacked (0x10) or returned (0x11) tells where the note went that the
// acceptor held when power went.  True when the byte was used up here.
// A power-up report in the middle of a run is read the same way: the note
// held when power went (a note pending in the money module) is settled by it.
bool PowerUpByte(TMyData& d, uint8_t b) {
    if (d.PowerUpPhase == 2 && b != 0x80)
        return false;
    if (b == 0x80) {
        d.Text = "Device power up.";
        if (d.PowerUpPhase == 2) {
            std::printf("ICTProtocol: power up in the middle of a run\n");
            d.EscrowPending = d.EscrowReported = false;
            std::lock_guard<std::mutex> g(d.DataMutex);
            d.PowerUpItem = -1;
            ++d.MidRunPowerUps;
        }
        if (d.PowerUpPhase != 1)
            d.PowerUpTicks = velmo::GetTicks();
        d.PowerUpPhase = 1;
        // The acceptor waits for the accept answer to its power-up report
        // (after a power-up no note is in escrow for it to stack).
        SendByte(d, kAccept);
        return true;
    }
    if (d.PowerUpPhase == 1 && (b == 0x10 || b == 0x11)) {
        SetPowerUpItem(d, b == 0x10 ? 2 : 1);
        d.Post(b == 0x10 ? d.Init.EventPowerUpBillInStacker : d.Init.EventPowerUpBillInAcceptor, -1);
        std::printf("ICTProtocol: power up with a note %s\n", b == 0x10 ? "in the stacker" : "handed back");
        return true;
    }
    SetPowerUpItem(d, 0);
    return false;
}

// A power-up report not followed by a stacked or returned byte within this
// time was a power-up with no note (the ID003 acceptor says so in its first
// status; the ICT acceptor says nothing more).
constexpr uint32_t kPowerUpNoteMs = 2000;

void PowerUpDeadline(TMyData& d) {
    if (d.PowerUpPhase == 1 && velmo::GetTicks() - d.PowerUpTicks > kPowerUpNoteMs) {
        SetPowerUpItem(d, 0);
        std::printf("ICTProtocol: power up with no note\n");
    }
}

// A note of type byte b (0x40..0x47) in escrow: reported with a number of its own.
void ReportNote(TMyData& d, uint8_t b) {
    uint32_t seq = d.EscrowSeq.load() + 1;
    if (seq == 0)
        seq = 1;
    d.EscrowSeq = seq;
    d.EscrowReported = true;
    d.EscrowPending = true;
    std::lock_guard<std::mutex> g(d.DataMutex);
    d.EscrowKind = static_cast<int16_t>(b - 0x3F);
    d.Post(d.Init.EventEscrow, GetEventData(d, d.EscrowKind), seq);
}

// A note type byte while a note is reported in escrow names the note the
// acceptor holds now.  The same type is the acceptor repeating itself; another
// type is another note: the reported one has left escrow (handed back while
// its bytes were not read) and is reported as returned, so that a booking
// made for it is settled as not credited.
bool SameNoteRepeated(TMyData& d, uint8_t b) {
    std::lock_guard<std::mutex> g(d.DataMutex);
    if (b - 0x3F == d.EscrowKind) {
        std::printf("ICTProtocol: note type byte %d repeated in escrow, already reported\n", b);
        return true;
    }
    std::printf(
        "ICTProtocol: note type byte %d while note %u (type byte %d) was in escrow: that note is reported "
        "as returned\n",
        b, d.EscrowSeq.load(), d.EscrowKind + 0x3F);
    d.EscrowReported = false;
    d.Post(d.Init.EventReturned, GetEventData(d, d.EscrowKind), d.EscrowSeq.load());
    return false;
}

// Bytes taken in one go where the driver reads all that waits before a
// decision: an acceptor that streams bytes cannot keep the driver there
// (about 70 ms of the line).
constexpr int kDrainCap = 64;
// Bytes the idle state takes in one turn: all that waits, up to about three
// times what the line brings in a turn (9600 baud, 100 ms), so that a burst of
// status bytes holds a note back for a few turns at most and a backlog left
// by an acceptor that streamed shrinks even while it goes on.
constexpr int kTurnCap = 4 * kDrainCap;

// How a drain ended: the line went quiet, the cap cut it (the acceptor keeps
// sending) or a read failed.
enum class TDrain { Quiet, Cut, Failed };

// Takes what waits at the port, at most cap bytes, each with take; *taken
// (when given) counts them.
template <class F>
TDrain Drain(TDriverCore& c, F take, int cap = kDrainCap, int* taken = nullptr) {
    auto& d = My(c);
    int n = 0;
    TDrain end = TDrain::Cut;
    for (; n < cap; ++n) {
        const int r = ReadByte(c);
        if (r == 0) {
            d.StreamReported = false;
            end = TDrain::Quiet;
            break;
        }
        if (r < 0) {
            end = TDrain::Failed;
            break;
        }
        take(c.Msg.command);
    }
    if (taken != nullptr)
        *taken = n;
    if (end == TDrain::Cut) {
        if (!d.StreamReported)
            std::printf("ICTProtocol: the acceptor keeps sending: %d bytes taken, the rest is left for later\n", cap);
        d.StreamReported = true;
    }
    return end;
}

// A fault byte drops the note from escrow.  A note already reported is
// counted as lost in the middle of the run with no place known: the module
// settles its booking at once, unresolved for the operator (nothing tells
// whether it went on or back).
void FaultDropsEscrow(TMyData& d, uint8_t b) {
    if (d.EscrowReported.load()) {
        std::printf("ICTProtocol: fault 0x%02X while note %u is reported: where it went is not known\n", b,
                    d.EscrowSeq.load());
        std::lock_guard<std::mutex> g(d.DataMutex);
        d.PowerUpItem = 0;
        ++d.MidRunPowerUps;
    }
    d.EscrowPending = d.EscrowReported = false;
}

// What the idle state does with one byte from the acceptor.
void Act(TMyData& d, uint8_t b) {
    switch (b) {
        case 0x10:
        case 0x11: {
            d.EscrowPending = d.EscrowReported = false;
            std::lock_guard<std::mutex> g(d.DataMutex);
            d.Post(b == 0x10 ? d.Init.EventStacked : d.Init.EventReturned, GetEventData(d, d.EscrowKind),
                   d.EscrowSeq.load());
            return;
        }
        case 0x20:
            d.Text = "Device motor failure.";
            return;
        case 0x21:
            d.Text = "Device crc error.";
            return;
        case 0x22:
            PostOnChange(d, "Device jam in acceptor.", d.Init.EventAcceptorJam);
            FaultDropsEscrow(d, b);
            return;
        case 0x23:
            d.Text = "Device bill remove.";
            FaultDropsEscrow(d, b);
            return;
        case 0x24:
            PostOnChange(d, "Device stacker open.", d.Init.EventStackerOpen);
            FaultDropsEscrow(d, b);
            return;
        case 0x25:
            d.Text = "Device acceptor failure.";
            FaultDropsEscrow(d, b);
            return;
        case 0x26:
            d.Text = "Device reported Communication error, enabling device";
            SendByte(d, kAccept);
            FaultDropsEscrow(d, b);
            return;
        case 0x27:
            d.Text = "Device cheated.";
            FaultDropsEscrow(d, b);
            return;
        case 0x28:
            d.Text = "Device stacker failure.";
            FaultDropsEscrow(d, b);
            return;
        case 0x29:
            FaultDropsEscrow(d, b);
            return;
        case 0x2A:
            d.Text = "Device invalid command.";
            return;
        case 0x2F:
            return;
        case 0x3E:
            d.Text = "Device ready.";
            return;
        case 0x5E: {
            d.Text = "Device disabled.";
            uint8_t inhibit;
            {
                std::lock_guard<std::mutex> g(d.DataMutex);
                inhibit = d.Inhibit;
            }
            if (inhibit == 0)
                SendByte(d, kEnable);
            return;
        }
        case 0x81:
            d.EscrowPending = true;
            return;
        case 0x8F:
            d.Text = "Device initialize.";
            SendByte(d, kAccept);
            d.EscrowPending = d.EscrowReported = false;
            return;
        default:
            break;
    }
    if (b >= 0x40 && b <= 0x47 && d.EscrowReported) {
        if (!SameNoteRepeated(d, b))
            ReportNote(d, b);
        return;
    }
    if (d.EscrowPending) {
        if (b >= 0x40 && b <= 0x47)
            ReportNote(d, b);
        return;
    }
    std::printf("Unknown response :%d\n", b);
}

// One byte from the acceptor, as the idle state takes it.
void TakeByte(TMyData& d, uint8_t b) {
    if (!PowerUpByte(d, b))
        Act(d, b);
}

// One byte from the acceptor while the driver starts.  The power-up report
// is answered with an accept, and so are the initialize and communication
// error reports (the handshake), as in the idle state; a note announced in
// escrow is reported as in the idle state and waits for the module's
// decision.  Status bytes are dropped.  The start sends no accept of its
// own: one that crossed the announcement of a note (an acceptor up from an
// earlier run takes notes) would stack a note that nothing has booked.
void StartByte(TMyData& d, uint8_t b) {
    if (PowerUpByte(d, b))
        return;
    if (b == 0x81 || b == 0x8F || b == 0x26 || d.EscrowPending || d.EscrowReported.load())
        Act(d, b);
}

void stateInitializing(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn())
        c.SetStatus("Device init... ");
    Drain(c, [&d](uint8_t b) { StartByte(d, b); });
    if (SendReceive(c, kStatusRequest) == 0) {
        StartByte(d, c.Msg.command);
        if (c.Msg.command == kInhibit)
            c.Refresh();
        c.SetNextState(stateStatusRequest);
        return;
    }
    if (c.Elapsed() > 10000)
        c.SetNextState(stateCommunicationError);
}

void stateStatusRequest(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn()) {
        d.LastPrinted = d.Text;
        // A note announced whose type byte has not come yet (the announcement
        // was the last byte the start or a command state read) is still
        // awaited; a note already reported lets the polls go on.
        d.EscrowPending = d.EscrowPending && !d.EscrowReported.load();
    }
    if (c.TakeCommand())
        return;
    // What waits at the port is taken now, not a byte a turn: a burst of
    // status bytes ahead of a note would hold the note back for a turn each.
    int taken = 0;
    const TDrain drained = Drain(
        c, [&d](uint8_t b) { TakeByte(d, b); }, kTurnCap, &taken);
    bool heard = taken > 0;
    if (taken == 0 && drained == TDrain::Failed) {
        c.Msg.Set(kStatusRequest);
        Act(d, c.Msg.command);
    } else if (taken == 0 && !d.EscrowPending) {
        SendReceive(c, kStatusRequest);
        heard = c.Msg.command != kStatusRequest;
        if (heard && !PowerUpByte(d, c.Msg.command))
            Act(d, c.Msg.command);
    }
    PowerUpDeadline(d);
    if (d.Text != d.LastPrinted) {
        std::printf("ICTProtocol: %s\n", d.Text.c_str());
        d.LastPrinted = d.Text;
    }
    if (heard)
        c.Refresh();
    if (c.Elapsed() > 10000)
        c.SetNextState(stateCommunicationError);
}

void stateCommunicationError(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn()) {
        d.Post(d.Init.EventCommError);
        std::printf("Communication ERROR\n");
    }
    c.SetStatus("------ Communication Error. Check device connection and parameters. -------");
    c.Nap(100);
    if (SendReceive(c, kStatusRequest) == 0 && c.Msg.command != kStatusRequest)
        c.SetNextState(stateStatusRequest);
}

// A stack or return command for a note (want: its number, 0 the note held
// now) is sent only while that note is in escrow: a decision that comes after
// the acceptor handed the note back must not act on the next note inserted.
// What the acceptor sent meanwhile is taken first (its returned byte, the
// next note's announcement), so that the check sees the note held now.
// quiet: false when the acceptor kept sending past the cap, so that what it
// holds now is not known from its bytes.
bool ForHeldNote(TDriverCore& c, uint32_t want, const char* what, bool* quiet) {
    auto& d = My(c);
    *quiet = Drain(c, [&d](uint8_t b) { TakeByte(d, b); }) == TDrain::Quiet;
    if (d.EscrowReported.load() && (want == 0 || want == d.EscrowSeq.load()))
        return true;
    std::printf("ICTProtocol: %s command for note %u not sent: that note is no longer in escrow\n", what, want);
    return false;
}

// A stack goes out only when the acceptor's bytes have been read to the end:
// one that keeps sending may have handed the note back and taken the next
// one in what is still unread.  Its note is handed back instead (the reject
// is safe whichever note it holds), and the fault is reported; the returned
// byte, when it comes, settles the note's booking as not credited.
void stateAckEscrowWithStack1(TDriverCore& c) {
    auto& d = My(c);
    bool quiet = true;
    if (ForHeldNote(c, d.StackFor.exchange(0), "stack", &quiet)) {
        if (quiet) {
            SendByte(c, kAccept);
        } else {
            std::printf(
                "ICTProtocol: stack command for note %u not sent: the acceptor keeps sending, the note is "
                "handed back\n",
                d.EscrowSeq.load());
            SendByte(c, kReject);
            d.Post(d.Init.EventCommError);
        }
    }
    c.SetNextState(stateStatusRequest);
}
void stateAckEscrowWithReturn(TDriverCore& c) {
    bool quiet = true;
    if (ForHeldNote(c, My(c).ReturnFor.exchange(0), "return", &quiet))
        SendByte(c, kReject);
    c.SetNextState(stateStatusRequest);
}
void SetInhibit(TDriverCore& c, uint8_t value) {
    auto& d = My(c);
    SendByte(c, value ? kInhibit : kEnable);
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        d.Inhibit = value;
    }
    c.SetNextState(stateStatusRequest);
}
void stateEnableDevice(TDriverCore& c) {
    SetInhibit(c, 0);
}
void stateDisableDevice(TDriverCore& c) {
    SetInhibit(c, 1);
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
int BillReturn(void* h) {
    return BillReturnFor(h, 0);
}
int BillStack1For(void* h, uint32_t item) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (d == nullptr)
        return -1;
    d->StackFor = item;
    return devcore::Queue<TMyData>(h, stateAckEscrowWithStack1);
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

int GetLastEscrowData(void* h) {
    return devcore::Read<TMyData>(h, [](TMyData& d) { return GetEventData(d, d.EscrowKind) & 0xFF; });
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
    return devcore::Read<TMyData>(h, [out](TMyData&) {
        if (out != nullptr)
            for (int i = 0; i < 9; ++i)
                if (out[i] != nullptr)
                    out[i]->clear();
        return 0;
    });
}

}  // namespace ictdrv

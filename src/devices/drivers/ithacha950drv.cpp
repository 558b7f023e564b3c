// Ithaca 950 ticket printer driver: its states, print requests and flags.
#include "devices/drivers/ithacha950drv.h"

#include <cstdio>
#include <cstring>

#include "devices/drivers/PrinterCommon.h"
#include "devices/wire/IthacaWire.h"
#include "devices/wire/TicketText.h"
#include "framework/ParamMan.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace ithacha950drv {

namespace {

using devcore::TDriverCore;
using namespace printercommon;

// How long the print state waits for the printer's printed mark to clear.
const uint32_t kSendLimitMs = 11000;

struct TMyData : TPrinterRecord {
    // Under DataMutex.
    std::vector<uint8_t> Ticket;  // the filled layout of the current ticket
    ithaca::TStatus Flags;
    std::string DeviceText;
    // The ticket whose bytes were last sent (TICKET_PRINT_TRY): the printer's
    // printed mark is its.
    std::string SentCode;
    // State-local.
    bool Recorded = false;  // TICKET_PRINT_TRY names this job's ticket, stored
    bool RecordFailLogged = false;
};

// Every state function gets the core that devcore::Start<TStart> built, and TStart derives from
// TMyData, so this downcast holds for this driver's states.
TMyData& My(TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

// The states name one another as next states, so they are declared before any of them is defined.
void stateResetDevice(TDriverCore& c);
void stateOperationMode(TDriverCore& c);
void statePrintTicket(TDriverCore& c);
void statePrinterError(TDriverCore& c);
void stateCommunicationError(TDriverCore& c);

void finishPrint(TDriverCore& c);

// The driver starts in stateResetDevice, so a printed mark left from before a restart is settled
// before any print is taken. finishPrint is the spec's last entry. There is no wire: every
// exchange goes through the raw send and receive helpers.
const devcore::TDriverSpec kSpec = {"ithacadrv", nullptr, stateResetDevice, 2000, true, nullptr, finishPrint};

// One status exchange: one try, the delay, a reception of up to one second.
bool Status(TDriverCore& c, unsigned delayMs, std::vector<uint8_t>& answer) {
    return SendReceiveRaw(c, ithaca::kStatusRequest, sizeof ithaca::kStatusRequest, 1, delayMs, 1000, 100,
                          ithaca::kMaxAnswer, answer);
}

// The printer shows the printed mark of the ticket sent; printed names it
// when it is confirmed now (empty: confirmed before).  True when the mark may
// be cleared: the confirmation is stored.
bool Confirm(TMyData& d, const std::string& printed) {
    // An empty name means this mark was already confirmed: SentCode equals LastPrintedCode. In
    // that case only MarkMayGo decides whether the clear command may be sent.
    if (printed.empty())
        return MarkMayGo(d, "ITHACA:");
    Log(1283, "ITHACA:Ticket " + velmo::TParamMan::MaskNumber(printed) + " successfully printed.");
    return StoreConfirmation(d, "ITHACA:", printed);
}

// Settles any mark left from earlier, then retries the reset exchange once a second. A failed
// status request goes straight to the communication error state. After 5000 ms in this state
// without a reset answer, the driver moves to the printer error state.
void stateResetDevice(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn())
        d.Post(d.EventResetting);
    std::vector<uint8_t> a;
    // The answer must be longer than 3 bytes because the device text is taken from bytes 2 and 3.
    if (!Status(c, 50, a) || a.size() <= 3) {
        c.SetNextState(stateCommunicationError);
        return;
    }
    ithaca::TStatus st;
    ithaca::ParseStatus(a.data(), static_cast<int>(a.size()), st);
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        d.DeviceText.assign(reinterpret_cast<const char*>(a.data() + 2), 2);
    }
    // A mark found here belongs to SentCode, which Init loads from TICKET_PRINT_TRY: it is the
    // last ticket whose bytes were sent, even before a restart.
    if (st.BarcodePrinted || st.TicketPrinted) {
        std::string tried;
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            tried = d.SentCode;
            // LastPrintedCode is set before the store so that operation mode, which compares
            // SentCode against it, does not confirm the same ticket a second time.
            d.LastPrintedCode = tried;
        }
        // The mark is cleared only once the confirmation is stored: a restart
        // in between finds the mark again.
        if (!StoreConfirmation(d, "ITHACA:", tried)) {
            // While the store fails, the mark stays and no reset is sent. Each later turn asks for
            // the status again and retries the store.
            c.Nap(500);
            return;
        }
        SendRaw(c, ithaca::kClearError, sizeof ithaca::kClearError);
        Log(1283, "ITHACA:Seems that ticket " + velmo::TParamMan::MaskNumber(tried) + " was printed OK.");
    } else {
        Log(1281, "ITHACA:No uncomfirmed tickets pending...");
    }
    // Any answer to the reset exchange moves the driver to operation mode. Without one, the state
    // naps 1 s and tries again.
    if (SendReceiveRaw(c, ithaca::kResetExchange, sizeof ithaca::kResetExchange, 1, 50, 1000, 100, ithaca::kMaxAnswer,
                       a)) {
        c.SetNextState(stateOperationMode);
        return;
    }
    if (c.Elapsed() > 5000) {
        c.SetNextState(statePrinterError);
        return;
    }
    c.Nap(1000);
}

// Polls the status about every 200 ms. A state left pending by PrintTicket or PrintLastTicket is
// taken before the poll. Flags come from each good answer, and a printed mark is confirmed at most
// once per ticket sent. Two 5000 ms timers raise a communication error or a not-ready error.
void stateOperationMode(TDriverCore& c) {
    auto& d = My(c);
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        if (d.PendingState != nullptr) {
            c.SetNextState(d.PendingState);
            d.PendingState = nullptr;
            // PrinterReady is cleared on the way out, so further print requests get -2 until a
            // later poll reports the printer ready again.
            d.Flags.PrinterReady = 0;
            return;
        }
    }
    if (c.FirstTurn()) {
        // Both timers restart on entry, so the 5000 ms limits count from entering this state and
        // not from the last answer before a print.
        d.LastAnswerTicks = d.LastReadyTicks = velmo::GetTicks();
        d.NotReadyReported = false;
        d.Post(d.EventOperating);
    }
    std::vector<uint8_t> a;
    ithaca::TStatus st;
    // An answer too short to carry both status bytes counts as no answer.
    if (!Status(c, 50, a) || ithaca::ParseStatus(a.data(), static_cast<int>(a.size()), st) != 0) {
        std::lock_guard<std::mutex> g(d.DataMutex);
        // A failed poll does not refresh LastAnswerTicks, so failures that last 5000 ms lead to
        // the communication error state.
        d.Flags.PrinterReady = 0;
    } else {
        d.LastAnswerTicks = velmo::GetTicks();
        std::string printed;  // a ticket the printer confirms now
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            // EventTicketLow is posted only when the flag goes from clear to set, not on every
            // poll that reports low paper.
            bool wasLow = d.Flags.TicketLow;
            d.Flags = st;
            if (!wasLow && st.TicketLow)
                d.Post(d.EventTicketLow);
            if (st.BarcodePrinted)
                d.BarcodeCompleted = 1;
            if (st.TicketPrinted) {
                d.PrintingCompleted = 1;
                // Only a ticket that was sent and not yet confirmed gets TICKET_PRINT_DONE and
                // becomes LastPrintedCode. When the same mark shows on later polls, printed stays
                // empty.
                if (!d.SentCode.empty() && d.SentCode != d.LastPrintedCode) {
                    printed = d.SentCode;
                    SetParam("TICKET_PRINT_DONE", printed);
                    d.LastPrintedCode = printed;
                }
            }
        }
        // If the store in Confirm fails, the mark is not cleared. The next poll sees it again,
        // with printed now empty, and MarkMayGo decides.
        if (st.TicketPrinted && Confirm(d, printed))
            SendRaw(c, ithaca::kClearError, sizeof ithaca::kClearError);
        // Either a ready printer or a ticket waiting to be taken counts as ready. After a
        // not-ready report, EventOperating is posted again once readiness returns.
        if (st.PrinterReady || st.ReadyToBeTaken) {
            if (d.NotReadyReported)
                d.Post(d.EventOperating);
            d.NotReadyReported = false;
            d.LastReadyTicks = velmo::GetTicks();
        }
    }
    uint32_t now = velmo::GetTicks();
    // The unsigned subtraction survives a tick wrap. For example, LastAnswerTicks = 0xFFFFF000 and
    // now = 0x500 give 0x1500 = 5376, which is past the limit.
    if (now - d.LastAnswerTicks > 5000) {
        c.SetNextState(stateCommunicationError);
        std::lock_guard<std::mutex> g(d.DataMutex);
        d.Flags.PrinterReady = 0;
        return;
    }
    // EventPrinterError is posted once per not-ready spell; NotReadyReported stops repeats until
    // the printer is ready again. The driver stays in operation mode.
    if (now - d.LastReadyTicks > 5000 && !d.NotReadyReported) {
        d.Post(d.EventPrinterError);
        d.NotReadyReported = true;
        std::lock_guard<std::mutex> g(d.DataMutex);
        d.Flags.PrinterReady = 0;
    }
    c.Nap(200);
}

// Works across several turns. It first clears any mark left by the previous ticket. It then
// records this ticket as sent, using a turn of its own. It sends the bytes on a later turn, after
// the status has been read again. On each turn the ticket and its code are copied under the lock.
void statePrintTicket(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn()) {
        d.Post(d.EventPrinting);
        d.Recorded = false;
        d.RecordFailLogged = false;
    }
    std::vector<uint8_t> ticket;
    std::string code;
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        ticket = d.Ticket;
        code = d.TicketStrings[0];
    }
    // The print is abandoned on an empty ticket, or after 11000 ms in this state, for example when
    // the mark never clears or the store keeps failing.
    if (ticket.empty() || c.Elapsed() > kSendLimitMs) {
        Log(1285, "ITHACA:Can not write to printer(" + velmo::TParamMan::MaskNumber(code) + ").");
        // The outcome is kJobNotRecorded when TakeBackRecord returns true, and kJobFailed
        // otherwise.
        SetJobOutcome(d, TakeBackRecord(d, "ITHACA:", code) ? kJobNotRecorded : kJobFailed);
        c.SetNextState(stateOperationMode);
        return;
    }
    // Before the ticket is recorded as sent the printer must show no printed
    // mark: one still shown is the last ticket sent (confirmed now, if it was
    // not yet) and is cleared, so that the mark a start-up finds after this
    // ticket's bytes went out can only be this ticket's.
    std::vector<uint8_t> a;
    ithaca::TStatus st;
    // With no status answer, or one too short, the turn naps 200 ms and returns. Only the 11000 ms
    // limit ends these retries.
    if (!Status(c, 50, a) || ithaca::ParseStatus(a.data(), static_cast<int>(a.size()), st) != 0) {
        c.Nap(200);
        return;
    }
    if (st.TicketPrinted || st.BarcodePrinted) {
        std::string sent;
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            sent = d.SentCode;
            // If the mark's ticket was already confirmed, the name is cleared so that Confirm only
            // asks MarkMayGo.
            if (sent == d.LastPrintedCode) {
                sent.clear();
            } else {
                SetParam("TICKET_PRINT_DONE", sent);
                d.LastPrintedCode = sent;
            }
        }
        if (Confirm(d, sent))
            SendRaw(c, ithaca::kClearError, sizeof ithaca::kClearError);
        c.Nap(100);
        return;
    }
    // Recorded keeps the store to one success per job. SentCode changes only after the store
    // succeeds, so a mark seen before that still belongs to the previous ticket.
    if (!d.Recorded) {
        // The printer is asked again before the bytes go (the store may have
        // taken a while).
        if (!RecordSent(d, "ITHACA:", code, d.RecordFailLogged)) {
            c.Nap(200);
            return;
        }
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            d.SentCode = code;
        }
        d.Recorded = true;
        return;
    }
    // kJobPrinted means only that the bytes were written. The printed mark for this ticket is
    // confirmed later, by operation mode.
    if (SendRaw(c, ticket.data(), static_cast<int>(ticket.size())) <= 0) {
        Log(1285, "ITHACA:Can not write to printer(" + velmo::TParamMan::MaskNumber(code) + ").");
        SetJobOutcome(d, kJobFailed);
    } else {
        Log(1281, "ITHACA:Ticket " + velmo::TParamMan::MaskNumber(code) + " sent to printer.");
        SetJobOutcome(d, kJobPrinted);
    }
    c.SetNextState(stateOperationMode);
}

// A stop while a ticket waits for its record: it is not sent, and the
// record is not stored later.
void finishPrint(TDriverCore& c) {
    auto& d = My(c);
    // The send and the move to operation mode happen in the same turn. A stop seen in the print
    // state therefore always comes before this ticket's bytes went out. The result of
    // TakeBackRecord is not used here.
    if (c.State() != statePrintTicket)
        return;
    std::string code;
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        code = d.TicketStrings[0];
    }
    TakeBackRecord(d, "ITHACA:", code);
}

// Probes every 100 ms. Only an answer whose first two bytes are 0x1B 0x33 sends the driver back to
// the reset state.
void statePrinterError(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn())
        d.Post(d.EventPrinterError);
    std::vector<uint8_t> a;
    if (SendReceiveRaw(c, ithaca::kErrorProbe, sizeof ithaca::kErrorProbe, 1, 100, 1000, 100, ithaca::kMaxAnswer, a) &&
        a.size() >= 2 && a[0] == 0x1B && a[1] == 0x33) {
        c.SetNextState(stateResetDevice);
        return;
    }
    c.Nap(100);
}

void stateCommunicationError(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn())
        d.Post(d.EventCommError);
    std::vector<uint8_t> a;
    // This uses the same check as the reset state, a status answer longer than 3 bytes, so the
    // reset that follows can read its device text.
    if (Status(c, 100, a) && a.size() > 3) {
        c.SetNextState(stateResetDevice);
        return;
    }
    c.Nap(100);
}

}  // namespace

void* Init(const char* port, int baud, int evOperating, int evResetting, int evCommError, int evPrinterError,
           int evPrinting, int evTicketLow) {
    // A null port returns null before anything starts. Otherwise the handle is whatever
    // devcore::Start returns.
    if (port == nullptr)
        return nullptr;
    // TStart is a local subclass whose constructor fills the inherited event codes and the
    // driver's own line settings. It also loads SentCode, so the first reset can match a printed
    // mark to the ticket sent before the restart.
    struct TStart : TMyData {
        TStart(int baud, int op, int rs, int ce, int pe, int pr, int tl) {
            EventOperating = op;
            EventResetting = rs;
            EventCommError = ce;
            EventPrinterError = pe;
            EventPrinting = pr;
            EventTicketLow = tl;
            UseOwnSettings = true;
            OwnSettings.baud = PrinterBaud(baud);
            SentCode = GetParam("TICKET_PRINT_TRY");
        }
    };
    return devcore::Start<TStart>(kSpec, port, baud, evOperating, evResetting, evCommError, evPrinterError, evPrinting,
                                  evTicketLow);
}

void Destroy(void* h) {
    // Only a handle that resolves to this driver's data is destroyed.
    if (devcore::Handle<TMyData>(h) != nullptr)
        devcore::Destroy(h);
}

int PrintTicket(void* h, int layout, const std::vector<std::string>& strings) {
    TMyData* d = devcore::Handle<TMyData>(h);
    // The bar code, string 14 at index 13, must be exactly 18 characters both before and after
    // Clean. For example, an 18-character code from which Clean drops one character becomes 17
    // characters and gets -1.
    if (d == nullptr || strings.size() < 14 || strings[13].size() != 18 || tickettext::Clean(strings[13]).size() != 18)
        return -1;
    // Strings past the fourteenth are dropped, and two empty strings pad the copy to 16. Layout 1
    // selects layout 1, and any other value selects layout 0.
    std::vector<std::string> s(strings.begin(), strings.begin() + 14);
    s.resize(16);
    std::vector<uint8_t> ticket = ithaca::Fill(ithaca::Layout(layout == 1 ? 1 : 0), s);
    if (ticket.empty())
        return -1;  // too long for the printer
    std::lock_guard<std::mutex> g(d->DataMutex);
    // The request is checked after the ticket is filled. A refused request leaves the previous
    // ticket and its strings in place for PrintLastTicket.
    if (!d->Flags.PrinterReady || d->PendingState != nullptr)
        return -2;
    // TicketStrings[0] is the code that the print state records, logs and confirms.
    d->TicketStrings = s;
    d->Ticket = ticket;
    d->PendingState = statePrintTicket;
    d->JobOutcome = kJobUnderWay;
    return 0;
}

int PrintLastTicket(void* h) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (d == nullptr)
        return -1;
    std::lock_guard<std::mutex> g(d->DataMutex);
    // A ticket counts as absent when its first three strings are all empty. Otherwise the stored
    // ticket bytes and strings are sent again unchanged.
    if (d->TicketStrings[0].empty() && d->TicketStrings[1].empty() && d->TicketStrings[2].empty())
        return -3;
    if (!d->Flags.PrinterReady || d->PendingState != nullptr)
        return -2;
    d->PendingState = statePrintTicket;
    d->JobOutcome = kJobUnderWay;
    return 0;
}

int PrintOutcome(void* h) {
    return JobOutcome<TMyData>(h);
}

std::string GetLastSuccessfulyPrintedTicketCode(void* h) {
    return LastPrintedCode<TMyData>(h);
}

int SetLastSuccessfulyPrintedTicketCode(void* h, const std::string& code) {
    return SetLastPrintedCode<TMyData>(h, code);
}

int IsPrinterReady(void* h) {
    // Each of these getters returns one bit of the last status stored by operation mode.
    return Flag<TMyData>(h, [](TMyData& d) { return int(d.Flags.PrinterReady); });
}
int IsHeadUp(void* h) {
    return Flag<TMyData>(h, [](TMyData& d) { return int(d.Flags.HeadUp); });
}
int IsChasisOpen(void* h) {
    return Flag<TMyData>(h, [](TMyData& d) { return int(d.Flags.ChasisOpen); });
}
int IsTicketLow(void* h) {
    return Flag<TMyData>(h, [](TMyData& d) { return int(d.Flags.TicketLow); });
}
int IsTicketPaperLoaded(void* h) {
    return Flag<TMyData>(h, [](TMyData& d) { return int(d.Flags.PaperLoaded); });
}
int IsTicketReadyToBeTaken(void* h) {
    return Flag<TMyData>(h, [](TMyData& d) { return int(d.Flags.ReadyToBeTaken); });
}
int IsPaperJam(void* h) {
    return Flag<TMyData>(h, [](TMyData& d) { return int(d.Flags.PaperJam); });
}
int IsTicketPrintingCompleted(void* h) {
    return TakePrintingCompleted<TMyData>(h);
}
int IsBarcodePrintingCompleted(void* h) {
    return TakeBarcodeCompleted<TMyData>(h);
}

int GetDeviceData(void* h, std::string* out) {
    // A null out is allowed; the call then returns 0 without copying anything.
    return devcore::Read<TMyData>(h, [out](TMyData& d) {
        if (out != nullptr)
            *out = d.DeviceText;
        return 0;
    });
}

int ResetDevice(void* h) {
    return PendingCheck<TMyData>(h);
}

}  // namespace ithacha950drv

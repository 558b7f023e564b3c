// GEN2 ticket printer driver: its states, print requests and flags.
#include "devices/drivers/gen2drv.h"

#include <atomic>
#include <cstring>

#include "devices/drivers/PrinterCommon.h"
#include "devices/wire/Gen2Wire.h"
#include "devices/wire/TicketText.h"
#include "framework/ParamMan.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace gen2drv {

namespace {

using devcore::TDriverCore;
using namespace printercommon;

const uint32_t kWarningRepeatMs = 10000;
// How long a stop waits for the printer's answer to a ticket it was sent.
const uint32_t kAnswerAtStopMs = 3000;
// How long the print state waits for the printer's answer to a ticket.
const uint32_t kPrintLimitMs = 25000;
// How long the print state waits for the printer to take a ticket.
const uint32_t kSendLimitMs = 11000;
// How long "^C|^" has to clear the printed mark of an earlier ticket (while
// nothing else keeps the printer from printing) before the print state
// resets the printer: some printers keep the mark until a reset or the next
// print, and a ticket is not sent while the mark shows.
const uint32_t kMarkClearMs = 1500;

struct TMyData : TPrinterRecord {
    int BaudRate = 9600;
    bool UpdateTemplates = false;
    // Under DataMutex.
    std::string PrintCommand;
    std::string StatusAnswer;
    gen2::TStatus Flags;
    uint8_t PrinterReady = 0;
    // The ticket last handed over before the start (TICKET_PRINT_TRY, read
    // at Init: no print is taken before the printer told about it).  When it
    // is not TICKET_PRINT_DONE its outcome is unknown until the printer tells.
    std::string Tried;
    bool UnknownPrint = false;
    // Driver thread: the printer told, on its first answer since the start
    // and before its reset, whether the ticket of the last print is out.
    bool LastPrintChecked = false;
    // State-local.
    uint32_t SentTicks = 0;
    // The print state's limits count from here: its start, or the end of the
    // printer's reset it made.
    uint32_t LimitFrom = 0;
    bool Clearing = false;  // "^C|^" sent for an earlier ticket's mark since ClearFrom
    uint32_t ClearFrom = 0;
    bool ResetForMark = false;  // this job reset the printer for a mark that stayed
    bool MarkStuckLogged = false;
    bool Sent = false;
    bool Recorded = false;  // TICKET_PRINT_TRY names this job's ticket, stored
    bool RecordFailLogged = false;
    // The status warnings, each written at most once per kWarningRepeatMs
    // (a printer sending garbage sets them at random on every poll).
    struct TWarning {
        bool logged = false;
        uint32_t lastTicks = 0;
        unsigned skipped = 0;
    };
    TWarning Warnings[7];
    std::atomic<unsigned> WarningRepeatMs{kWarningRepeatMs};
    bool TicketLowPosted = false;
    uint32_t TicketLowTicks = 0;
};

TMyData& My(TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

void stateOperationMode(TDriverCore& c);
void stateResetDevice(TDriverCore& c);
void statePrintTicket(TDriverCore& c);
void stateCommunicationError(TDriverCore& c);
void finishPrint(TDriverCore& c);

const devcore::TDriverSpec kSpec = {"gen2drv", nullptr, stateOperationMode, 2000, true, nullptr, finishPrint};

void SendText(TDriverCore& c, const std::string& text) {
    SendRaw(c, text.data(), static_cast<int>(text.size()));
}

// The status poll: 1 answered with the five status characters, 0 answered
// without them (no flag changes), -1 no answer (the printer is then not ready).
int UpdateStatus(TDriverCore& c) {
    auto& d = My(c);
    std::vector<uint8_t> a;
    bool got = SendReceiveRaw(c, gen2::kStatusRequest, 1, 1, 150, 10, 10, 1024, a);
    std::lock_guard<std::mutex> g(d.DataMutex);
    if (!got || a.size() <= 10) {
        d.PrinterReady = 0;
        return -1;
    }
    d.StatusAnswer.assign(a.begin(), a.end());
    bool wasLow = d.Flags.TicketLow;
    gen2::TStatus st = d.Flags;
    const bool full = gen2::ParseStatus(a.data(), static_cast<int>(a.size()), st) == 1;
    if (full) {
        d.Flags = st;
        // Announced when it comes, again only after kWarningRepeatMs (a line
        // of garbage turns it on and off at random).
        const uint32_t now = velmo::GetTicks();
        if (!wasLow && st.TicketLow && (!d.TicketLowPosted || now - d.TicketLowTicks >= d.WarningRepeatMs.load())) {
            d.Post(d.EventTicketLow);
            d.TicketLowPosted = true;
            d.TicketLowTicks = now;
        }
    }
    d.PrinterReady = !d.Flags.Busy && !d.Flags.Fault && d.PendingState == nullptr && c.PreviousState() != nullptr &&
                     d.LastPrintChecked;
    return full ? 1 : 0;
}

// The printer's mark of a printed ticket.  The second test's bits include the
// open chassis's: an open chassis alone proves no print.
bool PrintedMark(const gen2::TStatus& f) {
    return f.TicketPrinted || (f.TicketPrinted2 && !f.ChasisOpen);
}

// The start-up check of the last print, on an answer of the status poll
// (UpdateStatus' result): a printer that still reports a printed ticket
// printed the one last handed over.  True when made; false when the answer
// cannot tell and a print's outcome is unknown (the printer is asked again).
bool CheckLastPrint(TMyData& d, int status) {
    if (status < 0 || (status == 0 && d.UnknownPrint))
        return false;
    gen2::TStatus f;
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        f = d.Flags;
    }
    if (PrintedMark(f)) {
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            d.LastPrintedCode = d.Tried;
        }
        // The reset clears the mark: the confirmation is stored before.
        if (!StoreConfirmation(d, "GEN2:", d.Tried))
            return false;
        Log(1283, "GEN2:Seems that ticket " + velmo::TParamMan::MaskNumber(d.Tried) + " was printed OK.");
    } else {
        Log(1281, "GEN2: No uncomfirmed tickets pending...");
    }
    d.LastPrintChecked = true;
    return true;
}

// The printer confirmed the ticket of string 1.
void ConfirmPrinted(TDriverCore& c, const std::string& code) {
    auto& d = My(c);
    SetParam("TICKET_PRINT_DONE", code);
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        d.LastPrintedCode = code;
        d.PrintingCompleted = 1;
        d.BarcodeCompleted = 1;
    }
    Log(1283, "GEN2:Ticket " + velmo::TParamMan::MaskNumber(code) + " successfully printed.");
    if (StoreConfirmation(d, "GEN2:", code))
        SendText(c, gen2::kClearError);
}

bool TicketPrinted(TMyData& d) {
    std::lock_guard<std::mutex> g(d.DataMutex);
    return PrintedMark(d.Flags);
}

void LogWarnings(TMyData& d) {
    gen2::TStatus f;
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        f = d.Flags;
    }
    const struct {
        bool on;
        unsigned type;
        const char* text;
    } rows[7] = {
        {f.PowerReset != 0, 1280, "GEN2: Printer was reset or power supply reset..."},
        {f.UnsupportedCommand != 0, 1284, "GEN2: Unsupported command"},
        {f.OutOfJobMemory != 0, 1284, "GEN2: Out of job memory - will try to print ticket anyway"},
        {f.BufferOverflow != 0, 1284, "GEN2: Printer internal buffer overflow - handshake problem?"},
        {f.ObjectNotDefined != 0, 1284, "GEN2: Object not defined in printer library"},
        {f.RegionTruncated != 0, 1284, "GEN2: Print region had to be truncated"},
        {f.LibraryLoadError != 0, 1284, "GEN2: Ticket library or object load error"},
    };
    const uint32_t now = velmo::GetTicks();
    for (int i = 0; i < 7; ++i) {
        if (!rows[i].on)
            continue;
        TMyData::TWarning& w = d.Warnings[i];
        if (w.logged && now - w.lastTicks < d.WarningRepeatMs.load()) {
            ++w.skipped;
            continue;
        }
        std::string text = rows[i].text;
        if (w.skipped > 0)
            text += " (" + std::to_string(w.skipped) + " more since the last line)";
        Log(rows[i].type, text);
        w.logged = true;
        w.lastTicks = now;
        w.skipped = 0;
    }
}

void stateOperationMode(TDriverCore& c) {
    auto& d = My(c);
    bool firstState = c.PreviousState() == nullptr;
    if (c.FirstTurn()) {
        d.LastAnswerTicks = d.LastReadyTicks = velmo::GetTicks();
        d.NotReadyReported = false;
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            d.PendingState = nullptr;
        }
        if (!firstState)
            d.Post(d.EventOperating);
    }
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        if (d.PendingState != nullptr) {
            c.SetNextState(d.PendingState);  // the request stays set until operation mode is entered again
            return;
        }
    }
    const int status = UpdateStatus(c);
    if (status >= 0) {
        d.LastAnswerTicks = velmo::GetTicks();
        if (!d.LastPrintChecked) {
            // Before the printer is reset (and before any print) it tells
            // whether the ticket of the last print came out.
            if (CheckLastPrint(d, status)) {
                std::lock_guard<std::mutex> g(d.DataMutex);
                d.PendingState = stateResetDevice;
                return;
            }
        } else {
            if (MarkMayGo(d, "GEN2:"))
                SendText(c, gen2::kClearError);
            LogWarnings(d);
            bool fault;
            {
                std::lock_guard<std::mutex> g(d.DataMutex);
                fault = d.Flags.Fault;
            }
            if (!fault) {
                if (d.NotReadyReported)
                    d.Post(d.EventOperating);
                d.NotReadyReported = false;
                d.LastReadyTicks = velmo::GetTicks();
            }
        }
    }
    uint32_t now = velmo::GetTicks();
    if (now - d.LastAnswerTicks > 10000) {
        std::lock_guard<std::mutex> g(d.DataMutex);
        d.PendingState = stateCommunicationError;
        return;
    }
    if (now - d.LastReadyTicks > 5000 && !d.NotReadyReported) {
        d.Post(d.EventPrinterError);
        d.NotReadyReported = true;
    }
    c.Nap(100);
}

// The reset sequence: "^r|^", the definitions when they are to be loaded,
// the serial settings.  False when a stop cut it short.
bool ResetPrinter(TDriverCore& c) {
    auto& d = My(c);
    SendText(c, gen2::kReset);
    c.Nap(2500);
    if (d.UpdateTemplates) {
        for (const auto& text : gen2::Templates()) {
            if (c.StopRequested())
                return false;
            SendText(c, text);
            c.Nap(100);
        }
    }
    std::vector<uint8_t> a;
    std::string settings = gen2::SerialSettings(d.BaudRate);
    SendReceiveRaw(c, settings.data(), static_cast<int>(settings.size()), 1, 100, 10, 10, 1024, a);
    return !c.StopRequested();
}

void stateResetDevice(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn())
        d.Post(d.EventResetting);
    if (!MarkMayGo(d, "GEN2:")) {
        c.Nap(500);  // the reset would clear the mark of a print not stored as printed
        return;
    }
    if (ResetPrinter(c))
        c.SetNextState(stateOperationMode);
}

// An earlier ticket's printed mark is shown while nothing else keeps the
// printer from printing, and its confirmation is stored: "^C|^" is sent, and
// when the mark outlasts kMarkClearMs the printer is reset as at start (once
// per ticket; the limits of the print count again from the reset's end).
void ClearEarlierMark(TDriverCore& c, const std::string& code) {
    auto& d = My(c);
    const uint32_t now = velmo::GetTicks();
    if (!d.Clearing) {
        d.Clearing = true;
        d.ClearFrom = now;
    }
    if (now - d.ClearFrom < kMarkClearMs) {
        SendText(c, gen2::kClearError);
        return;
    }
    if (!d.ResetForMark) {
        Log(1284, "GEN2: The printer keeps the printed mark of the last ticket after \"^C|^\": it is reset before "
                  "ticket " + velmo::TParamMan::MaskNumber(code) + " is sent.");
        d.Post(d.EventResetting);
        d.ResetForMark = true;
        d.Clearing = false;
        ResetPrinter(c);
        d.LimitFrom = velmo::GetTicks();
        return;
    }
    if (!d.MarkStuckLogged)
        Log(1284, "GEN2:Ticket " + velmo::TParamMan::MaskNumber(code) +
                      " not sent: the printer shows a printed mark even after its reset (it must clear the mark on "
                      "\"^C|^\" or on a reset).");
    d.MarkStuckLogged = true;
    SendText(c, gen2::kClearError);
}

void statePrintTicket(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn()) {
        d.SentTicks = d.LimitFrom = velmo::GetTicks();
        d.Sent = false;
        d.Recorded = false;
        d.RecordFailLogged = false;
        d.Clearing = false;
        d.ResetForMark = false;
        d.MarkStuckLogged = false;
    }
    const uint32_t elapsed = velmo::GetTicks() - d.LimitFrom;
    std::string code;
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        code = d.TicketStrings[0];
    }
    if (!d.Sent && elapsed <= kSendLimitMs) {
        const bool answered = UpdateStatus(c) > 0;
        bool blocked, marked;
        std::string command;
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            const auto& f = d.Flags;
            blocked = f.Busy || f.Fault || f.HeadUp || !f.PaperLoaded || f.ReadyToBeTaken || f.PaperJam || f.ChasisOpen;
            marked = PrintedMark(f);
            command = d.PrintCommand;
        }
        if (!answered || blocked || marked) {
            // A printed mark still shown is an earlier ticket's: it is cleared
            // first, so that the mark a start-up finds after this ticket's
            // bytes went out can only be this ticket's (and the mark seen
            // after they went out is this ticket's too).
            if (!answered || blocked)
                d.Clearing = false;  // a ticket in the mouth may keep the mark
            if (marked && MarkMayGo(d, "GEN2:")) {
                if (answered && !blocked)
                    ClearEarlierMark(c, code);
                else
                    SendText(c, gen2::kClearError);
            }
            UpdateStatus(c);
            c.Nap(blocked || !answered ? 1000 : 100);
            return;
        }
        if (!d.Recorded) {
            // The printer is asked again before the bytes go (the store may
            // have taken a while).
            if (!RecordSent(d, "GEN2:", code, d.RecordFailLogged)) {
                c.Nap(100);
                return;
            }
            d.Recorded = true;
            return;
        }
        SendText(c, gen2::kClearError);
        if (SendRaw(c, command.data(), static_cast<int>(command.size())) > 0) {
            d.Sent = true;
            d.SentTicks = velmo::GetTicks();
            d.Post(d.EventPrinting);
        }
        return;
    }
    if (d.Sent && UpdateStatus(c) >= 0 && TicketPrinted(d)) {
        ConfirmPrinted(c, code);
        SetJobOutcome(d, kJobPrinted);
        c.SetNextState(stateOperationMode);
        return;
    }
    if (velmo::GetTicks() - d.LimitFrom > kPrintLimitMs) {
        Log(1283, "GEN2:Ticket " + velmo::TParamMan::MaskNumber(code) + " print ERROR.");
        const bool unrecorded = !d.Sent && TakeBackRecord(d, "GEN2:", code);
        SetJobOutcome(d, unrecorded ? kJobNotRecorded : kJobFailed);
        c.SetNextState(stateOperationMode);
        return;
    }
    if (!d.Sent)
        c.Nap(100);  // only the time limit is left to wait for
}

void stateCommunicationError(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn())
        d.Post(d.EventCommError);
    if (!d.LastPrintChecked) {
        // The printer's first answer since the start: before its reset it
        // tells whether the ticket of the last print came out.
        if (CheckLastPrint(d, UpdateStatus(c))) {
            c.SetNextState(stateResetDevice);
            return;
        }
        c.Nap(200);
        return;
    }
    std::vector<uint8_t> a;
    if (SendReceiveRaw(c, gen2::kStatusRequest, 1, 1, 200, 10, 10, 1024, a) && a.size() > 3) {
        c.SetNextState(stateResetDevice);
        return;
    }
    c.Nap(200);
}

// A stop while the printer has a ticket to print: its answer is waited for
// (within kAnswerAtStopMs, and the print's own limit), so that a ticket the
// printer printed is known as printed and not printed again at the next
// start.  Without an answer the next start asks the printer first.
void finishPrint(TDriverCore& c) {
    auto& d = My(c);
    auto spentOnPrint = [&d] { return velmo::GetTicks() - d.LimitFrom; };
    if (c.State() != statePrintTicket)
        return;
    std::string code;
    {
        std::lock_guard<std::mutex> g(d.DataMutex);
        code = d.TicketStrings[0];
    }
    if (!d.Sent) {
        TakeBackRecord(d, "GEN2:", code);  // the ticket was not sent
        return;
    }
    if (spentOnPrint() > kPrintLimitMs)
        return;
    const uint32_t start = velmo::GetTicks();
    for (;;) {
        if (UpdateStatus(c) >= 0 && TicketPrinted(d)) {
            ConfirmPrinted(c, code);
            return;
        }
        const uint32_t spent = velmo::GetTicks() - start;
        if (spent >= kAnswerAtStopMs || spentOnPrint() > kPrintLimitMs)
            break;
        c.Nap(100);
    }
    Log(1284, "GEN2:Ticket " + velmo::TParamMan::MaskNumber(code) +
                  " was not confirmed by the printer before the stop: the next start asks the printer.");
}

}  // namespace

void* Init(const char* port, int baud, bool updateTemplates, int evOperating, int evResetting, int evCommError,
           int evPrinterError, int evPrinting, int evTicketLow) {
    if (port == nullptr)
        return nullptr;
    struct TStart : TMyData {
        TStart(int baud, bool update, int op, int rs, int ce, int pe, int pr, int tl) {
            BaudRate = baud;
            UpdateTemplates = update;
            EventOperating = op;
            EventResetting = rs;
            EventCommError = ce;
            EventPrinterError = pe;
            EventPrinting = pr;
            EventTicketLow = tl;
            UseOwnSettings = true;
            OwnSettings.baud = PrinterBaud(baud);
            OwnSettings.softwareFlow = true;
            Tried = GetParam("TICKET_PRINT_TRY");
            UnknownPrint = !Tried.empty() && Tried != GetParam("TICKET_PRINT_DONE");
        }
    };
    return devcore::Start<TStart>(kSpec, port, baud, updateTemplates, evOperating, evResetting, evCommError,
                                  evPrinterError, evPrinting, evTicketLow);
}

void Destroy(void* h) {
    if (devcore::Handle<TMyData>(h) != nullptr)
        devcore::Destroy(h);
}

int PrintTicket(void* h, const std::vector<std::string>& strings) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (d == nullptr || strings.size() < 14 || strings[13].size() != 18 ||
        tickettext::Clean(strings[13], "|^").size() != 18)
        return -1;
    std::vector<std::string> s = strings;
    s.resize(16);
    std::string command = gen2::PrintCommand(s);
    if (command.empty())
        return -1;  // does not fit the printer's command
    std::lock_guard<std::mutex> g(d->DataMutex);
    if (!d->PrinterReady || d->PendingState != nullptr)
        return -2;
    d->TicketStrings.assign(s.begin(), s.begin() + 14);
    d->TicketStrings.resize(16);
    d->PrintCommand = command;
    d->PendingState = statePrintTicket;
    d->PrinterReady = 0;
    d->JobOutcome = kJobUnderWay;
    return 0;
}

int PrintLastTicket(void* h) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (d == nullptr)
        return -1;
    std::lock_guard<std::mutex> g(d->DataMutex);
    if (d->TicketStrings[0].empty() && d->TicketStrings[1].empty() && d->TicketStrings[2].empty())
        return -3;
    if (!d->PrinterReady || d->PendingState != nullptr)
        return -2;
    d->PendingState = statePrintTicket;
    d->PrinterReady = 0;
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
    return Flag<TMyData>(h, [](TMyData& d) { return int(d.PrinterReady); });
}
int SetWarningRepeatMs(void* h, unsigned ms) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (d == nullptr)
        return -1;
    d->WarningRepeatMs = ms;
    return 0;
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
    return devcore::Read<TMyData>(h, [out](TMyData& d) {
        if (out != nullptr)
            *out = d.StatusAnswer;
        return 0;
    });
}

int ResetDevice(void* h) {
    return PendingCheck<TMyData>(h);
}

}  // namespace gen2drv

// What the ticket printer drivers share: the parameters and log lines they write, and raw exchanges without framing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "serial/DevCore.h"

namespace printercommon {

// How the last print job ended (PrintOutcome of the drivers).
enum TJobOutcome {
    kJobNone = 0,         // no job since the start
    kJobUnderWay = 1,     // handed over, not ended yet
    kJobPrinted = 2,      // the ticket went out: the printer confirmed it, or took its bytes (one that confirms later)
    kJobNotRecorded = 3,  // not sent: the ticket could not be stored as sent (TICKET_PRINT_TRY) within the job's time
    kJobFailed = 4,       // the printer did not print it within the job's time, or did not take its bytes
};

// What both printer records keep: the request, the ticket, the completion flags, the last printed ticket and the
// event codes (under DataMutex), and the readiness watch of operation mode (state-local).
struct TPrinterRecord : devcore::TDriverCore {
    TPrinterRecord();
    devcore::TState PendingState = nullptr;
    std::vector<std::string> TicketStrings = std::vector<std::string>(16);
    uint8_t PrintingCompleted = 0;
    uint8_t BarcodeCompleted = 0;
    std::string LastPrintedCode;  // from TICKET_PRINT_DONE at the start, "NO_LAST_TICKET" when that is empty
    int EventCommError = 0, EventOperating = 0, EventResetting = 0, EventPrinting = 0, EventPrinterError = 0,
        EventTicketLow = 0;
    uint32_t LastAnswerTicks = 0, LastReadyTicks = 0;
    bool NotReadyReported = false;
    // Driver thread: a confirmation (TICKET_PRINT_DONE) set but not yet known
    // stored; the printer's printed mark stays until it is.
    bool ConfirmationUnstored = false;
    std::string Confirmation;
    bool ConfirmationFailLogged = false;
    // Under DataMutex: how the last job ended (TJobOutcome).
    int JobOutcome = kJobNone;
    // Driver thread: the job's ticket is set as the one sent (TICKET_PRINT_TRY)
    // and not known stored; RecordBefore is the value it replaced.
    bool RecordUnstored = false;
    std::string RecordBefore;
};

// The getters of a printer whose record is T: each reads under the data lock and refuses another driver's handle.
// A flag: f's value, 0 for a bad handle.
template <class T, class F>
int Flag(void* h, F f) {
    int r = devcore::Read<T>(h, f);
    return r < 0 ? 0 : r;
}
template <class T>
int TakePrintingCompleted(void* h) {
    return Flag<T>(h, [](T& d) {
        int v = d.PrintingCompleted;
        d.PrintingCompleted = 0;
        return v;
    });
}
template <class T>
int TakeBarcodeCompleted(void* h) {
    return Flag<T>(h, [](T& d) {
        int v = d.BarcodeCompleted;
        d.BarcodeCompleted = 0;
        return v;
    });
}
// Empty for a bad handle.
template <class T>
std::string LastPrintedCode(void* h) {
    std::string out;
    devcore::Read<T>(h, [&out](T& d) {
        out = d.LastPrintedCode;
        return 0;
    });
    return out;
}
// 0, or 1 for a bad handle.
template <class T>
int SetLastPrintedCode(void* h, const std::string& code) {
    int r = devcore::Read<T>(h, [&code](T& d) {
        d.LastPrintedCode = code;
        return 0;
    });
    return r < 0 ? 1 : 0;
}
// The last job's TJobOutcome; kJobNone for a bad handle.
template <class T>
int JobOutcome(void* h) {
    return Flag<T>(h, [](T& d) { return d.JobOutcome; });
}
// 0, -2 while a request is pending, -1 for a bad handle.
template <class T>
int PendingCheck(void* h) {
    return devcore::Read<T>(h, [](T& d) { return d.PendingState != nullptr ? -2 : 0; });
}

// How a printer driver reaches the station's parameters and the log.  The
// framework's parameter manager and log are used unless a host is installed.
struct TPrinterHost {
    std::function<std::string(const std::string& name)> GetParam;
    std::function<void(const std::string& name, const std::string& value)> SetParam;  // persistent, quiet
    std::function<void(unsigned type, const std::string& text)> Log;
    // Stores what SetParam set (for StoreNow); empty: always stored.
    std::function<bool()> Flush;
};
void SetPrinterHost(TPrinterHost host);
void ResetPrinterHost();
std::string GetParam(const std::string& name);
void SetParam(const std::string& name, const std::string& value);
void Log(unsigned type, const std::string& text);
// Sets the parameters (persistent, in order; quiet ones stay out of the
// configuration log) and waits until they are stored, within boundMs and
// while no stop is asked.  True when stored: only then may the driver do
// what they record.
bool StoreNow(devcore::TDriverCore& c, const std::vector<std::pair<std::string, std::string>>& values, uint32_t boundMs,
              bool quiet);
// Stores code as the ticket sent (TICKET_PRINT_TRY, in the configuration log)
// before its first byte goes out: a start-up takes the printer's printed mark
// for this ticket only then, and a ticket stopped before it is known as not
// printed.  When the store gets no answer (within its bound) the ticket must
// wait: logged once per job (tag: the driver's log prefix), false.
bool RecordSent(TPrinterRecord& r, const std::string& tag, const std::string& code, bool& failLogged);
// A job that ends without sending its ticket: a record RecordSent set and
// could not store is taken back (the value it replaced is set again), so
// that it is not stored later for a ticket never sent.  True when there was
// one (the job ended for want of its record).
bool TakeBackRecord(TPrinterRecord& r, const std::string& tag, const std::string& code);
// The job's end (or its start, kJobUnderWay), under the data lock.
void SetJobOutcome(TPrinterRecord& r, int outcome);
// The printer showed code's ticket as printed: TICKET_PRINT_DONE is set and
// stored now (within a bound, giving up at once on a stop).  True when stored:
// only then may the driver clear the printer's printed mark, since after a
// restart the mark is all that tells that the ticket came out.  Otherwise the
// confirmation waits in r and MarkMayGo stores it again.
bool StoreConfirmation(TPrinterRecord& r, const std::string& tag, const std::string& code);
// Whether the printer's printed mark may be cleared: no confirmation waits to
// be stored (one that waits is stored again first).
bool MarkMayGo(TPrinterRecord& r, const std::string& tag);

// Writes the bytes.  Count written, or -2 when a write failed or nothing went out.
int SendRaw(devcore::TDriverCore& c, const void* bytes, int n);
// Collects what the device sends: stops gapMs after the last byte (counted
// from the start while nothing came), when budgetMs is used up, or when cap
// bytes are in.  The bytes (possibly none).
std::vector<uint8_t> ReceiveRaw(devcore::TDriverCore& c, unsigned budgetMs, unsigned gapMs, size_t cap);
// Up to tries times: discard stale input, send, nap delayMs, receive.  True with the answer when at least one byte
// came.
bool SendReceiveRaw(devcore::TDriverCore& c, const void* bytes, int n, int tries, unsigned delayMs, unsigned budgetMs,
                    unsigned gapMs, size_t cap, std::vector<uint8_t>& answer);

// Port settings of the printers: raw, 8 data bits, no parity, the rate (9600 for a rate it does not know).
unsigned PrinterBaud(int baud);

}  // namespace printercommon

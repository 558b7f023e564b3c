// What the ticket printer drivers share.
#include "devices/drivers/PrinterCommon.h"

#include <memory>
#include <mutex>

#include "framework/Application.h"
#include "framework/LogManager.h"
#include "framework/ParamMan.h"
#include "framework/Seams.h"

namespace printercommon {

namespace {
// Function-local statics are built on first use with thread-safe initialization.
std::mutex& HostMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<TPrinterHost>& HostSlot() {
    static std::shared_ptr<TPrinterHost> h;
    return h;
}
// Returns a copy of the pointer made under the lock, so a caller keeps its host alive even if
// ResetPrinterHost runs meanwhile.
std::shared_ptr<TPrinterHost> Host() {
    std::lock_guard<std::mutex> g(HostMutex());
    return HostSlot();
}
}  // namespace

// Replaces the host for later calls; callers already holding the old copy keep using it.
void SetPrinterHost(TPrinterHost host) {
    std::lock_guard<std::mutex> g(HostMutex());
    HostSlot() = std::make_shared<TPrinterHost>(std::move(host));
}

void ResetPrinterHost() {
    std::lock_guard<std::mutex> g(HostMutex());
    HostSlot().reset();
}

// An installed host takes every call, and a missing GetParam callback gives an empty string.
// Without a host the application parameter is used, or an empty string when there is no
// application.
std::string GetParam(const std::string& name) {
    if (auto h = Host())
        return h->GetParam ? h->GetParam(name) : std::string();
    if (velmo::pApp == nullptr)
        return std::string();
    return velmo::pApp->GetParam(name)->AsString();
}

// When a host is installed but has no SetParam, nothing is stored and the application is not used.
void SetParam(const std::string& name, const std::string& value) {
    if (auto h = Host()) {
        if (h->SetParam)
            h->SetParam(name, value);
        return;
    }
    if (velmo::pApp != nullptr)
        velmo::pApp->SetParam(std::string(), name, value, true, "", "", true);
}

// With a host but no Log callback, the text is dropped.
void Log(unsigned type, const std::string& text) {
    if (auto h = Host()) {
        if (h->Log)
            h->Log(type, text);
        return;
    }
    velmo::logman::WriteLog(type, 0, text);
}

// With a host, all values are set and then Flush decides the result (true if there is no Flush).
// Otherwise all values are set, and the call waits for the store mark in 5 ms naps. It returns
// false on a stop request or once boundMs have passed.
bool StoreNow(devcore::TDriverCore& c, const std::vector<std::pair<std::string, std::string>>& values, uint32_t boundMs,
              bool quiet) {
    if (auto h = Host()) {
        for (const auto& v : values)
            if (h->SetParam)
                h->SetParam(v.first, v.second);
        return h->Flush ? h->Flush() : true;
    }
    if (velmo::pApp == nullptr)
        return false;
    for (const auto& v : values)
        velmo::pApp->SetParam(std::string(), v.first, v.second, true, "", "", quiet);
    // The main thread stores them on its next turn.
    const unsigned long mark = velmo::pApp->StoreMark();
    const uint32_t start = velmo::GetTicks();
    while (!velmo::pApp->StoredUpTo(mark)) {
        // Unsigned tick subtraction keeps the bound correct across wraparound.
        if (c.StopRequested() || velmo::GetTicks() - start >= boundMs)
            return false;
        c.Nap(5);
    }
    return true;
}

// The first attempt saves the previous TICKET_PRINT_TRY, and retries keep that saved value while
// RecordUnstored holds. The failure is logged only once per failLogged flag, which the caller
// owns.
bool RecordSent(TPrinterRecord& r, const std::string& tag, const std::string& code, bool& failLogged) {
    const uint32_t kStoreBoundMs = 5000;
    if (!r.RecordUnstored) {
        r.RecordBefore = GetParam("TICKET_PRINT_TRY");
        r.RecordUnstored = true;
    }
    if (StoreNow(r, {{"TICKET_PRINT_TRY", code}}, kStoreBoundMs, false)) {
        r.RecordUnstored = false;
        return true;
    }
    if (!failLogged && !r.StopRequested())
        Log(1284, tag + "Ticket " + velmo::TParamMan::MaskNumber(code) +
                      " could not be recorded before it is sent: not sent yet.");
    failLogged = true;
    return false;
}

// Acts only while a record store is still pending. It restores the saved value without waiting for
// it to be stored.
bool TakeBackRecord(TPrinterRecord& r, const std::string& tag, const std::string& code) {
    if (!r.RecordUnstored)
        return false;
    r.RecordUnstored = false;
    SetParam("TICKET_PRINT_TRY", r.RecordBefore);
    Log(1284, tag + "Ticket " + velmo::TParamMan::MaskNumber(code) +
                  " was not sent: it could not be recorded before it is sent; its record is taken back.");
    return true;
}

// Writes under DataMutex, as the other users of JobOutcome do.
void SetJobOutcome(TPrinterRecord& r, int outcome) {
    std::lock_guard<std::mutex> g(r.DataMutex);
    r.JobOutcome = outcome;
}

bool StoreConfirmation(TPrinterRecord& r, const std::string& tag, const std::string& code) {
    // A new code, or no pending store, replaces the pending confirmation and lets a failure be
    // logged again. The same pending code only retries the store.
    if (!r.ConfirmationUnstored || r.Confirmation != code) {
        r.Confirmation = code;
        r.ConfirmationUnstored = true;
        r.ConfirmationFailLogged = false;
    }
    return MarkMayGo(r, tag);
}

bool MarkMayGo(TPrinterRecord& r, const std::string& tag) {
    // Short: the driver polls the printer in between.
    const uint32_t kStoreBoundMs = 2000;
    // True when nothing is pending, so repeated calls after success do not store again.
    if (!r.ConfirmationUnstored)
        return true;
    if (!StoreNow(r, {{"TICKET_PRINT_DONE", r.Confirmation}}, kStoreBoundMs, true)) {
        if (!r.ConfirmationFailLogged && !r.StopRequested())
            Log(1284, tag + "Ticket " + velmo::TParamMan::MaskNumber(r.Confirmation) +
                          " printed but not stored as printed yet: the printer keeps its mark.");
        r.ConfirmationFailLogged = true;
        return false;
    }
    r.ConfirmationUnstored = false;
    return true;
}

// Starts from the last confirmed code in TICKET_PRINT_DONE, or "NO_LAST_TICKET" when that is
// empty.
TPrinterRecord::TPrinterRecord() {
    std::string done = GetParam("TICKET_PRINT_DONE");
    LastPrintedCode = done.empty() ? "NO_LAST_TICKET" : done;
}

// Writes with a 1000 ms timeout; 0 or a negative count becomes -2.
int SendRaw(devcore::TDriverCore& c, const void* bytes, int n) {
    int w = c.Port.Write(static_cast<const uint8_t*>(bytes), n, 1000);
    return w > 0 ? w : -2;
}

// Reads until cap bytes arrive, a read error, a stop request, the total budget runs out, or gapMs
// pass with no byte. For example, with budget 500 and gap 100, bytes arriving until 40 ms end
// reception at about 141 ms.
std::vector<uint8_t> ReceiveRaw(devcore::TDriverCore& c, unsigned budgetMs, unsigned gapMs, size_t cap) {
    std::vector<uint8_t> out;
    uint32_t start = velmo::GetTicks();
    uint32_t last = start;
    uint8_t buf[256];
    while (out.size() < cap && !c.StopRequested()) {
        // Each read asks for at most the remaining capacity and never more than the 256-byte
        // buffer.
        size_t want = cap - out.size() < sizeof buf ? cap - out.size() : sizeof buf;
        int r = c.Port.Read(buf, static_cast<int>(want));
        uint32_t now = velmo::GetTicks();
        if (r > 0) {
            out.insert(out.end(), buf, buf + r);
            last = now;
            continue;
        }
        if (r < 0 || now - start >= budgetMs || now - last > gapMs)
            break;
        velmo::Delay(budgetMs > 50 ? 5 : 1);  // a long reception waits in coarser steps
    }
    return out;
}

bool SendReceiveRaw(devcore::TDriverCore& c, const void* bytes, int n, int tries, unsigned delayMs, unsigned budgetMs,
                    unsigned gapMs, size_t cap, std::vector<uint8_t>& answer) {
    // Each try flushes input, sends, naps delayMs and then receives. Any non-empty answer counts
    // as success, even a partial one. A failed send or an empty answer naps delayMs before the
    // next try.
    for (int i = 0; i < tries && !c.StopRequested(); ++i) {
        // A late answer to an earlier request must not be read as this one's
        // (its bytes would shift the status characters).
        c.Port.Flush(true, false);
        if (SendRaw(c, bytes, n) > 0) {
            c.Nap(delayMs);
            answer = ReceiveRaw(c, budgetMs, gapMs, cap);
            if (!answer.empty())
                return true;
        }
        c.Nap(delayMs);
    }
    // After every try fails, answer is left empty.
    answer.clear();
    return false;
}

// Rates not listed fall back to 9600; for example, 4800 gives 9600.
unsigned PrinterBaud(int baud) {
    switch (baud) {
        case 9600:
        case 19200:
        case 38400:
        case 57600:
        case 115200:
            return static_cast<unsigned>(baud);
        default:
            return 9600;
    }
}

}  // namespace printercommon

// The AFT engine of a channel: host lock, availability, the acceptance test
// of a transfer request, the processing of an accepted transfer, the host
// cash-out request and the worker that runs them.
#include "sas/SASAft.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASPoll.h"

using sasaft::Module;
using velmo::logman::WriteLog;

namespace {
// True only when a module is found and its parameter under key compares equal to value; with no
// module every check here reads as false.
bool equal(const char* key, const char* value) {
    TSASModule* m = Module();
    return m && m->ParamEqual(TString(key), TString(value));
}

// False when there is no module or the parameter cannot be read. The caller's value in out is then
// left as it was, so callers set a default first.
bool number(const char* key, unsigned int* out) {
    TSASModule* m = Module();
    return m && m->ParamGet(TString(key), out);
}

// Without a module the write is silently dropped, so a status set through here may never reach the
// parameters.
void set(const char* key, const char* value) {
    if (TSASModule* m = Module())
        m->ParamSet(TString(key), TString(value), true, true);
}

// Queues the SAS exception code with empty text; nothing happens without a module.
void exception(unsigned char code) {
    if (TSASModule* m = Module())
        m->SASExceptionAdd(code, TString(""));
}
}  // namespace

void TAftTimer::Arm(uint32_t ms) {
    start = velmo::GetTicks();
    interval = ms;
    armed = true;
}

// An unarmed timer never expires. For example, with start 1000 and interval 500, it expires first
// at tick 1501, not at 1500.
bool TAftTimer::Expired() {
    uint32_t now = velmo::GetTicks();
    // A tick below start (the counter wrapped) restarts the interval at the current tick, so the
    // timer waits a full interval again.
    if (now < start)
        start = now;
    return armed && start + interval < now;
}

// The journal path is resolved here, on the constructing thread, because the protocol thread that
// later writes the journal never asks the parameter manager.
TSASAft::TSASAft(TSASChannel* channel) : channel_(channel) {
    if (TSASModule* m = channel_ && channel_->module ? channel_->module : nullptr)
        pendingPath_ = PendingJournalPath(m);
}

TSASAft::~TSASAft() {
    Close();
}

std::string TSASAft::PendingJournalPath(TSASModule* m) {
    std::string folder;
    const std::string path = m->StateFilePath("AFT_pending.db", &folder);
    return folder.empty() ? std::string() : path;  // no folder: no journal (and no transfer taken)
}

int TSASAft::Init(bool startWorker) {
    // The channel's own module is preferred; only a channel without one falls back to a lookup.
    // With no module, Init returns 0 and changes no state.
    TSASModule* m = channel_ && channel_->module ? channel_->module : TSASModule::Find();
    if (!m)
        return 0;
    // The file's helpers and the public checks all go through Module(), so they use this module
    // from now on.
    sasaft::pSASModule = m;
    pendingPath_ = PendingJournalPath(m);
    m->SetAFTCardPresent(false);
    hostCashoutAck = false;
    lockRequested = false;
    lockCancelled = false;
    lockActive = false;
    acceptorEnablePending = false;
    transferQueued = false;
    lockTimeout = 0;
    pendingStatus = 0;
    if (startWorker) {
        // Here, before the module starts the protocol thread: nothing the
        // host is answered can be undone by the worker's start.
        WorkerStart();
        // Both flags are reset before the thread exists, so pause() and LeftBehind() see a running
        // worker from its first instruction.
        stop_ = false;
        finished_ = false;
        // The hook is copied into the lambda, so the thread never reads the module's member after
        // it starts.
        std::function<void()> starting = m->aftWorkerStarting;
        worker_ = std::thread([this, starting] {
            if (starting)
                starting();
            workerLoop();
            // Set only after the loop returns; JoinWorker and LeftBehind use it to tell a finished
            // worker from one still running.
            finished_ = true;
        });
    }
    return 1;
}

int TSASAft::Close() {
    stop_ = true;
    {
        // Taking and releasing the idle lock before notifying means a worker between its stop_
        // check and its wait cannot miss this wake-up.
        std::lock_guard<std::mutex> lock(idleLock_);
    }
    idle_.notify_all();
    if (!worker_.joinable())
        return 1;
    // JoinWorker may give up within its bound. finished_ then stays false and LeftBehind() reports
    // that the engine must stay alive.
    if (TSASModule* m = channel_ && channel_->module ? channel_->module : Module())
        m->JoinWorker(worker_, finished_, "AFT worker");
    else
        worker_.join();
    return 1;
}

bool TSASAft::pause(uint32_t ms) {
    const uint32_t start = velmo::GetTicks();
    for (;;) {
        if (stop_)
            return false;
        const uint32_t gone = velmo::GetTicks() - start;
        if (gone >= ms)
            return true;
        velmo::Delay(std::min<uint32_t>(ms - gone, 50));
    }
}

// ---- lock and availability ----

unsigned char TSASAft::GetLockStatus() {
    TSASModule* m = Module();
    return m && m->IsAFTLock() ? 0x00 : 0xFF;
}

void TSASAft::LockRequest(unsigned char c, TString* timeout) {
    // Bits 0x01, 0x02 and 0x08 each ask for one direction; the lock is granted if any requested
    // direction is possible now. Every check needs a module, so m below is non-null once granted.
    bool grant = ((c & 0x01) && TransferToGamingMachinePosible()) ||
                 ((c & 0x02) && TransferFromGamingMachinePosible()) ||
                 ((c & 0x08) && BonusAwardToGamingMachinePosible());
    if (!grant)
        return;
    TSASModule* m = Module();
    m->_AFTLock();
    exception(0x6F);
    unsigned int t = 0;
    // The timeout text is read as a decimal number and scaled by 10; "30" gives 300. Text that
    // does not parse leaves 0.
    if (timeout)
        sscanf(timeout->c_str(), "%u", &t);
    lockTimeout = t * 10;
    lockRequested = true;
}

void TSASAft::LockCancel() {
    // Ending an active lock leaves the acceptor to be enabled again.
    if (lockActive) {
        acceptorEnablePending = true;
        lockActive = false;
    }
    TSASModule* m = Module();
    if (m && m->IsAFTLock()) {
        lockCancelled = true;
        m->_AFTUnlock();
    }
}

int TSASAft::TransferFlag(int mask, int flags) {
    // -1 means "use the configured AFT_TRANSFER_FLAGS", read as 0 when missing.
    if (flags == -1) {
        unsigned int v = 0;
        flags = number("AFT_TRANSFER_FLAGS", &v) ? static_cast<int>(v) : 0;
    }
    return (mask & flags) ? 1 : 0;
}

int TSASAft::GetTransferStatus() {
    unsigned int v = 0;
    // An unreadable status gives -1. Callers test for 0, so a missing status counts as busy.
    if (!number("AFT_TRANSFER_STATUS", &v))
        return -1;
    return static_cast<int>(v);
}

int TSASAft::IsAFTInHouseEnabled() {
    return equal("AFT_SUPPORTED", "1") && equal("AFT_INHOUSE_ENABLED", "1");
}

int TSASAft::IsAFTBonusEnabled() {
    return equal("AFT_SUPPORTED", "1") && equal("AFT_BONUS_ENABLED", "1");
}

int TSASAft::TransferToGamingMachinePosible() {
    TSASModule* m = Module();
    return m && IsAFTInHouseEnabled() && GetTransferStatus() == 0 && !m->IsLinkDown();
}

int TSASAft::TransferFromGamingMachinePosible() {
    // Module() is non-null here because the first operand already required it.
    return TransferToGamingMachinePosible() && Module()->GetCurrentBetValue() == 0;
}

int TSASAft::BonusAwardToGamingMachinePosible() {
    return IsAFTBonusEnabled() && TransferToGamingMachinePosible();
}

void TSASAft::GetCurrentAmounts(TString* cashable, TString* restricted, TString* nonrestricted, TString* limit) {
    // All four outputs start at "0", and any failed read returns early with those zeros. Cashable
    // is credit minus restricted and nonrestricted, floored at 0, times the unit. Limit is
    // AFT_IN_LIMIT capped at 2147483647, times 100, minus credit times unit, floored at 0. For
    // example, credit 500, r 100, n 50, u 1 and lim 10 give cashable 350, restricted 100,
    // nonrestricted 50 and limit 500.
    for (TString* t : {cashable, restricted, nonrestricted, limit})
        *t = "0";
    TSASModule* m = Module();
    if (!m)
        return;
    unsigned long long credit = 0, r = 0, n = 0;
    unsigned int lim = 0, u = 0;
    if (m->MeterGet(METER_CREDIT, &credit) != 0 || m->MeterGet(METER_RESTRICTED_CREDIT, &r) != 0 ||
        m->MeterGet(METER_NONRESTRICTED_CREDIT, &n) != 0 || !number("AFT_IN_LIMIT", &lim) || !m->BaseAccountUnitGet(&u))
        return;
    cashable->SetValue(credit > r + n ? (credit - r - n) * u : 0ull);
    restricted->SetValue(r * u);
    nonrestricted->SetValue(n * u);
    unsigned long long l = lim > 2147483647u ? 2147483647ull : lim;
    limit->SetValue(credit * u < l * 100 ? l * 100 - credit * u : 0ull);
}

int TSASAft::TransBuffResponse(int index, TSASAftTransaction* out) {
    return TSASAftHistoryBuf::GetTransaction(index, out) ? 1 : 0;
}

// ---- acceptance ----

int TSASAft::TransferFundsResponse(TSASAftTransaction* r) {
    // Each refusal writes its status into the request and returns 0; nothing is journaled or
    // queued.
    auto refuse = [&](uint8_t s) {
        r->TransferStatus = s;
        return 0;
    };
    switch (r->TransferType) {
        case 0x00: {
            unsigned long long restricted = 0;
            // When restricted transfers are disabled, type 0x00 is refused only if the restricted
            // amount reads as nonzero. An unreadable amount passes this check.
            if (equal("AFT_RESTRICTED_ENABLED", "0") && ReadDecimal(r->RestrictedAmount, &restricted) &&
                restricted != 0)
                return refuse(AFT_UNSUPPORTED);
            if (!IsAFTInHouseEnabled())
                return refuse(AFT_UNSUPPORTED);
            break;
        }
        case 0x80:
        case 0x90:
            if (!IsAFTInHouseEnabled())
                return refuse(AFT_UNSUPPORTED);
            break;
        case 0x10:
        case 0x11:
            if (!IsAFTBonusEnabled())
                return refuse(AFT_UNSUPPORTED);
            break;
        default:
            return refuse(AFT_UNSUPPORTED);
    }
    if (TransferFlag(0x80, r->TransferFlags))
        return refuse(AFT_NO_RECEIPT);
    TSASModule* m = Module();
    if (!m || !m->AFTTransactionsEnabled())
        return refuse(AFT_UNABLE_NOW);
    if (GetTransferStatus() != 0)
        return refuse(AFT_UNABLE_NOW);
    unsigned int asset = 0;
    // An unreadable asset number becomes 0, which the next check always refuses.
    if (!number("AFT_ASSET_NUMBER", &asset))
        asset = 0;
    if (r->AssetNumber == 0 || r->AssetNumber != asset)
        return refuse(AFT_BAD_ASSET);
    if (r->TransactionIndex != 0)
        return refuse(AFT_BAD_FUNCTION);
    TString last;
    // Only the newest history entry's ID is compared, so an older duplicate ID is not caught here.
    if (TSASAftHistoryBuf::GetLastTransactionID(&last) && last.Compare(r->TransactionID.c_str()) == 0)
        return refuse(AFT_ID_NOT_UNIQUE);
    r->TransferStatus = AFT_PENDING;
    TString text;
    r->ToStr(&text);
    // Kept before the answer leaves: a stop or a kill after it cannot lose
    // what the host is told is pending.
    if (!writePending(text, r->TransactionID))
        return refuse(AFT_UNABLE_NOW);
    if (r->TransferType == 0x80 || r->TransferType == 0x90)
        hostCashoutAck = true;
    {
        std::lock_guard<std::mutex> lock(queuedLock_);
        queued = text;
    }
    pendingStatus = 1;
    // Set last, after queued and pendingStatus, because AnswerSent and AnswerNotSent act only when
    // this flag is set.
    transferQueued = true;
    return 1;
}

void TSASAft::AnswerSent(const TSASPoll* answer) {
    // Only a 0x72 answer of at least 5 bytes whose status byte is pending publishes the queued
    // record. The record becomes current only once the answer has really left.
    if (answer->length < 5 || answer->data[1] != 0x72 || !equal("AFT_SUPPORTED", "1"))
        return;
    if (answer->data[4] != AFT_PENDING || !transferQueued)
        return;
    // Cleared before publishing, so a repeated answer does not publish the record twice.
    transferQueued = false;
    TString q;
    {
        std::lock_guard<std::mutex> lock(queuedLock_);
        q = queued;
    }
    set("AFT_CURRENT_TRANSACTION", q.c_str());
    TString s;
    s.Format("%u", pendingStatus.load());
    set("AFT_TRANSFER_STATUS", s.c_str());
}

// The pending answer did not leave: the host was told nothing, and sends
// the transfer again (or asks for its status).  Its journal goes.
void TSASAft::AnswerNotSent(const TSASPoll* answer) {
    // Unlike AnswerSent, this path does not check AFT_SUPPORTED; a matching unsent pending answer
    // always drops its journal.
    if (answer->length < 5 || answer->data[1] != 0x72 || answer->data[4] != AFT_PENDING || !transferQueued)
        return;
    transferQueued = false;
    dropPending();
}

void TSASAft::PollAcknowledged(const TSASPoll* poll) {
    if (poll->length < 5 || poll->data[1] != 0x72 || !equal("AFT_SUPPORTED", "1"))
        return;
    // A status of 2 returns to 0 only when byte 3 is 0xFF or 0xFE and byte 4 is 0.
    if ((poll->data[3] == 0xFF || poll->data[3] == 0xFE) && poll->data[4] == 0 && GetTransferStatus() == 2)
        set("AFT_TRANSFER_STATUS", "0");
}

// ---- host cash-out request ----

int TSASAft::StartCashout() {
    TSASModule* m = Module();
    if (!m)
        return 0;
    const unsigned char code = m->AFTHostWinCashoutCreditsGet() != 0 ? 0x6B : 0x6A;
    // Cleared before the first exception, so an acknowledgement from an earlier transfer cannot
    // end this wait.
    hostCashoutAck = false;
    // A stop during the first second returns -1 before any exception is raised.
    if (!pause(1000))
        return -1;
    exception(code);
    uint32_t t0 = velmo::GetTicks();
    bool shown = false;
    if (m->IsAFTCardPresent()) {
        if (m->MeterEqual(METER_CREDIT, TString("0"))) {
            printf("************CARDOUT2\n");
            m->ShowMessage(TString("Electronic Card out"), 0);
        } else {
            m->ShowMessage(TString("Electronic Cash Out"), 0);
        }
        shown = true;
    }
    int result = 0;
    bool within = true;
    // Every 800 ms the loop checks the link and the acknowledgement. A dropped link gives 0 at
    // once. Within 8 s the exception is raised again until the host acknowledges. After 8 s the
    // result is whether an acknowledgement arrived. For example, an acknowledgement at about 2 s
    // is seen on the third pass and gives 1.
    for (;;) {
        if (!pause(800)) {
            m->SASRemovePriorityException(code);
            if (shown)
                m->HideMessage();
            return -1;
        }
        if (m->IsLinkDown()) {
            result = 0;
            break;
        }
        uint32_t now = velmo::GetTicks();
        if (now < t0)
            t0 = now;
        within = now - t0 <= 8000;
        if (within) {
            if (hostCashoutAck) {
                result = 1;
                break;
            }
            exception(code);
        } else {
            result = hostCashoutAck ? 1 : 0;
            break;
        }
    }
    m->SASRemovePriorityException(code);
    // Only a wait that ended within the 8 s window, by acknowledgement or a dropped link, holds on
    // for 1.5 s before the message is hidden.
    if (within)
        pause(1500);
    if (result == 0 || shown)
        m->HideMessage();
    return result;
}

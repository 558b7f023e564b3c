// Carrying out an accepted AFT transfer (pay-in, pay-out, meters, history)
// and the AFT worker's cycle.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "framework/Application.h"
#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASAft.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"

using sasaft::Module;
using velmo::logman::WriteLog;

namespace {
typedef unsigned long long u64;

bool startsWith(const TString& t, const char* p) {
    return strncmp(t.c_str(), p, strlen(p)) == 0;
}

void set(TSASModule* m, const char* key, const char* value) {
    m->ParamSet(TString(key), TString(value), true, true);
}

// The meters of money that came to the machine (amounts in cents).
void meterToGM(TSASModule* m, TSASAftTransaction& rec, bool bonus, u64 CA, u64 RE, u64 NR, u64 credits) {
    if (!bonus) {
        m->MeterAdd(METER_TOTAL_ELECTONIC_TRANSFERS_TO_GM, credits);
    } else {
        m->MeterAdd(METER_TOTAL_MACHINE_PAID_EXTERNAL_BONUS_WIN, credits);
        m->MeterAdd(METER_TOTAL_OUT, credits);
    }
    if (CA) {
        m->MeterAdd(bonus ? METER_BONUS_CASHABLE_TO_GM_CENTS : METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, CA);
        m->MeterAdd(bonus ? METER_BONUS_CASHABLE_TO_GM_QTY : METER_IN_HOUSE_CASHABLE_TO_GM_QTY, 1);
    }
    if (RE) {
        m->MeterAdd(METER_IN_HOUSE_RESTRICTED_TO_GM_CENTS, RE);
        m->MeterAdd(METER_IN_HOUSE_RESTRICTED_TO_GM_QTY, 1);
        set(m, "PREV_RESTRICTED_EXPIRATION", rec.Expiration.c_str());
        TString p;
        p.Format("%u", rec.PoolID);
        set(m, "PREV_POOL_ID", p.c_str());
    }
    if (NR) {
        m->MeterAdd(bonus ? METER_BONUS_NONRESTRICTED_TO_GM_CENTS : METER_IN_HOUSE_NONRESTRICTED_TO_GM_CENTS, NR);
        m->MeterAdd(bonus ? METER_BONUS_NONRESTRICTED_TO_GM_QTY : METER_IN_HOUSE_NONRESTRICTED_TO_GM_QTY, 1);
    }
}

// The meters of credits that went to the host (K, R, N in credits, u cents
// a credit); the record gets the amounts that moved.
void meterToHost(TSASModule* m, TSASAftTransaction& rec, u64 K, u64 R, u64 N, u64 left, u64 u) {
    m->MeterAdd(METER_TOTAL_ELECTONIC_TRANSFERS_TO_HOST, K + R + N);
    if (K) {
        m->MeterAdd(METER_IN_HOUSE_CASHABLE_TO_HOST_CENTS, K * u);
        m->MeterAdd(METER_IN_HOUSE_CASHABLE_TO_HOST_QTY, 1);
    }
    if (R) {
        m->MeterAdd(METER_IN_HOUSE_RESTRICTED_TO_HOST_CENTS, R * u);
        m->MeterAdd(METER_IN_HOUSE_RESTRICTED_TO_HOST_QTY, 1);
        m->MeterReset(METER_RESTRICTED_CREDIT);
        if (left)
            m->MeterAdd(METER_RESTRICTED_CREDIT, left);
        TString exp;
        if (m->ParamGet(TString("PREV_RESTRICTED_EXPIRATION"), &exp))
            rec.Expiration = exp;
        unsigned int pool = 0;
        if (m->ParamGet(TString("PREV_POOL_ID"), &pool))
            rec.PoolID = static_cast<uint16_t>(static_cast<int16_t>(pool));
        set(m, "PREV_RESTRICTED_EXPIRATION", "");
        set(m, "PREV_POOL_ID", "0");
    }
    if (N) {
        m->MeterAdd(METER_IN_HOUSE_NONRESTRICTED_TO_HOST_CENTS, N * u);
        m->MeterAdd(METER_IN_HOUSE_NONRESTRICTED_TO_HOST_QTY, 1);
    }
    rec.CashableAmount.SetValue(K * u);
    rec.RestrictedAmount.SetValue(R * u);
    rec.NonRestrictedAmount.SetValue(N * u);
}
}  // namespace

// ---- the transfer journal ----
//
// The credit moves in the terminal's books before the history entry that
// tells the host about it is stored.  A file written and flushed before the
// money moves, and again when it moved, lets a restart finish the record of
// a transfer cut by a power loss or a kill, so that the host is never told
// "not done" for credit that moved (it would send it again).
//
// File: one line "stage before delta u left applyFlags addToHistory key",
// then the record's text.  stage: "paying" (the booking may have happened),
// "booked" (money moved, meters not yet), "metered" (only the history is left).
// key: the transfer attempt's key, which the database's row of its parts
// names (absent in journals written before the row was kept).

bool TSASAft::writeJournal(const TAftJournal& j) {
    TSASModule* m = Module();
    if (!m)
        return false;
    const std::string path = m->StateFilePath("AFT_transfer.db"), tmp = path + ".new";
    TString text;
    j.rec.ToStr(&text);
    char head[160];
    snprintf(head, sizeof head, "%s %lld %lld %llu %llu %d %d%s%s\n", j.stage.c_str(), j.before, j.delta, j.u, j.left,
             j.applyFlags ? 1 : 0, j.addToHistory ? 1 : 0, j.key.empty() ? "" : " ", j.key.c_str());
    const std::string body = std::string(head) + text.c_str() + "\n";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) {
        WriteLog(1029, 0, "AFT: can not write '%s'", tmp.c_str());
        return false;
    }
    bool ok = fwrite(body.data(), 1, body.size(), f) == body.size() && fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        WriteLog(1029, 0, "AFT: can not write '%s'", path.c_str());
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool TSASAft::readJournal(TAftJournal* j) {
    TSASModule* m = Module();
    journalUnread_ = false;
    if (!m)
        return false;
    FILE* f = fopen(m->StateFilePath("AFT_transfer.db").c_str(), "r");
    if (!f) {
        if (errno != ENOENT) {
            journalUnread_ = true;
            WriteLog(1029, 0, "AFT: the transfer journal could not be opened (%s); nothing recovered from it",
                     strerror(errno));
        }
        return false;
    }
    char head[160] = {0}, text[1024] = {0};
    char stage[16] = {0}, key[64] = {0};
    int flags = 0, add = 0, fields = 0;
    bool ok = fgets(head, sizeof head, f) && fgets(text, sizeof text, f) &&
              (fields = sscanf(head, "%15s %lld %lld %llu %llu %d %d %63s", stage, &j->before, &j->delta, &j->u,
                               &j->left, &flags, &add, key)) >= 7;
    fclose(f);
    if (ok) {
        text[strcspn(text, "\n")] = 0;
        j->stage = stage;
        j->key = fields == 8 ? key : "";
        j->applyFlags = flags != 0;
        j->addToHistory = add != 0;
        ok = j->rec.FromStr(TString(text));
    }
    if (!ok) {
        journalUnread_ = true;
        WriteLog(1029, 0, "AFT: the transfer journal is damaged; nothing recovered from it");
    }
    return ok;
}

// The "paying" entry, with a key of its own that the payment's rows name,
// written before anything is booked.  Seconds of the clock, a count and a
// random number: distinct over restarts, also where the host uses a
// transaction id again.
bool TSASAft::startJournal(TAftJournal* j) {
    TSASModule* m = Module();
    unsigned long long credit = 0;
    if (!m || m->Leaving() || m->MeterGet(METER_CREDIT, &credit) != 0)
        return false;
    char key[64];
    snprintf(key, sizeof key, "%lld-%u-%d", static_cast<long long>(velmo::Now()), ++keyCount_, velmo::Random(1000000));
    j->stage = "paying";
    j->before = static_cast<long long>(credit);
    j->key = key;
    if (!writeJournal(*j))
        return false;
    m->AFTTransferKeySet(j->key);
    return true;
}

void TSASAft::dropJournal() {
    if (TSASModule* m = Module())
        unlink(m->StateFilePath("AFT_transfer.db").c_str());
}

void TSASAft::meterJournal(TAftJournal& j) {
    TSASModule* m = Module();
    u64 CA = 0, RE = 0, NR = 0;
    ReadDecimal(j.rec.CashableAmount, &CA);
    ReadDecimal(j.rec.RestrictedAmount, &RE);
    ReadDecimal(j.rec.NonRestrictedAmount, &NR);
    const u64 u = j.u ? j.u : 1;
    if (j.delta >= 0)
        meterToGM(m, j.rec, j.rec.TransferType == 0x10 || j.rec.TransferType == 0x11, CA, RE, NR, (CA + RE + NR) / u);
    else
        meterToHost(m, j.rec, CA / u, RE / u, NR / u, j.left, u);
}

// A journal without a key, written before the parts kept their row: no row
// can tell, the credit is all there is.
int TSASAft::bookedFromCredit(const TAftJournal& j) {
    TSASModule* m = Module();
    unsigned int now = 0;
    if (!m->InGate([&] { return m->OnCreditRead(&now); })) {
        if (!undecidedOnRow_)
            WriteLog(1029, 0, "AFT: credit not readable for transfer %s", j.rec.TransactionID.c_str());
        return -1;
    }
    WriteLog(1029, 0, "AFT: the journal of transfer %s names no row of its parts; decided from the credit",
             j.rec.TransactionID.c_str());
    if (static_cast<long long>(now) == j.before + j.delta)
        return 1;
    if (static_cast<long long>(now) != j.before)
        WriteLog(1029, 0,
                 "AFT transfer %s cut at its booking: credit %u is neither %lld before nor %lld after it; "
                 "taken as not made",
                 j.rec.TransactionID.c_str(), now, j.before, j.before + j.delta);
    return 0;
}

int TSASAft::bookedFromRow(const TAftJournal& j) {
    TSASModule* m = Module();
    takenBack_ = 0;
    const char* id = j.rec.TransactionID.c_str();
    TAftBookedRow row;
    if (!m->_AFTBookedRead(&row)) {
        if (!undecidedOnRow_)  // asked again every cycle after that
            WriteLog(1029, 0, "AFT: the database's row of transfer %s could not be read; nothing is decided", id);
        return -1;
    }
    const long stored = row.found && row.key == j.key ? row.parts : 0;
    const u64 u = j.u ? j.u : 1;
    u64 amount[3] = {0, 0, 0};
    ReadDecimal(j.rec.CashableAmount, &amount[0]);
    ReadDecimal(j.rec.RestrictedAmount, &amount[1]);
    ReadDecimal(j.rec.NonRestrictedAmount, &amount[2]);
    unsigned int credits[3];
    long parts = 0;
    for (int i = 0; i < 3; i++) {
        credits[i] = static_cast<unsigned int>(amount[i] / u);
        parts += credits[i] != 0;
    }
    if (parts == 0)
        return 1;  // nothing to book: nothing can be missing
    if (stored <= 0)
        return 0;
    if (stored >= parts)
        return 1;
    WriteLog(1025, 0, "AFT transfer %s was cut between its parts: %ld of its %ld parts are stored; they are taken back",
             id, stored, parts);
    m->AFTTransferKeySet(j.key);
    if (!m->_AFTTakeBack(j.delta >= 0, credits[0], credits[1], credits[2], stored)) {
        WriteLog(1029, 0, "AFT transfer %s: its stored parts could not all be taken back; nothing is decided", id);
        return -1;
    }
    WriteLog(1025, 0, "AFT transfer %s: its %ld stored parts are taken back; taken as not made", id, stored);
    takenBack_ = stored;
    return 0;
}

// ---- the pending-transfer journal ----
//
// File "AFT_pending.db": "AFTPENDING <length> <check>" (the record text's
// length and its FNV-1a sum, hexadecimal), then the record's text.  Written
// on the protocol thread inside the answer window: a write to a copy and a
// rename, no wait for the disk (an fsync there takes milliseconds and on a
// busy machine far more than the window).  What is written is the kernel's
// once the rename returns, so a kill of the program after that keeps it; the
// worker's next cycle puts it on the disk for a power loss.

namespace {
uint32_t pendingCheck(const char* text, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) {
        h ^= static_cast<unsigned char>(text[i]);
        h *= 16777619u;
    }
    return h;
}

enum class HistoryHolds { Yes, No, Unread };

// Whether an entry of the AFT history holds the transfer (its entry number
// in *entry), none does (every entry read), or an entry could not be read
// (its number in *entry): a read the database refused or did not answer is
// never taken for an empty entry.  The newest entry first: the journal of
// the last transfer names it.
HistoryHolds findInHistory(TSASModule* m, const char* id, unsigned int newest, int* entry) {
    const int first =
        newest >= 1 && newest <= static_cast<unsigned int>(kAftHistorySize) ? static_cast<int>(newest) : 1;
    for (int k = 0; k < kAftHistorySize; k++) {
        const int e = (first - 1 + kAftHistorySize - k) % kAftHistorySize + 1;
        TString key, text;
        key.Format("AFT_HISTORY_%d", e);
        const velmo::TParamRead read = m->ParamRead(key, &text);
        if (read == velmo::TParamRead::Failed) {
            *entry = e;
            return HistoryHolds::Unread;
        }
        TSASAftTransaction r;
        if (read == velmo::TParamRead::Found && text.Length > 0 && r.FromStr(text) &&
            r.TransactionID.Compare(id) == 0) {
            *entry = e;
            return HistoryHolds::Yes;
        }
    }
    return HistoryHolds::No;
}

bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
}  // namespace

std::string TSASAft::PendingJournalText(const TString& text) {
    char head[64];
    const size_t n = strlen(text.c_str());
    snprintf(head, sizeof head, "AFTPENDING %zu %08x\n", n, pendingCheck(text.c_str(), n));
    return std::string(head) + text.c_str() + "\n";
}

bool TSASAft::writePending(const TString& text, const TString& id) {
    if (pendingPath_.empty())
        return false;
    const auto t0 = std::chrono::steady_clock::now();  // a figure for the benchmarks only
    const std::string body = PendingJournalText(text);
    const std::string tmp = pendingPath_ + ".new";
    std::lock_guard<std::mutex> lock(pendingLock_);
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = writeAll(fd, body.data(), body.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), pendingPath_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    pendingId_ = id.c_str();
    pendingSyncDue_ = true;
    const uint32_t us = static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
    pendingWrites++;
    for (uint32_t was = pendingWriteMaxUs.load(); us > was && !pendingWriteMaxUs.compare_exchange_weak(was, us);) {
    }
    return true;
}

// The journal written by the protocol thread put on the disk (file and
// folder), off the answer window.
void TSASAft::syncPending() {
    if (!pendingSyncDue_.exchange(false) || pendingPath_.empty())
        return;
    const int fd = ::open(pendingPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    const size_t slash = pendingPath_.rfind('/');
    const std::string dir = slash == std::string::npos || slash == 0 ? std::string("/") : pendingPath_.substr(0, slash);
    const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        ::fsync(d);
        ::close(d);
    }
}

void TSASAft::dropPending() {
    std::lock_guard<std::mutex> lock(pendingLock_);
    pendingId_.clear();
    if (!pendingPath_.empty())
        ::unlink(pendingPath_.c_str());
}

void TSASAft::dropPendingOf(const std::string& id) {
    std::lock_guard<std::mutex> lock(pendingLock_);
    if (id.empty() || pendingId_ != id)
        return;
    pendingId_.clear();
    if (!pendingPath_.empty())
        ::unlink(pendingPath_.c_str());
}

void TSASAft::RecoverPending() {
    TSASModule* m = Module();
    if (!m)
        return;
    pendingPath_ = PendingJournalPath(m);
    if (pendingPath_.empty())
        return;
    FILE* f = fopen(pendingPath_.c_str(), "r");
    if (!f) {
        if (errno != ENOENT)
            WriteLog(1029, 0, "AFT: the pending-transfer journal could not be opened (%s); it is kept as it is",
                     strerror(errno));
        return;
    }
    char head[64] = {0}, text[1024] = {0};
    size_t n = 0;
    unsigned int check = 0;
    char tail = 0;
    bool ok = fgets(head, sizeof head, f) && fgets(text, sizeof text, f) &&
              sscanf(head, "AFTPENDING %zu %8x%c", &n, &check, &tail) == 3 && tail == '\n';
    fclose(f);
    TSASAftTransaction rec;
    if (ok) {
        ok = strlen(text) == n + 1 && text[n] == '\n';
        text[n < sizeof text ? n : sizeof text - 1] = 0;
        ok = ok && pendingCheck(text, n) == check && rec.FromStr(TString(text));
    }
    if (!ok) {
        const std::string aside = pendingPath_ + ".unreadable";
        ::rename(pendingPath_.c_str(), aside.c_str());
        WriteLog(1029, 0, "AFT: the pending-transfer journal is damaged; nothing is taken from it (kept as '%s')",
                 aside.c_str());
        return;
    }
    const char* id = rec.TransactionID.c_str();
    // The database decides: a transfer in its history is finished; one that
    // is the transfer in progress there is the worker start's.  Any entry of
    // the history, not only the newest: the journal is left in place after
    // its transfer, and one put back from before later transfers (a restored
    // disk, a file copied back) names an older entry.
    // A row that could not be read is no empty one: the start holds its
    // default for it ("" for the transfer in progress, which would take it
    // for none; "0" for the newest entry, asked of the database for that).
    TString newestText, current;
    const velmo::TParamRead newestRead = m->ParamRead(TString("AFT_CURRENT"), &newestText, true);
    const velmo::TParamRead currentRead = m->ParamRead(TString("AFT_CURRENT_TRANSACTION"), &current);
    unsigned int newest = 0;
    if (newestRead == velmo::TParamRead::Found) {
        velmo::TAppParam number;
        number.SetValue(newestText.c_str());
        newest = static_cast<unsigned int>(number.AsInteger());
    }
    if (newestRead == velmo::TParamRead::Failed || currentRead == velmo::TParamRead::Failed) {
        WriteLog(1029, 0,
                 "AFT: transfer %s, answered pending before the last stop: the database's AFT rows could not be read; "
                 "its journal is kept for the next start",
                 id);
        return;
    }
    int entry = 0;
    switch (findInHistory(m, id, newest, &entry)) {
        case HistoryHolds::Yes:
            WriteLog(1025, 0,
                     "AFT: the pending-transfer journal names transfer %s, which is finished (the AFT history's entry "
                     "%d): the journal is removed and nothing is carried out",
                     id, entry);
            dropPending();
            return;
        case HistoryHolds::Unread:
            WriteLog(1029, 0,
                     "AFT: the pending-transfer journal names transfer %s: the AFT history's entry %d could not be "
                     "read; nothing is decided and the journal is kept for the next start",
                     id, entry);
            return;
        case HistoryHolds::No:
            break;
    }
    TSASAftTransaction stored;
    if (current.Length > 0) {
        if (stored.FromStr(current) && stored.TransactionID.Compare(id) == 0)
            dropPending();
        else
            WriteLog(1029, 0,
                     "AFT: the pending-transfer journal holds transfer %s, the database another transfer in "
                     "progress (%s); nothing is taken from the journal",
                     id, current.c_str());
        return;
    }
    rec.TransferStatus = AFT_PENDING;
    TString again;
    rec.ToStr(&again);
    set(m, "AFT_CURRENT_TRANSACTION", again.c_str());
    set(m, "AFT_TRANSFER_STATUS", "1");
    WriteLog(1025, 0,
             "AFT: transfer %s was answered pending before the last stop and the database did not get it; it is "
             "taken from the pending-transfer journal",
             id);
    // The journal goes once the database holds the transfer (the store may
    // wait for a later turn: until then the next start decides again, and
    // the worker removes it once the transfer ended and is stored).
    if (velmo::pApp && velmo::pApp->StoreQueued()) {
        dropPending();
    } else {
        std::lock_guard<std::mutex> lock(pendingLock_);
        pendingId_ = id;
    }
}

// After a restart: a transfer whose money moved but whose history entry is
// missing gets its meters (when they were not added yet) and its entry, and
// the host is reminded to read it.
void TSASAft::RecoverJournal() {
    TAftJournal j;
    if (!readJournal(&j)) {
        dropJournal();
        return;
    }
    TSASModule* m = Module();
    TString last;
    if (TSASAftHistoryBuf::GetLastTransactionID(&last) && last.Compare(j.rec.TransactionID.c_str()) == 0) {
        dropJournal();
        return;
    }
    bool booked = j.stage != "paying";
    if (!booked) {
        const int told = j.key.empty() ? bookedFromCredit(j) : bookedFromRow(j);
        if (told < 0) {
            keepPendingOnRow(j);
            return;
        }
        booked = told > 0;
    }
    if (!booked) {
        // Still the transfer the host was told is pending: the worker's
        // start keeps it, and it is carried out anew.
        TString current;
        TSASAftTransaction pending;
        const bool again = m->ParamGet(TString("AFT_CURRENT_TRANSACTION"), &current) && current.Length > 0 &&
                           pending.FromStr(current) && pending.TransactionID.Compare(j.rec.TransactionID.c_str()) == 0;
        const char* next = again ? "it is carried out again" : "dropped";
        if (takenBack_ > 0)
            WriteLog(1025, 0, "AFT: transfer %s was cut between its parts; the %ld stored were taken back; %s",
                     j.rec.TransactionID.c_str(), takenBack_, next);
        else
            WriteLog(1025, 0, "AFT: transfer %s was cut before its money moved; %s", j.rec.TransactionID.c_str(), next);
        takenBack_ = 0;
        dropJournal();
        return;
    }
    if (j.stage != "metered") {
        meterJournal(j);
        j.rec.GetCountersAndTime();
    }
    TSASAftHistoryBuf::CommitToBuffer(&j.rec, nullptr, j.addToHistory ? 1 : 0, j.applyFlags ? 1 : 0);
    WriteLog(1025, 0, "AFT: transfer %s was cut after its money moved; its record is restored: %s",
             j.rec.TransactionID.c_str(), j.rec.FormatAftTransferEvent().c_str());
    m->SASExceptionAdd(0x69, TString(""));
    recovered_ = true;
    dropJournal();
}

TString TSASAft::ProcessTransaction(TString recordText) {
    TSASModule* m = Module();
    TSASAftTransaction rec;
    int s = -1;  // none
    TString reason, player;
    reason = "";
    player = "";
    if (!rec.FromStr(recordText))
        s = AFT_BAD_FUNCTION;
    unsigned int u = 0;
    if (!m || !m->BaseAccountUnitGet(&u) || u == 0)
        s = AFT_NO_DENOMINATION;
    unsigned int inLimit = 0, maxOut = 0;
    u64 LIM = 0, MAX = 0;
    if (!m || !m->ParamGet(TString("AFT_IN_LIMIT"), &inLimit)) {
        reason = "AFT to GM limit not defined.";
        s = AFT_UNEXPECTED;
    } else if (u) {
        LIM = static_cast<u64>(inLimit) * 100 / u;
    }
    if (!m || !m->ParamGet(TString("AFT_MAX_PAY_OUT"), &maxOut)) {
        reason = "AFT to host limit not defined.";
        s = AFT_UNEXPECTED;
    } else if (u) {
        MAX = static_cast<u64>(maxOut) * 100 / u;
    }
    u64 CA = 0, RE = 0, NR = 0;
    if (!ReadDecimal(rec.CashableAmount, &CA) || !ReadDecimal(rec.RestrictedAmount, &RE) ||
        !ReadDecimal(rec.NonRestrictedAmount, &NR))
        s = AFT_BAD_AMOUNT;
    TString lastId;
    if (TSASAftHistoryBuf::GetLastTransactionID(&lastId) && lastId.Compare(rec.TransactionID.c_str()) == 0)
        s = AFT_ID_NOT_UNIQUE;
    const unsigned int win = m ? m->AFTHostWinCashoutCreditsGet() : 0;
    if (win != 0 && rec.TransferType != 0x90) {
        reason = "Win from game is waiting to be paid";
        s = AFT_UNEXPECTED;
    }
    if (win == 0 && rec.TransferType == 0x90) {
        reason = "No win credits for cashout";
        s = AFT_NO_WIN;
    }
    u64 C = 0;
    if (!m || m->MeterGet(METER_CREDIT, &C) != 0) {
        reason = "Cant get credits";
        s = AFT_UNEXPECTED;
    }
    const bool bonus = rec.TransferType == 0x10 || rec.TransferType == 0x11;
    if (bonus && RE != 0) {
        reason = "Bonus transfer cannot have restricted amounts";
        s = AFT_BAD_FUNCTION;
    }
    const bool toGM = rec.TransferType == 0x00 || bonus;
    const bool toHost = rec.TransferType == 0x80 || rec.TransferType == 0x90;
    if (s < 0 && !toGM && !toHost)
        s = AFT_UNSUPPORTED;

    uint8_t doneStatus = AFT_FULL_OK;
    bool addToHistory = true, applyFlags = false;
    if (s < 0 && toGM) {
        if (rec.TransferCode == 0x01) {
            u64 cap = static_cast<u64>(u) * 2147483647ull;
            if (LIM * u < cap)
                cap = LIM * u;
            u64 room = C * u < cap ? cap - C * u : 0;
            u64 first = CA ? CA : (RE ? RE : NR);
            if (first != 0 && first < u)
                s = AFT_NOT_MULTIPLE;
            else if (room < u)
                s = AFT_OVER_LIMIT;
            if (s < 0) {
                u64 ca = CA - CA % u, re = RE - RE % u, nr = NR - NR % u;
                for (u64* part : {&ca, &nr, &re}) {
                    if (ca + re + nr <= room)
                        break;
                    u64 e = ca + re + nr - room;
                    *part -= e < *part ? e : *part;
                }
                if (ca != CA || re != RE || nr != NR) {
                    CA = ca;
                    RE = re;
                    NR = nr;
                    rec.CashableAmount.SetValue(CA);
                    rec.RestrictedAmount.SetValue(RE);
                    rec.NonRestrictedAmount.SetValue(NR);
                }
                doneStatus = AFT_PARTIAL_OK;
            }
        } else {
            const u64 T = CA + RE + NR;
            if (rec.TransferType == 0x00) {
                if (C * u + T > static_cast<u64>(u) * 2147483647ull) {
                    reason = player = "Credit limit reached";
                    s = AFT_UNEXPECTED;
                }
                if (C * u + T > LIM * u) {
                    reason = player = "Transfer limit reached";
                    s = AFT_OVER_LIMIT;
                }
            }
            if (CA % u || RE % u || NR % u)
                s = AFT_NOT_MULTIPLE;
            doneStatus = AFT_FULL_OK;
        }
        if (s < 0) {
            const u64 credits = (CA + RE + NR) / u;
            unsigned int before = 0, after = 0;
            TAftJournal j;
            j.rec = rec;
            j.rec.TransferStatus = doneStatus;
            j.u = u;
            j.delta = static_cast<long long>(credits);
            j.applyFlags = true;
            j.addToHistory = true;
            if (!startJournal(&j)) {
                s = AFT_UNEXPECTED;
                reason = "Transfer journal not writable";
            } else if (const int paid = m->_AFTPayIn(static_cast<unsigned>(CA / u), static_cast<unsigned>(RE / u),
                                                     static_cast<unsigned>(NR / u), &before, &after)
                                            ? 1
                                            : m->_AFTPaymentOutcome(&before, &after);
                       paid < 0) {
                return paid == -2 ? keepPendingOnRow(j) : keepUndecided(j);
            } else if (paid == 0) {
                dropJournal();
                s = AFT_UNEXPECTED;
                if (reason.Length == 0)
                    reason = "Pay-in refused by the terminal";
            } else {
                j.stage = "booked";
                writeJournal(j);
                meterToGM(m, rec, bonus, CA, RE, NR, credits);
                applyFlags = true;
            }
        }
    } else if (s < 0 && toHost) {
        u64 W = C;
        if (rec.TransferType == 0x90) {
            W = win;
            if (W * u > CA) {
                reason = "Cannot transfer just a part of win from game";
                s = AFT_UNEXPECTED;
            }
        }
        u64 R = 0, N = 0, left = 0, total = 0;
        if (m->MeterGet(METER_RESTRICTED_CREDIT, &R) != 0 || m->MeterGet(METER_NONRESTRICTED_CREDIT, &N) != 0) {
            reason = "Cannot get meters for restricted, nonrestricted credit";
            s = AFT_UNEXPECTED;
        }
        u64 K = (W > R && W - R > N) ? W - R - N : 0;
        if (rec.TransferCode == 0x01) {
            if (MAX != 0 && MAX * u < CA)
                CA = MAX * u;
            if (K * u > CA)
                K = CA / u;
            if (MAX != 0 && (MAX - K) * u < RE)
                RE = (MAX - K) * u;
            if (R * u > RE) {
                left = R - RE / u;
                R = RE / u;
            }
            if (MAX != 0 && (MAX - K - R) * u < NR)
                NR = (MAX - K - R) * u;
            if (N * u > NR)
                N = NR / u;
            total = K + R + N;
            doneStatus = AFT_PARTIAL_OK;
        } else {
            total = W;
            left = 0;
            auto check = [&](u64 have, u64 want, const char* more, const char* less) {
                if (have == want)
                    return;
                reason.Format(have > want ? more : less, m->FormatToCurrency(have, true).c_str(),
                              m->FormatToCurrency(want, true).c_str());
                s = AFT_NO_PARTIAL_TO_HOST;
            };
            check(K * u, CA, "Credit on GM (%s) greater than the requested amount to transfer to host (%s).",
                  "Credit on GM (%s) smaller than the requested amount to transfer to host (%s).");
            check(R * u, RE, "Restricted credit on GM (%s) greater than the requested amount to transfer to host (%s).",
                  "Restricted credit on GM (%s) smaller than the requested amount to transfer to host (%s).");
            check(N * u, NR,
                  "NonRestricted credit on GM (%s) greater than the requested amount to transfer to host (%s).",
                  "NonRestricted credit on GM (%s) smaller than the requested amount to transfer to host (%s).");
            if (MAX != 0 && W > MAX) {
                reason = "Transfer amount exceeds max AFT payout limit";
                s = AFT_OVER_LIMIT;
            }
            doneStatus = AFT_FULL_OK;
        }
        const u64 requested = rec.GetAmountsSum();
        if (s < 0) {
            unsigned int before = 0, after = 0;
            TAftJournal j;
            j.rec = rec;
            j.rec.TransferStatus = doneStatus;
            j.rec.CashableAmount.SetValue(K * u);
            j.rec.RestrictedAmount.SetValue(R * u);
            j.rec.NonRestrictedAmount.SetValue(N * u);
            j.u = u;
            j.delta = -static_cast<long long>(K + R + N);
            j.left = left;
            j.addToHistory = requested != 0;
            int paid = startJournal(&j) ? 1 : 0;
            if (!paid)
                reason = "Transfer journal not writable";
            else if (!m->_AFTPayOut(static_cast<unsigned>(K), static_cast<unsigned>(R), static_cast<unsigned>(N),
                                    &before, &after))
                paid = m->_AFTPaymentOutcome(&before, &after);
            if (paid < 0)
                return paid == -2 ? keepPendingOnRow(j) : keepUndecided(j);
            const bool ok = paid > 0;
            if (ok && total + after != before)
                WriteLog(1029, 0,
                         "ERROR: AFT PayOut, credit transfered to host (%d) plus credit remaind on GM after "
                         "transaction (%d) different from the credit on GM before transaction (%d).",
                         static_cast<int>(total), static_cast<int>(after), static_cast<int>(before));
            if (!ok) {
                dropJournal();
                s = AFT_UNEXPECTED;
                if (reason.Length == 0)
                    reason = "Pay-out refused by the terminal";
            } else {
                j.stage = "booked";
                writeJournal(j);
                meterToHost(m, rec, K, R, N, left, u);
                addToHistory = requested != 0;
            }
        }
    }

    if (s < 0) {
        rec.TransferStatus = doneStatus;
        return finishDone(rec, addToHistory, applyFlags);
    }
    return finishFailed(rec, s, reason, player);
}

// Money and meters are done; the journal keeps the record until the history
// holds it (checked at the next start).
TString TSASAft::finishDone(TSASAftTransaction& rec, bool addToHistory, bool applyFlags) {
    rec.GetCountersAndTime();
    TAftJournal j;
    j.stage = "metered";
    j.rec = rec;
    j.addToHistory = addToHistory;
    j.applyFlags = applyFlags;
    writeJournal(j);
    TSASAftHistoryBuf::CommitToBuffer(&rec, nullptr, addToHistory ? 1 : 0, applyFlags ? 1 : 0);
    WriteLog(1025, 0, "AFT: %s", rec.FormatAftTransferEvent().c_str());
    return TString("ACK");
}

TString TSASAft::finishFailed(TSASAftTransaction& rec, int status, const TString& reason, const TString& player) {
    TSASModule* m = Module();
    rec.TransferStatus = static_cast<uint8_t>(status);
    rec.GetCountersAndTime();
    rec.CashableAmount = "0";
    rec.RestrictedAmount = "0";
    rec.NonRestrictedAmount = "0";
    TSASAftHistoryBuf::CommitToBuffer(&rec, nullptr, 1, 0);
    WriteLog(1029, 0, "AFT %s: %s: %s", GetAFTTransferStatusCodesTxt(status), rec.FormatAftTransferEvent().c_str(),
             reason.c_str());
    if (m && player.Length > 0)
        m->ShowMessage(player, 6000);
    return TString("ERR_ACK");
}

// The booking got no answer: the transfer stays pending (0x40) to the host,
// its journal at "paying", until the rows tell.
TString TSASAft::keepUndecided(const TAftJournal& j) {
    undecided_ = true;
    undecidedJournal_ = j;
    WriteLog(1029, 0, "AFT: transfer %s stays pending: its booking got no answer and the database does not tell yet",
             j.rec.TransactionID.c_str());
    return TString("PENDING");
}

// Its journal kept at "paying": the host reads it pending (0x40) and no other
// transfer starts until the row tells (the worker asks every cycle).
TString TSASAft::keepPendingOnRow(const TAftJournal& j) {
    TSASModule* m = Module();
    undecided_ = undecidedOnRow_ = true;
    undecidedJournal_ = j;
    rowRetry_.armed = false;  // the worker's next cycle asks at once
    TString current;
    TSASAftTransaction shown;
    if (!m->ParamGet(TString("AFT_CURRENT_TRANSACTION"), &current) || !shown.FromStr(current) ||
        shown.TransactionID.Compare(j.rec.TransactionID.c_str()) != 0) {
        shown = j.rec;
        shown.TransferStatus = AFT_PENDING;
        shown.ToStr(&current);
        set(m, "AFT_CURRENT_TRANSACTION", current.c_str());
    }
    set(m, "AFT_TRANSFER_STATUS", "1");
    WriteLog(1029, 0, "AFT: transfer %s stays pending until the database's row of its parts tells",
             j.rec.TransactionID.c_str());
    return TString("PENDING");
}

TString TSASAft::ResolveUndecided() {
    TSASModule* m = Module();
    unsigned int before = 0, after = 0;
    const TAftJournal& u = undecidedJournal_;
    // The row is asked again every 3 s, not at every cycle.
    if (undecidedOnRow_ && rowRetry_.armed && !rowRetry_.Expired())
        return TString("PENDING");
    const int paid = !m                  ? -1
                     : undecidedOnRow_ ? (u.key.empty() ? bookedFromCredit(u) : bookedFromRow(u))
                                         : m->_AFTPaymentOutcome(&before, &after);
    if (paid == -2)
        return keepPendingOnRow(u);
    if (paid < 0) {
        rowRetry_.Arm(3000);
        return TString("PENDING");
    }
    undecided_ = undecidedOnRow_ = false;
    TAftJournal j = undecidedJournal_;
    WriteLog(1025, 0, "AFT: transfer %s %s, as the database's rows say", j.rec.TransactionID.c_str(),
             paid ? "is booked" : "was not booked");
    if (!paid) {
        dropJournal();
        TString reason, player;
        reason = j.delta >= 0 ? "Pay-in not booked" : "Pay-out not booked";
        player = "";
        return finishFailed(j.rec, AFT_UNEXPECTED, reason, player);
    }
    j.stage = "booked";
    writeJournal(j);
    meterJournal(j);
    return finishDone(j.rec, j.addToHistory, j.applyFlags);
}

// ---- worker ----

// Run by Init before the protocol thread starts.  A transfer the host was
// told is pending (its text in AFT_CURRENT_TRANSACTION) is never set back
// to idle: the worker carries it out.  Not when the history's newest entry
// is that transfer already (it is finished), nor when the journal could not
// be read (its money may have moved): then it is dropped, and the log says
// so.  A finished transfer the host has not read goes back to idle (its
// entry stays in the history); a record restored or left undecided at the
// start keeps its status.  An unreadable AFT_CURRENT_TRANSACTION changes
// nothing.
void TSASAft::WorkerStart() {
    TSASModule* m = Module();
    TString current;
    if (m && !recovered_ && !undecided_ && m->ParamGet(TString("AFT_CURRENT_TRANSACTION"), &current)) {
        if (current.Length == 0) {
            set(m, "AFT_TRANSFER_STATUS", "0");
        } else {
            TSASAftTransaction rec;
            const bool parsed = rec.FromStr(current);
            const TString id = parsed ? rec.TransactionID : TString("(unreadable)");
            TString last;
            if (parsed && TSASAftHistoryBuf::GetLastTransactionID(&last) && last.Compare(id.c_str()) == 0) {
                // Its entry was stored, its clearing was not: it is finished.
                WriteLog(1025, 0, "AFT: transfer %s is in the history already; nothing more is done", id.c_str());
                set(m, "AFT_CURRENT_TRANSACTION", "");
                set(m, "AFT_TRANSFER_STATUS", "0");
                dropPending();
            } else if (journalUnread_) {
                WriteLog(1029, 0,
                         "AFT: transfer %s, answered pending before this start, is dropped: the transfer journal "
                         "could not be read and its money may have moved",
                         id.c_str());
                set(m, "AFT_CURRENT_TRANSACTION", "");
                set(m, "AFT_TRANSFER_STATUS", "0");
                dropPending();  // decided: never taken up again
            } else {
                WriteLog(1025, 0, "AFT: transfer %s, answered pending before this start, is carried out now",
                         id.c_str());
                set(m, "AFT_TRANSFER_STATUS", "1");
            }
        }
    }
    winCashoutAsked = false;
    doneReminderArmed = false;
    doneReminderStart = 0;
}

void TSASAft::workerLoop() {
    while (!stop_) {
        // With AFT off nothing can be queued, locked or cashed out by AFT.
        TSASModule* m = Module();
        bool on = m && m->ParamEqual(TString("AFT_SUPPORTED"), TString("1"));
        if (!on || WorkCycle()) {
            // 200 ms of real time, ended at once by a stop (the cycle's own
            // timers read the tick seam)
            std::unique_lock<std::mutex> lock(idleLock_);
            idle_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_.load(); });
        }
    }
    // The stop ends the protocol thread before this worker: a transfer it
    // answered pending before it ended is carried out now (within the stop's
    // bound), not left told pending with no worker until the next start.
    TSASModule* m = Module();
    if (m && m->ParamEqual(TString("AFT_SUPPORTED"), TString("1")))
        takePending(m);
}

// 7. the pending transfer and 8. what follows it; false when the next
// cycle is to start at once.
bool TSASAft::takePending(TSASModule* m) {
    TString current;
    if (m->ParamGet(TString("AFT_CURRENT_TRANSACTION"), &current) && current.Length > 0) {
        int status = GetTransferStatus();
        if (status != 1) {
            WriteLog(1029, 0, "AFT_CURRENT_TRANSACTION is not empty, the transfer status is not AFT_TS_SENT_040 but %d",
                     status);
            set(m, "AFT_CURRENT_TRANSACTION", "");
            return false;
        }
        TString r = undecided_ ? ResolveUndecided() : ProcessTransaction(current);
        if (startsWith(r, "PENDING"))
            return true;  // asked again at the next cycle
        // 8. after the transfer
        TSASAftTransaction q;
        q.FromStr(current);
        // Its journal is no longer needed once what it ended with is stored.
        if (velmo::pApp) {
            endedId_ = q.TransactionID.c_str();
            endedMark_ = velmo::pApp->StoreMark();
        }
        const bool ack = startsWith(r, "ACK"), nak = startsWith(r, "ERR_ACK");
        if (ack || nak)
            m->SASExceptionAdd(0x69, TString(""));
        if (q.TransferType == 0x90) {
            if (nak)
                m->_AFTHostWinCashoutFailed(m->AFTHostWinCashoutCreditsGet());
            m->AFTHostWinCashoutCreditsSet(0);
            winCashoutAsked = false;
        }
        if (q.TransferType == 0x80) {
            if (nak)
                m->_DoHandpay();
            m->SetAFTCardPresent(false);
        }
        TSASAftTransaction done;
        if (ack && TSASAftHistoryBuf::GetTransaction(0, &done)) {
            u64 sum = done.GetAmountsSum();
            if (sum != 0) {
                if (q.TransferType == 0x80 || q.TransferType == 0x90) {
                    m->PlaySound(TString("electronic_payout"));
                } else if (q.TransferType == 0x00) {
                    set(m, "AFT_AUTO_CASHOUT_STATE", "1");
                    m->PlaySound(TString("electronic_payin"));
                }
                TString msg;
                msg.Format("Transferred: %s", m->FormatToCurrency(sum, true).c_str());
                m->ShowMessage(msg, 0);
            }
            messageTimer.Arm(3500);
            if (q.TransferType == 0x80 || q.TransferType == 0x90)
                set(m, "AFT_AUTO_CASHOUT_STATE", "4");
        }
        if (q.TransferType == 0x00)
            m->SetAFTCardPresent(true);
    }
    return true;
}

bool TSASAft::WorkCycle() {
    TSASModule* m = Module();
    if (!m)
        return true;
    syncPending();
    if (!endedId_.empty() && velmo::pApp && velmo::pApp->StoredUpTo(endedMark_)) {
        dropPendingOf(endedId_);
        endedId_.clear();
    }
    // 1. the waiting win goes to the host
    unsigned int win = m->AFTHostWinCashoutCreditsGet();
    if (win != 0 && !winCashoutAsked) {
        const int asked = StartCashout();
        if (asked < 0)
            return true;  // stopping: the win stays waiting
        if (asked) {
            winCashoutAsked = true;
        } else {
            m->_AFTHostWinCashoutFailed(win);
            m->AFTHostWinCashoutCreditsSet(0);
        }
    }
    // 2. the player's cash-out
    if (m->AFTCashoutCreditsGet() != 0) {
        const int asked = StartCashout();
        if (asked < 0)
            return true;  // stopping: the cash-out stays asked for
        if (!asked)
            m->_DoHandpay();
        m->AFTCashoutCreditsSet(0);
    }
    // 3. a granted lock is taken up
    if (lockRequested) {
        lockRequested = false;
        m->_BillAcceptorDisable();
        lockActive = true;
        reminderTimer.Arm(5000);
        lockTimer.Arm(lockTimeout);
        m->ShowMessage(TString("Electronic money transfer. Please wait."), 0);
    }
    // 4. a released lock
    if (lockCancelled) {
        lockCancelled = false;
        messageTimer.Arm(2000);
    }
    if (messageTimer.Expired()) {
        messageTimer.armed = false;
        m->HideMessage();
    }
    // 5.
    if (acceptorEnablePending) {
        m->_BillAcceptorEnable();
        acceptorEnablePending = false;
    }
    // 6. the lock held by the host
    if (m->IsAFTLock()) {
        if (reminderTimer.Expired()) {
            m->SASExceptionAdd(0x6F, TString(""));
            reminderTimer.Arm(5000);
        }
        if (lockTimer.Expired())
            LockCancel();
        else if (m->IsLinkDown())
            LockCancel();
    }
    // 7. and 8. the pending transfer
    if (!takePending(m))
        return false;
    // 9. reminder of a finished transfer the host has not read
    if (GetTransferStatus() == 2) {
        uint32_t now = velmo::GetTicks();
        if (!doneReminderArmed) {
            doneReminderArmed = true;
            doneReminderStart = now;
        } else if (now - doneReminderStart > 15000) {
            m->SASExceptionAdd(0x69, TString(""));
            doneReminderStart = now;
        }
    } else {
        doneReminderArmed = false;
    }
    // 10. automatic card-out
    if (m->ParamEqual(TString("AFT_AUTO_CASHOUT"), TString("1")) && IsAFTInHouseEnabled()) {
        unsigned int st = 0;
        if (!m->ParamGet(TString("AFT_AUTO_CASHOUT_STATE"), &st))
            st = 0;
        if (st == 1 && m->MeterEqual(METER_CREDIT, TString("0")))
            set(m, "AFT_AUTO_CASHOUT_STATE", "2");
        else if (st == 2 && !autoCashoutTimer.armed)
            autoCashoutTimer.Arm(5000);
        else if (st == 3 && !autoCashoutTimer.armed)
            autoCashoutTimer.Arm(15000);
        if (autoCashoutTimer.Expired()) {
            autoCashoutTimer.armed = false;
            if (m->ParamEqual(TString("AFT_AUTO_CASHOUT_STATE"), TString("2")) ||
                m->ParamEqual(TString("AFT_AUTO_CASHOUT_STATE"), TString("3"))) {
                set(m, "AFT_AUTO_CASHOUT_STATE", "3");
                m->SetAFTCardPresent(false);
                if (m->MeterEqual(METER_CREDIT, TString("0"))) {
                    printf("************CARDOUT1\n");
                    StartCashout();
                } else {
                    set(m, "AFT_AUTO_CASHOUT_STATE", "0");
                }
            }
        }
    }
    return true;
}

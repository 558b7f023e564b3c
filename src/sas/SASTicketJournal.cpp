// TSASTicketing: the cash-out journal and the print queue stored in one step.
//
// The money of a cash-out by ticket leaves the credit in the terminal's
// database, while the print queue is a parameter.  Each money-out row of the
// cash-out writes the cash-out's record in the database in its own
// transaction (TTicketCashoutRow: the cash-out's id and what of it has left),
// and a file written and flushed before the money moves (stage "paying"),
// again once it moved ("booked") and removed once the queue holding the
// cash-out's tickets is stored, names the cash-out.  A start-up that finds
// the file finishes the cash-out from the database's record, whatever else
// moved the credit meanwhile: its tickets are queued once (the queue items
// and the validation records carry the cash-out's id), for what the record
// says has left.  The hand-pay of a queue item that got no validation number
// writes the file ("handpay", under an id of its own) before the item leaves
// the queue, and the money-in row that gives its credit back writes the
// give-back record (TTicketBackRow) naming that id.
//
// A file that does not read exactly as it is written, or that disagrees with
// the database's record, is damaged: the station is locked for the attendant
// with the last cash-out the database holds, whose end is stored with the
// lock (no start-up after it queues that cash-out's tickets), and the file is
// kept aside (renamed, never deleted) once that end is stored.
//
// File: one line "stage before cashable restricted unit id", then the item
// (empty but for "handpay"); decimal numbers as printed, nothing else.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "framework/Application.h"
#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASTicketing.h"

using velmo::logman::WriteLog;

namespace {

constexpr unsigned long long kMaxCredits = 2147483647ull;  // what one money row holds
constexpr unsigned long long kMaxUnit = 1000000ull;
constexpr unsigned long long kMaxId = 9223372036854775807ull;  // a database BIGINT
constexpr unsigned long long kMaxCredit = 4294967295ull;

// A decimal number as the program prints it: digits only, no sign, no
// leading zero, not above max.
bool Decimal(const std::string& t, unsigned long long max, unsigned long long* out) {
    if (t.empty() || t.size() > 20 || (t.size() > 1 && t[0] == '0'))
        return false;
    unsigned long long v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            return false;
        const unsigned long long d = static_cast<unsigned long long>(c - '0');
        if (v > max / 10 || (v == max / 10 && d > max % 10))
            return false;
        v = v * 10 + d;
    }
    *out = v;
    return true;
}

bool Decimal(const std::string& t, unsigned long long max, unsigned int* out) {
    unsigned long long v = 0;
    if (!Decimal(t, max, &v))
        return false;
    *out = static_cast<unsigned int>(v);
    return true;
}

// The fields between the separators (empty ones kept).
std::vector<std::string> Fields(const std::string& t, char sep) {
    std::vector<std::string> out(1);
    for (char c : t) {
        if (c == sep)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

std::string ErrnoText() {
    return strerror(errno);
}

// The folder's entry of a renamed or removed file reaches the disk too.
void SyncFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

std::string TTicketCashoutRow::Text() const {
    char t[160];
    snprintf(t, sizeof t, "%llu;%u;%u;%u;%u;%u", id, cashable, restricted, unit, paidCashable, paidRestricted);
    return t;
}

bool TTicketCashoutRow::Parse(const std::string& text) {
    *this = TTicketCashoutRow();
    if (text.empty())
        return true;  // never written: no cash-out recorded
    const std::vector<std::string> f = Fields(text, ';');
    TTicketCashoutRow r;
    if (f.size() != 6 || !Decimal(f[0], kMaxId, &r.id) || r.id == 0 || !Decimal(f[1], kMaxCredits, &r.cashable) ||
        !Decimal(f[2], kMaxCredits, &r.restricted) || !Decimal(f[3], kMaxUnit, &r.unit) || r.unit == 0 ||
        !Decimal(f[4], r.cashable, &r.paidCashable) || !Decimal(f[5], r.restricted, &r.paidRestricted))
        return false;
    *this = r;
    return true;
}

std::string TTicketBackRow::Text() const {
    char t[100];
    snprintf(t, sizeof t, "%llu;%u;%u", id, cashable, restricted);
    return t;
}

bool TTicketBackRow::Parse(const std::string& text) {
    *this = TTicketBackRow();
    if (text.empty())
        return true;
    const std::vector<std::string> f = Fields(text, ';');
    TTicketBackRow r;
    if (f.size() != 3 || !Decimal(f[0], kMaxId, &r.id) || r.id == 0 || !Decimal(f[1], kMaxCredits, &r.cashable) ||
        !Decimal(f[2], kMaxCredits, &r.restricted))
        return false;
    *this = r;
    return true;
}

unsigned long long TSASTicketing::ItemTag(const std::string& item) {
    size_t a = item.find('~');
    size_t b = a == std::string::npos ? std::string::npos : item.find('~', a + 1);
    if (b == std::string::npos)
        return 0;
    return strtoull(item.c_str() + b + 1, nullptr, 10);
}

unsigned long long TSASTicketing::RecordTag(const structValidationRecord& r) {
    unsigned long long t = 0;
    memcpy(&t, r.reserved, sizeof t);
    return t;
}

std::string TSASTicketing::journalPath() {
    return module_ ? module_->StateFilePath("TICKET_cashout.db") : std::string();
}

unsigned long long TSASTicketing::newTag(const TTicketCashoutRow& out, const TTicketBackRow& back) {
    // Seconds of the clock and a count, above every id the database holds:
    // distinct over restarts, and a later one is a larger one even when the
    // clock was set back.
    unsigned long long t = static_cast<unsigned long long>(velmo::Now()) * 1000ull;
    for (unsigned long long used : {lastTag_, out.id, back.id})
        if (t <= used)
            t = used + 1;
    lastTag_ = t;
    return t;
}

std::string TSASTicketing::JournalText(const TCashoutJournal& j) {
    char head[200];
    snprintf(head, sizeof head, "%s %llu %u %u %u %llu\n", j.stage.c_str(), j.before, j.cashable, j.restricted, j.u,
             j.tag);
    return std::string(head) + j.item + "\n";
}

bool TSASTicketing::ParseJournal(const std::string& text, TCashoutJournal* out) {
    const size_t end = text.find('\n');
    if (end == std::string::npos || text.size() < end + 2 || text.back() != '\n')
        return false;
    const std::string item = text.substr(end + 1, text.size() - end - 2);
    if (item.find('\n') != std::string::npos || item.find('#') != std::string::npos)
        return false;
    const std::vector<std::string> f = Fields(text.substr(0, end), ' ');
    TCashoutJournal j;
    if (f.size() != 6 || (f[0] != "paying" && f[0] != "booked" && f[0] != "handpay") ||
        !Decimal(f[1], kMaxCredit, &j.before) || !Decimal(f[2], kMaxCredits, &j.cashable) ||
        !Decimal(f[3], kMaxCredits, &j.restricted) || !Decimal(f[4], kMaxUnit, &j.u) || j.u == 0 ||
        !Decimal(f[5], kMaxId, &j.tag) || j.tag == 0)
        return false;
    j.stage = f[0];
    j.item = item;
    if (j.stage == "handpay") {
        // One ticket of one kind: "cents~kind" or "cents~kind~tag".
        const std::vector<std::string> parts = Fields(item, '~');
        unsigned long long cents = 0, tag = 0;
        const bool playable = j.restricted != 0;
        const unsigned int credits = playable ? j.restricted : j.cashable;
        if ((j.cashable != 0) == (j.restricted != 0) || parts.size() < 2 || parts.size() > 3 ||
            !Decimal(parts[0], kMaxCredit, &cents) || parts[1] != (playable ? "PLAYABLE ONLY" : "CASHOUT TICKET") ||
            (parts.size() == 3 && !Decimal(parts[2], kMaxId, &tag)) || cents / j.u != credits)
            return false;
    } else if (!item.empty() || (j.cashable == 0 && j.restricted == 0)) {
        return false;
    }
    if (JournalText(j) != text)
        return false;
    *out = j;
    return true;
}

bool TSASTicketing::writeJournal(const TCashoutJournal& j, bool fresh, std::string* why) {
    const std::string path = journalPath(), tmp = path + ".new";
    std::string reason;
    if (!why)
        why = &reason;
    if (path.empty()) {
        *why = "no history folder";
        return false;
    }
    struct stat st;
    if (fresh && lstat(path.c_str(), &st) == 0) {
        *why = "'" + path + "' is already there";
        return false;
    }
    const std::string body = JournalText(j);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        *why = "'" + tmp + "': " + ErrnoText();
        WriteLog(1029, 0, "Ticket cash-out: can not write %s", why->c_str());
        return false;
    }
    size_t done = 0;
    while (done < body.size()) {
        const ssize_t n = write(fd, body.data() + done, body.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == body.size() && fsync(fd) == 0;
    if (!ok)
        *why = "'" + tmp + "': " + ErrnoText();
    ok = close(fd) == 0 && ok;
    if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
        *why = "'" + path + "': " + ErrnoText();
        ok = false;
    }
    if (!ok) {
        WriteLog(1029, 0, "Ticket cash-out: can not write %s", why->c_str());
        unlink(tmp.c_str());
        return false;
    }
    SyncFolder(path);
    return true;
}

TSASTicketing::JournalRead TSASTicketing::readJournal(TCashoutJournal* j, std::string* why) {
    const std::string path = journalPath();
    if (path.empty())
        return JournalRead::None;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return JournalRead::None;
        *why = "not readable: " + ErrnoText();
        return JournalRead::Damaged;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = "it is not a file";
        return JournalRead::Damaged;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = "not readable: " + ErrnoText();
        return JournalRead::Damaged;
    }
    std::string text;
    char buf[512];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || text.size() > 1024)
            break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (!ParseJournal(text, j)) {
        *why = text.empty() ? "it is empty" : "it does not read as a journal";
        return JournalRead::Damaged;
    }
    return JournalRead::Ok;
}

void TSASTicketing::dropJournal() {
    const std::string path = journalPath();
    struct stat st;
    // Only the file this program writes: never whatever else stands there.
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && unlink(path.c_str()) == 0)
        SyncFolder(path);
    journalAwaitsStore_ = false;
}

std::string TSASTicketing::keepAside(std::string* why) {
    const std::string path = journalPath();
    char stamp[32] = "0";
    const time_t now = velmo::Now();
    struct tm t;
    if (localtime_r(&now, &t))
        strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    for (int n = 0; n < 100; n++) {
        const std::string aside = path + ".damaged-" + stamp + (n == 0 ? std::string() : "-" + std::to_string(n));
        struct stat st;
        if (lstat(aside.c_str(), &st) == 0)
            continue;
        if (rename(path.c_str(), aside.c_str()) != 0) {
            *why = ErrnoText();
            return std::string();
        }
        SyncFolder(path);
        return aside;
    }
    *why = "no free name beside it";
    return std::string();
}

bool TSASModule::OnCreditRead(unsigned int* credit) {
    if (terminal_.creditRead)
        return terminal_.creditRead(credit);
    unsigned long long c = 0;
    if (MeterGet(METER_CREDIT, &c) != 0)
        return false;
    *credit = static_cast<unsigned int>(c);
    return true;
}

bool TSASTicketing::creditNow(unsigned int* credit) {
    const bool read = module_->InGate([&] { return module_->OnCreditRead(credit); });
    if (!read)
        WriteLog(1029, 0, "Ticket cash-out: the player's credit can not be read");
    return read;
}

bool TSASTicketing::storeQueue(const std::function<bool(std::vector<std::string>&)>& change, bool* durable) {
    if (durable)
        *durable = false;
    return module_->InGate([&] {
        std::lock_guard<std::recursive_mutex> lock(queueLock_);
        TString q;
        if (!param("TICKETS_TO_PRINT", &q))
            return false;
        std::vector<std::string> v = QueueItems(q.c_str());
        if (!change(v))
            return false;
        if (!module_->ParamSet(TString("TICKETS_TO_PRINT"), TString(QueueText(v).c_str()), true, true))
            return false;
        const bool now = velmo::pApp && velmo::pApp->StoreQueued();
        if (durable)
            *durable = now;
        return true;
    });
}

bool TSASTicketing::HasTicketsOf(unsigned long long tag) {
    if (tag == 0)
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(queueLock_);
        TString q;
        param("TICKETS_TO_PRINT", &q);
        for (const std::string& it : QueueItems(q.c_str()))
            if (ItemTag(it) == tag)
                return true;
    }
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    static const uint8_t kNoDate[4] = {0, 0, 0, 0};
    for (int i = 0; i < kRecords; i++)
        if (RecordTag(valRecords[i]) == tag && memcmp(valRecords[i].valDate, kNoDate, 4) != 0)
            return true;
    return false;
}

bool TSASTicketing::queueCashout(const TCashoutJournal& j, unsigned int cashable, unsigned int restricted,
                                 const TTicketBackRow& givenBack, bool ownJournal) {
    struct Part {
        unsigned int credits;
        const char* kind;
        unsigned int type;
        uint16_t centsMeter, qtyMeter, creditsMeter;
    } parts[] = {{cashable, "CASHOUT TICKET", 1, METER_CASHABLE_TICKET_OUT_CENTS, METER_CASHABLE_TICKET_OUT_QTY,
                  METER_CASHABLE_TICKET_OUT_CREDITS},
                 {restricted, "PLAYABLE ONLY", 5, METER_RESTRICTED_TICKET_OUT_CENTS, METER_RESTRICTED_TICKET_OUT_QTY,
                  METER_RESTRICTED_TICKET_OUT_CREDITS}};
    const std::string tag = std::to_string(j.tag);
    bool already = false;
    bool durable = false;
    const bool stored = storeQueue(
        [&](std::vector<std::string>& v) {
            for (const std::string& it : v)
                if (ItemTag(it) == j.tag)
                    already = true;
            if (already)
                return false;
            for (const Part& p : parts)
                if (p.credits != 0)
                    v.push_back(std::to_string(static_cast<unsigned long long>(p.credits) * j.u) + "~" + p.kind + "~" +
                                tag);
            return true;
        },
        &durable);
    if (already) {
        WriteLog(1029, 0, "Ticket cash-out %llu already has its tickets in the print queue: nothing queued again",
                 j.tag);
        finish(j.tag, ownJournal);
        return true;
    }
    // What came back of this cash-out so far, and now more of it.
    TTicketBackRow back;
    if (givenBack.id == j.tag)
        back = givenBack;
    back.id = j.tag;
    bool allBack = true;
    for (const Part& p : parts) {
        if (p.credits == 0)
            continue;
        const unsigned long long money = static_cast<unsigned long long>(p.credits) * j.u;
        if (stored) {
            WriteLog(1025, 0, "Ticket type %s for %s has to be printed", p.kind,
                     module_->FormatToCurrency(money, true).c_str());
            module_->MeterAdd(METER_TICKET_OUT_QTY, 1);
            module_->MeterAdd(p.centsMeter, money);
            module_->MeterAdd(p.qtyMeter, 1);
            module_->MeterAdd(p.creditsMeter, p.credits);
            module_->MeterAdd(METER_TICKET_OUT_CREDITS, p.credits);
            continue;
        }
        // The credit comes back under the cash-out's id: its money-in row
        // says so, and a stop now cannot queue the ticket as well.
        unsigned int& sum = p.type == 5 ? back.restricted : back.cashable;
        sum += p.credits;
        unsigned int b = 0, a = 0;
        if (module_->_TicketPayBack(back, p.credits, p.type, &b, &a)) {
            WriteLog(1029, 0, "%s ticket of %u credits could not be queued: credit given back", p.kind, p.credits);
        } else {
            sum -= p.credits;
            allBack = false;
            WriteLog(1029, 0, "%s ticket of %u credits could not be queued nor credited back: hand-pay needed", p.kind,
                     p.credits);
        }
    }
    if (stored && !durable) {
        // The queue waits for the database (a later turn stores it): the
        // journal stays until it is stored, so that a stop meanwhile finds
        // the cash-out again.
        WriteLog(1029, 0, "The ticket queue waits for the database: the cash-out's journal is kept until it is stored");
        finishAwaits_ = j.tag;
        journalAwaitsStore_ = ownJournal;
        return true;
    }
    if (!stored && !allBack) {
        // What was neither queued nor given back is the journal's (or the
        // row's) to finish.
        journalPending_ = true;
        return false;
    }
    finish(j.tag, ownJournal);
    return stored;
}

unsigned long long TSASTicketing::finishedTag(bool* written) {
    TString t;
    unsigned long long tag = 0;
    *written = param("TICKET_CASHOUT_DONE", &t) && t.Length > 0 && Decimal(t.c_str(), kMaxId, &tag);
    return *written ? tag : 0;
}

bool TSASTicketing::finish(unsigned long long tag, bool ownJournal) {
    finishAwaits_ = tag;
    journalAwaitsStore_ = journalAwaitsStore_ || ownJournal;
    return storeFinish();
}

bool TSASTicketing::storeFinish() {
    const unsigned long long tag = finishAwaits_;
    // The queue first: the end of a cash-out is never stored ahead of its
    // tickets.
    const bool stored = module_->InGate([&] {
        if (!velmo::pApp || !velmo::pApp->StoreQueued())
            return false;
        bool written = false;
        const unsigned long long done = finishedTag(&written);
        if (tag == 0 || (written && done >= tag))
            return true;
        module_->ParamSet(TString("TICKET_CASHOUT_DONE"), TString(std::to_string(tag).c_str()), true, true);
        return velmo::pApp->StoreQueued();
    });
    if (!stored)
        return false;
    unsigned long long expected = tag;
    finishAwaits_.compare_exchange_strong(expected, 0ull);
    if (journalAwaitsStore_)
        dropJournal();
    return true;
}

void TSASTicketing::KeepQueueJournal() {
    if (endAfterLock_ != 0 && lockTaken_ && lockTaken_->load()) {
        const unsigned long long id = endAfterLock_;
        endAfterLock_ = 0;
        finish(id, false);
    }
    const bool journal = journalAwaitsStore_;
    bool stored = finishAwaits_ == 0;
    if (journal || !stored) {
        stored = storeFinish();
        if (stored && journal)
            WriteLog(1025, 0, "The ticket queue is stored: the cash-out's journal is done");
    }
    if (stored && damagedAwaitsEnd_ && endAfterLock_ == 0)
        damagedAside();
}

std::string TSASTicketing::lastCashoutText(const TTicketCashoutRow* out) {
    if (!out)
        return "not readable from the database";
    if (out->id == 0)
        return "none in the database";
    const unsigned long long money =
        (static_cast<unsigned long long>(out->paidCashable) + out->paidRestricted) * out->unit;
    char t[200];
    snprintf(t, sizeof t, "%s (cash-out %llu: %u cashable and %u playable credits booked out)",
             module_->FormatToCurrency(money, true).c_str(), out->id, out->paidCashable, out->paidRestricted);
    return t;
}

void TSASTicketing::damagedJournal(const std::string& why, const TTicketCashoutRow& out, const TTicketBackRow& back) {
    bool written = false;
    const unsigned long long done = finishedTag(&written);
    const bool ended = out.id == 0 || (written && done >= out.id);
    const bool issued = out.id != 0 && HasTicketsOf(out.id);
    // What the lock names: what the cash-out took from the credit and did not
    // give back under its own id (all of it when the rows do not tell).
    const unsigned int backC = back.id == out.id ? back.cashable : 0, backR = back.id == out.id ? back.restricted : 0;
    const bool told = backC <= out.paidCashable && backR <= out.paidRestricted;
    const unsigned long long credits =
        told ? static_cast<unsigned long long>(out.paidCashable - backC) + (out.paidRestricted - backR)
             : static_cast<unsigned long long>(out.paidCashable) + out.paidRestricted;
    const std::string amount =
        out.id == 0 ? std::string("not known") : module_->FormatToCurrency(credits * out.unit, true).c_str();
    const char* covered = out.id == 0 ? "no cash-out to check"
                          : issued    ? "its tickets are queued or recorded"
                          : ended     ? "its end was stored before"
                                      : "no ticket of it is queued or recorded: its end is stored with the lock, "
                                        "no ticket of it is printed later";
    WriteLog(1029, 0,
             "the ticket cash-out journal is damaged (%s): the operator must check the last cash-out; the station is "
             "locked for the attendant. Last ticket cash-out: %s; %s",
             why.c_str(), lastCashoutText(&out).c_str(), covered);
    // The lock first, then the end: a stop before the end is stored finds the
    // journal again.  A lock asked for by the worker is taken on the main
    // thread's next turn; the end waits for it, so no stop can leave the end
    // stored without the lock.  A cash-out already covered (its tickets issued
    // or its end stored before) has its one way out: the lock names nothing to
    // pay.
    const bool covers = out.id == 0 || !(issued || ended);
    auto taken = std::make_shared<std::atomic<bool>>(false);
    module_->_AttendantLock(covers ? "Ticket cash-out to check: " + amount + ". Please call the attendant."
                                   : "Cash-out " + amount + " issued, nothing to pay. Call the attendant.",
                            [taken] { taken->store(true); });
    lockTaken_ = taken;
    // Read once: a lock taken after this look is the worker's next turn's to
    // end (with the end, never the journal moved aside without it).
    const bool takenNow = taken->load();
    if (OnLockLooked)
        OnLockLooked();
    const bool endStored = ended || (takenNow && finish(out.id, false));
    if (endStored || issued) {
        // Covered by its end or by its tickets: a later start-up prints
        // nothing of it from the row.
        damagedAside();
        return;
    }
    // Until its end is stored, the journal is what tells a start-up that the
    // cash-out belongs to the lock: it stays where it is, and no cash-out by
    // ticket starts meanwhile.  The worker stores the end and then moves it.
    if (!takenNow)
        endAfterLock_ = out.id;
    WriteLog(1029, 0,
             "The end of ticket cash-out %llu could not be stored yet: the damaged journal stays where it is until it "
             "is, and ticket cash-outs are refused",
             out.id);
    damagedAwaitsEnd_ = true;
    journalPending_ = true;
    journalStuck_ = true;
}

void TSASTicketing::damagedAside() {
    damagedAwaitsEnd_ = false;
    std::string failed;
    const std::string aside = keepAside(&failed);
    if (aside.empty())
        WriteLog(1029, 0,
                 "Ticket cash-out: the damaged cash-out journal could not be moved aside (%s): ticket cash-outs stay "
                 "refused",
                 failed.c_str());
    else
        WriteLog(1027, 0, "Ticket cash-out: the damaged cash-out journal is kept as '%s'", aside.c_str());
    journalPending_ = aside.empty();
    journalStuck_ = aside.empty();
}

void TSASTicketing::RecoverCashout() {
    if (!module_)
        return;
    TCashoutJournal j;
    std::string why;
    const JournalRead read = readJournal(&j, &why);
    TTicketCashoutRow out;
    TTicketBackRow back;
    const bool readable = module_->_TicketCashoutRecords(&out, &back);
    if (read == JournalRead::Damaged) {
        if (readable) {
            damagedJournal(why, out, back);
            return;
        }
        // What the lock would name is not known: the journal stays, and the
        // worker tries again.
        if (!journalPending_)
            WriteLog(1029, 0,
                     "The ticket cash-out journal is damaged (%s) and the database's record of the last cash-out can "
                     "not be read: the journal stays where it is and ticket cash-outs are refused until it can",
                     why.c_str());
        journalPending_ = true;
        return;
    }
    if (!readable) {
        if (!journalPending_)
            WriteLog(1029, 0,
                     "Ticket cash-out: the database's record of the last cash-out can not be read; %sticket "
                     "cash-outs are refused until it can",
                     read == JournalRead::Ok ? "the journal is kept and " : "");
        journalPending_ = true;
        return;
    }
    journalPending_ = false;
    // The journal of the row's own cash-out adds what the row cannot hold:
    // what was asked for, checked against the row.
    if (read == JournalRead::Ok && j.stage != "handpay" && j.tag == out.id) {
        recoverBooked(j, out, back);
        return;
    }
    // Otherwise the row's own cash-out is finished from the row first,
    // whatever journal is there (or none).
    if (!finishFromRow(out, back) || read != JournalRead::Ok)
        return;
    if (j.stage == "handpay") {
        recoverHandpay(j, out, back);
        return;
    }
    if (out.id > j.tag || back.id > j.tag)
        WriteLog(1029, 0, "Ticket cash-out journal %llu is older than the database's last cash-out (%llu): dropped",
                 j.tag, out.id > back.id ? out.id : back.id);
    else
        WriteLog(1029, 0,
                 "Ticket cash-out of %u+%u credits was cut before its money left the credit (no money-out row of "
                 "it in the database): dropped",
                 j.cashable, j.restricted);
    dropJournal();
}

bool TSASTicketing::anyRecord() {
    std::lock_guard<std::recursive_mutex> lock(mValRecMutex);
    FromMirrorToBuffer();
    static const uint8_t kNoDate[4] = {0, 0, 0, 0};
    for (int i = 0; i < kRecords; i++)
        if (memcmp(valRecords[i].valDate, kNoDate, 4) != 0)
            return true;
    return false;
}

bool TSASTicketing::finishFromRow(const TTicketCashoutRow& out, const TTicketBackRow& back) {
    if (out.id == 0)
        return true;  // no cash-out ever left the credit
    bool written = false;
    const unsigned long long done = finishedTag(&written);
    if (written && done >= out.id)
        return true;
    if (HasTicketsOf(out.id)) {
        finish(out.id, false);  // covered by its tickets: its end is stored too
        return true;
    }
    const unsigned int backC = back.id == out.id ? back.cashable : 0, backR = back.id == out.id ? back.restricted : 0;
    const bool told = backC <= out.paidCashable && backR <= out.paidRestricted;
    const unsigned int cashable = told ? out.paidCashable - backC : 0,
                       restricted = told ? out.paidRestricted - backR : 0;
    if (told && cashable == 0 && restricted == 0) {
        finish(out.id, false);  // nothing left, or all of it given back
        return true;
    }
    // A give-back newer than the cash-out under another id (the hand-pay of
    // a queue item), or tickets printed since and no end stored: whether
    // this cash-out's tickets were queued and have gone since is not told.
    if (!told || back.id > out.id || (!written && (back.id != 0 || anyRecord()))) {
        const unsigned long long money =
            (static_cast<unsigned long long>(out.paidCashable) + out.paidRestricted) * out.unit;
        const std::string amount = module_->FormatToCurrency(money, true).c_str();
        WriteLog(1029, 0,
                 "ticket cash-out %llu (%s) has no queued ticket, validation record or stored end, and the "
                 "database's records can not tell whether its tickets were issued; the station is locked for the "
                 "attendant. Last ticket cash-out: %s",
                 out.id, out.Text().c_str(), lastCashoutText(&out).c_str());
        // Its end is stored once the lock is taken (see damagedJournal).
        auto taken = std::make_shared<std::atomic<bool>>(false);
        module_->_AttendantLock("Ticket cash-out to check: " + amount + ". Please call the attendant.",
                                [taken] { taken->store(true); });
        lockTaken_ = taken;
        if (taken->load())
            finish(out.id, false);
        else
            endAfterLock_ = out.id;
        return true;
    }
    WriteLog(1029, 0,
             "Ticket cash-out %llu of %u cashable and %u playable credits left the credit and no journal names it: "
             "its tickets are queued from the database's record",
             out.id, cashable, restricted);
    TCashoutJournal j;
    j.stage = "booked";
    j.cashable = out.cashable;
    j.restricted = out.restricted;
    j.u = out.unit;
    j.tag = out.id;
    queueCashout(j, cashable, restricted, back, false);
    return !journalPending_;
}

void TSASTicketing::recoverBooked(const TCashoutJournal& j, const TTicketCashoutRow& out, const TTicketBackRow& back) {
    if (back.id > j.tag) {
        WriteLog(1029, 0, "Ticket cash-out journal %llu is older than the database's last cash-out (%llu): dropped",
                 j.tag, back.id);
        dropJournal();
        return;
    }
    const unsigned int backC = back.id == j.tag ? back.cashable : 0, backR = back.id == j.tag ? back.restricted : 0;
    if (out.cashable != j.cashable || out.restricted != j.restricted || out.unit != j.u || backC > out.paidCashable ||
        backR > out.paidRestricted) {
        char why[200];
        snprintf(why, sizeof why, "it asks for %u+%u credits of %u cents, the database booked cash-out %llu as %s",
                 j.cashable, j.restricted, j.u, j.tag, out.Text().c_str());
        damagedJournal(why, out, back);
        return;
    }
    bool written = false;
    const unsigned long long done = finishedTag(&written);
    if ((written && done >= j.tag) || HasTicketsOf(j.tag)) {
        WriteLog(1029, 0,
                 "Ticket cash-out journal %llu: its tickets are already queued or recorded; the journal is dropped, "
                 "nothing is queued again",
                 j.tag);
        // Its end is stored (a stop may have come between its queue and its
        // end): a later cash-out cut without a journal is told by the rows.
        finish(j.tag, true);
        return;
    }
    // Credit given back under the cash-out's own id is back on the credit:
    // it is never ticketed as well.
    const unsigned int cashable = out.paidCashable - backC, restricted = out.paidRestricted - backR;
    if (cashable == 0 && restricted == 0) {
        WriteLog(1029, 0, "Ticket cash-out %llu: its credit was given back; nothing to queue", j.tag);
        finish(j.tag, true);
        return;
    }
    WriteLog(1029, 0,
             "Ticket cash-out of %u cashable and %u playable credits was cut after its money left the credit (the "
             "database booked it out): its tickets are queued now",
             cashable, restricted);
    queueCashout(j, cashable, restricted, back);
}

void TSASTicketing::recoverHandpay(const TCashoutJournal& j, const TTicketCashoutRow& out, const TTicketBackRow& back) {
    const bool playable = j.restricted != 0;
    const unsigned int credits = playable ? j.restricted : j.cashable;
    const char* kind = playable ? "PLAYABLE ONLY" : "CASHOUT TICKET";
    if (back.id != j.tag) {
        bool inQueue = false;
        {
            std::lock_guard<std::recursive_mutex> lock(queueLock_);
            TString q;
            param("TICKETS_TO_PRINT", &q);
            for (const std::string& it : QueueItems(q.c_str()))
                inQueue |= it == j.item;
        }
        if (inQueue) {
            WriteLog(1029, 0, "Hand-pay of queue item (%s) was cut before it began: the item stays queued",
                     j.item.c_str());
            dropJournal();
            return;
        }
        if (out.id > j.tag || back.id > j.tag) {
            WriteLog(1029, 0,
                     "Hand-pay journal %llu of queue item (%s) is older than the database's last cash-out booking "
                     "(%llu): dropped",
                     j.tag, j.item.c_str(), out.id > back.id ? out.id : back.id);
            dropJournal();
            return;
        }
        // The item left the queue and its credit did not come back: now.
        TTicketBackRow row;
        row.id = j.tag;
        row.cashable = j.cashable;
        row.restricted = j.restricted;
        unsigned int b = 0, a = 0;
        if (!module_->_TicketPayBack(row, credits, playable ? 5 : 1, &b, &a)) {
            WriteLog(1029, 0, "%s ticket of %u credits (%s) could not be credited back yet: tried again", kind, credits,
                     j.item.c_str());
            journalPending_ = true;
            return;
        }
    } else if (back.cashable != j.cashable || back.restricted != j.restricted) {
        damagedJournal("it disagrees with the credit the database gave back under it (" + back.Text() + ")", out, back);
        return;
    } else if (out.id > j.tag) {
        // A later cash-out started after this hand-pay was asked for.
        WriteLog(1029, 0,
                 "Hand-pay journal %llu of queue item (%s) is older than the database's last cash-out (%llu): "
                 "dropped",
                 j.tag, j.item.c_str(), out.id);
        dropJournal();
        return;
    }
    WriteLog(1029, 0,
             "%s ticket of %u credits (%s) got no validation number of its own: credit given back for a hand-pay "
             "after a restart.",
             kind, credits, j.item.c_str());
    dropJournal();
    module_->_DoHandpayOf(credits, playable);
}

// TSASTicketing: the cash-out journal and the print queue stored in one step.
//
// The money of a cash-out by ticket leaves the credit in the terminal's
// database at once, while the print queue is a parameter.  A file written
// and flushed before the money moves (stage "paying"), again when it moved
// ("booked"), and removed once the queue holding the cash-out's tickets is
// stored, lets a start-up finish a cash-out cut by a stop: its tickets are
// queued exactly once (the queue items carry the cash-out's tag).  The
// hand-pay of a queue item that got no validation number writes it
// ("handpay") before the item leaves the queue and the credit goes back.
//
// File: one line "stage before cashable restricted u tag", then the item.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/Application.h"
#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASTicketing.h"

using velmo::logman::WriteLog;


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

unsigned long long TSASTicketing::newTag() {
    // Seconds of the clock and a count: distinct over restarts.
    unsigned long long t = static_cast<unsigned long long>(velmo::Now()) * 1000ull;
    if (t <= lastTag_)
        t = lastTag_ + 1;
    lastTag_ = t;
    return t;
}

bool TSASTicketing::writeJournal(const TCashoutJournal& j) {
    const std::string path = journalPath(), tmp = path + ".new";
    if (path.empty())
        return false;
    char head[200];
    snprintf(head, sizeof head, "%s %lld %u %u %u %llu\n", j.stage.c_str(), j.before, j.cashable, j.restricted, j.u,
             j.tag);
    const std::string body = std::string(head) + j.item + "\n";
    FILE* f = fopen(tmp.c_str(), "w");
    if (!f) {
        WriteLog(1029, 0, "Ticket cash-out: can not write '%s'", tmp.c_str());
        return false;
    }
    bool ok = fwrite(body.data(), 1, body.size(), f) == body.size() && fflush(f) == 0 && fsync(fileno(f)) == 0;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        WriteLog(1029, 0, "Ticket cash-out: can not write '%s'", path.c_str());
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool TSASTicketing::readJournal(TCashoutJournal* j, bool* damaged) {
    *damaged = false;
    const std::string path = journalPath();
    FILE* f = path.empty() ? nullptr : fopen(path.c_str(), "r");
    if (!f)
        return false;
    char head[200] = {0}, item[512] = {0}, stage[16] = {0};
    bool ok = fgets(head, sizeof head, f) != nullptr &&
              sscanf(head, "%15s %lld %u %u %u %llu", stage, &j->before, &j->cashable, &j->restricted, &j->u,
                     &j->tag) == 6;
    if (ok && fgets(item, sizeof item, f))
        item[strcspn(item, "\n")] = 0;
    fclose(f);
    j->stage = stage;
    j->item = item;
    if (!ok || (j->stage != "paying" && j->stage != "booked" && j->stage != "handpay") || j->u == 0) {
        *damaged = true;
        return false;
    }
    return true;
}

void TSASTicketing::dropJournal() {
    const std::string path = journalPath();
    if (!path.empty())
        unlink(path.c_str());
}

bool TSASTicketing::creditNow(unsigned int* credit) {
    // A pay-in of nothing books nothing and tells the credit.
    unsigned int same = 0;
    return module_->_TicketPayIn(0, 1, credit, &same);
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

bool TSASTicketing::queueCashout(TCashoutJournal& j) {
    struct Part {
        unsigned int credits;
        const char* kind;
        unsigned int type;
        uint16_t centsMeter, qtyMeter, creditsMeter;
    } parts[] = {{j.cashable, "CASHOUT TICKET", 1, METER_CASHABLE_TICKET_OUT_CENTS, METER_CASHABLE_TICKET_OUT_QTY,
                  METER_CASHABLE_TICKET_OUT_CREDITS},
                 {j.restricted, "PLAYABLE ONLY", 5, METER_RESTRICTED_TICKET_OUT_CENTS,
                  METER_RESTRICTED_TICKET_OUT_QTY, METER_RESTRICTED_TICKET_OUT_CREDITS}};
    const std::string tag = std::to_string(j.tag);
    bool already = false;
    bool durable = false;
    const bool stored = storeQueue([&](std::vector<std::string>& v) {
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
    }, &durable);
    if (already) {
        dropJournal();
        return true;
    }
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
        unsigned int b = 0, a = 0;
        if (module_->_TicketPayIn(p.credits, p.type, &b, &a))
            WriteLog(1029, 0, "%s ticket of %u credits could not be queued: credit given back", p.kind, p.credits);
        else
            WriteLog(1029, 0, "%s ticket of %u credits could not be queued nor credited back: hand-pay needed",
                     p.kind, p.credits);
    }
    // A queue the database did not take now is kept in memory and stored by
    // a later turn; the journal cannot stay for it (its item may be printed
    // and gone from the queue before the next start), so the operator is told.
    if (stored && !durable)
        WriteLog(1029, 0, "WARNING: the ticket queue waits for the database; a stop before it is stored loses "
                          "the cash-out's ticket record (the money-out is booked)");
    dropJournal();
    return stored;
}

void TSASTicketing::RecoverCashout() {
    if (!module_)
        return;
    TCashoutJournal j;
    bool damaged = false;
    if (!readJournal(&j, &damaged)) {
        if (damaged) {
            WriteLog(1029, 0, "ERROR: the ticket cash-out journal is damaged: the operator must check the last cash-out");
            dropJournal();
        }
        return;
    }
    if (j.stage == "handpay") {
        recoverHandpay(j);
        return;
    }
    if (j.stage == "paying") {
        // Whether the money left: the credit tells, as nothing else moves
        // it before the first cash-out after the start.
        unsigned int now = 0;
        if (!creditNow(&now)) {
            WriteLog(1029, 0, "Ticket cash-out: credit not readable; the cut cash-out is left to the next start");
            return;
        }
        const long long all = j.before - j.cashable - j.restricted;
        if (now == all) {
        } else if (j.restricted != 0 && j.cashable != 0 && now == j.before - j.cashable) {
            j.restricted = 0;  // the playable part was not booked
        } else {
            if (now != j.before)
                WriteLog(1029, 0,
                         "ERROR: ticket cash-out cut at its booking: credit %u is neither %lld before nor %lld after "
                         "it; taken as not made",
                         now, j.before, all);
            WriteLog(1029, 0, "Ticket cash-out of %u+%u credits was cut before its money left the credit: dropped",
                     j.cashable, j.restricted);
            dropJournal();
            return;
        }
    }
    WriteLog(1029, 0,
             "Ticket cash-out of %u cashable and %u playable credits was cut after its money left the credit: its "
             "tickets are queued now",
             j.cashable, j.restricted);
    queueCashout(j);
}

void TSASTicketing::recoverHandpay(TCashoutJournal& j) {
    bool inQueue = false;
    {
        std::lock_guard<std::recursive_mutex> lock(queueLock_);
        TString q;
        param("TICKETS_TO_PRINT", &q);
        for (const std::string& it : QueueItems(q.c_str()))
            inQueue |= it == j.item;
    }
    if (inQueue) {
        WriteLog(1029, 0, "Hand-pay of queue item (%s) was cut before it began: the item stays queued", j.item.c_str());
        dropJournal();
        return;
    }
    const bool playable = j.restricted != 0;
    const unsigned int credits = playable ? j.restricted : j.cashable;
    unsigned int now = 0;
    if (!creditNow(&now)) {
        WriteLog(1029, 0, "Hand-pay of queue item: credit not readable; left to the next start");
        return;
    }
    if (now == j.before) {
        unsigned int b = 0, a = 0;
        if (!module_->_TicketPayIn(credits, playable ? 5 : 1, &b, &a)) {
            WriteLog(1029, 0, "%s ticket of %u credits (%s) could not be credited back: attendant must pay it",
                     playable ? "PLAYABLE ONLY" : "CASHOUT TICKET", credits, j.item.c_str());
            dropJournal();
            return;
        }
    }
    WriteLog(1029, 0, "%s ticket of %u credits (%s) got no validation number of its own: credit given back for a "
                      "hand-pay after a restart.",
             playable ? "PLAYABLE ONLY" : "CASHOUT TICKET", credits, j.item.c_str());
    dropJournal();
    module_->_DoHandpayOf(credits, playable);
}

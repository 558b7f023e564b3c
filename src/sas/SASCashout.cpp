// Cash-out by AFT, ticket or hand-pay, the end of a hand-pay, the start of
// an inserted ticket's redemption, and the printer flags of the module.
#include <cstdlib>
#include <mutex>

#include "framework/LogManager.h"
#include "sas/SASChannel.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASTicketState.h"
#include "sas/SASTicketing.h"

using velmo::logman::WriteLog;

namespace {
// Returns 0 for an absent or unreadable parameter, so 0 also means "not set"; the limits below
// read 0 as no limit.
unsigned int paramNumber(TSASModule* m, const char* name) {
    unsigned int v = 0;
    if (!m->ParamGet(TString(name), &v))
        return 0;
    return v;
}
}  // namespace

// *u starts at 1, so a unit is refused only when BaseAccountUnitGet leaves it at 0. The refusal is
// logged once per module: noUnitLogged_ is tested and set under stateLock_, and the log is written
// after the lock is released.
bool TSASModule::usableAccountUnit(unsigned int* u) {
    *u = 1;
    BaseAccountUnitGet(u);
    if (*u != 0)
        return true;
    bool first;
    {
        std::lock_guard<TSASLock> lock(stateLock_);
        first = !noUnitLogged_;
        noUnitLogged_ = true;
    }
    if (first)
        WriteLog(1029, 0, "No account unit (a credit is worth less than half a cent): AFT and tickets refused");
    return false;
}

bool TSASModule::IsAFTInHouseEnabled() {
    return channel_ && ParamEqual(TString("AFT_SUPPORTED"), TString("1")) &&
           ParamEqual(TString("AFT_INHOUSE_ENABLED"), TString("1"));
}

// Zero credits pass whenever in-house AFT is on, even with no unit. Otherwise the limit
// AFT_MAX_PAY_OUT × 100 ÷ unit is compared in credits: a limit of 500 with a 5-cent unit allows
// 10000 credits, and a limit of 0 means no limit.
bool TSASModule::AFTIsCashoutPossible(unsigned int credits) {
    if (!IsAFTInHouseEnabled())
        return false;
    if (credits == 0)
        return true;
    unsigned int u;
    if (!usableAccountUnit(&u))
        return false;
    unsigned int m = paramNumber(this, "AFT_MAX_PAY_OUT");
    return m == 0 || m * 100 / u >= credits;
}

// The same test for tickets. Every refusal is logged, with the limit shown as 0 when validation,
// printing or the unit was missing.
bool TSASModule::TICKETIsCashoutPossible(unsigned int credits) {
    bool ok = ParamEqual(TString("TICKET_VALIDATION"), TString("1")) && IsTicketCanPrint();
    unsigned int limit = 0;
    if (ok) {
        if (credits == 0)
            return true;
        unsigned int u;
        if (usableAccountUnit(&u)) {
            unsigned int l = paramNumber(this, "TICKET_OUT_LIMIT");
            limit = l * 100 / u;
            if (l == 0 || limit >= credits)
                return true;
        }
    }
    WriteLog(1025, 0, "Ticket cashout not possible(validation=%d, canprint=%d, outlimit=%d, cretocashout=%d)",
             ParamEqual(TString("TICKET_VALIDATION"), TString("1")) ? 1 : 0, IsTicketCanPrint() ? 1 : 0,
             static_cast<int>(limit), static_cast<int>(credits));
    return false;
}

unsigned int TSASModule::AFTHostWinCashoutCreditsGet() {
    return paramNumber(this, "AFT_WIN_CREDITS_TO_PAY");
}

// A nonzero amount is refused while another is pending; 0 is always accepted and clears the
// pending amount.
bool TSASModule::AFTHostWinCashoutCreditsSet(unsigned int credits) {
    if (!IsAFTInHouseEnabled())
        return false;
    unsigned int w = AFTHostWinCashoutCreditsGet();
    if (w != 0 && credits != 0) {
        WriteLog(1029, 0, "AFT Win cashout credits already set (%d). New value of %d base credits will not be set.",
                 static_cast<int>(w), static_cast<int>(credits));
        return false;
    }
    TString v;
    v.Format("%u", credits);
    ParamSet(TString("AFT_WIN_CREDITS_TO_PAY"), v, true, true);
    return true;
}

// Tries AFT, then ticket, then hand-pay. Returns 0 only while a host win cashout is pending, and 1
// otherwise. That includes the case where a ticket in escrow stops the ticket payout, which then
// unlocks and pays nothing.
int TSASModule::StartCashout(unsigned int credits) {
    if (AFTHostWinCashoutCreditsGet() != 0)
        return 0;
    if (AFTIsCashoutPossible(credits)) {
        _AFTLock();
        AFTCashoutCreditsSet(credits);
        WriteLog(1025, 0, "Paying OUT via AFT.");
        return 1;
    }
    if (TICKETIsCashoutPossible(credits)) {
        _AFTLock();
        if (IsTicketWaitingInBA(true) != 0) {
            WriteLog(1029, 0, "Can not payout by ticket while another ticket is in escrow.");
            _AFTUnlock();
            return 1;
        }
        TICKETCashoutCreditsSet(credits);
        WriteLog(1025, 0, "Paying OUT via ticket.");
        return 1;
    }
    _DoHandpay();
    return 1;
}

// The receipt amount is in cents: 40 credits at a 5-cent unit give 200. _AFTUnlock runs on every
// path, after the receipt or meter update.
int TSASModule::HandpayFinished() {
    if (sasticket::IsSecureEnhancedValidation(this) && sasticket::ValidateHandPaysAndReceipts(this)) {
        unsigned int u;
        if (usableAccountUnit(&u)) {
            unsigned long long cents = static_cast<unsigned long long>(HandPayCreditsGet()) * u;
            if (sasticket::TicketOutEnabled(this)) {
                if (channel_ && channel_->ticketing) {
                    TString amount;
                    amount.Format("%llu", cents);
                    channel_->ticketing->TicketEvent(TString("validate handpay"), TString(""), TString(""), amount,
                                                     TString(""), TString("HANDPAY RECEIPT"));
                }
            } else {
                MeterAdd(METER_HANDPAY_FROM_CASHOUT_NORECEIPT, cents);
                MeterAdd(METER_HANDPAY_FROM_CASHOUT_NORECEIPT_QTY, 1);
            }
        }
    }
    _AFTUnlock();
    return 1;
}

// Redemption needs the host's validation of the ticket; until the ticket-in
// engine is installed (onTicketIn), an inserted ticket goes back to the player.
int TSASModule::Ticket_BA_Inserted(TString barCode) {
    // Returns 1 only when the ticket is handed to onTicketIn; otherwise the ticket is returned to
    // the player and the method returns 0.
    if (channel_ && (ParamEqual(TString("TICKET_REDEMPTION"), TString("1")) ||
                     ParamEqual(TString("TICKET_PROMO_REDEMPTION"), TString("1")))) {
        unsigned int u;
        if (usableAccountUnit(&u) && onTicketIn) {
            onTicketIn(barCode);
            return 1;
        }
        WriteLog(1029, 0, "Ticket redemption not available: ticket returned");
    }
    _Ticket_BA_Return();
    return 0;
}

// Runs expr with stateLock_ held; a return inside computes its value first, and the guard then
// releases the lock.
#define SAS_STATE(expr)                               \
    do {                                              \
        std::lock_guard<TSASLock> lock(stateLock_); \
        expr;                                         \
    } while (0)

void TSASModule::SetAFTCardPresent(bool on) {
    SAS_STATE(cardPresent_ = on);
}
bool TSASModule::IsAFTCardPresent() {
    SAS_STATE(return cardPresent_);
}
bool TSASModule::AFTTransactionsEnabled() {
    SAS_STATE(return aftAllowed_);
}
void TSASModule::EnableAFTTransactions() {
    SAS_STATE(aftAllowed_ = true);
}
void TSASModule::DisableAFTTransactions() {
    SAS_STATE(aftAllowed_ = false);
}
bool TSASModule::IsTicketPrintedAndReadyToPull() {
    SAS_STATE(return readyToPull_);
}
void TSASModule::SetTicketPrintedAndReadyToPull(bool on) {
    // readyToPullSeen_ latches once the flag is set and stays set until TakeTicketWasReadyToPull,
    // so a flag that is set and quickly cleared is still reported once.
    SAS_STATE(readyToPull_ = on; readyToPullSeen_ = readyToPullSeen_ || on);
}
bool TSASModule::TakeTicketWasReadyToPull() {
    // Returns true if the flag is set now or was set since the last call; only the latch is
    // cleared.
    SAS_STATE(bool was = readyToPullSeen_ || readyToPull_; readyToPullSeen_ = false; return was);
}
bool TSASModule::ResetFlagTicketPrinted() {
    // Reads and clears the flag in one locked step.
    SAS_STATE(bool was = ticketPrinted_; ticketPrinted_ = false; return was);
}
void TSASModule::SetFlagTicketPrinted() {
    SAS_STATE(ticketPrinted_ = true);
}
bool TSASModule::IsTicketCanPrint() {
    SAS_STATE(return canPrint_);
}
void TSASModule::SetTicketCanPrint(bool on) {
    SAS_STATE(canPrint_ = on);
}
// Copies the value under the lock and writes it to out afterwards; out may be null, and the result
// is always 1.
int TSASModule::GetLastPrintedTicketNumber(TString* out) {
    std::string v;
    SAS_STATE(v = lastPrinted_);
    if (out)
        out->SetValue(v.c_str());
    return 1;
}
void TSASModule::SetLastPrintedTicketNumber(TString number) {
    SAS_STATE(lastPrinted_ = number.c_str());
}

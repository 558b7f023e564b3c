// Game client: pay-in, its confirmation and pay-out. These may run on a SAS
// worker thread; the balance they re-read is guarded by MoneyLock.
#include <cmath>
#include <cstdio>

#include "framework/MyUtils.h"
#include "game/GameClientObject.h"

namespace {

// Money amounts in game events and alarms: two decimals, decimal point.
std::string Amount(double v) {
    return MyUtils::CurrencyToString(v);
}

// Maps a money kind to its event text prefix. Kinds 1001 to 1006 alternate restricted and
// cashable, even kinds 2000 to 2016 are bills, and even kinds 3000 to 3014 are coins. Any other
// kind, such as 2005, gives nullptr, which callers must test before use.
const char* PayInPrefix(int kind) {
    switch (kind) {
        case 1001:
            return "Payin:Restricted:KEY:Amount: ";
        case 1002:
            return "Payin:Cashable:KEY:Amount: ";
        case 1003:
            return "Payin:Restricted:AFT:Amount: ";
        case 1004:
            return "Payin:Cashable:AFT:Amount: ";
        case 1005:
            return "Payin:Restricted:TKT:Amount: ";
        case 1006:
            return "Payin:Cashable:TKT:Amount: ";
    }
    if (kind >= 2000 && kind <= 2016 && kind % 2 == 0)
        return "Payin:Cashable:Bill:Amount: ";
    if (kind >= 3000 && kind <= 3014 && kind % 2 == 0)
        return "Payin:Cashable:Coin:Amount: ";
    return nullptr;
}

// Mirrors PayInPrefix kind for kind with pay-out texts, so both directions accept the same kinds.
const char* PayOutPrefix(int kind) {
    switch (kind) {
        case 1001:
            return "Payout:Restricted:KEY:Amount: ";
        case 1002:
            return "Payout:Cashable:KEY:Amount: ";
        case 1003:
            return "Payout:Restricted:AFT:Amount: ";
        case 1004:
            return "Payout:Cashable:AFT:Amount: ";
        case 1005:
            return "Payout:Restricted:TKT:Amount: ";
        case 1006:
            return "Payout:Cashable:TKT:Amount: ";
    }
    if (kind >= 2000 && kind <= 2016 && kind % 2 == 0)
        return "Payout:Cashable:Bill:Amount: ";
    if (kind >= 3000 && kind <= 3014 && kind % 2 == 0)
        return "Payout:Cashable:Coin:Amount: ";
    return nullptr;
}

// Text that goes into the shell line the central server runs: only letters,
// digits, blank, dot, underscore and minus pass.
std::string GameSafeShellField(const std::string& text) {
    // Characters outside the set are dropped, not escaped, so "Table #3 (A)" becomes "Table 3 A",
    // and a quote in the text never reaches the line.
    std::string out;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                        c == '.' || c == '_' || c == '-';
        if (ok)
            out += c;
    }
    return out;
}

}  // namespace

// Does nothing when the threshold for the direction is 0 or less, when credits are below it, or
// when there is no link. With PayInAlarm 500, a pay-in of 500 credits alerts and one of 499 does
// not. It sends a text message, then runs an echo piped into a mail script.
void TGameClientObject::MoneyAlarm(bool payIn, int credits, const std::string& amountText) {
    const int threshold = payIn ? PayInAlarm : PayOutAlarm;
    if (threshold <= 0 || credits < threshold || !pLink)
        return;
    // Without a host the name is empty, and both messages start with that empty name.
    const std::string name = pHost ? pHost->GetParamString("", "PlaystationName") : std::string();
    char sms[1024];
    // snprintf cuts the message at 1023 characters, so a long name cannot overrun sms.
    std::snprintf(sms, sizeof(sms), payIn ? "%s\npaid in\n%d\ncredits." : "%s\npaid out\n%d\ncredits.", name.c_str(),
                  credits);
    pLink->SendSMSInfo(sms);
    // Name, amount and currency all pass through GameSafeShellField because the whole string is
    // run by a shell; the fixed parts around them are literal.
    const std::string script = std::string("echo \"") + GameSafeShellField(name) +
                               (payIn ? " paid in " : " paid out ") + GameSafeShellField(amountText) + " " +
                               GameSafeShellField(Currency()) + "\"" +
                               (payIn ? " | /Rotavia/send_email_to_all.sh 'Payin warining'"
                                      : " | /Rotavia/send_email_to_all.sh 'Payout warining'");
    pLink->ExecuteBashScriptDetach(script);
}

// Plain pay-in without a kept row: confirm 0 books it pending, and any other value credits it at
// once.
int TGameClientObject::PayIN(int MonConvID, double value, int confirm) {
    return PayINWith(MonConvID, value, confirm, nullptr);
}

// Always books with confirm 1, so the kept row goes with a pay-in that is credited at once.
int TGameClientObject::PayINKeeping(int MonConvID, double value, const TKeptRow& row) {
    return PayINWith(MonConvID, value, 1, &row);
}

// Holds MoneyLock for the whole booking; the lock is recursive because settling and crediting,
// called from here, take it again. Returns the MoneyID for a pending booking, 0 once credited, and
// a negative value on refusal or failure.
int TGameClientObject::PayINWith(int MonConvID, double value, int confirm, const TKeptRow* row) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    // Cleared first, so afterwards LastUndecided names only a booking left undecided by this call.
    LastUndecided = 0;
    const long game = RegisteredGameID;
    const std::string ip = StationIP();
    Log(3, game, "ClientMoneyIN(ip=%s, RegGameId=%ld, MonConvID=%d, MonVal=%0.3f, Confirm=%d).", ip.c_str(), game,
        MonConvID, value, confirm);
    // A comparison with NaN is false, so the negated test refuses NaN along with negatives;
    // infinity is tested separately.
    if (!(value >= 0.0) || std::isinf(value)) {
        // Negative (or not a number): no money record is made.
        Log(5, game, "Payin. Refused amount %0.3f", value);
        PushGameEvent("Payin:ERROR:Negative amount refused.", nullptr, 0);
        return -1;
    }
    // Every earlier unanswered booking must be found out first. While one is still unknown,
    // nothing new is booked and -4 returns.
    if (!SettleUndecidedMoney()) {
        Log(5, game, "Payin. Refused: an earlier booking got no answer and is not found out yet.");
        PushGameEvent("Payin:ERROR:DB Failure?", nullptr, 0);
        return -4;
    }
    long credits = -1;
    // r is the new record's MoneyID, negative on failure, and credits is filled by the database
    // call.
    int r = row ? pGameDBSrv->ClientMoneyINKeeping(ip, game, MonConvID, value, confirm, &credits, row->Name,
                                                   row->Number, row->Text)
                : pGameDBSrv->ClientMoneyIN(ip, game, MonConvID, value, confirm, &credits);
    // A failed call may still have stored the row, so FindOutUnanswered asks the rows. A state of
    // 0 or more means it is stored; its id becomes r and the pay-in goes on. An unknown state
    // queues the booking, and r stays negative.
    if (r < 0) {
        TUndecidedMoney m;
        m.what = confirm == 0 ? TUndecidedMoney::Pending : TUndecidedMoney::In;
        m.kind = MonConvID;
        m.value = value;
        m.credits = credits;
        if (FindOutUnanswered(m) >= 0) {
            r = static_cast<int>(m.id);
            Log(4, game, "Payin. The booking got no answer; the database's rows say it is booked (MoneyID %d).", r);
        }
    }
    if (r < 0) {
        Log(5, game, "Payin. Return value %d", r);
        PushGameEvent("Payin:ERROR:DB Failure?", nullptr, 0);
        return r;
    }
    // Pending: nothing is credited yet, and r is returned so ConfirmPayIN can be called with it
    // later. Kinds 1001 to 1006 report the amount, bills and coins report the quantity and
    // MoneyID, and other kinds push no event.
    if (confirm == 0) {
        const char* prefix = PayInPrefix(MonConvID);
        const std::string currency = Currency();
        if (MonConvID >= 1001 && MonConvID <= 1006) {
            PushGameEvent(std::string(prefix) + Amount(value) + " " + currency + " not yet confirmed.", nullptr, 0);
        } else if (prefix && MonConvID >= 2000 && MonConvID <= 2016) {
            PushGameEvent("Payin:Cashable:Bill:MCID: " + std::to_string(MonConvID) + " Quantity " + Amount(value) +
                              " MoneyID " + std::to_string(r) + " not yet confirmed.",
                          nullptr, 0);
        } else if (prefix) {
            PushGameEvent("Payin:Cashable:Coin:MCID: " + std::to_string(MonConvID) + " Quantity " + Amount(value) +
                              " MoneyID " + std::to_string(r) + " not yet confirmed.",
                          nullptr, 0);
        }
        Log(3, game, "Payin: MCID %d  Quantity: %0.2f  MoneyID: %d pending...", MonConvID, value, r);
        return r;
    }
    return PaidIn(MonConvID, value, credits, r, false);
}

// Reports the booked pay-in in events, counters and alarms; late marks one found stored by
// SettleUndecidedMoney. Returns 0, or -1 when a fresh read of the balance did not grow.
int TGameClientObject::PaidIn(int MonConvID, double value, long credits, long moneyId, bool late) {
    const long game = RegisteredGameID;
    const int before = GetClientPlayCredit();
    // A balance not read after the booking checks nothing (the booking's own
    // answer says it is stored); the next poll reads it.
    const bool read = _getClientCredit() == 0;
    const int after = GetClientPlayCredit();
    // The check needs a successful read, a nonzero value and an in-time call. For example, 100
    // before and 100 after a pay-in of 5 gives -1, though the row is already booked. A late call
    // skips the check because the balance may have been read since the booking.
    if (!late && read && before >= after && value != 0.0) {
        Log(5, game,
            "Payin %ld ERROR. Credit after is not greater than before(CreBef=%d, CreAft=%d, MonID=%d, MonVal=%0.3f).",
            moneyId, before, after, MonConvID, value);
        PushGameEvent("Payin:ERROR:Credit after is not greater than before payin.", nullptr, 0);
        return -1;
    }
    const char* prefix = PayInPrefix(MonConvID);
    const std::string currency = Currency();
    if (prefix)
        PushGameEvent(std::string(prefix) + Amount(value) + " " + currency + " comfirmed.", nullptr, 0);
    PushGameEvent("Payin:Before: " + Amount(CreditToMoney(before)) + " " + currency +
                      " After: " + Amount(CreditToMoney(GetClientPlayCredit())) + " " + currency,
                  nullptr, 0);
    PushGameEvent("", nullptr, 0);
    Action("ForceHistoryImageInCurrentGame");
    // The database's credit count is narrowed to int for the alarm, the action and the counters.
    const int assigned = static_cast<int>(credits);
    MoneyAlarm(true, assigned, Amount(value));
    Log(3, game, "Payin %ld OK. Assigned %d credits(CreBef=%d, CreAft=%d).", moneyId, assigned, before,
        GetClientPlayCredit());
    Action("OnPayIN", assigned);
    // Counters count only positive amounts; a pay-in of 0 credits still raises the events and
    // actions.
    if (assigned > 0)
        pCounterSystem->IncrementPayINCounters(static_cast<unsigned long>(assigned));
    if (GetClientPlayCredit() > 0 && pLink)
        pLink->SetCreditOnTableFlag();
    return 0;
}

// A confirmation is the same whether made once or again (a record already
// credited is not credited twice), so one that got no answer is simply made
// again once the database answers.
int TGameClientObject::ConfirmPayIN(long MoneyID) {
    const long game = RegisteredGameID;
    {
        // The lock is taken only around each database call, so it is not held through the
        // two-second delays between tries.
        std::lock_guard<std::recursive_mutex> g(MoneyLock);
        LastUndecided = 0;
    }
    // A MoneyID of 0 or less is refused without asking the database.
    if (MoneyID <= 0) {
        Log(5, game, "Confirm Payin. Can not confirm MoneyID:%ld", MoneyID);
        return -1;
    }
    long credits = -1;
    bool confirmed = false;
    bool answered = true;  // false: the database left the last try unanswered
    // Makes up to ten tries. Each plain refusal waits two seconds when there is a host, so the
    // loop can take about twenty seconds. A result of -4 ends it at once, since the database did
    // not answer.
    for (int attempt = 0; attempt < 10; ++attempt) {
        credits = -1;
        int r;
        {
            std::lock_guard<std::recursive_mutex> g(MoneyLock);
            r = pGameDBSrv->ConfirmMoneyIN(MoneyID, &credits);
            // The try counts as unanswered when the call gives -4 or the database still names an
            // unanswered money booking.
            answered = r != -4 && pGameDBSrv->UnansweredMoneyID() == 0;
        }
        if (r == 0) {
            confirmed = true;
            break;
        }
        if (r == -4)
            break;
        if (pHost)
            pHost->Delay(2000);
    }
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    if (!confirmed) {
        Log(5, game, "Confirm Payin. Error confirming MoneyID:%ld", MoneyID);
        // Only an unanswered try is queued for SettleUndecidedMoney; a refusal the database
        // answered is not retried. Both cases return -1.
        if (!answered) {
            TUndecidedMoney m;
            m.what = TUndecidedMoney::Confirm;
            m.id = MoneyID;
            UndecidedMoney.push_back(m);
            LastUndecided = MoneyID;
            Log(5, game, "Confirm Payin. MoneyID:%ld is confirmed as soon as the database answers.", MoneyID);
        }
        return -1;
    }
    // On success the result is the assigned credit count, not 0.
    return ConfirmedIn(MoneyID, credits, false);
}

// Runs the same balance check as PaidIn, keyed on credits instead of the money value. Returns the
// assigned credits, or -1 when the check fails. The amount shown is derived from credits by
// CreditToMoney.
int TGameClientObject::ConfirmedIn(long MoneyID, long credits, bool late) {
    const long game = RegisteredGameID;
    const int before = GetClientPlayCredit();
    const bool read = _getClientCredit() == 0;
    const int after = GetClientPlayCredit();
    if (!late && read && before >= after && credits != 0) {
        PushGameEvent("Payin:ERROR:Credit after is not greater than before payin.", nullptr, 0);
        Log(5, game, "Payin %ld confirm ERROR. Credit after is not greater than before(CreBef=%d, CreAft=%d).", MoneyID,
            before, after);
        return -1;
    }
    const int assigned = static_cast<int>(credits);
    const std::string currency = Currency();
    MoneyAlarm(true, assigned, Amount(CreditToMoney(assigned)));
    Log(3, game, "Payin %ld confirmed. Assigned %d credits(CreBef=%d, CreAft=%d).", MoneyID, assigned, before,
        GetClientPlayCredit());
    PushGameEvent("Payin: MoneyID " + std::to_string(MoneyID) + "confirmed. Assigned " +
                      Amount(CreditToMoney(assigned)) + " " + currency,
                  nullptr, 0);
    PushGameEvent("Payin:Before: " + Amount(CreditToMoney(before)) + " " + currency +
                      " After: " + Amount(CreditToMoney(GetClientPlayCredit())) + " " + currency,
                  nullptr, 0);
    PushGameEvent("", nullptr, 0);
    Action("ForceHistoryImageInCurrentGame");
    Action("OnPayIN", assigned);
    if (assigned > 0)
        pCounterSystem->IncrementPayINCounters(static_cast<unsigned long>(assigned));
    if (GetClientPlayCredit() > 0 && pLink)
        pLink->SetCreditOnTableFlag();
    return assigned;
}

// Pays out without a kept row.
int TGameClientObject::PayOUT(int MonConvID, long credits) {
    return PayOUTWith(MonConvID, credits, nullptr);
}

int TGameClientObject::PayOUTKeeping(int MonConvID, long credits, const TKeptRow& row) {
    return PayOUTWith(MonConvID, credits, &row);
}

// Returns 0 once the pay-out is booked and reported, -2 when it is refused or the database fails
// or gives no answer, and -3 when the balance read afterwards did not shrink.
int TGameClientObject::PayOUTWith(int MonConvID, long credits, const TKeptRow* row) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    LastUndecided = 0;
    const long game = RegisteredGameID;
    if (credits < 0) {
        // Refused before anything is booked.
        Log(5, game, "Payout. Refused amount %ld", credits);
        PushGameEvent("Payout:ERROR:Negative amount refused.", nullptr, 0);
        return -2;
    }
    if (!SettleUndecidedMoney()) {
        Log(5, game, "Payout. Refused: an earlier booking got no answer and is not found out yet.");
        PushGameEvent("Payout:ERROR:DB Failure?", nullptr, 0);
        return -2;
    }
    // Odd kinds are restricted and draw on PlayableCredit, even ones on CashableCredit: 1003 is
    // restricted and 1004 is cashable.
    const bool restricted = (MonConvID % 2) != 0;
    // A pay-out that reaches the whole matching balance first clears the bets, for example 200
    // credits with PlayableCredit 200 on kind 1001.
    if ((restricted && credits >= PlayableCredit) || (!restricted && credits >= CashableCredit))
        ClrBets();
    const double v = row ? pGameDBSrv->ClientMoneyOutKeeping(StationIP(), game, MonConvID, credits, row->Name,
                                                             row->Number, row->Text)
                         : pGameDBSrv->ClientMoneyOut(StationIP(), game, MonConvID, credits);
    // The call's value counts as success only above 0; 0, negatives and NaN take this branch.
    if (!(v > 0.0)) {
        TUndecidedMoney m;
        m.what = TUndecidedMoney::Out;
        m.kind = MonConvID;
        m.credits = credits;
        // The balance at booking time is kept so that a late PaidOut can report the balance
        // before.
        m.before = CashableCredit + PlayableCredit;
        const int state = FindOutUnanswered(m);
        // Every negative state refuses with -2, and the log tells them apart. Below -1, the
        // booking is queued and unknown. At -1 with an id, the rows show it was not booked.
        // Without an id, the call was answered and booked nothing.
        if (state < 0) {
            if (state < -1)
                Log(5, game,
                    "Payout. The database did not answer the booking of %ld credits: not known yet whether it "
                    "is booked.",
                    credits);
            else if (m.id > 0)
                Log(5, game,
                    "Payout. The database did not answer the booking of %ld credits; its rows say it is not "
                    "booked.",
                    credits);
            else if (pGameDBSrv->OutOfService())
                Log(5, game, "Payout. The database did not answer: %ld credits not booked.", credits);
            else
                Log(5, game, "Payout. Return value %d", static_cast<int>(std::isnan(v) ? 0 : std::trunc(v)));
            PushGameEvent("Payout:ERROR:DB Failure?", nullptr, 0);
            return -2;
        }
        Log(4, game, "Payout. The booking got no answer; the database's rows say it is booked.");
    }
    // The balance is read after the booking; if it did not drop for a nonzero pay-out, -3 returns
    // though the booking already went through.
    const int before = CashableCredit + PlayableCredit;
    const bool read = _getClientCredit() == 0;
    const int after = CashableCredit + PlayableCredit;
    if (read && after >= before && credits != 0) {
        Log(0x305, game,
            "Payout ERROR. Credit after is not smaller than before(CreBef=%d, CreAft=%d, MonConvID=%d, CreValue=%ld).",
            before, GetClientPlayCredit(), MonConvID, credits);
        PushGameEvent("Payout:ERROR:Credit after is not smaller than before payout.", nullptr, 0);
        return -3;
    }
    // Passes both balances so the event shows the values read around this booking.
    PaidOut(MonConvID, credits, false, before, after);
    return 0;
}

// A late pay-out (one found stored after its booking got no answer) tells the
// balance from when it was booked and the balance read now: the one held in
// between may already show the money gone.
void TGameClientObject::PaidOut(int MonConvID, long credits, bool late, int before, int after) {
    const long game = RegisteredGameID;
    // A late call ignores the after value passed in and reads the balance now.
    if (late) {
        _getClientCredit();
        after = CashableCredit + PlayableCredit;
    }
    Log(3, game, "Payout: MCID: %d  Quantity: %ld. (CreBef=%d, CreAft=%d)", MonConvID, credits, before,
        GetClientPlayCredit());
    const std::string currency = Currency();
    const std::string amount = Amount(CreditToMoney(credits));
    if (const char* prefix = PayOutPrefix(MonConvID))
        PushGameEvent(std::string(prefix) + amount + " " + currency + " OK.", nullptr, 0);
    PushGameEvent("Payout:Before: " + Amount(CreditToMoney(before)) + " " + currency +
                      " After: " + Amount(CreditToMoney(after)) + " " + currency,
                  nullptr, 0);
    PushGameEvent("", nullptr, 0);
    Action("ForceHistoryImageInCurrentGame");
    MoneyAlarm(false, static_cast<int>(credits), amount);
    if (credits > 0)
        pCounterSystem->IncrementPayOUTCounters(static_cast<unsigned long>(credits));
    Action("OnPayOUT", credits);
    // The rest runs only when the play credit is 0: the all-credit action, a BalanceAtPrepare
    // reset when no credit is on bets, and clearing the bets.
    if (GetClientPlayCredit() != 0)
        return;
    Action("OnAllCreditPayOUT");
    if (GetClientBetCredit() == 0)
        BalanceAtPrepare = 0;
    ClrBets();
}

// Asks the database which booking went unanswered. A result of 0 or less means the last call got
// its answer, and -1 returns without reading rows. Otherwise it returns the record's state: 0 or
// more means stored, -1 not stored, and below -1 unknown, in which case m is queued and
// LastUndecided is set.
int TGameClientObject::FindOutUnanswered(TUndecidedMoney& m) {
    m.id = pGameDBSrv->UnansweredMoneyID();
    if (m.id <= 0)
        return -1;  // answered: nothing was stored
    const int state = pGameDBSrv->MoneyRecordState(StationIP(), m.id);
    if (state < -1) {
        UndecidedMoney.push_back(m);
        LastUndecided = m.id;
        Log(5, RegisteredGameID,
            "Money booking %ld got no answer and the database does not tell yet whether it is stored; it is found "
            "out before any other money is booked.",
            m.id);
        PushGameEvent("Money:ERROR:No answer to the booking; found out when the database answers.", nullptr, 0);
        PushGameEvent("", nullptr, 0);
    }
    return state;
}

// Works through the queue in order and returns true only when nothing is left undecided, which
// PayINWith and PayOUTWith need before booking anything new.
bool TGameClientObject::SettleUndecidedMoney() {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    const long game = RegisteredGameID;
    std::vector<TUndecidedMoney> left;
    std::vector<TUndecidedMoney> pending;
    // The queue is swapped out first, so entries added while settling end up in UndecidedMoney and
    // are appended after the ones kept.
    pending.swap(UndecidedMoney);
    for (const TUndecidedMoney& m : pending) {
        // Once an In, Out or pending entry stays unknown, later entries of those kinds wait too,
        // so they are settled in the order booked; confirmations are tried regardless.
        if (!left.empty() && m.what != TUndecidedMoney::Confirm) {
            left.push_back(m);  // found out in the order they were made
            continue;
        }
        if (m.what == TUndecidedMoney::Confirm) {
            // Pending: confirmed now; credited: the unanswered confirmation
            // held (confirming again answers its credits and credits nothing
            // more); settled otherwise meanwhile: nothing to credit.
            const int state = pGameDBSrv->MoneyRecordState(StationIP(), m.id);
            if (state < -1) {
                left.push_back(m);
                continue;
            }
            // Only states 0 and 1 lead to a confirmation; any other known state drops the entry
            // without credit.
            if (state != 0 && state != 1) {
                Log(5, game, "Confirm Payin. MoneyID:%ld was settled otherwise (%d): nothing credited.", m.id, state);
                continue;
            }
            long credits = -1;
            // The entry stays queued unless the confirmation succeeds and gets its answer.
            if (pGameDBSrv->ConfirmMoneyIN(m.id, &credits) != 0 || pGameDBSrv->UnansweredMoneyID() != 0) {
                left.push_back(m);
                continue;
            }
            Log(4, game, "Confirm Payin. MoneyID:%ld confirmed now that the database answers.", m.id);
            ConfirmedIn(m.id, credits, true);
            continue;
        }
        const int state = pGameDBSrv->MoneyRecordState(StationIP(), m.id);
        if (state < -1) {
            left.push_back(m);
            continue;
        }
        // The first time an entry is decided, its outcome is kept in DecidedMoney for
        // MoneyBookingOutcome. Entries queued again with stored set are not recorded twice.
        const bool stored = state >= 0;
        if (!m.stored) {
            Log(4, game, "Money booking %ld that got no answer is %s, as the database's rows say.", m.id,
                stored ? "stored" : "not stored");
            DecidedMoney[m.id] = stored;
        }
        // A booking that was not stored is dropped: nothing was paid in or out.
        if (!stored)
            continue;
        if (m.what == TUndecidedMoney::In) {
            PaidIn(m.kind, m.value, m.credits, m.id, true);
        } else if (m.what == TUndecidedMoney::Out) {
            // The balance at booking time is passed as before; PaidOut reads the after balance
            // itself.
            PaidOut(m.kind, m.credits, true, m.before, 0);
        } else if (state == 0) {
            // A pending booking for a note that was handed back meanwhile:
            // marked not credited, again at each poll until the database
            // takes it (the note is with the player whatever it answers).
            long credits = 0;
            // Results 0 and -1 end the entry. Any other result queues it again with stored set, so
            // the next poll retries without recording the outcome a second time.
            const int r = pGameDBSrv->ResolveMoneyIN(m.id, 2, &credits);
            if (r == 0 || r == -1) {
                Log(4, game, "Money booking %ld: its note went back; %s.", m.id,
                    r == 0 ? "marked not credited" : "settled meanwhile, not pending any more");
            } else {
                Log(5, game,
                    "Money booking %ld: its note went back; not marked not credited yet: the database failed or "
                    "did not answer (%d). Marked again when it answers.",
                    m.id, r);
                TUndecidedMoney again = m;
                again.stored = true;
                left.push_back(again);
            }
        } else if (m.stored) {
            // A pending booking already marked stored, whose state is no longer 0, is only logged
            // and dropped.
            Log(4, game, "Money booking %ld: its note went back; settled meanwhile (state %d).", m.id, state);
        }
    }
    // Entries queued during this pass follow the ones kept, which keeps booking order.
    left.insert(left.end(), UndecidedMoney.begin(), UndecidedMoney.end());
    UndecidedMoney.swap(left);
    return UndecidedMoney.empty();
}

// Tells whether a booking that went unanswered was stored: 1 for stored, 0 for not stored, and -1
// for still unknown. An id that is still queued gets one settling pass first.
int TGameClientObject::MoneyBookingOutcome(long moneyId) {
    std::lock_guard<std::recursive_mutex> g(MoneyLock);
    auto undecided = [&] {
        for (const TUndecidedMoney& m : UndecidedMoney)
            if (m.id == moneyId)
                return true;
        return false;
    };
    if (undecided())
        SettleUndecidedMoney();
    if (undecided())
        return -1;
    // The recorded outcome is handed out once and erased; a later ask for the same id reads the
    // rows again.
    const auto it = DecidedMoney.find(moneyId);
    if (it != DecidedMoney.end()) {
        const bool stored = it->second;
        DecidedMoney.erase(it);
        return stored ? 1 : 0;
    }
    // Found out and asked before: the rows tell again.
    const int state = pGameDBSrv->MoneyRecordState(StationIP(), moneyId);
    // States of 0 or more give 1, -1 gives 0, and anything below -1 gives -1.
    return state < -1 ? -1 : state >= 0 ? 1 : 0;
}

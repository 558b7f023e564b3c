// Pay-in, its confirmation and pay-out.
#include <gtest/gtest.h>

#include <thread>

#include "GameFakes.h"

using gametest::Rig;

// Drives the game client's money paths through the test rig. PayIN either books credit at once
// when it is confirmed, or leaves a pending money id that ConfirmPayIN later turns into credit.
// PayOUT books credit out and clears the table when the whole balance goes. Each test sets host
// and database values on the rig, calls Load, then checks return codes, credit, host
// notifications, meter increments, log lines and game events. The last tests cover the alarm
// threshold with its SMS and script text, and pay-in and pay-out running on a second thread while
// bets change.
TEST(PayIn, OneStepBooksAndReports) {
    Rig r;
    r.host.params["BILL_CURRENCY"] = "EUR";
    r.Load();
    r.client.RegisteredGameID = 7;
    // A confirmed pay-in of 50.0 under kind 1002 returns 0 and credits 50 at once, and the host
    // hears OnPayIN with that amount.
    EXPECT_EQ(0, r.client.PayIN(1002, 50.0, 1));
    EXPECT_EQ(50, r.client.GetClientPlayCredit());
    EXPECT_EQ(50, r.host.DataOf("OnPayIN"));
    EXPECT_TRUE(r.host.Has("ForceHistoryImageInCurrentGame"));
    EXPECT_EQ((std::vector<std::pair<std::string, unsigned long>>{{"payin", 50}}), r.meters.increments);
    EXPECT_TRUE(r.host.Logged("ClientMoneyIN(ip=192.168.0.5, RegGameId=7, MonConvID=1002, MonVal=50.000, Confirm=1)."));
    auto ev = r.Events();
    ASSERT_GE(ev.size(), 3u);
    // The last three events are the per-kind line, the before and after balance line and an empty
    // closing line, in that order.
    EXPECT_EQ("Payin:Cashable:KEY:Amount: 50.00 EUR comfirmed.", ev[ev.size() - 3]);
    EXPECT_EQ("Payin:Before: 0.00 EUR After: 50.00 EUR", ev[ev.size() - 2]);
    EXPECT_EQ("", ev.back());
    EXPECT_GT(r.link.creditFlags, 0);
}

TEST(PayIn, PendingBankNoteAndItsConfirmation) {
    Rig r;
    r.host.params["BILL_CURRENCY"] = "EUR";
    r.Load();
    r.db.moneyId = 56;
    r.db.creditsPerMoney = 500;
    // Confirm 0 leaves the money pending. The return is the new money id, 57 after the database's
    // 56, and no credit or OnPayIN is given yet.
    EXPECT_EQ(57, r.client.PayIN(2004, 1.0, 0));
    EXPECT_TRUE(r.HasEvent("Payin:Cashable:Bill:MCID: 2004 Quantity 1.00 MoneyID 57 not yet confirmed."));
    EXPECT_TRUE(r.host.Logged("Payin: MCID 2004  Quantity: 1.00  MoneyID: 57 pending..."));
    EXPECT_FALSE(r.host.Has("OnPayIN"));
    EXPECT_EQ(0, r.client.GetClientPlayCredit());
    // Confirming 57 credits the 500 the database assigns, and only now is the host notified.
    EXPECT_EQ(500, r.client.ConfirmPayIN(57));
    EXPECT_EQ(500, r.host.DataOf("OnPayIN"));
    EXPECT_EQ(500, r.client.GetClientPlayCredit());
    EXPECT_TRUE(r.HasEvent("Payin: MoneyID 57confirmed. Assigned 500.00 EUR"));
    EXPECT_TRUE(r.host.Logged("Payin 57 confirmed. Assigned 500 credits(CreBef=0, CreAft=500)."));
}

TEST(PayIn, Refusals) {
    Rig r;
    r.Load();
    // A negative database result is passed back unchanged and logged.
    r.db.moneyInResult = -3;
    EXPECT_EQ(-3, r.client.PayIN(1002, 10.0, 1));
    EXPECT_TRUE(r.HasEvent("Payin:ERROR:DB Failure?"));
    EXPECT_TRUE(r.host.Logged("Payin. Return value -3"));
    r.db.moneyInResult = 0;  // recorded, but nothing credited
    // Kind 2000 with confirm 0 and a zero result returns 0. The next confirmed pay-in of 10 then
    // returns -1 because the credit read after it did not grow.
    EXPECT_EQ(0, r.client.PayIN(2000, 1.0, 0));
    EXPECT_EQ(-1, r.client.PayIN(1002, 10.0, 1));
    EXPECT_TRUE(r.HasEvent("Payin:ERROR:Credit after is not greater than before payin."));
    EXPECT_FALSE(r.host.Has("OnPayIN"));
    EXPECT_EQ(0, r.client.PayIN(1002, 0.0, 1));  // value 0 and no growth passes
    EXPECT_TRUE(r.host.Has("OnPayIN"));
    EXPECT_TRUE(r.meters.increments.empty());
    // A negative amount never reaches the database.
    r.db.calls.clear();
    // A negative amount returns -1 before any database call.
    EXPECT_EQ(-1, r.client.PayIN(1002, -10.0, 1));
    EXPECT_TRUE(r.db.calls.empty());
    // A kind outside the table writes no per-kind event.
    r.db.moneyInResult = -100;
    // The event queue is emptied first, so the count below sees only this call's events.
    while (r.client.PopGameEvent()) {
    }
    EXPECT_EQ(0, r.client.PayIN(2001, 5.0, 1));
    EXPECT_EQ(2, r.client.CountGameEvents());  // before and after, and the closing empty line
}

TEST(PayIn, ConfirmationRetries) {
    Rig r;
    r.Load();
    // Money id 0 is refused at once, with no retry.
    EXPECT_EQ(-1, r.client.ConfirmPayIN(0));
    EXPECT_TRUE(r.host.Logged("Confirm Payin. Can not confirm MoneyID:0"));
    r.db.confirmResults = std::vector<int>(10, -1);
    // Ten refusals: each is followed by a 2000 ms wait, giving ten delays, and the undecided id is
    // cleared to 0.
    EXPECT_EQ(-1, r.client.ConfirmPayIN(57));
    EXPECT_EQ(0, r.client.UndecidedMoneyID()) << "refused";
    EXPECT_EQ(std::vector<unsigned>(10, 2000), r.host.delays);
    EXPECT_TRUE(r.host.Logged("Confirm Payin. Error confirming MoneyID:57"));
    r.host.delays.clear();
    r.db.confirmResults = {-4};
    // A result of -4 ends at once without waiting, and the id stays undecided as 57.
    EXPECT_EQ(-1, r.client.ConfirmPayIN(57));
    EXPECT_EQ(57, r.client.UndecidedMoneyID()) << "no answer: told apart from a refusal";
    EXPECT_TRUE(r.host.delays.empty());
    // Two refusals, then confirmed.
    r.db.pending[58] = {r.station, 20};
    r.db.confirmResults = {-1, -1};
    // Results -1, -1, then the 20 pending credits of money 58 for this station: the call returns
    // 20 after two 2000 ms waits.
    EXPECT_EQ(20, r.client.ConfirmPayIN(58));
    EXPECT_EQ(2u, r.host.delays.size());
}

TEST(PayOut, BooksAndClearsWhenTheBalanceIsGone) {
    // The starting balance of 300 shows in the Before line below.
    Rig r(false, 0, 300);
    r.host.params["BILL_CURRENCY"] = "EUR";
    r.Load();
    r.Open();
    r.client._AddBet(15, 7, 50);
    EXPECT_EQ(0, r.client.PayOUT(1002, 200));  // leaves 100, 50 of them on the table
    EXPECT_EQ(200, r.host.DataOf("OnPayOUT"));
    EXPECT_FALSE(r.host.Has("OnAllCreditPayOUT"));
    EXPECT_TRUE(r.HasEvent("Payout:Cashable:KEY:Amount: 200.00 EUR OK."));
    EXPECT_TRUE(r.HasEvent("Payout:Before: 300.00 EUR After: 100.00 EUR"));
    EXPECT_EQ((std::vector<std::pair<std::string, unsigned long>>{{"payout", 200}}), r.meters.increments);
    r.client.BalanceAtPrepare = 77;
    // Paying the remaining 100 empties the balance. Bets are cleared, OnAllCreditPayOUT is sent
    // and BalanceAtPrepare is reset from 77 to 0.
    EXPECT_EQ(0, r.client.PayOUT(1002, 100));  // all of it: bets cleared first
    EXPECT_TRUE(r.host.Has("OnAllCreditPayOUT"));
    EXPECT_EQ(0, r.bets.Count());
    EXPECT_EQ(0, r.client.BalanceAtPrepare);
}

TEST(PayOut, RestrictedPartClearsBetsOnlyWhenAllOfItGoes) {
    Rig r(false, 100, 100);
    r.Load();
    r.Open();
    r.client._AddBet(15, 7, 10);
    // Kind 1001 pays 99 of 100, and the bets stay because one credit remains.
    EXPECT_EQ(0, r.client.PayOUT(1001, 99));
    EXPECT_EQ(10, r.bets.Count());
    r.db.Acc(r.station).playable = 100;
    // The credit is read again so the client sees the raised playable amount before paying all
    // 100.
    r.client._getClientCredit();
    EXPECT_EQ(0, r.client.PayOUT(1001, 100));
    EXPECT_EQ(0, r.bets.Count());
}

TEST(PayOut, Refusals) {
    Rig r(false, 0, 100);
    r.Load();
    r.client._getClientCredit();
    r.db.moneyOutValue = -1.7;
    // A value of -1.7 from the database gives -2 and is logged truncated to -1.
    EXPECT_EQ(-2, r.client.PayOUT(1002, 10));
    EXPECT_TRUE(r.host.Logged("Payout. Return value -1"));
    EXPECT_TRUE(r.HasEvent("Payout:ERROR:DB Failure?"));
    // No answer from the database: said so, not a return value it never gave.
    r.db.moneyOutValue = 0;
    r.db.outOfService = true;
    // While the database is out of service, the log says the credits were not booked instead of
    // giving a return value.
    EXPECT_EQ(-2, r.client.PayOUT(1002, 10));
    EXPECT_TRUE(r.host.Logged("Payout. The database did not answer: 10 credits not booked."));
    EXPECT_FALSE(r.host.Logged("Payout. Return value 0"));
    r.db.outOfService = false;
    EXPECT_EQ(-2, r.client.PayOUT(1002, 10));
    EXPECT_TRUE(r.host.Logged("Payout. Return value 0")) << "a refusal it answered";
    r.db.moneyOutValue = 5.0;
    r.db.moneyOutTakesCredit = false;
    // A positive answer that took no credit returns -3 and sends neither a notification nor a
    // meter increment.
    EXPECT_EQ(-3, r.client.PayOUT(1002, 10));
    ASSERT_FALSE(r.host.logs.empty());
    EXPECT_EQ(0x305u, r.host.logs.back().type);
    EXPECT_FALSE(r.host.Has("OnPayOUT"));
    EXPECT_TRUE(r.meters.increments.empty());
    EXPECT_EQ(0, r.client.PayOUT(1002, 0));  // 0 credits: no balance test
    EXPECT_EQ(0, r.host.DataOf("OnPayOUT"));
    EXPECT_TRUE(r.meters.increments.empty());
    r.db.calls.clear();
    // Negative credits return -2 with no database call.
    EXPECT_EQ(-2, r.client.PayOUT(1002, -5));
    EXPECT_TRUE(r.db.calls.empty());
}

TEST(MoneyAlarm, ThresholdAndSafeScriptText) {
    Rig r;
    r.db.params["PAY_IN_ALARM"] = 1000;
    r.db.params["PAY_OUT_ALARM"] = 1000;
    r.host.params["BILL_CURRENCY"] = "EUR';rm -rf /;'";
    r.host.params["PlaystationName"] = "Playboard 5\"; reboot; echo \"";
    r.Load();
    // 999 stays under the 1000 alarm and 1000 reaches it, so the threshold counts as reached at
    // equality.
    EXPECT_EQ(0, r.client.PayIN(1002, 999.0, 1));
    EXPECT_TRUE(r.link.sms.empty());
    EXPECT_EQ(0, r.client.PayIN(1002, 1000.0, 1));
    ASSERT_EQ(1u, r.link.sms.size());
    // The SMS keeps the station name as given, with line breaks between name, direction, amount
    // and the word credits.
    EXPECT_EQ("Playboard 5\"; reboot; echo \"\npaid in\n1000\ncredits.", r.link.sms[0]);
    ASSERT_EQ(1u, r.link.scripts.size());
    // In the script line the quotes, semicolons and slash are dropped from both the station name
    // and the currency, and the amount is printed with two decimals.
    EXPECT_EQ(
        "echo \"Playboard 5 reboot echo  paid in 1000.00 EURrm -rf \" | /Rotavia/send_email_to_all.sh 'Payin warining'",
        r.link.scripts[0]);
    EXPECT_EQ(0, r.client.PayOUT(1002, 1000));
    ASSERT_EQ(2u, r.link.scripts.size());
    EXPECT_EQ(
        "echo \"Playboard 5 reboot echo  paid out 1000.00 EURrm -rf \" | /Rotavia/send_email_to_all.sh 'Payout "
        "warining'",
        r.link.scripts[1]);
    EXPECT_EQ("Playboard 5\"; reboot; echo \"\npaid out\n1000\ncredits.", r.link.sms[1]);
}

TEST(MoneyThreads, PayInAndPayOutFromAnotherThread) {
    Rig r(false, 0, 1000);
    r.Load();
    r.Open();
    // Fifty rounds of pay-in and pay-out of 10 run on a second thread, while this thread adds,
    // clears and reads bets and credit.
    std::thread sas([&] {
        for (int i = 0; i < 50; ++i) {
            r.client.PayIN(1004, 10.0, 1);
            r.client.PayOUT(1004, 10);
        }
    });
    for (int i = 0; i < 50; ++i) {
        r.client._AddBet(15, 7, 5);
        r.client.ClrBets();
        r.client.GetClientPlayCredit();
    }
    sas.join();
    r.client._getClientCredit();
    // Every pay-in of 10 is matched by a pay-out of 10, so both the client's credit and the stored
    // cashable balance end at the starting 1000.
    EXPECT_EQ(1000, r.client.GetClientPlayCredit());
    EXPECT_EQ(1000, r.db.Acc(r.station).cashable);
}

// Bets close, wins and the recovery of an unfinished game.
#include <gtest/gtest.h>

#include "GameFakes.h"

using gametest::Rig;

namespace {

// A game with 25 playable and 5 cashable credits on straight-up 17; callers
// stop when the bet was not placed (ASSERT_TRUE(BetThirty(r))).
::testing::AssertionResult BetThirty(Rig& r) {
    // RegisteredGameID is set before Open. The saved bet row is keyed by it (savedRows[14]), and
    // the rig starts with 25 playable and 100 cashable credits.
    r.Load();
    r.client.RegisteredGameID = 14;
    r.Open();
    // _AddBet's 0 means the 30 were placed on 17. Anything else is returned as a failure carrying
    // the code.
    const int placed = r.client._AddBet(12, 3, 30);
    if (placed != 0)
        return ::testing::AssertionFailure() << "the bet of 30 on 17 was refused: " << placed;
    return ::testing::AssertionSuccess();
}

}  // namespace

// The 30 are taken playable first: all 25 playable credits, then 5 cashable. Play credit goes from
// 125 to 95.
TEST(SaveBets, BothPartsMoveInOneTransactionWithTheLayout) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    r.client.DenyBets();
    ASSERT_EQ(25, r.client.BetCreditPlayable);
    ASSERT_EQ(5, r.client.BetCreditCashable);
    // The cashable transfer is made first, with commit 0, so both transfers and the layout save
    // belong to the one transaction that COMMIT closes.
    EXPECT_EQ(0, r.client.SaveBets());
    EXPECT_EQ((std::vector<std::string>{"START", "C_CRE_TRANS", "C_CRE_TRANS", "SAVE_BETS_IN_TR", "COMMIT"}),
              r.db.calls);
    ASSERT_EQ(2u, r.db.transfers.size());
    EXPECT_EQ(5, r.db.transfers[0].amount);
    EXPECT_EQ(1, r.db.transfers[0].cashable);
    EXPECT_EQ(0, r.db.transfers[0].commit);
    EXPECT_EQ(25, r.db.transfers[1].amount);
    EXPECT_EQ(0, r.db.transfers[1].cashable);
    EXPECT_EQ(r.station, r.db.transfers[1].from);
    EXPECT_EQ(r.table, r.db.transfers[1].to);
    // Both parts are counted on "bets", and the playable part is counted again on "meter55".
    EXPECT_EQ((std::vector<std::pair<std::string, unsigned long>>{{"bets", 5}, {"bets", 25}, {"meter55", 25}}),
              r.meters.increments);
    EXPECT_EQ(30, r.client.BetCreditAtWheel);
    EXPECT_EQ(30, r.client.GetClientBetCredit());
    EXPECT_EQ(95, r.client.GetClientPlayCredit());
    // The saved row keeps the balance after the booking (95) and the layout, so recovery can
    // compare and rebuild.
    EXPECT_EQ(95, r.db.savedRows[14].balance);
    EXPECT_EQ(30, (r.db.savedRows[14].cells[{12, 3}]));
    EXPECT_TRUE(r.host.Has("ClientAfterBet"));
    auto ev = r.Events();
    ASSERT_EQ(4u, ev.size());
    EXPECT_EQ("BetsClose:Time: 12:00:00 2026-01-01 GameID:14", ev[0]);
    EXPECT_EQ("BetsClose:PlayerBET: 30.00 ", ev[1]);
}

// A table total of 12 under BET_MIN_PB 20 clears the bets and logs the shortfall. SaveBets still
// returns 0, and no transfer is made, so the 100 credits stay.
TEST(SaveBets, TableMinimumClearsWithoutMovingCredit) {
    Rig r(false, 100);
    r.db.params["BET_MIN_PB"] = 20;
    r.Load();
    r.Open();
    r.client._AddBet(12, 3, 12);
    EXPECT_EQ(0, r.client.SaveBets());
    EXPECT_TRUE(r.host.Has("ClientClearBets"));
    EXPECT_TRUE(r.host.Has("ClientBetsTableMINLimited"));
    EXPECT_TRUE(r.host.Logged("SaveBets, minimal bet not reached by player(12<20).  Bets cleared."));
    EXPECT_TRUE(r.db.transfers.empty());
    EXPECT_EQ(0, r.bets.Count());
    EXPECT_EQ(100, r.client.GetClientPlayCredit());
}

// The boundary is inclusive: 19 is cleared, while 20 and 21 are booked with both transfers and
// leave 100 - bet credits.
TEST(SaveBets, TableMinimumAtBelowAndAbove) {
    for (int bet : {19, 20, 21}) {
        Rig r(false, 100);
        r.db.params["BET_MIN_PB"] = 20;
        r.Load();
        r.client.RegisteredGameID = 14;
        r.Open();
        ASSERT_EQ(0, r.client._AddBet(12, 3, bet)) << bet;
        EXPECT_EQ(0, r.client.SaveBets()) << bet;
        const bool cleared = bet < 20;
        EXPECT_EQ(cleared, r.host.Has("ClientBetsTableMINLimited")) << bet;
        EXPECT_EQ(cleared ? 0 : bet, r.bets.Count()) << bet;
        EXPECT_EQ(cleared ? 100 : 100 - bet, r.client.GetClientPlayCredit()) << bet;
        EXPECT_EQ(cleared ? 0u : 2u, r.db.transfers.size()) << bet;
    }
}

// With all 100 credits playable, the cashable part is 0, yet its transfer is still sent, with
// amount 0. Its failure (-4) does not stop the booking, and the 10 playable credits move.
TEST(SaveBets, OnlyPlayableStillSendsTheCashableTransfer) {
    Rig r(false, 100);
    r.Load();
    r.Open();
    r.client._AddBet(12, 3, 10);
    r.db.transferResults = {-4, 0};  // the empty cashable part fails: ignored
    EXPECT_EQ(0, r.client.SaveBets());
    ASSERT_EQ(2u, r.db.transfers.size());
    EXPECT_EQ(0, r.db.transfers[0].amount);
    EXPECT_EQ(10, r.client.BetCreditAtWheel);
    EXPECT_EQ(90, r.db.Acc(r.station).playable);
}

TEST(SaveBets, AnyFailureUndoesEverything) {
    struct Case {
        std::vector<int> transfers;
        int save;
        int expect;
        const char* log;
    } cases[] = {
        // A conflict that lasts through every try.
        {std::vector<int>(TGameClientObject::BETS_CLOSE_ATTEMPTS, -4), 0, 0,
         "SaveBets. Can not execute transfer_credit for cashable bets(cBetCreditCashable=5). Result=-4"},
        {{0, 2},
         0,
         0,
         "SaveBets. Can not execute transfer_credit for playable bets(cBetCreditPlayable=25, cCreditPlayable=25). "
         "Result=2"},
        {{0, 0}, -2, -2, "SaveBets. Can not save client bets. Result=-2"},
    };
    // Whatever fails, the outcome is the same: the last call is ROLLBACK, both balances keep their
    // amounts, nothing is saved or metered, and the table is cleared. Only a failed layout save
    // changes the return value, to -2.
    for (auto& c : cases) {
        Rig r(false, 25, 100);
        ASSERT_TRUE(BetThirty(r));
        r.db.transferResults = c.transfers;
        r.db.saveBetsResult = c.save;
        EXPECT_EQ(c.expect, r.client.SaveBets());
        EXPECT_EQ("ROLLBACK", r.db.calls.back());
        EXPECT_TRUE(r.host.Logged(c.log)) << c.log;
        EXPECT_EQ(25, r.db.Acc(r.station).playable);
        EXPECT_EQ(100, r.db.Acc(r.station).cashable);
        EXPECT_TRUE(r.db.savedRows.empty());
        EXPECT_TRUE(r.meters.increments.empty());
        EXPECT_EQ(0, r.bets.Count());
        EXPECT_EQ(0, r.client.GetClientBetCredit());
        EXPECT_EQ(125, r.client.GetClientPlayCredit());
        EXPECT_FALSE(r.host.Has("ClientAfterBet"));
        EXPECT_TRUE(r.host.Has("ClientClearBets"));
    }
}

// Another station booking into the table account at the same moment: the
// whole booking is rolled back and made again, and the bet is booked once.
TEST(SaveBets, WriteConflictRetriesTheWholeBooking) {
    struct Case {
        std::vector<int> transfers;
        std::vector<int> saves;
        std::vector<std::string> calls;
        const char* log;
    } cases[] = {
        {{-4},
         {},
         {"START", "C_CRE_TRANS", "ROLLBACK", "START", "C_CRE_TRANS", "C_CRE_TRANS", "SAVE_BETS_IN_TR", "COMMIT"},
         "SaveBets. Booking rolled back after a write conflict (Result=-4); try 2 of 5."},
        {{0, -4},
         {},
         {"START", "C_CRE_TRANS", "C_CRE_TRANS", "ROLLBACK", "START", "C_CRE_TRANS", "C_CRE_TRANS", "SAVE_BETS_IN_TR",
          "COMMIT"},
         "SaveBets. Booking rolled back after a write conflict (Result=-4); try 2 of 5."},
        {{},
         {-2, -2},
         {"START", "C_CRE_TRANS", "C_CRE_TRANS", "SAVE_BETS_IN_TR", "ROLLBACK", "START", "C_CRE_TRANS", "C_CRE_TRANS",
          "SAVE_BETS_IN_TR", "ROLLBACK", "START", "C_CRE_TRANS", "C_CRE_TRANS", "SAVE_BETS_IN_TR", "COMMIT"},
         "SaveBets. Booking rolled back after a write conflict (Result=-2); try 3 of 5."},
    };
    // randoms feeds the host's random source for the wait before each retry.
    for (auto& c : cases) {
        Rig r(false, 25, 100);
        ASSERT_TRUE(BetThirty(r));
        r.db.transferResults = c.transfers;
        r.db.saveBetsResults = c.saves;
        r.host.randoms = {399, 1234};
        EXPECT_EQ(0, r.client.SaveBets());
        // Each retry starts again from START, and every call of the booking is repeated. A -4 from
        // a transfer and a -2 from the layout save both count as conflicts.
        EXPECT_EQ(c.calls, r.db.calls);
        // Booked once: 30 credits left the station, the layout is stored.
        EXPECT_EQ(0, r.db.Acc(r.station).playable);
        EXPECT_EQ(95, r.db.Acc(r.station).cashable);
        EXPECT_EQ(30, (r.db.savedRows[14].cells[{12, 3}]));
        EXPECT_EQ(30, r.client.BetCreditAtWheel);
        EXPECT_EQ((std::vector<std::pair<std::string, unsigned long>>{{"bets", 5}, {"bets", 25}, {"meter55", 25}}),
                  r.meters.increments);
        EXPECT_FALSE(r.host.Has("ClientClearBets"));
        EXPECT_TRUE(r.host.Has("ClientAfterBet"));
        // Each retry waits 100 to 499 ms first.
        size_t rollbacks = 0;
        for (auto& call : r.db.calls)
            rollbacks += call == "ROLLBACK";
        ASSERT_EQ(rollbacks, r.host.delays.size());
        for (unsigned d : r.host.delays) {
            EXPECT_GE(d, 100u);
            EXPECT_LT(d, 500u);
        }
        EXPECT_TRUE(r.host.Logged(c.log)) << c.log;
    }
}

// A commit that returns -1 is treated like a conflict: the booking is rolled back and tried again.
// Failing on every attempt ends in ROLLBACK and a fully undone booking, yet SaveBets still returns
// 0.
TEST(SaveBets, FailedCommitIsNeverTakenForABooking) {
    struct Case {
        std::vector<int> commits;
        bool booked;
    } cases[] = {
        {{-1}, true},  // once: booked on the next try
        {std::vector<int>(TGameClientObject::BETS_CLOSE_ATTEMPTS, -1), false},
    };
    for (auto& c : cases) {
        Rig r(false, 25, 100);
        ASSERT_TRUE(BetThirty(r));
        r.db.commitResults = c.commits;
        EXPECT_EQ(0, r.client.SaveBets());
        EXPECT_EQ(c.booked, r.db.calls.back() == "COMMIT");
        if (c.booked) {
            EXPECT_EQ(30, r.client.BetCreditAtWheel);
            EXPECT_EQ(95, r.db.Acc(r.station).cashable);
            EXPECT_TRUE(r.host.Has("ClientAfterBet"));
        } else {
            EXPECT_EQ("ROLLBACK", r.db.calls.back());
            EXPECT_TRUE(r.host.Logged("SaveBets. Can not commit bets. Result=-1"));
            EXPECT_EQ(100, r.db.Acc(r.station).cashable);
            EXPECT_EQ(25, r.db.Acc(r.station).playable);
            EXPECT_TRUE(r.db.savedRows.empty());
            EXPECT_TRUE(r.meters.increments.empty());
            EXPECT_EQ(0, r.client.GetClientBetCredit());
            EXPECT_EQ(0, r.bets.Count());
            EXPECT_FALSE(r.host.Has("ClientAfterBet"));
        }
    }
}

// A -2 from a transfer is not retried: one rollback, no wait, and the bets are cleared. A -2 from
// the layout save, shown above, is retried.
TEST(SaveBets, OtherFailuresAreNotRetried) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    r.db.transferResults = {0, -2};  // refused by the procedure, not a conflict
    EXPECT_EQ(0, r.client.SaveBets());
    EXPECT_EQ((std::vector<std::string>{"START", "C_CRE_TRANS", "C_CRE_TRANS", "ROLLBACK"}), r.db.calls);
    EXPECT_TRUE(r.host.delays.empty());
    EXPECT_TRUE(r.host.Has("ClientClearBets"));
}

// The straight-up win is 30 × 36 = 1080. It comes from the table account as cashable in a transfer
// that commits by itself, and it is metered on "wins".
TEST(CalculateWins, CreditsTheWinAsCashable) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    r.client.SaveBets();
    r.meters.increments.clear();
    r.host.Clear();
    EXPECT_EQ(1080, r.client.CalculateWins(17));
    EXPECT_EQ(1080, r.client.GetClientWinCredit());
    EXPECT_EQ(30, r.client.GetClientLastBet());
    EXPECT_EQ(0, r.client.GetClientBetCredit());
    EXPECT_EQ(95 + 1080, r.client.GetClientPlayCredit());
    EXPECT_EQ(r.table, r.db.transfers.back().from);
    EXPECT_EQ(1, r.db.transfers.back().cashable);
    EXPECT_EQ(1, r.db.transfers.back().commit);
    EXPECT_EQ((std::vector<std::pair<std::string, unsigned long>>{{"wins", 1080}}), r.meters.increments);
    EXPECT_TRUE(r.HasEvent("GameFinish:PlayerWIN: 1080.00 "));
    // Chips stay until the next game is prepared.
    EXPECT_EQ(30, r.bets.getBet(12, 3));
    EXPECT_EQ(0, r.client.PrepareForBets());
    EXPECT_EQ(30, r.bets.GetCell(12, 3)->RepeatAmount);
    EXPECT_EQ(1, r.client.PrepareForBets());
}

TEST(CalculateWins, LostGameAndCoefficient) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    r.client.SaveBets();
    const size_t transfers = r.db.transfers.size();
    // A lost game makes no transfer but still logs a zero win.
    EXPECT_EQ(0, r.client.CalculateWins(0));
    EXPECT_EQ(transfers, r.db.transfers.size());
    EXPECT_TRUE(r.HasEvent("GameFinish:PlayerWIN: 0.00 "));

    Rig c(false, 100);
    c.Load();
    // The coefficient is set before Open, and limits are off so that 1 credit can be placed. The
    // 36 are still paid, yet CalculateWins returns -1 instead of the win.
    c.client.SetVirtualCreditCoefficient(5);
    c.Open();
    c.bets.LimitsEnabled = false;
    c.client._AddBet(12, 3, 1);  // 1 credit: not a whole virtual credit
    c.client.SaveBets();
    EXPECT_EQ(-1, c.client.CalculateWins(17));
    EXPECT_EQ(36, c.client.GetClientWinCredit());
    EXPECT_EQ(99 + 36, c.client.GetClientPlayCredit());
}

TEST(CalculateWins, FailedTransferKeepsTheGameRecoverable) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    r.client.SaveBets();
    r.meters.increments.clear();
    // A failed win transfer returns its code and changes nothing: nothing is metered, no win is
    // recorded, and the 30 remain at the wheel. That is why the second call can pay exactly once.
    r.db.transferResults = {-4};
    EXPECT_EQ(-4, r.client.CalculateWins(17));
    EXPECT_TRUE(r.host.Logged("CalculateWins. Can not execute transfer_credit for wins. Result=-4"));
    EXPECT_TRUE(r.meters.increments.empty());
    EXPECT_EQ(0, r.client.GetClientWinCredit());
    EXPECT_EQ(30, r.client.GetClientBetCredit());  // the bet is still at the wheel
    EXPECT_EQ(95, r.client.GetClientPlayCredit());
    // A second try pays it once.
    EXPECT_EQ(1080, r.client.CalculateWins(17));
    EXPECT_EQ(95 + 1080, r.db.Acc(r.station).playable + r.db.Acc(r.station).cashable);
    EXPECT_EQ((std::vector<std::pair<std::string, unsigned long>>{{"wins", 1080}}), r.meters.increments);
    // 37 is not on a single-zero table, and here the call returns -4.
    EXPECT_EQ(-4, r.client.CalculateWins(37));  // not on a single-zero table: nothing paid
}

TEST(Recovery, RecoverBetsPutsTheLayoutBackAtTheWheel) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    r.client.SaveBets();
    // Restart: a new client over the same database.
    Rig after(false);
    after.db.accounts = r.db.accounts;
    after.db.savedRows = r.db.savedRows;
    after.db.isClientInGame = 14;
    after.Load();
    after.client._getClientCredit();
    after.client.LockClient(1);  // even a locked station gets its stake back on the table
    // RecoverBets rebuilds the layout from the saved row as credit already at the wheel: 30 at the
    // wheel, 0 playable bet, 95 play credit. Bets stay closed and limits are back on, so the game
    // can finish with CalculateWins.
    EXPECT_EQ(0, after.client.RecoverBets());
    EXPECT_EQ(30, after.bets.getBet(12, 3));
    EXPECT_EQ(30, after.client.BetCreditAtWheel);
    EXPECT_EQ(0, after.client.BetCreditPlayable);
    EXPECT_EQ(95, after.client.GetClientPlayCredit());
    EXPECT_FALSE(after.client.BetsOpen);
    EXPECT_TRUE(after.bets.LimitsEnabled);
    EXPECT_TRUE(after.HasEvent("Recover:Bets(30 credits) placed to playboard."));
    EXPECT_FALSE(after.HasEvent("Recover:Credit check failed!"));
    EXPECT_EQ(1080, after.client.CalculateWins(17));
    EXPECT_EQ(95 + 1080, after.client.GetClientPlayCredit());

    Rig none;
    none.Load();
    // Without a saved row RecoverBets returns 1. A read error is passed on as its code, -4.
    EXPECT_EQ(1, none.client.RecoverBets());
    EXPECT_TRUE(none.HasEvent("Recover:No bets in DB."));
    none.db.restoreResult = -4;
    EXPECT_EQ(-4, none.client.RecoverBets());
    EXPECT_TRUE(none.HasEvent("Recover:Error reading bets from DB."));
}

TEST(Recovery, RestoreBetsCreditReturnsTheStake) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    r.client.SaveBets();
    Rig after(false);
    after.db.accounts = r.db.accounts;
    after.db.savedRows = r.db.savedRows;
    after.db.isClientInGame = 14;
    after.Load();
    after.client._getClientCredit();
    // RestoreBetsCredit gives the stake back instead of replaying the game: 95 + 30 = 125. The
    // table and the saved row are emptied, and the refund is metered on "wins".
    EXPECT_EQ(0, after.client.RestoreBetsCredit(false));
    EXPECT_EQ(125, after.client.GetClientPlayCredit());
    EXPECT_EQ(0, after.bets.Count());
    EXPECT_TRUE(after.db.savedRows.empty());
    EXPECT_EQ((std::vector<std::pair<std::string, unsigned long>>{{"wins", 30}}), after.meters.increments);
    EXPECT_TRUE(after.HasEvent("Recover:Bet credit 30 was restored to player balance."));
}

TEST(Recovery, RestoreBetsCreditMismatchTakesTheRefundBack) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    r.client.SaveBets();
    Rig after(false);
    after.db.accounts = r.db.accounts;
    after.db.savedRows = r.db.savedRows;
    // The saved balance of 90 no longer matches the current 95. The refund is taken back, leaving
    // 95 in total, the call returns -5, and the row is kept.
    after.db.savedRows[14].balance = 90;  // the balance moved meanwhile
    after.db.isClientInGame = 14;
    after.Load();
    after.client._getClientCredit();
    EXPECT_EQ(-5, after.client.RestoreBetsCredit(false));
    EXPECT_EQ(95, after.db.Acc(after.station).playable + after.db.Acc(after.station).cashable);
    EXPECT_EQ(1u, after.db.savedRows.size());
    EXPECT_TRUE(after.meters.increments.empty());
    EXPECT_TRUE(after.HasEvent("Recover:CREDITS TAKEN BY MACHINE=30."));
}

TEST(Recovery, FailedRefundTakesNothingBack) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    r.client.SaveBets();
    Rig after(false);
    after.db.accounts = r.db.accounts;
    after.db.savedRows = r.db.savedRows;
    after.db.isClientInGame = 14;
    after.Load();
    after.client._getClientCredit();
    after.db.transferResults = {-4};
    const size_t before = after.db.transfers.size();
    // A failed refund is the only transfer made, and the row stays. The next call can still return
    // the 30.
    EXPECT_EQ(-4, after.client.RestoreBetsCredit(false));
    EXPECT_EQ(before + 1, after.db.transfers.size());  // only the failed refund
    EXPECT_EQ(95, after.client.GetClientPlayCredit());
    EXPECT_EQ(1u, after.db.savedRows.size());
    EXPECT_TRUE(after.meters.increments.empty());
    // The next recovery returns it.
    EXPECT_EQ(0, after.client.RestoreBetsCredit(false));
    EXPECT_EQ(125, after.client.GetClientPlayCredit());

    Rig none;
    none.Load();
    // Without a saved row for the current game, RestoreBetsCredit returns 1 and logs the game
    // number, here 0.
    EXPECT_EQ(1, none.client.RestoreBetsCredit(true));
    EXPECT_TRUE(none.HasEvent("Recover:No bets for game 0."));
}

// A transfer that gave up because the database is out of service is no write
// conflict: the booking is undone once, not tried again at once.
TEST(SaveBets, AnOutageIsNotRetriedAsAConflict) {
    Rig r(false, 25, 100);
    ASSERT_TRUE(BetThirty(r));
    // outOfService turns the -4 into an outage instead of a conflict. The booking is rolled back
    // once, with no wait and no retry, the bets are cleared, and both balances keep their amounts.
    r.db.transferResults = {-4};
    r.db.outOfService = true;
    EXPECT_EQ(0, r.client.SaveBets());
    EXPECT_EQ((std::vector<std::string>{"START", "C_CRE_TRANS", "ROLLBACK"}), r.db.calls);
    EXPECT_TRUE(r.host.delays.empty());
    EXPECT_TRUE(r.host.Logged(
        "SaveBets. The database is out of service (no answer or no connection; Result=-4): not retried."));
    EXPECT_FALSE(r.host.Logged("SaveBets. Booking rolled back after a write conflict (Result=-4); try 2 of 5."));
    EXPECT_TRUE(r.host.Has("ClientClearBets"));
    EXPECT_EQ(100, r.db.Acc(r.station).cashable);
    EXPECT_EQ(25, r.db.Acc(r.station).playable);
    EXPECT_TRUE(r.meters.increments.empty());
}

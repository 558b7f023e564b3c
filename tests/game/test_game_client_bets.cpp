// The game client's one placing routine, clears, chip value, repeat and memory.
#include <gtest/gtest.h>

#include "GameFakes.h"

using gametest::Rig;

// Refusals are checked in a fixed order: a lock gives -40, closed betting gives -10, and no credit
// gives -20. Only the first matching refusal is reported, which is why each one is lifted before
// the next is checked.
TEST(AddBet, RefusalsInTheirOrder) {
    Rig r;  // no credit
    r.Load();
    // Locked before closed before no credit.
    r.client.LockClient(1);
    EXPECT_EQ(-40, r.client._AddBet(2, 5, 5));
    EXPECT_TRUE(r.host.Has("ClientLockOnNoneGiven"));
    // A refused bet still records its cell as the last bet coordinates.
    EXPECT_EQ(2, r.client.GetLastBetX());
    EXPECT_EQ(5, r.client.GetLastBetY());
    r.client.UnlockClient();
    EXPECT_EQ(-10, r.client._AddBet(2, 5, 5));
    EXPECT_TRUE(r.host.Has("ClientBetsDeniedNoneGiven"));
    r.client.AllowBets();
    EXPECT_EQ(-20, r.client._AddBet(2, 5, 5));
    EXPECT_TRUE(r.host.Has("ClientNotEnoughCreditNoneGiven"));
    r.db.Acc(r.station).playable = 100;
    // Changing the account row is not enough on its own; the credit counts only after the client
    // reads it again.
    r.client._getClientCredit();
    EXPECT_EQ(0, r.client._AddBet(2, 5, 0));   // nothing to place
    EXPECT_EQ(0, r.client._AddBet(40, 5, 5));  // outside the grid
    EXPECT_EQ(0, r.bets.Count());
    EXPECT_EQ(-1, r.client._AddBet(0, 1, 5));  // no number pays it
    EXPECT_TRUE(r.host.Has("ClientBetsLimited"));
    EXPECT_EQ(0, r.client._AddBet(2, 5, 5));
    EXPECT_EQ(5, r.bets.getBet(2, 5));
    EXPECT_EQ(5, (r.board.chips[{2, 5}]));
    EXPECT_EQ(95, r.client.GetClientPlayCredit());
    // A successful placement of 5 moves everything at once: the bet table, the board chip, the
    // credit (100 to 95) and the link's bet flag.
    EXPECT_EQ(1, r.link.betFlags);
}

// A chip of 10 below a minimum of 50 is raised to 50, so 1000 credits drop to 950.
TEST(AddBet, MinimumRaisesTheChip) {
    Rig r(false, 1000);
    r.db.params["MIN_BET_1_1"] = 50;
    r.Load();
    r.Open();
    r.client.SetBettingChipValue(10);
    r.client.AddBet(15, 7);
    EXPECT_EQ(50, r.bets.getBet(15, 7));
    EXPECT_EQ(950, r.client.GetClientPlayCredit());
}

TEST(AddBet, TooLittleForTheMinimum) {
    // First bet: the minimum is switched off for it and the whole rest is bet.
    Rig r(false, 30);
    r.db.params["MIN_BET_1_1"] = 50;
    r.Load();
    r.Open();
    // Only 30 credits remain against a minimum of 50, with no bets on the table. The minimum is
    // skipped for this one call, all 30 are placed instead of the 10 asked, and the check is
    // switched back on afterwards.
    EXPECT_EQ(0, r.client._AddBet(15, 7, 10));
    EXPECT_EQ(30, r.bets.getBet(15, 7));
    EXPECT_TRUE(r.bets.MinimalCheckEnabled);

    // With bets on the table the minimum stays on and the table refuses.
    Rig r2(false, 40);
    r2.db.params["MIN_BET_1_1"] = 50;
    r2.Load();
    r2.Open();
    ASSERT_EQ(0, r2.client._AddBet(2, 5, 10));
    // With 10 already on the table, the remaining 30 cannot reach the minimum. The bet is refused
    // with both messages and the credit stays at 30.
    EXPECT_EQ(-1, r2.client._AddBet(15, 7, 10));
    EXPECT_TRUE(r2.host.Has("ClientBetsLimitedMIN"));
    EXPECT_TRUE(r2.host.Has("ClientBetsLimited"));
    EXPECT_EQ(0, r2.bets.getBet(15, 7));
    EXPECT_EQ(30, r2.client.GetClientPlayCredit());
}

TEST(AddBet, RestNotAWholeVirtualCreditKeepsTheMinimumOn) {
    Rig r(false, 12);
    r.db.params["MIN_BET_1_1"] = 4;  // 20 credits at coefficient 5
    r.Load();
    r.Open();
    r.client.SetVirtualCreditCoefficient(5);
    // Asking for 25 with only 12 credits left fails as no credit, and the minimum is not switched
    // off. 12 is not a whole number of virtual credits at coefficient 5.
    EXPECT_EQ(-20, r.client._AddBet(15, 7, 25));
    EXPECT_TRUE(r.host.Has("ClientNotEnoughCreditNoneGiven"));
    // The minimum is not left switched off for a later bet.
    EXPECT_TRUE(r.bets.MinimalCheckEnabled);
    // A later minimum check still answers 1, showing the check stayed enabled.
    EXPECT_EQ(1, r.bets.CheckMinimal(11, 7, 5));
}

TEST(AddBet, MaximumCutsTheChip) {
    Rig r(false, 700);
    r.db.params["MAX_BET_1_1"] = 500;
    r.Load();
    r.Open();
    // A chip of 33333 is cut to the maximum of 500 and placed with the normal placing sound.
    r.client.SetBettingChipValue(33333);
    r.client.AddBet(15, 7);
    EXPECT_EQ(500, r.bets.getBet(15, 7));
    EXPECT_EQ("bet_place_normal.wav", r.host.sounds.back());
    // No room left: "ClientBetsLimitedMAX", the table is asked for 0.
    r.host.Clear();
    // Once the cell holds its maximum, a further bet is answered 0 rather than refused, and the
    // cell keeps 500.
    EXPECT_EQ(0, r.client._AddBet(15, 7, 10));
    EXPECT_TRUE(r.host.Has("ClientBetsLimitedMAX"));
    EXPECT_EQ(500, r.bets.getBet(15, 7));
}

TEST(AddBet, CoefficientTimesTheSpecialChipIsAnOrdinaryChip) {
    Rig r(false, 10000);
    r.Load();
    r.Open();
    r.client.SetVirtualCreditCoefficient(5);
    r.client.SetBettingChipValue(33333);
    // The chip value is scaled by the coefficient: 33333 × 5 = 166665.
    EXPECT_EQ(166665, r.client.GetBettingChipValue());
    r.client.AddBet(2, 5);
    // The bet table stores credits (150) while the board shows virtual units: 150 / 5 = 30.
    EXPECT_EQ(150, r.bets.getBet(2, 5));  // cut to the straight-up maximum
    EXPECT_EQ(30, r.board.chips[std::make_pair(2, 5)]);
}

TEST(AddBet, EraserOnEmptyAndFullCells) {
    Rig r(false, 100);
    r.Load();
    r.Open();
    // A chip value of 0 acts as an eraser. On an empty cell it only sends the two clear messages
    // and plays no sound.
    r.client.SetBettingChipValue(0);
    r.host.Clear();
    EXPECT_EQ(0, r.client.AddBet(2, 5));
    EXPECT_TRUE(r.host.Has("ClientClearBet"));
    EXPECT_TRUE(r.host.Has("ClientClearEmptyBet"));
    EXPECT_TRUE(r.host.sounds.empty());
    r.client.SetBettingChipValue(10);
    r.client.AddBet(2, 5);
    r.client.SetBettingChipValue(0);
    r.host.Clear();
    // Erasing a full cell removes its board chip, refunds the 10 to get back to 100, and plays the
    // clear sound.
    r.client.AddBet(2, 5);
    EXPECT_EQ(0, r.bets.getBet(2, 5));
    EXPECT_EQ(std::vector<std::string>{"bet_clear_current.wav"}, r.host.sounds);
    EXPECT_EQ(100, r.client.GetClientPlayCredit());
    EXPECT_EQ(0u, r.board.chips.count({2, 5}));
}

TEST(AddBet, SplitTakesPlayableFirstAndClearGivesCashableFirst) {
    Rig r(false, 100, 50);
    r.Load();
    r.Open();
    // A bet of 120 spends playable credit first: all 100 playable, then 20 of the 50 cashable,
    // leaving 30 credits.
    ASSERT_EQ(0, r.client._AddBet(15, 7, 120));
    EXPECT_EQ(100, r.client.BetCreditPlayable);
    EXPECT_EQ(20, r.client.BetCreditCashable);
    EXPECT_EQ(30, r.client.GetClientPlayCredit());
    // Taking bet credit back works the other way round, cashable first: the 20 cashable return,
    // then 10 of the playable, leaving 90 playable.
    r.client._decBetCredit(30);
    EXPECT_EQ(0, r.client.BetCreditCashable);
    EXPECT_EQ(90, r.client.BetCreditPlayable);
    // Asking for more than is on the table (100 against 90) returns -1 and still empties the
    // playable part.
    EXPECT_EQ(-1, r.client._decBetCredit(100));
    EXPECT_EQ(0, r.client.BetCreditPlayable);
}

// While locked, a single cell cannot be cleared, but clearing the whole table refunds everything
// and clears the board once. After betting is closed, even the whole-table clear is refused.
TEST(ClearBets, ClearsDuringLockButNotWhenClosed) {
    Rig r(false, 100);
    r.Load();
    r.Open();
    r.client._AddBet(2, 5, 10);
    r.client.LockClient(1);
    EXPECT_FALSE(r.client.AreBetsAllowed());
    EXPECT_EQ(-1, r.client._ClrBet(2, 5));
    EXPECT_EQ(0, r.client.ClrBets());
    EXPECT_EQ(0, r.bets.Count());
    EXPECT_EQ(1, r.board.clears);
    EXPECT_EQ(100, r.client.GetClientPlayCredit());
    EXPECT_TRUE(r.host.Has("ClientClearBets"));
    r.client.DenyBets();
    EXPECT_EQ(-1, r.client.ClrBets());
}

TEST(ChipValue, FollowsTheDenomination) {
    Rig r;
    r.Load();
    r.client.SetBettingChipValue(5);
    EXPECT_EQ(5, r.client.GetBettingChipValue());
    EXPECT_EQ(5, r.host.DataOf("ClientOnChipValueChange"));
    EXPECT_EQ(std::vector<std::string>{"selection.wav"}, r.host.sounds);
    r.host.Clear();
    // Setting the same chip value again plays no sound.
    r.client.SetBettingChipValue(5);
    EXPECT_TRUE(r.host.sounds.empty());
    r.client.SetVirtualCreditCoefficient(10);
    EXPECT_EQ(50, r.client.GetBettingChipValue());
    EXPECT_EQ(10, r.host.DataOf("OnVirtualCreditCoefficientSet"));
    r.host.Clear();
    r.client.SetVirtualCreditCoefficient(10);  // same again: no announcement, chip re-applied
    EXPECT_FALSE(r.host.Has("OnVirtualCreditCoefficientSet"));
    EXPECT_TRUE(r.host.Has("ClientOnChipValueChange"));
    r.host.Clear();
    // A coefficient of 0 changes nothing and sends nothing to the host.
    r.client.SetVirtualCreditCoefficient(0);
    EXPECT_TRUE(r.host.actions.empty());
}

TEST(Repeat, ReplaysTheLastGameOrDoublesTheTable) {
    Rig r(false, 1000);
    r.Load();
    r.Open();
    r.client._AddBet(2, 5, 10);
    r.client._AddBet(12, 3, 15);
    r.client.PrepareForBets();
    r.Open();
    // The first repeat after PrepareForBets replays the last game's 10 and 15.
    EXPECT_EQ(1, r.client.RepeatBets());
    EXPECT_EQ(10, r.bets.getBet(2, 5));
    EXPECT_EQ(15, r.bets.getBet(12, 3));
    // A second repeat doubles the table from 25 to 50, so 1000 credits become 950.
    EXPECT_EQ(1, r.client.RepeatBets());  // bets on the table: doubled
    EXPECT_EQ(50, r.bets.Count());
    EXPECT_EQ(950, r.client.GetClientPlayCredit());
    EXPECT_FALSE(r.host.Has("ToggleTrackMode"));
    r.client.DenyBets();
    r.host.Clear();
    // While betting is denied, repeat returns -2, each placement is refused, and the table keeps
    // its 50.
    EXPECT_EQ(-2, r.client.RepeatBets());
    EXPECT_EQ(286, r.host.Count("ClientBetsDeniedNoneGiven"));
    EXPECT_EQ(50, r.bets.Count());
}

TEST(Memory, StoresThenPlacesAgain) {
    Rig r(false, 1000);
    r.Load();
    r.Open();
    r.client._AddBet(3, 9, 10);  // racetrack split
    // With bets on the table, the first call stores them and returns 1. The next call, made on a
    // cleared table, places them again and returns 2.
    EXPECT_EQ(1, r.client.MemoryGame());
    EXPECT_EQ(10, r.bets.getBet(3, 9));
    r.client.ClrBets();
    r.host.Clear();
    EXPECT_EQ(2, r.client.MemoryGame());
    EXPECT_EQ(10, r.bets.getBet(3, 9));
    EXPECT_TRUE(r.host.Has("ToggleTrackMode"));
    EXPECT_EQ(std::vector<std::string>{"bet_restore_from_memory.wav"}, r.host.sounds);
}

TEST(AllowBets, PushesTheBetsOpenEvents) {
    Rig r(false, 250);
    r.host.params["BILL_CURRENCY"] = "EUR";
    r.Load();
    r.client._getClientCredit();
    // The event queue is drained first so that only the events pushed by AllowBets are compared.
    while (r.client.PopGameEvent()) {
    }
    r.client.RegisteredGameID = 14;
    r.client.AllowBets();
    // AllowBets pushes a time line with the game ID and a balance line in two decimals with the
    // currency, followed by an empty event.
    EXPECT_EQ(
        (std::vector<std::string>{"BetsOpen:Time: 12:00:00 2026-01-01 GameID:14", "BetsOpen:Balance: 250.00 EUR", ""}),
        r.Events());
    // The balance event also carries the credit, 250, as its value.
    EXPECT_EQ(250, r.client.GetGameEvent(1)->Value);
    EXPECT_TRUE(r.client.AreBetsAllowed());
}

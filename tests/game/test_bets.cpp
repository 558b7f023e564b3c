// The bet table: layout, limits, wheel walk, colours and win calculation.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "GameFakes.h"

using gametest::Rig;

namespace {

// 1 credit on every position that takes a bet.
void OneOnEveryCell(TBets& b) {
    // The loops cover the whole 26 by 11 grid. Only cells whose type is above 0 take a bet. The
    // amount is written straight into the cell instead of going through addBetXY, so limits,
    // credit and the chip count never refuse any of these chips.
    for (int x = 0; x < 26; ++x)
        for (int y = 0; y < 11; ++y)
            if (b.getBetType(x, y) > 0)
                b.GetCell(x, y)->Bet = 1;
}

}  // namespace

// The single-zero table is loaded first. getBetType gives 0 for a grid cell that takes no bet and
// -1 for a column outside the grid (x = 26). checkBet likewise gives -1 for row 11.
TEST(BetsLayout, LoadFillsTypesAndDefaultsOnBothTables) {
    Rig single;
    single.Load();
    TBets& s = single.bets;
    EXPECT_EQ(1, s.getBetType(0, 3));
    EXPECT_EQ(0, s.getBetType(0, 1));
    EXPECT_EQ(4, s.getBetType(1, 0));
    EXPECT_EQ(2, s.getBetType(1, 3));
    EXPECT_EQ(7, s.getBetType(25, 3));
    EXPECT_EQ(0, s.getBetType(25, 2));
    EXPECT_EQ(8, s.getBetType(13, 8));
    EXPECT_EQ(9, s.getBetType(15, 7));
    EXPECT_EQ(2, s.getBetType(11, 10));
    EXPECT_EQ(0, s.getBetType(12, 10));
    EXPECT_EQ(-1, s.getBetType(26, 0));
    EXPECT_EQ(-1, s.checkBet(0, 11));

    // On the double-zero table the zero column is laid out differently: (0,1) and (0,5) are type 1
    // and (0,3) between them is type 2, while on the single table (0,3) is type 1 and (0,1) takes
    // nothing.
    Rig dbl(true);
    dbl.Load();
    TBets& d = dbl.bets;
    EXPECT_EQ(1, d.getBetType(0, 1));
    EXPECT_EQ(2, d.getBetType(0, 3));
    EXPECT_EQ(1, d.getBetType(0, 5));
    EXPECT_EQ(5, d.getBetType(1, 6));
    EXPECT_EQ(3, d.getBetType(1, 3));

    // The eighteen limit rows were declared with their defaults.
    for (const char* key : {"MIN_BET_35_1", "MIN_BET_17_1", "MIN_BET_11_1", "MIN_BET_8_1", "MIN_BET_6_1", "MIN_BET_5_1",
                            "MIN_BET_2_1", "MIN_BET_1_1", "MAX_BET_35_1", "MAX_BET_17_1", "MAX_BET_11_1", "MAX_BET_8_1",
                            "MAX_BET_6_1", "MAX_BET_5_1", "MAX_BET_2_1", "MAX_BET_1_1"})
        EXPECT_EQ(1u, single.db.params.count(key)) << key;
    // Load declares BET_MAX_PB and MAX_BETS_COUNT_ON_TABLE along with the limit rows, at 1500 and
    // 70.
    EXPECT_EQ(1500, single.db.params["BET_MAX_PB"]);
    EXPECT_EQ(70, single.db.params["MAX_BETS_COUNT_ON_TABLE"]);
    // Both tables are indexed by bet type, 0 to 11, and slot 0 stays 0. Types 7 and 8 share one
    // pair of values, and so do types 9 to 11. The next test shows each of these pairs is fed by a
    // single database row.
    const int mins[12] = {0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 4};
    const int maxs[12] = {0, 30, 60, 80, 120, 240, 180, 350, 350, 500, 500, 500};
    for (int t = 0; t < 12; ++t) {
        EXPECT_EQ(mins[t], s.MinLimit[t]) << t;
        EXPECT_EQ(maxs[t], s.MaxLimit[t]) << t;
    }
}

// One MIN_BET_2_1 row sets the minimum of both types 7 and 8. MAX_BET_1_1 lands in MaxLimit[11]. A
// BET_MAX_PB of 0 is copied into PlayboardMaxBet as it is.
TEST(BetsLayout, LimitsComeFromTheDatabaseRows) {
    Rig r;
    r.db.params["MIN_BET_2_1"] = 7;
    r.db.params["MAX_BET_1_1"] = 90;
    r.db.params["BET_MAX_PB"] = 0;
    r.Load();
    EXPECT_EQ(7, r.bets.MinLimit[7]);
    EXPECT_EQ(7, r.bets.MinLimit[8]);
    EXPECT_EQ(90, r.bets.MaxLimit[11]);
    EXPECT_EQ(0, r.bets.PlayboardMaxBet);
}

TEST(BetsLayout, NumbersPositionsWheelAndColours) {
    Rig s, d(true);
    s.Load();
    d.Load();
    // The two rejected numbers are handled differently. For 37 on a single-zero table GetNumberXY
    // writes -1 into both outputs, but for 38 it returns -1 and leaves x and y untouched, which is
    // why x is reset to 5 before that call.
    int x = 5, y = 5;
    EXPECT_EQ(-1, s.bets.GetNumberXY(37, &x, &y));
    EXPECT_EQ(-1, x);
    EXPECT_EQ(-1, y);
    x = 5;
    y = 5;
    EXPECT_EQ(-1, s.bets.GetNumberXY(38, &x, &y));
    EXPECT_EQ(5, x);
    // Zero sits at (0,3) on the single table and at (0,5) on the double one, and 17 is at (12,3).
    // The loop then checks that GetNumberFromXY inverts GetNumberXY for every number from 1 to 36.
    EXPECT_EQ(0, s.bets.GetNumberXY(0, &x, &y));
    EXPECT_EQ(3, y);
    EXPECT_EQ(0, d.bets.GetNumberXY(0, &x, &y));
    EXPECT_EQ(5, y);
    EXPECT_EQ(0, s.bets.GetNumberXY(17, &x, &y));
    EXPECT_EQ(12, x);
    EXPECT_EQ(3, y);
    for (int n = 1; n <= 36; ++n) {
        s.bets.GetNumberXY(n, &x, &y);
        EXPECT_EQ(n, s.bets.GetNumberFromXY(x, y)) << n;
    }
    // The wheel index wraps at both ends: -1 and 37 still yield a pocket. On the single table they
    // give 26 and 0. On the double table both give 1.
    EXPECT_EQ(26, s.bets.GetNumberByIndex(-1));
    EXPECT_EQ(1, d.bets.GetNumberByIndex(-1));
    EXPECT_EQ(0, s.bets.GetNumberByIndex(37));
    EXPECT_EQ(1, d.bets.GetNumberByIndex(37));
    // The same FindNumberIndex arguments give different indexes on the two wheels, and a pair that
    // is not found gives -1.
    EXPECT_EQ(23, s.bets.FindNumberIndex(2, 5));
    EXPECT_EQ(37, d.bets.FindNumberIndex(2, 5));
    EXPECT_EQ(-1, s.bets.FindNumberIndex(0, 1));
    // numToColor returns 3 for both zeros, 1 for red, 0 for black and -1 outside 0 to 37.
    const int colours[][2] = {{0, 3},  {37, 3},  {10, 0},  {11, 0}, {12, 1},
                              {19, 1}, {38, -1}, {-1, -1}, {36, 1}, {35, 0}};
    for (auto& c : colours)
        EXPECT_EQ(c[1], s.bets.numToColor(c[0])) << c[0];
}

// The 100000 credits keep the balance from ever refusing a bet, so only the limits decide.
// addBetXY returns 2 above the cell maximum, 1 below the minimum and 0 when the bet is placed.
TEST(BetsLimits, DefaultLimitsByTypeAndCoefficient) {
    Rig r(false, 100000);
    r.Load();
    TBets& b = r.bets;
    EXPECT_EQ(2, b.addBetXY(2, 5, 31));  // straight-up max 30
    EXPECT_EQ(0, b.addBetXY(2, 5, 30));
    EXPECT_EQ(1, b.addBetXY(15, 7, 3));  // colour min 4
    EXPECT_EQ(0, b.addBetXY(15, 7, 4));
    // With MinimalCheckEnabled off, a bet of 3 on black, under its minimum of 4, is accepted.
    b.MinimalCheckEnabled = false;
    EXPECT_EQ(0, b.addBetXY(11, 7, 3));
    b.MinimalCheckEnabled = true;
    b.BtnClearBets();

    // The virtual credit coefficient scales both limits. With a coefficient of 5 the straight-up
    // maximum is 30 × 5 = 150 and the colour minimum is 4 × 5 = 20. So 155 is refused with 2, 150
    // is taken and 15 is refused with 1.
    r.client.VirtualCreditCoefficient = 5;
    EXPECT_EQ(150, b.GetValueToLimit(2, 5));
    EXPECT_EQ(20, b.GetMinimalLimit(15, 7));
    EXPECT_EQ(2, b.addBetXY(2, 5, 155));
    EXPECT_EQ(0, b.addBetXY(2, 5, 150));
    EXPECT_EQ(1, b.addBetXY(15, 7, 15));
    // With limits disabled, GetValueToLimit reports -1 (no ceiling) and GetMinimalLimit reports 0.
    b.LimitsEnabled = false;
    EXPECT_EQ(-1, b.GetValueToLimit(2, 5));
    EXPECT_EQ(0, b.GetMinimalLimit(15, 7));
}

TEST(BetsLimits, ChipCountAndTableTotal) {
    Rig r;
    r.Load();
    TBets& b = r.bets;
    // 70 cells holding bets (racetrack splits and plain numbers).
    int placed = 0;
    // Racetrack rows 9 and 10 are filled first, using only the cells CanWin accepts. Straight-up
    // numbers then top the count up to 70.
    for (int x = 0; x < 26 && placed < 70; ++x)
        for (int y = 9; y <= 10 && placed < 70; ++y)
            if (b.CanWin(x, y))
                placed += (b.addBetXY(x, y, 1) == 0);
    for (int n = 1; n <= 36 && placed < 70; ++n) {  // bounded: a refused bet fails the count below
        int x, y;
        ASSERT_EQ(0, b.GetNumberXY(n, &x, &y)) << n;
        placed += (b.addBetXY(x, y, 1) == 0);
    }
    ASSERT_EQ(70, b.CountChipsOnPlayboard());
    // The limit counts occupied cells, not credits. With 70 cells in use a new cell is refused
    // with 2, but more on an occupied cell is accepted. Setting MaxChipsOnTable to 0 lifts the
    // count check.
    EXPECT_EQ(2, b.addBetXY(25, 1, 5));  // a 71st cell
    EXPECT_EQ(0, b.addBetXY(0, 9, 5));   // one of the 70
    b.MaxChipsOnTable = 0;
    EXPECT_EQ(0, b.addBetXY(25, 1, 5));

    b.BtnClearBets();
    b.MaxChipsOnTable = 70;
    // 1490 on the table: three even-money cells at 500 minus 10.
    ASSERT_EQ(0, b.addBetXY(3, 7, 500));
    ASSERT_EQ(0, b.addBetXY(23, 7, 500));
    ASSERT_EQ(0, b.addBetXY(7, 7, 490));
    EXPECT_EQ(2, b.addBetXY(19, 7, 11));
    EXPECT_EQ(10, b.GetValueToLimit(19, 7));
    EXPECT_EQ(0, b.addBetXY(19, 7, 10));
    EXPECT_EQ(0, b.GetValueToLimit(11, 7));
}

// These return -1 before any limit is checked, because limits are off: a type 0 cell, the
// racetrack cell (11,10) that has no pair on a single-zero wheel, and a negative amount. The zero
// Count shows that none of them placed anything, while the double-zero table accepts (11,10).
TEST(BetsLimits, CellsThatCanNeverWinAndNegativeAmountsAreRefused) {
    Rig s, d(true);
    s.Load();
    d.Load();
    s.bets.LimitsEnabled = false;
    EXPECT_EQ(-1, s.bets.addBetXY(0, 1, 5));    // type 0 on a single-zero table
    EXPECT_EQ(-1, s.bets.addBetXY(11, 10, 5));  // racetrack position without a pair
    EXPECT_EQ(-1, s.bets.addBetXY(25, 0, 5));
    EXPECT_EQ(-1, s.bets.addBetXY(2, 5, -5));
    EXPECT_EQ(0, s.bets.Count());
    EXPECT_EQ(0, d.bets.addBetXY(11, 10, 5));  // the split 2-0 of a double-zero wheel
}

TEST(BetsLimits, RepeatMemoryAndClears) {
    Rig r;
    r.Load();
    TBets& b = r.bets;
    // clearBets returns 1 on an empty table and leaves the repeat amounts alone. clrBetXY returns
    // 0 when it removes a bet, 1 when the cell was already empty and -1 off the grid.
    EXPECT_EQ(1, b.clearBets());  // empty table keeps the repeat layout
    ASSERT_EQ(0, b.addBetXY(2, 5, 10));
    ASSERT_EQ(0, b.addBetXY(15, 7, 20));
    EXPECT_EQ(0, b.clrBetXY(15, 7));
    EXPECT_EQ(1, b.clrBetXY(15, 7));
    EXPECT_EQ(-1, b.clrBetXY(30, 7));
    // A single-cell clear does not reset RepeatAmount. Only the full clearBets rewrites it from
    // the chips on the table at that moment: 10 on (2,5) and 0 on the cleared (15,7).
    EXPECT_EQ(20, b.GetCell(15, 7)->RepeatAmount);  // kept by a single clear
    b.StoreInMemory();
    EXPECT_EQ(10, b.GetCell(2, 5)->MemoryAmount);
    EXPECT_EQ(0, b.clearBets());
    EXPECT_EQ(10, b.GetCell(2, 5)->RepeatAmount);
    EXPECT_EQ(0, b.GetCell(15, 7)->RepeatAmount);
    EXPECT_EQ(0, b.Count());
    EXPECT_EQ(0, b.MaxWinCredits);
    // A second clearBets on the now empty table returns 1 and keeps the repeat layout the first
    // one stored.
    EXPECT_EQ(1, b.clearBets());
    EXPECT_EQ(10, b.GetCell(2, 5)->RepeatAmount);
    b.ClearMemory();
    EXPECT_EQ(0, b.GetCell(2, 5)->MemoryAmount);
}

TEST(BetsLimits, BoardCompatibility) {
    Rig r;
    r.Load();
    TBets& b = r.bets;
    // The results fit two flags. Only straight-up chips give 3. Adding a split drops the value to
    // 1, a racetrack split as well drops it to 0, and removing the split leaves the racetrack flag
    // alone, giving 2.
    EXPECT_EQ(3, b.CheckBetsBoardCompatibility());
    b.addBetXY(2, 5, 5);
    EXPECT_EQ(3, b.CheckBetsBoardCompatibility());
    b.addBetXY(3, 5, 5);  // split
    EXPECT_EQ(1, b.CheckBetsBoardCompatibility());
    b.addBetXY(4, 9, 5);  // racetrack split
    EXPECT_EQ(0, b.CheckBetsBoardCompatibility());
    b.clrBetXY(3, 5);
    EXPECT_EQ(2, b.CheckBetsBoardCompatibility());
}

TEST(BetsWin, OneCreditOnEveryCell) {
    Rig s, d(true);
    s.Load();
    d.Load();
    OneOnEveryCell(s.bets);
    OneOnEveryCell(d.bets);
    // Calculate returns the total paid with one credit on every cell that takes a bet. On the
    // double table 0 and 37 pay the same 146.
    EXPECT_EQ(168, s.bets.Calculate(0));
    EXPECT_EQ(252, s.bets.Calculate(2));
    EXPECT_EQ(146, d.bets.Calculate(0));
    EXPECT_EQ(146, d.bets.Calculate(37));
    EXPECT_EQ(242, d.bets.Calculate(2));
}

TEST(BetsWin, WinningCellsOfTheZeroArea) {
    struct Case {
        bool dz;
        int n;
        std::vector<std::pair<int, int>> cells;
    } cases[] = {
        {false, 0, {{0, 3}, {1, 1}, {1, 3}, {1, 5}, {1, 2}, {1, 4}, {1, 0}, {1, 6}, {0, 9}, {10, 10}}},
        {true, 0, {{0, 5}, {0, 3}, {1, 5}, {1, 3}, {1, 4}, {1, 0}, {1, 6}, {0, 9}, {11, 10}}},
        {true, 37, {{0, 1}, {0, 3}, {1, 1}, {1, 2}, {1, 3}, {1, 0}, {1, 6}, {18, 9}, {19, 9}}},
        {false, 32, {{22, 3}, {0, 9}, {1, 9}}},  // straight-up and both racetrack splits (plus others)
    };
    for (auto& c : cases) {
        Rig r(c.dz);
        r.Load();
        OneOnEveryCell(r.bets);
        r.bets.Calculate(c.n);
        for (auto& cell : c.cells)
            EXPECT_GT(r.bets.getWin(cell.first, cell.second), 0) << c.n << " " << cell.first << "," << cell.second;
        // On the zeros each winning cell of the whole grid is counted, and the count must equal
        // the length of the list.
        if (c.n == 0 || c.n == 37) {
            int winners = 0;
            for (int x = 0; x < 26; ++x)
                for (int y = 0; y < 11; ++y)
                    winners += r.bets.getWin(x, y) > 0;
            EXPECT_EQ(static_cast<int>(c.cells.size()), winners) << c.n;
        }
    }
}

TEST(BetsWin, ResultsOfSimpleGames) {
    Rig r;
    r.Load();
    TBets& b = r.bets;
    // 17 is black, so it wins only the straight-up bet: 10 × 36 = 360. A red number wins only 5 ×
    // 2 = 10. So MaxWinCredits, the best possible result, is 360.
    b.addBetXY(12, 3, 10);  // 17
    b.addBetXY(15, 7, 5);   // red
    EXPECT_EQ(360, b.MaxWinCredits);
    EXPECT_EQ(360, b.Calculate(17));
    // BetsPlainWin is raised once, with 360, and the colour-only win on 1 does not raise it again.
    EXPECT_EQ(1, r.host.Count("BetsPlainWin"));
    EXPECT_EQ(360, r.host.DataOf("BetsPlainWin"));
    EXPECT_EQ(10, b.Calculate(1));  // red
    EXPECT_EQ(1, r.host.Count("BetsPlainWin"));
    // A number the table does not have leaves the wins alone.
    EXPECT_EQ(-1, b.Calculate(37));
    EXPECT_EQ(-1, b.Calculate(-1));
    EXPECT_EQ(10, b.getWin(15, 7));
    b.BtnClearBets();
    // MaxWinCredits follows removals. After 17 is swapped for 19, which is red, both bets win
    // together: 360 + 10 = 370.
    b.addBetXY(2, 5, 10);  // 1... bet on 19 instead
    b.clrBetXY(2, 5);
    b.addBetXY(14, 5, 10);  // 19
    b.addBetXY(15, 7, 5);
    EXPECT_EQ(370, b.MaxWinCredits);
    b.BtnClearBets();
    EXPECT_EQ(0, b.MaxWinCredits);
    b.addBetXY(15, 7, 10);
    b.addBetXY(11, 7, 10);
    // Red and black both lose on zero, so covering both colours still returns 0.
    EXPECT_EQ(0, b.Calculate(0));
}

TEST(BetsWin, ZeroLosesEveryOutsideBet) {
    Rig r(true);
    r.Load();
    r.bets.LimitsEnabled = false;
    const int outside[][2] = {{5, 8}, {25, 1}, {15, 7}, {11, 7}, {7, 7}, {19, 7}, {3, 7}, {23, 7}};
    for (auto& c : outside)
        r.bets.addBetXY(c[0], c[1], 10);
    EXPECT_EQ(0, r.bets.Calculate(0));
    EXPECT_EQ(0, r.bets.Calculate(37));
    // 3 wins the first dozen and column 3-36 at 3× (30 each) and red, odd and 1-18 at 2× (20
    // each): 30 + 30 + 60 = 120. Black, even and 19-36 lose.
    EXPECT_EQ(10 * 3 + 10 * 3 + 10 * 2 * 3, r.bets.Calculate(3));  // dozen, column, red, odd, half
}

TEST(BetsWin, HowCloselyANumberIsCovered) {
    Rig r;
    r.Load();
    TBets& b = r.bets;
    // IsNumberCovered returns 0 while only outside bets touch the number. The value falls as the
    // bet covering it gets narrower: 5 for a corner, 3 for a split, 2 for straight-up. It gives -1
    // for a number not on the table.
    EXPECT_EQ(0, b.IsNumberCovered(17));
    b.addBetXY(15, 7, 5);  // outside bets do not count
    EXPECT_EQ(0, b.IsNumberCovered(17));
    b.addBetXY(13, 2, 5);  // corner 17/18/20/21
    EXPECT_EQ(5, b.IsNumberCovered(17));
    b.addBetXY(12, 4, 5);  // split 16/17
    EXPECT_EQ(3, b.IsNumberCovered(17));
    b.addBetXY(12, 3, 5);
    EXPECT_EQ(2, b.IsNumberCovered(17));
    EXPECT_EQ(-1, b.IsNumberCovered(37));
    // Asking about coverage raises no BetsPlainWin.
    EXPECT_FALSE(r.host.Has("BetsPlainWin"));
}

// Every outside bet against every number of both tables: the numbers it wins
// on (typed from the rules of the game, not from the bet table) and its factor.
TEST(BetsWin, EveryOutsideBetWinsOnExactlyItsNumbers) {
    // Winning sets are typed out independently. in() builds a closed range test, and the colour
    // predicates read this red set.
    const std::set<int> red = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};
    auto in = [](int lo, int hi) { return [lo, hi](int n) { return n >= lo && n <= hi; }; };
    struct Outside {
        const char* name;
        int x, y, factor;
        std::function<bool(int)> wins;  // for 1 to 36; 0 and 00 win none of them
    } bets[] = {
        {"1-18", 3, 7, 2, in(1, 18)},
        {"19-36", 23, 7, 2, in(19, 36)},
        {"1st dozen", 5, 8, 3, in(1, 12)},
        {"2nd dozen", 13, 8, 3, in(13, 24)},
        {"3rd dozen", 21, 8, 3, in(25, 36)},
        {"column 1-34", 25, 5, 3, [](int n) { return n % 3 == 1; }},
        {"column 2-35", 25, 3, 3, [](int n) { return n % 3 == 2; }},
        {"column 3-36", 25, 1, 3, [](int n) { return n % 3 == 0; }},
        {"red", 15, 7, 2, [&](int n) { return red.count(n) != 0; }},
        {"black", 11, 7, 2, [&](int n) { return red.count(n) == 0; }},
        {"even", 7, 7, 2, [](int n) { return n % 2 == 0; }},
        {"odd", 19, 7, 2, [](int n) { return n % 2 == 1; }},
    };
    // Each bet gets a fresh rig, so it is the only one on the table and Calculate's total is its
    // own payout: 10 × factor on a winning number and 0 elsewhere. That includes 0 and, on the
    // double table, 37.
    for (bool dz : {false, true}) {
        for (auto& b : bets) {
            Rig r(dz);
            r.Load();
            r.bets.LimitsEnabled = false;
            ASSERT_EQ(0, r.bets.addBetXY(b.x, b.y, 10)) << b.name;
            for (int n = 0; n <= (dz ? 37 : 36); ++n) {
                const bool wins = n >= 1 && n <= 36 && b.wins(n);
                EXPECT_EQ(wins ? 10 * b.factor : 0, r.bets.Calculate(n))
                    << b.name << " on " << (n == 37 ? std::string("00") : std::to_string(n))
                    << (dz ? " (double zero)" : "");
            }
        }
    }
}

// Each limit at its value, one below and one above (defaults of the limit
// parameters; one credit is one virtual credit).
TEST(BetsLimits, EveryLimitAtBelowAndAbove) {
    // Each case probes one limit at limit - 1, limit and limit + 1. CheckLimit returns 1 only
    // above a maximum and CheckMinimal returns 1 only below a minimum. For the straight-up maximum
    // of 30, for example, 29 and 30 give 0 and 31 gives 1.
    struct Case {
        const char* what;
        int x, y;    // the cell
        int limit;   // its value
        bool isMax;  // a maximum (CheckLimit) or a minimum (CheckMinimal)
    } cases[] = {
        {"straight-up max", 2, 5, 30, true}, {"split max", 3, 5, 60, true},     {"street max", 2, 6, 80, true},
        {"corner max", 3, 4, 120, true},     {"six-line max", 3, 6, 180, true}, {"dozen max", 5, 8, 350, true},
        {"column max", 25, 1, 350, true},    {"colour max", 15, 7, 500, true},  {"odd/even max", 19, 7, 500, true},
        {"half max", 3, 7, 500, true},       {"six-line min", 3, 6, 2, false},  {"dozen min", 5, 8, 3, false},
        {"column min", 25, 3, 3, false},     {"colour min", 11, 7, 4, false},   {"odd/even min", 7, 7, 4, false},
        {"half min", 23, 7, 4, false},
    };
    for (auto& c : cases) {
        Rig r(false, 100000);
        r.Load();
        // This guards the case list: a cell that takes no bet would make the limit probes
        // meaningless.
        ASSERT_GT(r.bets.getBetType(c.x, c.y), 0) << c.what;
        for (int d : {-1, 0, 1}) {
            const int amount = c.limit + d;
            const int refused = c.isMax ? (d > 0 ? 1 : 0) : (d < 0 ? 1 : 0);
            if (c.isMax)
                EXPECT_EQ(refused, r.bets.CheckLimit(c.x, c.y, amount)) << c.what << " " << amount;
            else
                EXPECT_EQ(refused, r.bets.CheckMinimal(c.x, c.y, amount)) << c.what << " " << amount;
        }
    }
    // The table maximum (1500) over several cells, and the chip count (70).
    Rig r(false, 100000);
    r.Load();
    // Limits are switched off so that 1000 can be stacked on red, over its cell maximum of 500.
    // They are switched back on so that only the table maximum is probed: 1490 + 9 and 1490 + 10
    // pass, and 1490 + 11 = 1501 is refused.
    r.bets.LimitsEnabled = false;
    for (int i = 0; i < 2; ++i)
        r.bets.addBetXY(15, 7, 500);  // 1000 on red
    r.bets.addBetXY(3, 7, 490);       // 1490
    r.bets.LimitsEnabled = true;
    EXPECT_EQ(0, r.bets.CheckLimit(23, 7, 9));   // 1499
    EXPECT_EQ(0, r.bets.CheckLimit(23, 7, 10));  // 1500
    EXPECT_EQ(1, r.bets.CheckLimit(23, 7, 11));  // 1501
}

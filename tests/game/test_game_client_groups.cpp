// Series, full bets and neighbour bets.
#include <gtest/gtest.h>

#include <set>

#include "GameFakes.h"

using gametest::Rig;

namespace {

std::set<int> CoveredNumbers(Rig& r) {
    // Every number a placed cell pays (plain cells name the number, racetrack
    // splits both of theirs).
    std::set<int> numbers;
    for (int n = 0; n <= 37; ++n) {
        int x, y;
        if (r.bets.GetNumberXY(n, &x, &y) != 0)
            continue;
        // Calculate(n) scores the layout as if n came up, so getWin reads what each of the 26 by
        // 11 cells would pay for that number.
        r.bets.Calculate(n);
        for (int cx = 0; cx < 26; ++cx)
            for (int cy = 0; cy < 11; ++cy)
                if (r.bets.getWin(cx, cy) > 0 && (r.bets.getBetType(cx, cy) == 1 || cy >= 9))
                    numbers.insert(n);
    }
    // Numbers with no board position are skipped, so the set holds only numbers this table can
    // show.
    return numbers;
}

}  // namespace

TEST(Series, BigSeriesOnASingleZeroTable) {
    Rig r(false, 1000);
    r.Load();
    r.Open();
    r.client.SetBettingChipValue(5);
    // At chip value 5 the series puts 5 on cell (1,2) and 10 on (19,4), and its total of 40 equals
    // eight chips of 5.
    EXPECT_EQ(0, r.client.BigSeries());
    EXPECT_EQ(5, r.bets.getBet(1, 2));
    EXPECT_EQ(10, r.bets.getBet(19, 4));
    EXPECT_EQ(40, r.bets.Count());
    EXPECT_TRUE(r.host.Has("ToggleTrackMode"));  // not only plain numbers: the table view is needed
}

TEST(Series, ClosedBetsPlaceNothing) {
    Rig r(false, 1000);
    r.Load();
    r.client.SetBettingChipValue(5);
    // The rig is never opened, so Orphans returns -10, the denial message is sent five times and
    // no chip reaches the layout.
    EXPECT_EQ(-10, r.client.Orphans());
    EXPECT_EQ(5, r.host.Count("ClientBetsDeniedNoneGiven"));
    EXPECT_EQ(0, r.bets.Count());
}

TEST(Series, RacetrackSeriesCoverTheSameNumbersBothWays) {
    struct Case {
        bool dz;
        // Each case calls the same series through a member pointer, with true for the racetrack
        // and false for the plain layout.
        int (TGameClientObject::*op)(bool);
    } cases[] = {
        {false, &TGameClientObject::TrackBigSeries}, {false, &TGameClientObject::TrackZerroGame},
        {false, &TGameClientObject::TrackOrphans},   {false, &TGameClientObject::TrackSerie58},
        {true, &TGameClientObject::TrackBigSeries},  {true, &TGameClientObject::TrackOrphans},
        {true, &TGameClientObject::TrackSerie58},
    };
    std::set<int> all00;
    for (auto& c : cases) {
        // Each case uses two fresh rigs, so the racetrack placement and the plain placement cannot
        // see each other's chips.
        Rig onTrack(c.dz, 100000), plain(c.dz, 100000);
        onTrack.Load();
        plain.Load();
        onTrack.Open();
        plain.Open();
        onTrack.client.SetBettingChipValue(1);
        plain.client.SetBettingChipValue(1);
        EXPECT_EQ(0, (onTrack.client.*c.op)(true));
        EXPECT_EQ(0, (plain.client.*c.op)(false));
        const std::set<int> a = CoveredNumbers(onTrack), b = CoveredNumbers(plain);
        EXPECT_EQ(a, b);
        // A series placed on the plain layout reports compatibility 3, with both low bits set.
        EXPECT_EQ(3, plain.client.CheckBetsBoardCompatibility());
        if (c.dz)
            all00.insert(b.begin(), b.end());
    }
    // The union of the double-zero series must reach all 38 numbers, 0 to 37, that CoveredNumbers
    // can return.
    EXPECT_EQ(38u, all00.size());  // the three double-zero series share out the wheel
}

TEST(Series, TrackSerie58SwitchesToTheRacetrack) {
    Rig r(false, 1000);
    r.Load();
    r.Open();
    r.client.SetBettingChipValue(2);
    r.client.TrackSerie58(true);
    // A series placed on the racetrack leaves bit 0 of the compatibility mask clear, unlike the
    // value 3 of a plain placement.
    EXPECT_EQ(0, r.client.CheckBetsBoardCompatibility() & 1);
    EXPECT_TRUE(r.host.Has("ToggleTrackMode"));
    Rig d(true, 1000);
    d.Load();
    d.Open();
    // Rig d never sets a chip value, so TrackZerroGame returns 0 yet the count stays 0.
    EXPECT_EQ(0, d.client.TrackZerroGame(true));
    EXPECT_EQ(0, d.bets.Count());
}

TEST(FullBet, CellsAroundTheCursorNumber) {
    struct Case {
        bool dz;
        int cx, cy;
        int expectResult;
        std::vector<std::pair<int, int>> cells;
    } cases[] = {
        {false, 12, 3, 0, {{11, 2}, {12, 2}, {13, 2}, {11, 3}, {12, 3}, {13, 3}, {11, 4}, {12, 4}, {13, 4}}},
        {false, 24, 3, 0, {{23, 2}, {24, 2}, {23, 3}, {24, 3}, {23, 4}, {24, 4}}},
        {false, 0, 3, 0, {{0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}}},
        // Around 0 and 00 of a double-zero table only the cells that can win.
        {true, 0, 5, 0, {{0, 5}, {1, 4}, {1, 5}, {1, 6}}},
        {true, 0, 1, 0, {{0, 1}, {1, 0}, {1, 1}, {1, 2}}},
    };
    for (auto& c : cases) {
        Rig r(c.dz, 10000);
        r.Load();
        r.Open();
        r.client.SetBettingChipValue(4);
        r.board.cx = c.cx;
        r.board.cy = c.cy;
        EXPECT_EQ(c.expectResult, r.client.SetBetFull()) << c.cx << "," << c.cy;
        // Comparing the chip count with the list size shows that no cell outside the list received
        // a chip.
        EXPECT_EQ(static_cast<int>(c.cells.size()), r.bets.CountChipsOnPlayboard()) << c.cx << "," << c.cy;
        for (auto& cell : c.cells)
            EXPECT_EQ(4, r.bets.getBet(cell.first, cell.second)) << cell.first << "," << cell.second;
    }
    // Cursor (3,3) is not a number cell, so SetBetFull returns -2 and reports the cursor as cx +
    // 256 * cy, 3 + 768 = 771.
    Rig r(false, 100);
    r.Load();
    r.Open();
    r.board.cx = 3;
    r.board.cy = 3;
    EXPECT_EQ(-2, r.client.SetBetFull());
    EXPECT_EQ(3 + 256 * 3, r.host.DataOf("ClientWrongBetTypeNoneGiven"));
}

TEST(Neighbours, WidthThreeAroundZero) {
    Rig r(false, 1000);
    r.Load();
    r.Open();
    r.client.SetBettingChipValue(10);
    r.board.cx = 0;
    r.board.cy = 3;
    // From zero, width 3 puts one chip of 10 on each of five cells, two racetrack splits in rows 9
    // and 10 and three plain numbers, which gives the total of 50.
    r.client.Lateral(3, 5);
    // Splits 35/3 and 15/19, plain 26, 32 and 0.
    EXPECT_EQ(10, r.bets.getBet(8, 10));  // split 35/3
    EXPECT_EQ(10, r.bets.getBet(2, 9));   // split 15/19
    EXPECT_EQ(10, r.bets.getBet(18, 3));  // 26
    EXPECT_EQ(10, r.bets.getBet(22, 3));  // 32
    EXPECT_EQ(10, r.bets.getBet(0, 3));   // 0
    EXPECT_EQ(50, r.bets.Count());
}

TEST(Neighbours, WideningKeyAndItsReset) {
    Rig r(false, 10000);
    r.Load();
    r.Open();
    r.client.SetBettingChipValue(1);
    r.board.cx = 12;  // 17
    r.board.cy = 3;
    // p is the cursor number's position in wheel order, so p - d and p + d are the two numbers d
    // places away on either side.
    auto placedAt = [&](int d) {
        // Plain bets on the two numbers at wheel distance d from 17.
        const int p = r.bets.FindNumberIndex(12, 3);
        int x1, y1, x2, y2;
        r.bets.GetNumberXY(r.bets.GetNumberByIndex(p - d), &x1, &y1);
        r.bets.GetNumberXY(r.bets.GetNumberByIndex(p + d), &x2, &y2);
        return std::make_pair(r.bets.getBet(x1, y1), r.bets.getBet(x2, y2));
    };
    r.client.Lateral(10, 4);
    r.client.Lateral(10, 4);
    r.client.Lateral(10, 4);
    EXPECT_EQ(std::make_pair(1, 1), placedAt(1));
    EXPECT_EQ(std::make_pair(1, 1), placedAt(2));
    EXPECT_EQ(std::make_pair(1, 1), placedAt(3));
    EXPECT_EQ(0, r.bets.getBet(12, 3));
    // Three presses place chips at distances 1, 2 and 3 and leave the width at 4, ready for the
    // next distance.
    EXPECT_EQ(4, r.client.LateralWidth);
    // The reset turns off timer task 1 and starts widening again from distance 1, so the next
    // press adds a second chip there.
    r.client.OnLateralWidthReset();  // 2200 ms without a press
    EXPECT_FALSE(r.host.tasks[1]->enabled);
    r.client.Lateral(10, 4);
    EXPECT_EQ(std::make_pair(2, 2), placedAt(1));
    EXPECT_TRUE(r.host.tasks[1]->enabled);

    Rig r2(false, 10000);
    r2.Load();
    r2.Open();
    r2.client.SetBettingChipValue(1);
    r2.board.cx = 12;
    r2.board.cy = 3;
    r2.client.Lateral(2, 4);
    r2.client.Lateral(2, 4);
    // With a first argument of 2 the third press reaches the number itself, the width stops at 3
    // and the layout holds 9 chips.
    r2.client.Lateral(2, 4);  // distances 2, 1 and 0 again
    EXPECT_EQ(1, r2.bets.getBet(12, 3));
    EXPECT_EQ(3, r2.client.LateralWidth);
    EXPECT_EQ(9, r2.bets.Count());
}

TEST(Neighbours, PlainBetWithWidthAndClearWithWidth) {
    Rig r(false, 10000);
    r.Load();
    r.Open();
    r.client.SetBettingChipValue(1);
    r.client.SetWideBet(2);
    r.board.cx = 12;
    r.board.cy = 3;
    // Width 2 adds two racetrack splits to the plain bet, so one press takes 3 credit at chip
    // value 1.
    r.client.AddBet(12, 3);
    // Width 2: the number and two racetrack splits.
    EXPECT_EQ(3, r.bets.CountChipsOnPlayboard());
    EXPECT_EQ(1, r.bets.getBet(12, 3));
    EXPECT_EQ(3, r.client.GetClientBetCredit());
    // ClrBet removes the whole group that AddBet placed, not only the cursor cell, and the credit
    // returns to 0.
    r.client.ClrBet(12, 3);
    EXPECT_EQ(0, r.bets.Count());
    EXPECT_EQ(0, r.client.GetClientBetCredit());
    r.board.cx = 3;  // not a plain number
    EXPECT_EQ(-1, r.client._Lateral(1, 1));
    // The low byte of the reported data is the cursor's cx, which is 3 here.
    EXPECT_EQ(3, r.host.DataOf("ClientWrongBetTypeNoneGiven") & 0xFF);
}

TEST(Neighbours, HalvingAndPlainTypes) {
    Rig r(false, 10000);
    r.Load();
    r.Open();
    r.board.cx = 12;
    r.board.cy = 3;
    // No chip value is set and the cursor cell is empty, so there is nothing to spread and Lateral
    // returns -1.
    EXPECT_EQ(-1, r.client.Lateral(1, 3));  // no bet on the cursor cell
    r.client._AddBet(12, 3, 8);
    // Half of the 8 goes on each neighbour, 4 + 4, and the 8 stays on 17, so the count is 16.
    EXPECT_EQ(0, r.client.Lateral(1, 3));  // 8 / 2 on each neighbour
    EXPECT_EQ(16, r.bets.Count());
    // With a first argument of 4 the share is 8 / 16, which is below one unit, so Lateral returns
    // 1 and places nothing.
    EXPECT_EQ(1, r.client.Lateral(4, 3));  // 8 / 16 is below 1
    r.client.SetBettingChipValue(1);
    EXPECT_EQ(0, r.client.Lateral(2, 6));  // distances 2 and 1, not the number itself
    EXPECT_EQ(8, r.bets.getBet(12, 3));
    // Once a chip value is set, that value is used instead: 1 on each side at distances 1 and 2
    // adds 4 chips to the earlier 16.
    EXPECT_EQ(20, r.bets.Count());
}

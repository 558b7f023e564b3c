// The game cycle of the simulator, driven by a clock the test moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "GameCycle.h"

namespace {

using gm::CycleOptions;
using gm::GameCycle;

// With these timings one game takes 100 + 1000 + 100 + 200 + 300 = 1700 ms after 100 ms of
// start-up. The fixed seed makes the draws repeat from run to run.
CycleOptions ShortOptions() {
    CycleOptions o;
    o.seed = 7;
    o.timings.startupMs = 100;
    o.timings.newGameMs = 100;
    o.timings.betsMs = 1000;
    o.timings.firstBetsMs = 200;
    o.timings.lastBetsMs = 300;
    o.timings.startPressedMs = 100;
    o.timings.closedMs = 100;
    o.timings.spinMs = 200;
    o.timings.resultMs = 300;
    o.timings.waitingMs = 100;
    o.timings.powerMs = 500;
    return o;
}

// One game from phase 20 to the end of phase 35.
int64_t GameMs(const CycleOptions& o) {
    const gm::Timings& t = o.timings;
    // The first-bets, last-bets and start-pressed times are not added because they fall within the
    // betting time.
    return t.newGameMs + t.betsMs + t.closedMs + t.spinMs + t.resultMs;
}

// Ticks in steps of `step` ms until `until`, collecting each change of phase.
std::vector<int> RunPhases(GameCycle& c, int64_t& now, int64_t until, int step = 10) {
    std::vector<int> phases = {c.State().phase};
    while (now < until) {
        // The last step is clipped to `until`. Only changes are recorded, so a phase shorter than
        // one step can be missed.
        now = std::min(now + step, until);
        c.Tick(now);
        int p = c.State().phase;
        if (p != phases.back())
            phases.push_back(p);
    }
    return phases;
}

TEST(GameCycle, RunsStartupAndTwoGamesThroughEveryPhaseInOrder) {
    CycleOptions o = ShortOptions();
    // The clock starts at 5000, so all phase times count from the instant given to the
    // constructor, not from zero.
    int64_t now = 5000;
    GameCycle c(o, now, 41);
    std::vector<std::pair<int, int>> wins;
    std::vector<int> opened;
    c.SetWinHook([&](int id, int n) {
        wins.emplace_back(id, n);
        return true;
    });
    c.SetNewGameHook([&](int id) {
        opened.push_back(id);
        return id;
    });

    EXPECT_EQ(c.State().gameId, 41);  // start-up shows the last game id
    // The end point is 100 + 2 × 1700 − 5 = 3495 ms after the start. That is 5 ms before the
    // second game's phase 35 would end, so the list closes on 35.
    std::vector<int> phases = RunPhases(c, now, now + o.timings.startupMs + 2 * GameMs(o) - 5);
    std::vector<int> expected = {10, 20, 21, 22, 23, 30, 31, 35, 20, 21, 22, 23, 30, 31, 35};
    EXPECT_EQ(phases, expected);
    // The ids follow the constructor's last id of 41. The hook returns each id unchanged, so the
    // games keep ids 42 and 43.
    EXPECT_EQ(opened, (std::vector<int>{42, 43}));
    ASSERT_EQ(wins.size(), 2u);
    EXPECT_EQ(wins[0].first, 42);
    EXPECT_EQ(wins[1].first, 43);
    EXPECT_EQ(c.State().winNumber, wins[1].second);
}

TEST(GameCycle, GameIdMovesOnWhenTheDatabaseHoldsItAlready) {
    CycleOptions o = ShortOptions();
    GameCycle c(o, 0, 0);
    std::vector<int> booked;
    // The hook answers 700 for id 1, and the next game is numbered 701. Later ids therefore follow
    // the hook's answer, not the id that was proposed.
    c.SetNewGameHook([](int id) { return id == 1 ? 700 : id; });
    c.SetWinHook([&](int id, int) {
        booked.push_back(id);
        return true;
    });
    // A single tick at 100 + 2 × 1700 − 1 = 3499 ms plays out both games.
    c.Tick(o.timings.startupMs + 2 * GameMs(o) - 1);
    EXPECT_EQ(booked, (std::vector<int>{700, 701}));
}

TEST(GameCycle, WinningNumberIsHiddenUntilTheResultPhase) {
    CycleOptions o = ShortOptions();
    int64_t now = 0;
    GameCycle c(o, now, 0);
    ASSERT_EQ(0, c.SetNextWinNumber(26));
    // In every phase before 35 the forced number 26 stays hidden as -1. It appears in phase 35 and
    // is cleared again when the next game reaches phase 20.
    while (c.State().phase != 35) {
        EXPECT_EQ(c.State().winNumber, -1) << "phase " << c.State().phase;
        now += 10;
        c.Tick(now);
    }
    EXPECT_EQ(c.State().winNumber, 26);
    EXPECT_GT(c.State().ballLaps, 0);
    now += o.timings.resultMs;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 20);
    EXPECT_EQ(c.State().winNumber, -1);
}

TEST(GameCycle, LongStallPassesEveryGameAndKeepsNumbersInTheTableRange) {
    struct Case {
        bool doubleZero;
        int max;
    };
    for (Case k : {Case{false, 36}, Case{true, 37}}) {
        CycleOptions o = ShortOptions();
        o.doubleZero = k.doubleZero;
        GameCycle c(o, 0, 0);
        std::map<int, int> seen;
        std::vector<int> ids;
        c.SetWinHook([&](int id, int n) {
            ids.push_back(id);
            ++seen[n];
            return true;
        });
        const int games = 3000;
        // One tick for all of them: no game may be lost.
        c.Tick(o.timings.startupMs + games * GameMs(o) - 1);
        ASSERT_EQ(ids.size(), static_cast<size_t>(games)) << "double zero " << k.doubleZero;
        EXPECT_EQ(ids.front(), 1);
        EXPECT_EQ(ids.back(), games);
        EXPECT_EQ(seen.begin()->first, 0);
        // The highest number drawn is 36 on a single-zero table and 37 with doubleZero set, and 0
        // is always the lowest.
        EXPECT_EQ(seen.rbegin()->first, k.max);
        EXPECT_EQ(static_cast<int>(seen.size()), k.max + 1);  // every number comes up in 3000 draws
    }
}

TEST(GameCycle, NumberThatCannotBeBookedWaitsInPhase52UntilTheDatabaseTakesIt) {
    CycleOptions o = ShortOptions();
    int64_t now = 0;
    GameCycle c(o, now, 9);
    std::vector<std::pair<int, int>> tries;
    c.SetWinHook([&](int id, int n) {
        tries.emplace_back(id, n);
        // The hook refuses the first two bookings. The cycle then waits in phase 52 with no number
        // shown instead of going on to phase 35.
        return tries.size() >= 3;  // the database is back at the third try
    });
    ASSERT_EQ(c.SetNextWinNumber(21), 0);
    // now = 100 + 100 + 1000 + 100 + 200 = 1500 ms, which is the end of the spin of game 10.
    now += o.timings.startupMs + o.timings.newGameMs + o.timings.betsMs + o.timings.closedMs + o.timings.spinMs;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 52);
    EXPECT_EQ(c.State().winNumber, -1);
    now += 990;
    c.Tick(now);
    // At 990 ms into phase 52 no retry has been made. After another 5000 ms gap only one more try
    // follows, so missed seconds are not made up for.
    EXPECT_EQ(tries.size(), 1u);  // tried once a second, however long the stall
    now += 20;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 52);
    now += 5000;
    c.Tick(now);
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_EQ(c.State().phase, 35);
    EXPECT_EQ(c.State().winNumber, 21);
    // Every try books the same game, 10 (last id 9 + 1), with the same number, 21.
    for (const auto& t : tries)
        EXPECT_EQ(t, std::make_pair(10, 21));
    // The result time runs from the successful booking. After 290 ms the phase is still 35; at 300
    // ms game 11 starts in phase 20.
    now += o.timings.resultMs - 10;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 35);  // the whole result time after booking
    now += 10;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 20);
    EXPECT_EQ(c.State().gameId, 11);
}

TEST(GameCycle, TimeLeftAndPercentFollowTheBettingTime) {
    CycleOptions o = ShortOptions();
    int64_t now = 0;
    GameCycle c(o, now, 0);
    now += o.timings.startupMs + o.timings.newGameMs;
    c.Tick(now);
    ASSERT_EQ(c.State().phase, 21);
    // At the start of the bets the betting time of 1000 ms shows as 1 s for both values, with 100
    // percent left. 500 ms in it is 50 percent in phase 22, 900 ms in it is 10 percent in phase
    // 23, and at 1000 ms it is 0 percent in phase 30.
    EXPECT_EQ(c.State().timeLeftPercent, 100);
    EXPECT_EQ(c.State().timeLeft, 1);
    EXPECT_EQ(c.State().fullBetTime, 1);
    now += 500;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 22);
    EXPECT_EQ(c.State().timeLeftPercent, 50);
    now += 400;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 23);
    EXPECT_EQ(c.State().timeLeftPercent, 10);
    now += 100;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 30);
    EXPECT_EQ(c.State().timeLeftPercent, 0);
}

TEST(GameCycle, PauseFreezesTheCycleAndResumeGoesOnWhereItStopped) {
    CycleOptions o = ShortOptions();
    int64_t now = 0;
    GameCycle c(o, now, 0);
    now += o.timings.startupMs + o.timings.newGameMs + 500;
    c.Tick(now);
    ASSERT_EQ(c.State().phase, 22);
    // While paused, the phase shows 0 and the game id is kept. The 10 s spent paused do not count,
    // so after Resume the phase is 22 again with the same remaining time.
    int64_t left = c.RemainingMs();
    c.Pause();
    now += 10000;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 0);
    EXPECT_EQ(c.State().gameId, 1);
    c.Resume();
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 22);
    EXPECT_EQ(c.RemainingMs(), left);
}

TEST(GameCycle, OverriddenPhaseWithATimeEndsByItself) {
    CycleOptions o = ShortOptions();
    int64_t now = 0;
    GameCycle c(o, now, 0);
    // The phase is overridden to 55 for 300 ms. At 200 ms it is still 55; at 350 ms the cycle has
    // gone on to phase 10.
    c.OverridePhase(55, 300, now);
    now += 200;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 55);
    now += 150;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 10);
}

TEST(GameCycle, StartPressedShortensTheBettingTimeForThisGameOnly) {
    CycleOptions o = ShortOptions();
    int64_t now = 0;
    GameCycle c(o, now, 0);
    c.GameStart();  // outside the betting time: nothing
    EXPECT_EQ(c.State().startPressedByOther, 0);
    now += o.timings.startupMs + o.timings.newGameMs + 100;
    c.Tick(now);
    // Start is pressed 100 ms into the bets. The phase becomes 24 with at most startPressedMs
    // left, and after that time the phase is 30. The flag is back at 0 when the next game begins.
    c.GameStart();
    EXPECT_EQ(c.State().phase, 24);
    EXPECT_EQ(c.State().startPressedByOther, 1);
    EXPECT_LE(c.RemainingMs(), o.timings.startPressedMs);
    now += o.timings.startPressedMs;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 30);
    now += o.timings.closedMs + o.timings.spinMs + o.timings.resultMs;
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 20);
    EXPECT_EQ(c.State().startPressedByOther, 0);
}

TEST(GameCycle, AfterGameStatesAreObeyedAtTheEndOfTheGame) {
    struct Case {
        int state;
        int phase;  // shown after the game
        bool held;  // stays until cancelled
    };
    // States 100 and 106 are shown as themselves, while 107 is shown as 101. These phases end
    // after powerMs in phase 10. State 120 stays until it is replaced with 20, which brings phase
    // 40 for waitingMs and then game 2.
    for (Case k : {Case{100, 100, false}, Case{107, 101, false}, Case{106, 106, false}, Case{120, 120, true}}) {
        CycleOptions o = ShortOptions();
        int64_t now = 0;
        GameCycle c(o, now, 0);
        now += o.timings.startupMs + 50;
        c.Tick(now);
        ASSERT_EQ(c.SetAfterGameFinishState(k.state), 0);
        // now = 150 + 1700 − 100 = 1750, which is 50 ms before the first game ends at 1800, so
        // phase 35 is still shown.
        now += GameMs(o) - 100;
        c.Tick(now);
        EXPECT_EQ(c.State().phase, 35) << k.state;  // the game itself is played out
        now += 100;
        c.Tick(now);
        EXPECT_EQ(c.State().phase, k.phase) << k.state;
        now += o.timings.powerMs + 10;
        c.Tick(now);
        if (k.held) {
            EXPECT_EQ(c.State().phase, k.phase);
            EXPECT_EQ(c.SetAfterGameFinishState(20), 0);
            c.Tick(now);
            EXPECT_EQ(c.State().phase, 40);
            now += o.timings.waitingMs;
            c.Tick(now);
            EXPECT_EQ(c.State().phase, 20);
            EXPECT_EQ(c.State().gameId, 2);
        } else {
            EXPECT_EQ(c.State().phase, 10) << k.state;
        }
    }
}

TEST(GameCycle, CancelledOrUnknownAfterGameStateLeavesTheCycleAlone) {
    CycleOptions o = ShortOptions();
    int64_t now = 0;
    GameCycle c(o, now, 0);
    // The value 55 is refused. Setting 106 and then 20 leaves the cycle as it is, so game 2 opens
    // normally.
    EXPECT_EQ(c.SetAfterGameFinishState(55), -1);
    EXPECT_EQ(c.SetAfterGameFinishState(106), 0);
    EXPECT_EQ(c.SetAfterGameFinishState(20), 0);
    now += o.timings.startupMs + GameMs(o);
    c.Tick(now);
    EXPECT_EQ(c.State().phase, 20);
    EXPECT_EQ(c.State().gameId, 2);
}

TEST(GameCycle, ForcedWinningNumberIsUsedForTheNextDrawOnly) {
    CycleOptions o = ShortOptions();
    GameCycle c(o, 0, 0);
    std::vector<int> wins;
    c.SetWinHook([&](int, int n) {
        wins.push_back(n);
        return true;
    });
    // The values 38 and -1 are refused, while 37 is accepted even though doubleZero is off. Only
    // the first of the 20 draws is forced, and 37 does not come up again in the remaining 19.
    EXPECT_EQ(c.SetNextWinNumber(38), -1);
    EXPECT_EQ(c.SetNextWinNumber(-1), -1);
    ASSERT_EQ(c.SetNextWinNumber(37), 0);  // also on a single-zero table
    c.Tick(o.timings.startupMs + 20 * GameMs(o) - 1);
    ASSERT_EQ(wins.size(), 20u);
    EXPECT_EQ(wins[0], 37);
    EXPECT_EQ(std::count(wins.begin(), wins.end(), 37), 1);
}

TEST(GameCycle, JackpotIsWonWhenTheLuckyNumberComesUpInAJackpotGameAndResetByTheServer) {
    CycleOptions o = ShortOptions();
    // With jackpotEvery set to 2, game 1 is not a jackpot game and game 2 is.
    o.jackpotEvery = 2;
    int64_t now = 0;
    GameCycle c(o, now, 0);
    now += o.timings.startupMs + 10;
    c.Tick(now);
    ASSERT_EQ(c.State().gameId, 1);
    EXPECT_EQ(c.State().jackpotGame, 0);
    // Opening game 1 already added one increment to the starting pot.
    EXPECT_EQ(c.State().potCents, o.potStartCents + o.potIncrementCents);
    c.JackpotBet(10000);
    // A bet of 10000 raises the pot by 100, one hundredth of the bet.
    EXPECT_EQ(c.State().potCents, o.potStartCents + o.potIncrementCents + 100);
    now += GameMs(o);
    c.Tick(now);
    ASSERT_EQ(c.State().gameId, 2);
    EXPECT_EQ(c.State().jackpotGame, 1);
    // Forcing the lucky number makes game 2's draw a jackpot win, shown in phase 35.
    ASSERT_EQ(c.SetNextWinNumber(c.State().luckyNumber), 0);
    now += GameMs(o) - 200;
    c.Tick(now);
    ASSERT_EQ(c.State().phase, 35);
    EXPECT_EQ(c.State().jackpotStatus, "WIN");
    int pot = c.State().potCents;
    now += 300;
    c.Tick(now);
    // A won pot keeps its value into the next game until JackpotReset. The reset sets the pot back
    // to potStartCents with status RESET, and the following game shows COUNTING.
    EXPECT_EQ(c.State().potCents, pot);  // a won pot does not grow
    EXPECT_EQ(c.State().jackpotStatus, "WIN");
    c.JackpotReset();
    EXPECT_EQ(c.State().jackpotStatus, "RESET");
    EXPECT_EQ(c.State().potCents, o.potStartCents);
    now += GameMs(o);
    c.Tick(now);
    EXPECT_EQ(c.State().jackpotStatus, "COUNTING");
    c.JackpotOnOff(false);
    EXPECT_EQ(c.State().jackpotStatus, "OFF");
    EXPECT_EQ(c.State().jackpotGame, 0);
}

TEST(GameCycle, WheelReportsTheBallAndTheWinningSlot) {
    CycleOptions o = ShortOptions();
    int64_t now = 0;
    GameCycle c(o, now, 0);
    ASSERT_EQ(c.SetNextWinNumber(0), 0);
    // SetDoors(0x05) makes the 0x30 bits of values[0] report the cover and door as open.
    c.SetDoors(0x05);
    EXPECT_EQ(c.Wheel().values[0] & 0x30, 0x30);  // cover and door open
    now += o.timings.startupMs + o.timings.newGameMs + o.timings.betsMs + o.timings.closedMs + 10;
    c.Tick(now);
    ASSERT_EQ(c.State().phase, 31);
    EXPECT_EQ(c.Wheel().values[0] & 0x0C, 0x0C);  // rotating, on the wheel
    // values[1] reads 255 while the ball is spinning. It shows the winning slot, here 0 as forced,
    // once phase 35 begins.
    EXPECT_EQ(c.Wheel().values[1], 255);
    now += o.timings.spinMs;
    c.Tick(now);
    ASSERT_EQ(c.State().phase, 35);
    EXPECT_EQ(c.Wheel().values[0] & 0xC0, 0xC0);  // slot, zero slot
    EXPECT_EQ(c.Wheel().values[1], 0);
    // values[9] carries the serial number from the options.
    EXPECT_EQ(c.Wheel().values[9], o.serialNumber);
}

}  // namespace

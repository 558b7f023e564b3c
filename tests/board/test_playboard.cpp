// "Playboard1": touches and bet keys turned into bets.
#include "BoardFixture.h"

#include "board/TPlayboard.h"

using namespace boardtest;

namespace {

// Start loads the single- or double-zero board and sets TOUCH_BET_MODE before Init and Load, so
// Load reads it; Load must succeed.
class PlayboardTest : public BoardFixture {
protected:
    void Start(bool doubleZero, int mode) {
        LoadBoard(doubleZero);
        db.Params["TOUCH_BET_MODE"] = mode;
        pb.Init(&app, "Playboard1", nullptr);
        ASSERT_EQ(0, pb.Load(nullptr));
    }
    // Sends a left-button press or release through Ioctl(1, ...), with the event's address passed
    // as an unsigned long; the answer is 1 when the board consumes it and 0 when not.
    int Mouse(bool down, int sx, int sy) {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = (Uint16)sx;
        e.button.y = (Uint16)sy;
        return pb.Ioctl(1, reinterpret_cast<unsigned long>(&e));
    }
    // A bet key carries the cell's column in data1 and its row in data2.
    int Key(int x, int y) {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        e.user.code = 0x20801;
        e.user.data1 = reinterpret_cast<void*>(intptr_t(x));
        e.user.data2 = reinterpret_cast<void*>(intptr_t(y));
        return pb.Ioctl(1, reinterpret_cast<unsigned long>(&e));
    }
    TPlayboard pb;
};

// With a bare TestApp and no board loaded, Load answers -1.
TEST(PlayboardLoad, NeedsItsModulesAndStoresDefaults) {
    TestApp app;
    TPlayboard pb;
    pb.Init(&app, "Playboard1", nullptr);
    EXPECT_EQ(-1, pb.Load(nullptr));
}

// The delays take their defaults, 60 and 700 ms, BetMode comes from the value set in Start, and
// both delay parameters are added in that order.
TEST_F(PlayboardTest, ParametersAreAddedWithTheirDefaults) {
    Start(false, 1);
    EXPECT_EQ(60, pb.BetDelay);
    EXPECT_EQ(700, pb.InitialBetDelay);
    EXPECT_EQ(1, pb.BetMode);
    EXPECT_EQ((std::vector<std::string>{"TOUCH_BET_DELAY", "TOUCH_INITIAL_BET_DELAY"}), db.Added);
}

// Cell (12, 3) sits at (598, 205) on the table layer; screen points add 176 to y.
TEST_F(PlayboardTest, FastBetRepeatsWhileTheFingerStays) {
    Start(false, 1);
    // reports every 10 ms on number 17 for 1000 ms
    std::vector<uint32_t> betTimes;
    const uint32_t t0 = clock.Now();
    for (int t = 0; t <= 1000; t += 10) {
        const size_t before = client.Bets.size();
        EXPECT_EQ(1, Mouse(true, 598, 205 + 176));
        if (client.Bets.size() != before)
            betTimes.push_back(clock.Now() - t0);
        clock.Advance(10);
    }
    ASSERT_GE(betTimes.size(), 3u);
    // The first bet comes with the press, the second after InitialBetDelay of 700 ms, then repeats
    // 70 ms apart, since BetDelay is 60 ms and reports come every 10 ms.
    EXPECT_EQ(0u, betTimes[0]);
    EXPECT_EQ(700u, betTimes[1]);
    for (size_t i = 2; i < betTimes.size(); ++i)
        EXPECT_EQ(betTimes[i - 1] + 70, betTimes[i]);
    EXPECT_EQ((std::pair<int, int>(12, 3)), client.Bets[0]);
    // While held, the field shows the lit look; channels are compared in steps of 8.
    EXPECT_EQ(kHover.r / 8, At(board.psfcTableLayer, 598, 205).r / 8);

    const size_t n = client.Bets.size();
    Mouse(false, 598, 205 + 176);  // lifting: no bet, field back to normal
    EXPECT_EQ(n, client.Bets.size());
    EXPECT_EQ(kNormal.g / 8, At(board.psfcTableLayer, 598, 205).g / 8);
    EXPECT_EQ(kNormal.r / 8, At(board.psfcTableLayer, 598, 205).r / 8);
}

// A chip below the field's minimum is raised to it by the game client: the
// board's chip shows the sign; a chip that adds exactly its value does not.
TEST_F(PlayboardTest, ChipRaisedToTheMinimumShowsTheSign) {
    Start(false, 1);
    // With a chip of 1 and a cell minimum of 10, the client raises the bet to 10.
    client.ChipValue = 1;
    client.CellMinimum = 10;
    Mouse(true, 598, 205 + 176);
    Mouse(false, 598, 205 + 176);
    ASSERT_FALSE(client.Bets.empty());
    const auto cell = client.Bets.back();
    EXPECT_EQ(10, client.GetBet(cell.first, cell.second));
    THotSpot* spot = board.GetTableHotSpot(cell.first, cell.second);
    ASSERT_NE(nullptr, spot);
    ASSERT_NE(nullptr, spot->pChip);
    EXPECT_TRUE(spot->pChip->IsRaised());
    // Clearing the board's bet drops the sign, while the client's bet of 10 stays, so the next
    // chip of 1 makes 11.
    board.clrBet(cell.first, cell.second);
    EXPECT_FALSE(spot->pChip->IsRaised());

    client.CellMinimum = 0;  // a chip of its own value only
    // A second later, the next press counts as a new touch.
    clock.Advance(1000);
    Mouse(true, 598, 205 + 176);
    Mouse(false, 598, 205 + 176);
    EXPECT_EQ(11, client.GetBet(cell.first, cell.second));
    EXPECT_FALSE(spot->pChip->IsRaised());
}

// Mode 0 bets only on lifting: the press lights cell (12, 3), sliding right to x 686 moves the
// light to cell (14, 3), and lifting there bets once.
TEST_F(PlayboardTest, ReleaseModeBetsOnceWhereTheFingerIsLifted) {
    Start(false, 0);
    Mouse(true, 598, 205 + 176);
    EXPECT_TRUE(client.Bets.empty());
    EXPECT_EQ(kHover.r / 8, At(board.psfcTableLayer, 598, 205).r / 8);
    clock.Advance(900);
    Mouse(true, 686, 205 + 176);  // slides to number 20: the light moves
    EXPECT_EQ(kNormal.r / 8, At(board.psfcTableLayer, 598, 205).r / 8);
    EXPECT_EQ(kHover.r / 8, At(board.psfcTableLayer, 686, 205).r / 8);
    Mouse(false, 686, 205 + 176);
    ASSERT_EQ(1u, client.Bets.size());
    EXPECT_EQ((std::pair<int, int>(14, 3)), client.Bets[0]);

    Mouse(true, 598, 205 + 176);
    Mouse(false, 1270, 600 + 176);  // lifted inside the area where no spot lies
    EXPECT_EQ(1u, client.Bets.size());
    EXPECT_EQ(kNormal.r / 8, At(board.psfcTableLayer, 598, 205).r / 8);
    // Lifting over no spot places no bet and drops the current spot.
    EXPECT_EQ(nullptr, pb.pCurrentHotSpot);
}

TEST_F(PlayboardTest, ReleaseOutsideTheAreaKeepsTheHold) {
    Start(false, 1);
    Mouse(true, 598, 205 + 176);
    // y 100 lies above the area, so the release is not consumed; the light goes off, but the held
    // spot and LastPressed stay.
    EXPECT_EQ(0, Mouse(false, 598, 100));  // outside: not consumed
    EXPECT_EQ(kNormal.r / 8, At(board.psfcTableLayer, 598, 205).r / 8);
    EXPECT_NE(nullptr, pb.pCurrentHotSpot);
    EXPECT_EQ(1, pb.LastPressed);
    clock.Advance(100);
    Mouse(true, 598, 205 + 176);  // a continued hold: no bet before the delays
    EXPECT_EQ(1u, client.Bets.size());
    clock.Advance(700);
    Mouse(true, 598, 205 + 176);
    // 800 ms after the first press, past the 700 ms initial delay, the hold bets again.
    EXPECT_EQ(2u, client.Bets.size());
}

TEST_F(PlayboardTest, ClosedBetsTreatEveryReportAsANewPress) {
    Start(false, 1);
    // With bets closed no hold builds up: each report 10 ms apart bets again, and the cursor chip
    // stays cleared at x -1.
    client.BetsAllowed = false;
    for (int i = 0; i < 3; ++i) {
        Mouse(true, 598, 205 + 176);
        clock.Advance(10);
    }
    EXPECT_EQ(3u, client.Bets.size());  // the game client refuses each one
    EXPECT_EQ(-1, board.GetCurrentChip()->GetCurrentX());
}

TEST_F(PlayboardTest, BetKeysPlaceOnTheirCellInEitherView) {
    Start(false, 1);
    // Key (12, 3) bets in the table view and in the racetrack view; (5, 9) and (26, 3) are
    // consumed but place no bet.
    EXPECT_EQ(1, Key(12, 3));
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(1, Key(12, 3));
    EXPECT_EQ(1, Key(5, 9));  // racetrack rows are not keys
    EXPECT_EQ(1, Key(26, 3));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{12, 3}, {12, 3}}), client.Bets);
    SDL_Event other{};
    other.type = SDL_USEREVENT;
    other.user.code = 0x10001;  // a touch-screen code
    // Another user code is not consumed, and after Disable bet keys are not consumed either.
    EXPECT_EQ(0, pb.Ioctl(1, reinterpret_cast<unsigned long>(&other)));
    pb.Disable();
    EXPECT_EQ(0, Key(12, 3));
}

// Each racetrack area on row 10 makes one series call to the client, with 1 or 0 as its argument,
// and places no bet.
TEST_F(PlayboardTest, SingleZeroRacetrackSeriesAreas) {
    Start(false, 1);
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);
    struct {
        int x;
        const char* call;
    } cases[] = {
        {11, "TrackZerroGame 1"}, {12, "TrackBigSeries 1"}, {16, "TrackBigSeries 1"}, {13, "TrackOrphans 1"},
        {17, "TrackOrphans 1"},   {14, "TrackSerie58 1"},   {19, "TrackZerroGame 0"}, {20, "TrackBigSeries 0"},
        {21, "TrackOrphans 0"},   {22, "TrackSerie58 0"},
    };
    for (const auto& c : cases) {
        client.Calls.clear();
        int px, py;
        // PointIn gives a point inside the spot in table-layer coordinates, and 176 is added for
        // the screen.
        ASSERT_TRUE(PointIn(board.GetTrackHotSpot(c.x, 10), &px, &py)) << c.x;
        Mouse(true, px, py + 176);
        Mouse(false, px, py + 176);
        EXPECT_EQ(std::vector<std::string>{c.call}, client.Calls) << c.x;
        // A second apart, so each press starts fresh.
        clock.Advance(1000);
    }
    EXPECT_TRUE(client.Bets.empty());
    // a neighbour cell bets on its own cell
    int px, py;
    ASSERT_TRUE(PointIn(board.GetTrackHotSpot(10, 10), &px, &py));
    Mouse(true, px, py + 176);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{10, 10}}), client.Bets);
}

TEST_F(PlayboardTest, DoubleZeroRacetrackBandsAndLastNeighbour) {
    // On the double-zero board the bands at columns 21 to 23 make different calls than on the
    // single-zero board.
    Start(true, 1);
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);
    struct {
        int x;
        const char* call;
    } cases[] = {{21, "TrackOrphans 0"}, {22, "TrackSerie58 0"}, {23, "TrackBigSeries 0"}};
    for (const auto& c : cases) {
        client.Calls.clear();
        int px, py;
        ASSERT_TRUE(PointIn(board.GetTrackHotSpot(c.x, 10), &px, &py)) << c.x;
        Mouse(true, px, py + 176);
        Mouse(false, px, py + 176);
        EXPECT_EQ(std::vector<std::string>{c.call}, client.Calls) << c.x;
        clock.Advance(1000);
    }
    EXPECT_TRUE(client.Bets.empty());  // nothing lands on the band's own cell
    client.Calls.clear();
    int px, py;
    ASSERT_TRUE(PointIn(board.GetTrackHotSpot(11, 10), &px, &py));  // neighbours 2 and 0
    Mouse(true, px, py + 176);
    // A neighbour cell makes no series call and bets only on its own cell.
    EXPECT_TRUE(client.Calls.empty());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{11, 10}}), client.Bets);
}

}  // namespace

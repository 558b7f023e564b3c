// "BoardGraphics1": views, cursor, win lighting, chips, fade and composing.
#include "BoardFixture.h"

#include <set>

using namespace boardtest;

namespace {

// Adds nothing to BoardFixture; the fixture's tests only get their own suite name, and every test
// calls LoadBoard itself to choose single or double zero.
class BoardGraphicsTest : public BoardFixture {};

// Load fails with -1 while a needed component is missing, first with neither a game client nor
// bets, then with only "GameClient1" registered, and a failed load leaves no table layer behind.
TEST(BoardGraphicsLoad, NeedsBetsAndGameClient) {
    TestApp app;
    TBoardGraphics board;
    board.Init(&app, "BoardGraphics1", nullptr);
    EXPECT_EQ(-1, board.Load(nullptr));
    FakeGameClient client;
    client.Init(&app, "GameClient1", nullptr);
    EXPECT_EQ(-1, board.Load(nullptr));
    EXPECT_EQ(nullptr, board.psfcTableLayer);
}

TEST_F(BoardGraphicsTest, BuildsBothViewsOfASingleZeroTable) {
    LoadBoard(false);
    int table = 0, track = 0;
    // The scan covers the whole 26 x 11 grid, so the counts must match what the layout tests
    // expect of TableHotSpots and TrackHotSpots for the same table kind.
    for (int x = 0; x < 26; ++x)
        for (int y = 0; y < 11; ++y) {
            table += board.GetTableHotSpot(x, y) != nullptr;
            track += board.GetTrackHotSpot(x, y) != nullptr;
            if (THotSpot* s = board.GetTableHotSpot(x, y)) {
                EXPECT_NE(nullptr, s->pChip);
            }
        }
    EXPECT_EQ(181, table);
    EXPECT_EQ(84, track);
    EXPECT_FALSE(board.IsTrackVisible());
    // a touch at board (598, 205) and (642, 205)
    THotSpot* s = board.getHotSpotGuiXY(598, 205);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(12, s->GridX);
    EXPECT_EQ(3, s->GridY);
    s = board.getHotSpotGuiXY(642, 205);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(13, s->GridX);
    // getHotSpotXY takes grid cells instead: it returns null for a cell with no table spot, such
    // as (5, 9), and for x outside 0..25.
    EXPECT_EQ(nullptr, board.getHotSpotXY(5, 9));
    EXPECT_EQ(nullptr, board.getHotSpotXY(26, 3));
    EXPECT_EQ(nullptr, board.getHotSpotXY(-1, 3));
    EXPECT_EQ(board.GetTableHotSpot(12, 3), board.getHotSpotXY(12, 3));
}

TEST_F(BoardGraphicsTest, DoubleZeroCounts) {
    LoadBoard(true);
    int table = 0, track = 0;
    for (int x = 0; x < 26; ++x)
        for (int y = 0; y < 11; ++y) {
            table += board.GetTableHotSpot(x, y) != nullptr;
            track += board.GetTrackHotSpot(x, y) != nullptr;
        }
    EXPECT_EQ(183, table);
    EXPECT_EQ(79, track);
    // The same pixel that hits cell (0, 3) on a single-zero table hits (0, 1) on a double-zero
    // one, because the zero column is laid out differently there.
    THotSpot* s = board.getHotSpotGuiXY(60, 200);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(0, s->GridX);
    EXPECT_EQ(1, s->GridY);
}

TEST_F(BoardGraphicsTest, ToggleHonoursCompatibilityAndAnnouncesTheView) {
    LoadBoard(false);
    // Compat is the game client's verdict on which views can show the current bets: 1 (table only)
    // blocks the switch and announces nothing, 3 allows it, and in the bets-close test 2 forces
    // the racetrack while 0 changes nothing.
    client.Compat = 1;  // a split lies on the table: the racetrack cannot show it
    // A null payload flips the view; each announcement recorded in actions carries the view now
    // shown, 2 for the racetrack and 1 for the table.
    app.GenerateAction("ToggleTrackMode", nullptr);
    app.Poll();
    app.Poll();
    EXPECT_FALSE(board.IsTrackVisible());
    EXPECT_TRUE(actions.empty());

    client.Compat = 3;
    app.GenerateAction("ToggleTrackMode", nullptr);
    app.Poll();
    app.Poll();
    EXPECT_TRUE(board.IsTrackVisible());
    ASSERT_EQ(1u, actions.size());
    EXPECT_EQ(2, actions[0].second);

    app.GenerateAction("ToggleTrackMode", reinterpret_cast<void*>(7));  // any other value: the table
    app.Poll();
    app.Poll();
    EXPECT_FALSE(board.IsTrackVisible());
    ASSERT_EQ(2u, actions.size());
    EXPECT_EQ(1, actions[1].second);
}

TEST_F(BoardGraphicsTest, CursorFollowsTheCellAcrossViews) {
    LoadBoard(false);
    // The current chip sits on the snap point of the current cell's spot in whichever view is
    // shown, and follows the cell when the view changes.
    board.setCurrent(12, 3);
    THotSpot* tableSpot = board.GetTableHotSpot(12, 3);
    EXPECT_EQ(tableSpot->GetSnapPointX(), board.GetCurrentChip()->GetCurrentX());
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);
    THotSpot* trackSpot = board.GetTrackHotSpot(12, 3);  // number 17 on the ring
    ASSERT_NE(nullptr, trackSpot);
    EXPECT_EQ(trackSpot->GetSnapPointX(), board.GetCurrentChip()->GetCurrentX());
    EXPECT_EQ(trackSpot->GetSnapPointY(), board.GetCurrentChip()->GetCurrentY());

    // Row 9 exists only on the racetrack, so on the way back to the table the cursor is hidden (x
    // = -1) but the cell is kept for a later switch.
    board.setCurrent(4, 9);  // a neighbour cell of the racetrack
    EXPECT_EQ(9, board.CurrentBetY);
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(2), nullptr);
    EXPECT_EQ(-1, board.GetCurrentChip()->GetCurrentX());
    EXPECT_EQ(4, board.CurrentBetX);  // the cell is kept

    // While bets are not allowed, setCurrent neither moves the cell nor shows the cursor.
    client.BetsAllowed = false;
    board.setCurrent(12, 3);
    EXPECT_EQ(-1, board.GetCurrentChip()->GetCurrentX());
    EXPECT_EQ(4, board.CurrentBetX);
}

TEST_F(BoardGraphicsTest, BetsCloseShowsAViewThatFitsEveryBet) {
    LoadBoard(false);
    board.setCurrent(12, 3);
    // Spot (13, 3) links buttons 17 and 20, so button 17 is lit by this touch and must return to
    // normal when bets close.
    board.GetTableHotSpot(13, 3)->setHighlighted();
    client.Compat = 2;  // racetrack-only bets
    app.GenerateAction("SACloseBetsEnter", nullptr);
    app.Poll();
    EXPECT_TRUE(board.IsTrackVisible());
    EXPECT_EQ(-1, board.GetCurrentChip()->GetCurrentX());
    EXPECT_EQ(TBoardButton::StateNormal, board.GetTableButton(17)->GetState());

    client.Compat = 0;  // fits neither view: the view stays
    board.OnBetsClose();
    EXPECT_TRUE(board.IsTrackVisible());
}

std::set<int> WonButtons(TBoardGraphics& b, bool track) {
    std::set<int> out;
    // Indices 0..59 cover every button index used in the tests; a view that has no button at an
    // index returns null, which is skipped.
    for (int i = 0; i < 60; ++i) {
        TBoardButton* btn = track ? b.GetTrackButton(i) : b.GetTableButton(i);
        if (btn && btn->GetState() == TBoardButton::StateWon)
            out.insert(i);
    }
    return out;
}

TEST_F(BoardGraphicsTest, WinningNumberLightsItsFields) {
    LoadBoard(false);
    struct {
        int n;
        std::set<int> table;
    } cases[] = {
        {0, {0}},
        {36, {36, 47, 45, 49, 40, 41}},
        {17, {17, 46, 48, 44, 39, 42}},
        {1, {1, 47, 48, 44, 38, 43}},
    };
    for (const auto& c : cases) {
        board.clearButtons();
        // The event name is not looked at (other calls pass ""); the winning number travels in the
        // pointer payload as an intptr_t.
        board.AfterCalculateWins("SACalculateWinsExecute", reinterpret_cast<void*>(intptr_t(c.n)), nullptr);
        // Each non-zero number lights its own button and five outside fields on the table, zero
        // only itself, while the racetrack lights the number alone.
        EXPECT_EQ(c.table, WonButtons(board, false)) << c.n;
        EXPECT_EQ(std::set<int>{c.n}, WonButtons(board, true)) << c.n;
    }
    // the winning look shows on the table layer and survives a touch
    board.clearButtons();
    board.AfterCalculateWins("", reinterpret_cast<void*>(17), nullptr);
    // Channels are compared after dividing by 8, so colours that differ only in the low three
    // bits, as after a 16-bit round trip, still match.
    EXPECT_EQ(kWon.r / 8, At(board.psfcTableLayer, 598, 205).r / 8);
    board.GetTableHotSpot(12, 3)->setHighlighted();
    EXPECT_EQ(kWon.r / 8, At(board.psfcTableLayer, 598, 205).r / 8);
    // a new game puts every field back
    app.GenerateAction("SAPrepareClientEnter", nullptr);
    app.Poll();
    EXPECT_TRUE(WonButtons(board, false).empty());
    EXPECT_EQ(kNormal.g / 8, At(board.psfcTableLayer, 598, 205).g / 8);

    // 38 is not a number of a single-zero board, so this result lights nothing.
    board.AfterCalculateWins("", reinterpret_cast<void*>(38), nullptr);  // ignored
    EXPECT_TRUE(WonButtons(board, false).empty());
}

TEST_F(BoardGraphicsTest, DoubleZeroWinnerLightsOnlyItself) {
    LoadBoard(true);
    board.AfterCalculateWins("", reinterpret_cast<void*>(37), nullptr);
    EXPECT_EQ(std::set<int>{37}, WonButtons(board, false));
    EXPECT_EQ(std::set<int>{37}, WonButtons(board, true));
}

// Pixels of the chip area of a cell on a layer, as a comparable vector.
std::vector<int> Area(SDL_Surface* layer, THotSpot* s) {
    std::vector<int> v;
    // Every second pixel of the 40 x 40 square around the snap point is sampled, giving 20 x 20 =
    // 400 values packed as 0xRRGGBB.
    for (int y = s->GetSnapPointY() - 20; y < s->GetSnapPointY() + 20; y += 2)
        for (int x = s->GetSnapPointX() - 20; x < s->GetSnapPointX() + 20; x += 2) {
            RGB c = At(layer, x, y);
            v.push_back(c.r << 16 | c.g << 8 | c.b);
        }
    return v;
}

TEST_F(BoardGraphicsTest, WonAndLostChipsAfterTheWinningNumber) {
    LoadBoard(false);
    bets.Cells[12][3]->Bet = 20;
    bets.Cells[12][3]->Win = 720;
    bets.Cells[2][5]->Bet = 5;
    board.drawBet(12, 3, 20);
    board.drawBet(2, 5, 5);
    SDL_Surface* chips = board.GetTableChipRes()->pChipLayer;
    // The lost layer is made only when the first chip is lost, so after bets alone it is still
    // null.
    EXPECT_EQ(nullptr, board.GetTableChipRes()->pLostLayer) << "no lost chip, no lost layer";
    THotSpot* winner = board.GetTableHotSpot(12, 3);
    THotSpot* loser = board.GetTableHotSpot(2, 5);
    EXPECT_EQ(kChip.b / 8, At(chips, loser->GetSnapPointX() - 15, loser->GetSnapPointY() - 15).b / 8);

    // After 17 wins, the winner is redrawn in the won colour, the losing chip leaves the chip
    // layer (left magenta there) and moves to the lost layer, which both views share.
    board.AfterCalculateWins("", reinterpret_cast<void*>(17), nullptr);
    SDL_Surface* lost = board.GetTableChipRes()->pLostLayer;
    ASSERT_NE(nullptr, lost);
    EXPECT_EQ(lost, board.GetTrackChipRes()->pLostLayer);
    const std::vector<int> wonArea = Area(chips, winner);
    EXPECT_EQ(kChipWon.r / 8, At(chips, winner->GetSnapPointX() - 15, winner->GetSnapPointY() - 15).r / 8);
    EXPECT_EQ((RGB{255, 0, 255}), At(chips, loser->GetSnapPointX() - 15, loser->GetSnapPointY() - 15));
    EXPECT_NE((RGB{255, 0, 255}), At(lost, loser->GetSnapPointX() - 15, loser->GetSnapPointY() - 15));
    // without SHOW_WIN_VALUES_ON_CHIPS the won chip shows the bet, not the win
    board.drawWon(12, 3, 20);
    EXPECT_EQ(wonArea, Area(chips, winner));
    board.drawWon(12, 3, 720);
    EXPECT_NE(wonArea, Area(chips, winner));

    // With ShowWinValues set, the result draws the win of 720 instead, so the area no longer
    // matches the picture with the bet.
    board.ShowWinValues = 1;
    board.AfterCalculateWins("", reinterpret_cast<void*>(17), nullptr);
    EXPECT_EQ(Area(chips, winner), (board.drawWon(12, 3, 720), Area(chips, winner)));
    EXPECT_NE(wonArea, Area(chips, winner));
}

TEST_F(BoardGraphicsTest, LostChipsFadeIn26StepsAndTheTaskIsForgotten) {
    LoadBoard(false);
    board.AfterCalculateWins("", reinterpret_cast<void*>(5), nullptr);
    ASSERT_NE(nullptr, board.pFadeTask);
    // The fade task exists from the result on but takes its first step only on the next Turn.
    EXPECT_FALSE(board.IsFadeRunning());  // no step yet
    std::vector<int> alphas;
    for (int i = 0; i < 40 && board.pFadeTask; ++i) {
        Turn();
        alphas.push_back(board.GetFadeLayer()->format->alpha);
        if (i == 0) {
            EXPECT_TRUE(board.IsFadeRunning());
        }
    }
    ASSERT_EQ(26u, alphas.size());
    for (int k = 0; k < 26; ++k)
        EXPECT_EQ(std::max(0, 255 - 12 * k), alphas[k]) << k;
    EXPECT_EQ(nullptr, board.pFadeTask);
    EXPECT_FALSE(board.IsFadeRunning());
    Turn(3);  // nothing left to run
    EXPECT_EQ(0, board.GetFadeLayer()->format->alpha);
}

TEST_F(BoardGraphicsTest, ClearingChipsStopsTheFade) {
    LoadBoard(false);
    board.drawBet(12, 3, 10);
    bets.Cells[12][3]->Bet = 10;  // lost on 5
    board.AfterCalculateWins("", reinterpret_cast<void*>(5), nullptr);
    ASSERT_NE(nullptr, board.GetTableChipRes()->pLostLayer);
    // Five turns leave the fade half way, so the task and a partly faded layer exist when the game
    // ends.
    Turn(5);
    velmo::TTimedTaskHandler* task = board.pFadeTask;
    ASSERT_NE(nullptr, task);
    // Leaving SAGameInitExit clears the chips: the timed task is removed from the app, the alpha
    // goes back to 255 and the shared lost layer is freed.
    app.GenerateAction("SAGameInitExit", nullptr);
    app.Poll();
    EXPECT_EQ(nullptr, board.pFadeTask);
    EXPECT_FALSE(app.IsTimedTaskValid(task));
    EXPECT_EQ(255, board.GetFadeLayer()->format->alpha);
    // The lost chips' layer goes with them.
    EXPECT_EQ(nullptr, board.GetTableChipRes()->pLostLayer);
    EXPECT_EQ(nullptr, board.GetTrackChipRes()->pLostLayer);
}

TEST_F(BoardGraphicsTest, FrameComposesBackgroundChipsLostChipsAndCursor) {
    LoadBoard(false);
    SDL_Surface* screen = SolidSurface(1280, 1024, 0, 0, 0);
    THotSpot* s17 = board.GetTableHotSpot(12, 3);
    THotSpot* s1 = board.GetTableHotSpot(2, 5);
    board.drawBet(12, 3, 5);
    bets.Cells[12][3]->Bet = 5;
    bets.Cells[12][3]->Win = 180;
    bets.Cells[2][5]->Bet = 5;
    board.AfterCalculateWins("", reinterpret_cast<void*>(17), nullptr);  // 1 loses
    board.drawBoard(screen);
    // pbY is the board's vertical offset on the screen, so layer y plus pbY gives screen y.
    const int sy = pbY;
    EXPECT_EQ(kChipWon.r / 8, At(screen, s17->GetSnapPointX() - 15, s17->GetSnapPointY() + sy - 15).r / 8);
    // Before any fade step the lost chip is drawn fully opaque over the background.
    EXPECT_NE(kNormal, At(screen, s1->GetSnapPointX() - 15, s1->GetSnapPointY() + sy - 15));  // lost chip, opaque
    EXPECT_EQ(kNormal.g / 8, At(screen, 700, 40 + sy).g / 8);                                 // background
    EXPECT_EQ(0, At(screen, 700, 100).g);                                                     // above the area

    // Thirty turns cover the 26 fade steps with room to spare, so the lost chip has faded out and
    // the field shows its background again.
    Turn(30);  // the fade has run out
    board.drawBoard(screen);
    EXPECT_EQ(kNormal.g / 8, At(screen, s1->GetSnapPointX() - 15, s1->GetSnapPointY() + sy - 15).g / 8);
    EXPECT_EQ(0, board.pUpdateRect->w);
    SDL_FreeSurface(screen);
}

}  // namespace

// The two views share one chip layer and one lost layer: the view coming on
// shows its own chips, drawn again from what was drawn while it was hidden
// (a cleared chip stays cleared, a raised chip keeps its sign).
TEST_F(BoardGraphicsTest, ViewsShareTheirChipLayersAndShowTheirOwnChips) {
    LoadBoard(false);
    // drawLost is called first only so that the shared lost layer exists before the test reads the
    // table's alpha.
    board.drawLost(8, 2, 5);  // the lost layer comes with the first lost chip
    ASSERT_EQ(board.GetTableChipRes()->pChipLayer, board.GetTrackChipRes()->pChipLayer);
    ASSERT_NE(nullptr, board.GetTableChipRes()->pLostLayer);
    ASSERT_EQ(board.GetTableChipRes()->pLostLayer, board.GetTrackChipRes()->pLostLayer);
    SDL_Surface* chips = board.GetTableChipRes()->pChipLayer;
    const RGB magenta{255, 0, 255};
    THotSpot* table = board.GetTableHotSpot(12, 3);
    THotSpot* track = board.GetTrackHotSpot(12, 3);
    THotSpot* tableCleared = board.GetTableHotSpot(2, 5);
    THotSpot* trackCleared = board.GetTrackHotSpot(2, 5);
    ASSERT_TRUE(table && track && tableCleared && trackCleared);
    // chipAt samples 15 pixels right of and below the snap point, inside the chip's picture.
    auto chipAt = [&](THotSpot* s) { return At(chips, s->GetSnapPointX() + 15, s->GetSnapPointY() + 15); };
    const Uint8 tableLostAlpha = board.GetTableChipRes()->pLostLayer->format->alpha;

    board.drawBet(12, 3, 10);
    // markRaised between the two bets gives the chip on (12, 3) its raised sign, which the later
    // comparison of whole areas checks.
    board.markRaised(12, 3);
    board.drawBet(12, 3, 10);
    board.drawBet(2, 5, 5);
    const std::vector<int> tableArea = Area(chips, table);
    board.clrBet(2, 5);
    EXPECT_EQ(kChip.b / 8, chipAt(table).b / 8);
    EXPECT_EQ(magenta, chipAt(track)) << "the racetrack's chip is not drawn while the table is shown";

    // Switching views clears the shared chip layer and redraws the chips recorded for the view
    // coming on; the lost layer takes that view's alpha, 160 on the racetrack.
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);
    ASSERT_TRUE(board.IsTrackVisible());
    EXPECT_EQ(kChip.b / 8, chipAt(track).b / 8);
    EXPECT_EQ(magenta, chipAt(table)) << "the table's chip is gone from the layer";
    EXPECT_EQ(magenta, chipAt(trackCleared));
    EXPECT_EQ(160, board.GetTrackChipRes()->pLostLayer->format->alpha);

    // A bet drawn on the racetrack is also recorded for the table, so it appears at the table spot
    // (4, 1) after the switch back.
    board.drawBet(4, 1, 25);  // drawn on the racetrack, noted for the table
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(2), nullptr);
    EXPECT_EQ(tableArea, Area(chips, table)) << "the table's chip again, with its sign";
    EXPECT_EQ(magenta, chipAt(tableCleared));
    EXPECT_EQ(magenta, chipAt(track));
    ASSERT_NE(nullptr, board.GetTableHotSpot(4, 1));
    EXPECT_NE(magenta, chipAt(board.GetTableHotSpot(4, 1)));
    EXPECT_EQ(tableLostAlpha, board.GetTableChipRes()->pLostLayer->format->alpha);

    // clearChips empties both views' records and frees the lost layer, so a later switch draws
    // nothing.
    board.clearChips();
    EXPECT_EQ(nullptr, board.GetTableChipRes()->pLostLayer);
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);
    EXPECT_EQ(magenta, chipAt(track)) << "cleared chips are not drawn again";
    // Made while the racetrack shows: the racetrack's blending, for both views.
    board.drawLost(8, 2, 5);
    ASSERT_NE(nullptr, board.GetTrackChipRes()->pLostLayer);
    EXPECT_EQ(board.GetTableChipRes()->pLostLayer, board.GetTrackChipRes()->pLostLayer);
    EXPECT_EQ(160, board.GetTrackChipRes()->pLostLayer->format->alpha);
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(2), nullptr);
    EXPECT_EQ(tableLostAlpha, board.GetTableChipRes()->pLostLayer->format->alpha);
}

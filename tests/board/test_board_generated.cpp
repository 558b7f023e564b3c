// The board over the generated skins, chips, cursor and font: the composed
// frame is written to a temporary PNG and checked by structure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include "BoardTestSupport.h"
#include "FakeDBSrv.h"
#include "board/TBoardGraphics.h"
#include "framework/Seams.h"
#include "game/Bets.h"

using namespace boardtest;

namespace {

// Writes the picture; it is kept only when RT_KEEP_SCREENSHOTS is set.
void SaveShot(SDL_Surface* s, const std::string& file) {
    EXPECT_EQ(0, velmo::TAppGuiModule::SavePNG(s, file.c_str()));
    if (!std::getenv("RT_KEEP_SCREENSHOTS"))
        unlink(file.c_str());
}

const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

class GeneratedBoardTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        Screen();
        pbX = 0;
        pbY = 176;
        pbW = 1280;
        pbH = 608;
        clock.Install();
        app.SetParam("", "ImageDir", kSkin, false);
        app.SetParam("", "IS_DOUBLE_ZERO", GetParam() ? "1" : "0", false);
        app.SetParam("", "ScreenW", "1280", false);
        client.Init(&app, "GameClient1", nullptr);
        bets.LoadWith(&client, nullptr, nullptr);
        bets.Init(&app, "Bets1", nullptr);
        board.Init(&app, "BoardGraphics1", nullptr);
        ASSERT_EQ(0, board.Load(nullptr));
    }
    void TearDown() override { board.Unload(); }

    velmo::FakeClock clock{1000};
    TestApp app;
    FakeGameClient client;
    TBets bets;
    TBoardGraphics board;
};

TEST_P(GeneratedBoardTest, TableWithChipsAndTheLitWinner) {
    ASSERT_NE(nullptr, board.GetTableChipRes()->pNormal) << "chips.png missing in " << kSkin;
    ASSERT_NE(nullptr, board.GetTableChipRes()->pFont);
    ASSERT_GT(board.GetCurrentChip()->FrameCount(), 1u);
    SDL_Surface* screen = SolidSurface(1280, 1024, 0, 0, 0);
    board.drawBoard(screen);
    // the skin's table is drawn: number 17 (black) and 18 (red) are told apart
    const RGB seventeen = At(screen, 560, 176 + 160), eighteen = At(screen, 560, 176 + 60);
    EXPECT_NE(seventeen, eighteen);
    EXPECT_GT(eighteen.r, eighteen.g + 60);
    EXPECT_EQ((RGB{0, 0, 0}), At(screen, 700, 100));  // nothing above the betting area
    // chips on 17, the split 17/20, the top column and red
    const int cells[4][2] = {{12, 3}, {13, 3}, {25, 1}, {15, 7}};
    std::vector<RGB> before;
    for (auto& c : cells) {
        THotSpot* s = board.GetTableHotSpot(c[0], c[1]);
        before.push_back(At(screen, s->GetSnapPointX() - 12, s->GetSnapPointY() + 176 - 12));
        board.drawBet(c[0], c[1], 5);
    }
    board.setCurrent(12, 3);
    clock.Advance(200);
    board.drawBoard(screen);
    for (int i = 0; i < 4; ++i) {
        THotSpot* s = board.GetTableHotSpot(cells[i][0], cells[i][1]);
        EXPECT_NE(before[i], At(screen, s->GetSnapPointX() - 12, s->GetSnapPointY() + 176 - 12)) << i;
    }
    bets.Cells[12][3]->Bet = 5;
    bets.Cells[12][3]->Win = 180;
    bets.Cells[15][7]->Bet = 5;
    const RGB redField = At(screen, 480, 176 + 475), blackField = At(screen, 660, 176 + 475);
    board.AfterCalculateWins("", reinterpret_cast<void*>(17), nullptr);
    board.drawBoard(screen);
    EXPECT_EQ(redField, At(screen, 480, 176 + 475));    // red did not win with 17
    EXPECT_NE(blackField, At(screen, 660, 176 + 475));  // black shows its winning look
    const char* tmp = std::getenv("TMPDIR");
    const std::string file = std::string(tmp ? tmp : "/tmp") + "/board_generated_" + (GetParam() ? "00" : "0") + "_" +
                             std::to_string(getpid()) + ".png";
    SaveShot(screen, file);

    // the racetrack: a chip on the first neighbour split and on 17's segment
    board.clearChips();
    board.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);
    ASSERT_TRUE(board.IsTrackVisible());
    board.drawBoard(screen);
    THotSpot* split = board.GetTrackHotSpot(0, 9);
    THotSpot* number17 = board.GetTrackHotSpot(12, 3);
    const RGB splitBefore = At(screen, split->GetSnapPointX() - 12, split->GetSnapPointY() + 176 - 12);
    const RGB numberBefore = At(screen, number17->GetSnapPointX() - 12, number17->GetSnapPointY() + 176 - 12);
    board.drawBet(0, 9, 5);
    board.drawBet(12, 3, 10);
    board.drawBoard(screen);
    EXPECT_NE(splitBefore, At(screen, split->GetSnapPointX() - 12, split->GetSnapPointY() + 176 - 12));
    EXPECT_NE(numberBefore, At(screen, number17->GetSnapPointX() - 12, number17->GetSnapPointY() + 176 - 12));
    SaveShot(screen, file + ".track.png");
    SDL_FreeSurface(screen);
}

INSTANTIATE_TEST_SUITE_P(TableKinds, GeneratedBoardTest, ::testing::Values(false, true));

}  // namespace

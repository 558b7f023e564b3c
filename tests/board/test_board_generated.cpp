// The board over the generated skins, chips, cursor and font: the composed
// frame is written to a temporary PNG and checked by structure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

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
        clock.Install();
        app.SetParam("", "ImageDir", kSkin, false);
        app.SetParam("", "IS_DOUBLE_ZERO", GetParam() ? "1" : "0", false);
        app.SetParam("", "ScreenW", "1280", false);
        client.Init(&app, "GameClient1", nullptr);
        bets.LoadWith(&client, nullptr, nullptr);
        bets.Init(&app, "Bets1", nullptr);
        board.Init(&app, "BoardGraphics1", nullptr);
        ASSERT_EQ(0, board.Load(nullptr));
        // every test after the first loads the board after an unload
        ASSERT_EQ(pbW, 1280);
        ASSERT_EQ(pbH, 608);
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

// A surface of the given depth striped with junk outside what the board draws.
SDL_Surface* Striped(int bpp) {
    SDL_Surface* s = bpp == 16 ? SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 16, 0xF800, 0x07E0, 0x001F, 0)
                               : SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    for (int y = 0; y < 1024; ++y) {
        SDL_Rect row{0, (Sint16)y, 1280, 1};
        SDL_FillRect(s, &row, SDL_MapRGB(s->format, (Uint8)(y * 7), (Uint8)(y * 3), (Uint8)(y * 11)));
    }
    return s;
}

bool SamePixels(SDL_Surface* a, SDL_Surface* b) {
    const int bytes = a->w * a->format->BytesPerPixel;
    for (int y = 0; y < a->h; ++y)
        if (memcmp((Uint8*)a->pixels + y * a->pitch, (Uint8*)b->pixels + y * b->pitch, bytes) != 0)
            return false;
    return true;
}

// The frame drawn from the cached composition equals, pixel for pixel, the
// frame composed from every layer, through a scripted game on both views.
TEST_P(GeneratedBoardTest, CachedFrameEqualsTheFullComposition) {
    for (int bpp : {16, 32}) {
        SDL_Surface* shown = Striped(bpp);  // kept from frame to frame, like the GUI surface
        auto check = [&](const char* step) {
            SDL_Surface* reference = Striped(bpp);
            for (int again = 0; again < 2; ++again) {
                board.ComposeCache = true;
                board.drawBoard(shown);
            }
            board.ComposeCache = false;
            board.drawBoard(reference);
            board.ComposeCache = true;
            EXPECT_TRUE(SamePixels(shown, reference)) << step << " at " << bpp << " bpp";
            SDL_FreeSurface(reference);
        };
        check("empty table");
        int placed = 0;
        for (int x = 1; x <= 24 && placed < 70; ++x)
            for (int y = 0; y <= 6 && placed < 70; ++y, ++placed)
                board.drawBet(x, y, 5 + placed);
        board.setCurrent(12, 3);
        clock.Advance(200);
        check("70 chips and the cursor");
        clock.Advance(150);
        check("the cursor's next picture");
        board.setCurrent(5, 2);
        clock.Advance(150);
        check("the cursor moved");
        board.GetTableHotSpot(3, 1)->setHighlighted();
        check("a field lit by a touch");
        bets.Cells[12][3]->Bet = 5;
        bets.Cells[12][3]->Win = 180;
        bets.Cells[2][5]->Bet = 5;
        bets.Cells[15][7]->Bet = 10;
        board.AfterCalculateWins("", reinterpret_cast<void*>(17), nullptr);
        check("the result with lost chips");
        for (int i = 0; i < 28; ++i) {  // every step of the fade and past its end
            clock.Advance(2);
            app.Poll();
            check("a fade step");
        }
        board.clearChips();
        board.clearButtons();
        check("cleared");
        board.ToggleTrackVisibility("", reinterpret_cast<void*>(1), nullptr);
        board.drawBet(0, 9, 5);
        board.drawBet(12, 3, 10);
        check("the racetrack with chips");
        bets.Cells[0][9]->Bet = 5;
        bets.Cells[12][3]->Bet = 10;
        bets.Cells[12][3]->Win = 0;
        board.AfterCalculateWins("", reinterpret_cast<void*>(5), nullptr);
        for (int i = 0; i < 4; ++i) {
            clock.Advance(2);
            app.Poll();
            check("a fade step on the racetrack");
        }
        board.setCurrent(-1, -1);
        check("no cursor");
        board.clearChips();
        board.ToggleTrackVisibility("", reinterpret_cast<void*>(2), nullptr);
        check("back on the table");
        SDL_FreeSurface(shown);
    }
}

INSTANTIATE_TEST_SUITE_P(TableKinds, GeneratedBoardTest, ::testing::Values(false, true));

}  // namespace

// The whole player screen over the generated skins: the board composed into
// the GUI surface, then the bottom bar drawn by guichan over it. Written to
// a temporary PNG and checked by structure.
#include "PanelFixture.h"

#include <unistd.h>

#include <cstdlib>

#include "board/TBoardGraphics.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/StatisticsFrame.h"

using namespace paneltest;
using boardtest::At;
using boardtest::RGB;

namespace {

// Writes the picture; it is kept only when RT_KEEP_SCREENSHOTS is set.
void SaveShot(SDL_Surface* s, const std::string& file) {
    EXPECT_EQ(0, velmo::TAppGuiModule::SavePNG(s, file.c_str()));
    if (!std::getenv("RT_KEEP_SCREENSHOTS"))
        unlink(file.c_str());
}

class PlayerScreenTest : public PanelFixture {};

TEST_F(PlayerScreenTest, BarLiesOverTheBoardWithoutHidingIt) {
    pbX = 0;
    pbY = 176;
    pbW = 1280;
    pbH = 608;
    app.SetParam("", "IS_DOUBLE_ZERO", "0", false);
    client.Init(&app, "GameClient1", nullptr);
    bets.Init(&app, "Bets1", nullptr);
    TBoardGraphics board;
    board.Init(&app, "BoardGraphics1", nullptr);
    ASSERT_EQ(0, board.Load(nullptr));
    board.drawBet(12, 3, 25);
    board.drawBet(15, 7, 10);

    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    gcn::SDLGraphics graphics;
    graphics.setTarget(surface);
    gcn::Gui gui;
    gui.setGraphics(&graphics);
    screen.setOpaque(false);
    gui.setTop(&screen);
    TPanelBase::Currency = "EUR";
    db.LastNumbers = {17, 0, 32, 5, 36};
    client.PlayCredit = 400;
    client.BetCredit = 35;
    {
        TBottomPanel bar(&screen, 0, 0, 1280, 1024);
        bar.setVisible(true);
        TBottomPanel::Sources().ServerOK = [] { return true; };
        TBottomPanel::Sources().GamePhase = [] { return 21; };
        TBottomPanel::Sources().TimeLeftPercent = [] { return 70; };
        TBottomPanel::Sources().StartPressedByOther = [] { return 0; };
        SDL_FillRect(surface, nullptr, 0);
        board.drawBoard(surface);
        const RGB boardOnly = At(surface, 598, 381), fieldOnly = At(surface, 700, 600);
        gui.logic();
        gui.draw();
        EXPECT_EQ(boardOnly, At(surface, 598, 381));  // the chip on 17 shows through the bar
        EXPECT_EQ(fieldOnly, At(surface, 700, 600));
        EXPECT_NE((RGB{0, 0, 0}), At(surface, 1170, 950));  // the start key from the skin
        EXPECT_EQ("20.00", bar.pValues[0]->getCaption());   // 400 credits of 0.05 in money
        const char* tmp = std::getenv("TMPDIR");
        const std::string file =
            std::string(tmp ? tmp : "/tmp") + "/player_screen_" + std::to_string(getpid()) + ".png";
        SaveShot(surface, file);
        // the statistics window over the screen, its wheel drawn
        const RGB wheelCentreBefore = At(surface, 46 + 591, 226 + 330);
        bar.action("btnStatistics", nullptr);
        for (int n : {17, 17, 17, 5, 0, 32, 32, 36, 1, 2})
            bar.pStatistics->addNumber(n);
        gui.logic();
        gui.draw();
        EXPECT_NE(wheelCentreBefore, At(surface, 46 + 591, 226 + 330));
        SaveShot(surface, file + ".statistics.png");
        gui.setTop(nullptr);
    }
    TBottomPanel::Sources() = TBottomBarSources();
    board.Unload();
    SDL_FreeSurface(surface);
}

}  // namespace

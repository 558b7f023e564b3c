// Time of one frame of the full player screen at 1280 x 1024: the board
// (table with 70 chips, cursor chip) composed into the GUI surface, then the
// bottom bar's logic and drawing; against one bare full-screen copy.
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <guichan.hpp>
#include <guichan/sdl.hpp>

#include <memory>

#include "BoardTestSupport.h"
#include "FakeDBSrv.h"
#include "board/TBoardGraphics.h"
#include "game/Bets.h"
#include "gui/comp/GuiBridge.h"
#include "gui/panels/BottomPanel.h"

namespace {

const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

struct PlayerScreen {
    boardtest::TestApp app;
    boardtest::FakeGameClient client;
    boardtest::FakeDBSrv db;
    TBets bets;
    TBoardGraphics board;
    std::unique_ptr<gcn::SDLImageLoader> loader;
    std::unique_ptr<gcn::SDLGraphics> graphics;
    std::unique_ptr<gcn::Gui> gui;
    std::unique_ptr<gcn::Container> top;
    std::unique_ptr<TBottomPanel> bar;
    SDL_Surface* surface = nullptr;
    bool ok = false;

    PlayerScreen() {
        boardtest::Screen();
        pbX = 0;
        pbY = 176;
        pbW = 1280;
        pbH = 608;  // an earlier run's Unload cleared them
        surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        app.SetParam("", "ImageDir", kSkin, false);
        app.SetParam("", "IS_DOUBLE_ZERO", "0", false);
        app.SetParam("", "ScreenW", "1280", false);
        app.SetParam("", "ScreenH", "1024", false);
        client.Init(&app, "GameClient1", nullptr);
        db.Init(&app, "GameDBSrv1", nullptr);
        bets.LoadWith(&client, nullptr, nullptr);
        bets.Init(&app, "Bets1", nullptr);
        board.Init(&app, "BoardGraphics1", nullptr);
        if (board.Load(nullptr) != 0)
            return;
        int placed = 0;
        for (int x = 1; x <= 24 && placed < 70; ++x)
            for (int y = 0; y <= 6 && placed < 70; ++y, ++placed)
                board.drawBet(x, y, 5 + placed);
        board.setCurrent(12, 3);

        guicomp::Hooks().FindModule = [this](const std::string& n) -> void* {
            if (n == "GameClient1")
                return static_cast<TGameClient*>(&client);
            if (n == "GameDBSrv1")
                return static_cast<TGameDBSrv*>(&db);
            if (n == "Bets1")
                return static_cast<TBets*>(&bets);
            return nullptr;
        };
        guicomp::Hooks().AppParam = [](const std::string& n) { return n == "ImageDir" ? kSkin : std::string(); };
        guicomp::Hooks().DBParam = [](const std::string&) { return std::string("EUR"); };
        guicomp::Hooks().LangText = [](int, const std::string& t, int) { return t; };
        guicomp::Hooks().LangImage = [](int, int) -> gcn::Image* { return nullptr; };
        loader.reset(new gcn::SDLImageLoader());
        gcn::Image::setImageLoader(loader.get());
        auto skin = [](const char* f) -> gcn::SDLImage* {
            SDL_Surface* s = IMG_Load((kSkin + f).c_str());
            return s ? new gcn::SDLImage(s, true) : nullptr;
        };
        TPanelBase::ImageDir = kSkin;
        TPanelBase::pimgNormal = skin("Screen1280_normal.png");
        TPanelBase::pimgHover = skin("Screen1280_hover.png");
        TPanelBase::pimgDisable = skin("Screen1280_disable_win.png");
        TPanelBase::pimgNormalTrack = skin("Track1280_normal.png");
        TPanelBase::pimgHoverTrack = skin("Track1280_hover.png");
        TPanelBase::pimgDisableTrack = skin("Track1280_disable_win.png");
        TBottomPanel::Sources().ServerOK = [] { return true; };
        TBottomPanel::Sources().GamePhase = [] { return 21; };
        TBottomPanel::Sources().TimeLeftPercent = [] { return 60; };
        TBottomPanel::Sources().StartPressedByOther = [] { return 0; };

        graphics.reset(new gcn::SDLGraphics());
        graphics->setTarget(surface);
        gui.reset(new gcn::Gui());
        gui->setGraphics(graphics.get());
        top.reset(new gcn::Container());
        top->setDimension(gcn::Rectangle(0, 0, 1280, 1024));
        top->setOpaque(false);
        gui->setTop(top.get());
        bar.reset(new TBottomPanel(top.get(), 0, 0, 1280, 1024));
        bar->setVisible(true);
        client.PlayCredit = 1000;
        client.BetCredit = 350;
        ok = true;
    }

    ~PlayerScreen() {
        bar.reset();
        gui.reset();
        top.reset();
        board.Unload();
        SDL_FreeSurface(surface);
        for (gcn::SDLImage** i :
             {&TPanelBase::pimgNormal, &TPanelBase::pimgHover, &TPanelBase::pimgDisable, &TPanelBase::pimgNormalTrack,
              &TPanelBase::pimgHoverTrack, &TPanelBase::pimgDisableTrack}) {
            delete *i;
            *i = nullptr;
        }
        TPanelBase::ResetModuleStatics();
        gcn::Image::setImageLoader(nullptr);
        guicomp::Hooks() = guicomp::TBridgeHooks();
        TBottomPanel::Sources() = TBottomBarSources();
    }
};

void BM_PlayerScreenFrame(benchmark::State& state) {
    PlayerScreen s;
    if (!s.ok) {
        state.SkipWithError("board did not load (generated skins missing?)");
        return;
    }
    for (auto _ : state) {
        s.board.drawBoard(s.surface);
        s.gui->logic();
        s.gui->draw();
        benchmark::DoNotOptimize(s.surface->pixels);
    }
    state.counters["fps"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerScreenFrame)->Unit(benchmark::kMillisecond);

void BM_BoardOnly(benchmark::State& state) {
    PlayerScreen s;
    if (!s.ok) {
        state.SkipWithError("board did not load (generated skins missing?)");
        return;
    }
    for (auto _ : state) {
        s.board.drawBoard(s.surface);
        benchmark::DoNotOptimize(s.surface->pixels);
    }
}
BENCHMARK(BM_BoardOnly)->Unit(benchmark::kMillisecond);

void BM_BoardAfterTheResult(benchmark::State& state) {
    PlayerScreen s;
    if (!s.ok) {
        state.SkipWithError("board did not load (generated skins missing?)");
        return;
    }
    int placed = 0;
    for (int x = 1; x <= 24 && placed < 70; ++x)
        for (int y = 0; y <= 6 && placed < 70; ++y, ++placed)
            s.bets.Cells[x][y]->Bet = 5 + placed;
    s.board.AfterCalculateWins("", reinterpret_cast<void*>(17), nullptr);  // 70 lost chips fading
    for (auto _ : state) {
        s.board.drawBoard(s.surface);
        benchmark::DoNotOptimize(s.surface->pixels);
    }
}
BENCHMARK(BM_BoardAfterTheResult)->Unit(benchmark::kMillisecond);

void BM_FullScreenCopy(benchmark::State& state) {
    boardtest::Screen();
    SDL_Surface* src = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    SDL_Surface* dst = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    for (auto _ : state) {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        benchmark::DoNotOptimize(dst->pixels);
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}
BENCHMARK(BM_FullScreenCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Time of one frame of the full player screen at 1280 x 1024 and 16 bits a
// pixel: the board (table with 70 chips, cursor chip) composed into the GUI
// surface, the bottom bar's logic and drawing, the copy to the display and the
// flip; against a bare copy + flip of the same surface in the same run.
// Prints `name value` lines (medians in ms, each ratio with its reference).
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <guichan.hpp>
#include <guichan/sdl.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BoardTestSupport.h"
#include "FakeDBSrv.h"
#include "app/ScreenCopy.h"
#include "board/TBoardGraphics.h"
#include "game/Bets.h"
#include "gui/comp/GuiBridge.h"
#include "gui/panels/BottomPanel.h"

namespace {

const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

// The display at the cabinet's depth (the board's cut-outs take its format).
SDL_Surface* Display() {
    static SDL_Surface* display = nullptr;
    if (!display) {
        boardtest::Screen();
        display = SDL_SetVideoMode(1280, 1024, 16, SDL_SWSURFACE);
    }
    return display;
}

// The GUI module's surface: the display's format, as the terminal makes it.
SDL_Surface* GuiSurface() {
    const SDL_PixelFormat* f = Display()->format;
    return SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, 0);
}

void Show(SDL_Surface* surface) {
    rtapp::CopyStraight(surface, Display());
    SDL_Flip(Display());
}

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
        Display();
        pbX = 0;
        pbY = 176;
        pbW = 1280;
        pbH = 608;  // an earlier run's Unload cleared them
        surface = GuiSurface();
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
        Show(s.surface);
    }
    state.counters["fps"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The same frame composed from every layer each time (no cached composition).
void BM_PlayerScreenFrameUncached(benchmark::State& state) {
    PlayerScreen s;
    if (!s.ok) {
        state.SkipWithError("board did not load (generated skins missing?)");
        return;
    }
    s.board.ComposeCache = false;
    for (auto _ : state) {
        s.board.drawBoard(s.surface);
        s.gui->logic();
        s.gui->draw();
        Show(s.surface);
    }
}

// The same frame while the lost chips fade: every frame is a new fade step.
void BM_PlayerScreenFrameFading(benchmark::State& state) {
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
    Uint8 alpha = 255;
    for (auto _ : state) {
        SDL_SetAlpha(s.board.GetFadeLayer(), SDL_SRCALPHA, alpha);
        alpha = alpha > 12 ? alpha - 12 : 255;
        s.board.drawBoard(s.surface);
        s.gui->logic();
        s.gui->draw();
        Show(s.surface);
    }
}

// The fading frame composed from every layer each time.
void BM_PlayerScreenFrameFadingUncached(benchmark::State& state) {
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
    s.board.ComposeCache = false;
    Uint8 alpha = 255;
    for (auto _ : state) {
        SDL_SetAlpha(s.board.GetFadeLayer(), SDL_SRCALPHA, alpha);
        alpha = alpha > 12 ? alpha - 12 : 255;
        s.board.drawBoard(s.surface);
        s.gui->logic();
        s.gui->draw();
        Show(s.surface);
    }
}

// The reference: the same GUI surface copied to the display and flipped.
void BM_BareCopyFlip(benchmark::State& state) {
    SDL_Surface* src = GuiSurface();
    for (auto _ : state)
        Show(src);
    SDL_FreeSurface(src);
}

double Least(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
double Most(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void Register(const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", Least)
        ->ComputeStatistics("max", Most);
}

// Keeps the min, median and max of every benchmark for the summary lines.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}  // no colour codes before the summary lines
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred)
                Figures[r.run_name.function_name][r.aggregate_name] = r.GetAdjustedRealTime();
    }
    std::map<std::string, std::map<std::string, double>> Figures;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Register("player_frame", BM_PlayerScreenFrame);
    Register("player_frame_fading", BM_PlayerScreenFrameFading);
    Register("player_frame_uncached", BM_PlayerScreenFrameUncached);
    Register("player_frame_fading_uncached", BM_PlayerScreenFrameFadingUncached);
    Register("bare_copy_flip", BM_BareCopyFlip);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto& f = collector.Figures;
    for (const char* name : {"player_frame", "player_frame_fading", "player_frame_uncached",
                             "player_frame_fading_uncached", "bare_copy_flip"})
        for (const char* stat : {"min", "median", "max"})
            if (f[name].count(stat))
                printf("%s_%s_ms %.3f\n", name, stat, f[name][stat]);
    const double copy = f["bare_copy_flip"]["median"];
    if (copy > 0) {
        printf("player_frame_over_copy %.2f\n", f["player_frame"]["median"] / copy);
        printf("player_frame_fading_over_copy %.2f\n", f["player_frame_fading"]["median"] / copy);
        printf("player_frame_uncached_over_copy %.2f\n", f["player_frame_uncached"]["median"] / copy);
        printf("player_frame_fading_uncached_over_copy %.2f\n", f["player_frame_fading_uncached"]["median"] / copy);
    }
    benchmark::Shutdown();
    return 0;
}

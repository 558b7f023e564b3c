// Time of one frame of the full player screen at 1280 x 1024 and 16 bits a
// pixel: the board (table with 70 chips, cursor chip) composed into the GUI
// surface, the bottom bar's logic and drawing, the copy to the display and the
// flip; against a bare copy + flip of the same surface in the same run.
// The reference frame has every saving turned off (composition of every layer,
// TrueType rendering of every string, plain colour keys, SDL's copy).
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
#include "board/FadeBlend.h"
#include "board/Skins.h"
#include "board/TBoardGraphics.h"
#include "framework/AppModule.h"
#include "game/Bets.h"
#include "gui/comp/FrameGraphics.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleContainer.h"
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
    std::unique_ptr<guicomp::TFrameGraphics> graphics;
    guicomp::TFrameKeeper keeper;
    guicomp::TFrameUnder under;
    std::unique_ptr<gcn::Gui> gui;
    std::unique_ptr<gcn::SDLTrueTypeFont> appFont;
    std::unique_ptr<TPanelBase> top;  // the full-screen panel with the keyed background
    std::unique_ptr<TStyleContainer> player;
    std::unique_ptr<TBottomPanel> bar;
    bool skinsHeld = false;
    int timeLeft = 60;  // the time bar's percent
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
        // The skins as the GUI loads them (display format, magenta keyed)
        // before the board takes its share.
        skins::Acquire(kSkin, false, "1280", true, true);
        skinsHeld = true;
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
        auto skin = [](skins::TLook look) -> gcn::SDLImage* {
            SDL_Surface* s = skins::Get(look);
            return s ? new gcn::SDLImage(s, false) : nullptr;
        };
        TPanelBase::ImageDir = kSkin;
        TPanelBase::pimgNormal = skin(skins::Normal);
        TPanelBase::pimgHover = skin(skins::Hover);
        TPanelBase::pimgDisable = skin(skins::Disabled);
        TPanelBase::pimgNormalTrack = skin(skins::TrackNormal);
        TPanelBase::pimgHoverTrack = skin(skins::TrackHover);
        TPanelBase::pimgDisableTrack = skin(skins::TrackDisabled);
        TBottomPanel::Sources().ServerOK = [] { return true; };
        TBottomPanel::Sources().GamePhase = [] { return 21; };
        TBottomPanel::Sources().TimeLeftPercent = [this] { return timeLeft; };
        TBottomPanel::Sources().StartPressedByOther = [] { return 0; };

        graphics.reset(new guicomp::TFrameGraphics());
        // The board under the tree, put there by the keeper (as GUI1 does).
        under.Changed = [this](std::vector<SDL_Rect>& parts) { board.ChangedSinceBlit(parts); };
        under.Put = [this](SDL_Surface* target, const SDL_Rect* area) {
            if (board.DeferredTarget == target)
                board.BlitPrepared(target, area);
        };
        under.DrawsElsewhere = [this] { return board.DrawsElsewhere; };
        graphics->setTarget(surface);
        gui.reset(new gcn::Gui());
        gui->setGraphics(graphics.get());
        appFont.reset(new gcn::SDLTrueTypeFont(kSkin + "AppFont.ttf", 15));
        gcn::Widget::setGlobalFont(appFont.get());
        // The GUI's tree: a full-screen panel whose background is the normal
        // skin with the board's area keyed out, the player container, the bar.
        top.reset(new TPanelBase(nullptr, 0, 0, 1280, 1024));
        if (SDL_Surface* back = velmo::TAppGuiModule::SubImage(skins::Get(skins::Normal), 0, 0, 1280, 1024)) {
            const Uint32 magenta = SDL_MapRGB(back->format, 255, 0, 255);
            SDL_SetColorKey(back, SDL_SRCCOLORKEY, magenta);
            SDL_Rect area = {(Sint16)pbX, (Sint16)pbY, (Uint16)pbW, (Uint16)pbH};
            SDL_FillRect(back, &area, magenta);
            if (TPanelBase::RleKeyedCuts)
                SDL_SetColorKey(back, SDL_SRCCOLORKEY | SDL_RLEACCEL, magenta);
            top->SetBackGroundImage(new gcn::SDLImage(back, true), 0, 0);
        }
        top->setVisible(true);
        gui->setTop(top.get());
        player.reset(new TStyleContainer(top.get(), 0, 0, 1280, 1024, nullptr));
        player->setVisible(true);
        bar.reset(new TBottomPanel(player.get(), 0, 0, 1280, 1024));
        bar->Show();
        client.PlayCredit = 1000;
        client.BetCredit = 350;
        ok = true;
    }

    ~PlayerScreen() {
        bar.reset();
        player.reset();
        gui.reset();
        top.reset();
        gcn::Widget::setGlobalFont(nullptr);
        appFont.reset();
        board.Unload();
        if (skinsHeld)
            skins::Release();
        SDL_FreeSurface(surface);
        for (gcn::SDLImage** i :
             {&TPanelBase::pimgNormal, &TPanelBase::pimgHover, &TPanelBase::pimgDisable, &TPanelBase::pimgNormalTrack,
              &TPanelBase::pimgHoverTrack, &TPanelBase::pimgDisableTrack}) {
            delete *i;  // wrappers only: the skins holder owns the pixels
            *i = nullptr;
        }
        TPanelBase::ResetModuleStatics();
        gcn::Image::setImageLoader(nullptr);
        guicomp::Hooks() = guicomp::TBridgeHooks();
        TBottomPanel::Sources() = TBottomBarSources();
    }
};

// Every saving of the frame on or off; off is the reference: every layer
// composed, every string rendered, plain colour keys, the whole tree drawn
// every frame, SDL's own copy.
void Savings(PlayerScreen* s, bool on) {
    gcn::SDLTrueTypeFont::KeepRendered = on;
    TPanelBase::RleKeyedCuts = on;
    rtapp::CopyByRows = on;
    guicomp::TFrameKeeper::DrawOnlyChanges = on;
    boardfade::OwnLoop = on;
    if (s) {
        s->board.ComposeCache = on;
        s->board.DeferredTarget = on ? s->surface : nullptr;
    }
}

// One turn as the terminal draws it: the board (prepared, or drawn when it
// draws for itself), the tree's logic, the tree over the board, and as the
// main loop shows it: nothing when nothing changed, the changed part when
// only a part did (with the savings), else the copy and the flip.
void Frame(PlayerScreen& s) {
    s.board.drawBoard(s.surface);
    s.gui->logic();
    s.keeper.Draw(*s.gui, *s.graphics, s.board.DeferredTarget == s.surface ? &s.under : nullptr);
    const std::vector<SDL_Rect>& parts = s.keeper.LastChangedRects();
    const SDL_Rect& part = s.keeper.LastChanged();
    if (!guicomp::TFrameKeeper::DrawOnlyChanges ||
        (part.x == 0 && part.y == 0 && part.w == s.surface->w && part.h == s.surface->h)) {
        Show(s.surface);
    } else if (!parts.empty()) {
        static std::vector<SDL_Rect> shown;
        shown.clear();
        for (const SDL_Rect& p : parts) {
            rtapp::CopyStraight(s.surface, Display(), &p);
            shown.push_back(rtapp::DisplayPart(s.surface, Display(), p, false));
        }
        SDL_UpdateRects(Display(), (int)shown.size(), shown.data());
    }
}

// range(0): 1 with the savings, 0 without (made so from the start).
void BM_PlayerScreenFrame(benchmark::State& state) {
    Savings(nullptr, state.range(0) != 0);
    PlayerScreen s;
    if (!s.ok) {
        state.SkipWithError("board did not load (generated skins missing?)");
        return;
    }
    Savings(&s, state.range(0) != 0);
    for (auto _ : state)
        Frame(s);
    Savings(&s, true);
    state.counters["fps"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The same frame while the lost chips fade: every frame is a new fade step.
void BM_PlayerScreenFrameFading(benchmark::State& state) {
    Savings(nullptr, state.range(0) != 0);
    PlayerScreen s;
    if (!s.ok) {
        state.SkipWithError("board did not load (generated skins missing?)");
        return;
    }
    Savings(&s, state.range(0) != 0);
    int placed = 0;
    for (int x = 1; x <= 24 && placed < 70; ++x)
        for (int y = 0; y <= 6 && placed < 70; ++y, ++placed)
            s.bets.Cells[x][y]->Bet = 5 + placed;
    s.board.AfterCalculateWins("", reinterpret_cast<void*>(17), nullptr);  // 70 lost chips fading
    Uint8 alpha = 255;
    for (auto _ : state) {
        SDL_SetAlpha(s.board.GetFadeLayer(), SDL_SRCALPHA, alpha);
        alpha = alpha > 12 ? alpha - 12 : 255;
        Frame(s);
    }
    Savings(&s, true);
}

// The same frame while the betting time runs: every frame the time bar
// moves by one percent (the bar's own step), nothing else changes.
void BM_PlayerScreenFrameTimeBar(benchmark::State& state) {
    Savings(nullptr, state.range(0) != 0);
    PlayerScreen s;
    if (!s.ok) {
        state.SkipWithError("board did not load (generated skins missing?)");
        return;
    }
    Savings(&s, state.range(0) != 0);
    s.board.setCurrent(-1, -1);  // no cursor chip turning under the bar's steps
    Frame(s);
    for (auto _ : state) {
        s.timeLeft = s.timeLeft > 0 ? s.timeLeft - 1 : 100;
        Frame(s);
    }
    Savings(&s, true);
}

// The same frame with a text changing every frame: the credit.
void BM_PlayerScreenFrameText(benchmark::State& state) {
    Savings(nullptr, state.range(0) != 0);
    PlayerScreen s;
    if (!s.ok) {
        state.SkipWithError("board did not load (generated skins missing?)");
        return;
    }
    Savings(&s, state.range(0) != 0);
    s.board.setCurrent(-1, -1);
    Frame(s);
    int credit = 1000;
    for (auto _ : state) {
        credit = credit < 1100 ? credit + 5 : 1000;
        s.client.PlayCredit = credit;
        Frame(s);
    }
    Savings(&s, true);
}

// The reference: the same GUI surface copied to the display and flipped,
// by the terminal's copy (range(0) 1) or by SDL's blit (0).
void BM_BareCopyFlip(benchmark::State& state) {
    rtapp::CopyByRows = state.range(0) != 0;
    SDL_Surface* src = GuiSurface();
    for (auto _ : state)
        Show(src);
    SDL_FreeSurface(src);
    rtapp::CopyByRows = true;
}

double Least(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}
double Most(const std::vector<double>& v) {
    return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

void Register(const char* name, void (*fn)(benchmark::State&), int arg) {
    benchmark::RegisterBenchmark(name, fn)
        ->Arg(arg)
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
    // Named as the summary prints them; the reference runs of a kind follow
    // the saving runs, so both see the machine in the same state.
    const std::vector<std::pair<const char*, std::pair<void (*)(benchmark::State&), int>>> runs = {
        {"player_frame", {BM_PlayerScreenFrame, 1}},
        {"player_frame_reference", {BM_PlayerScreenFrame, 0}},
        {"player_frame_fading", {BM_PlayerScreenFrameFading, 1}},
        {"player_frame_fading_reference", {BM_PlayerScreenFrameFading, 0}},
        {"player_frame_timebar", {BM_PlayerScreenFrameTimeBar, 1}},
        {"player_frame_timebar_reference", {BM_PlayerScreenFrameTimeBar, 0}},
        {"player_frame_text", {BM_PlayerScreenFrameText, 1}},
        {"player_frame_text_reference", {BM_PlayerScreenFrameText, 0}},
        {"bare_copy_flip", {BM_BareCopyFlip, 1}},
        {"bare_sdl_copy_flip", {BM_BareCopyFlip, 0}},
    };
    for (const auto& r : runs)
        Register(r.first, r.second.first, r.second.second);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto& f = collector.Figures;
    for (const auto& r : runs)
        for (const char* stat : {"min", "median", "max"})
            if (f[r.first].count(stat))
                printf("%s_%s_ms %.3f\n", r.first, stat, f[r.first][stat]);
    // Each frame over the bare copy of the same run (the terminal's copy and SDL's).
    for (const char* copy : {"bare_copy_flip", "bare_sdl_copy_flip"}) {
        const double c = f[copy]["median"];
        if (c <= 0)
            continue;
        for (const auto& r : runs)
            if (std::string(r.first).rfind("player_frame", 0) == 0 && f[r.first].count("median"))
                printf("%s_over_%s %.2f\n", r.first, copy, f[r.first]["median"] / c);
    }
    benchmark::Shutdown();
    return 0;
}

// Time of a whole frame of a full-screen panel with the bottom bar's number
// of widgets, drawn by guichan through the terminal's graphics object onto
// its 16-bit 1280 x 1024 GUI surface, with the generated skins loaded as the
// terminal loads them (the shared skin loader, display format, magenta key);
// beside a bare full-screen copy of the same surface in the same run.
// Prints `name value` lines: the medians in ms and the frame over the copy.
#include <SDL/SDL_image.h>
#include <benchmark/benchmark.h>
#include <guichan/sdl.hpp>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>
#include "board/Skins.h"
#include "framework/Seams.h"
#include "gui/comp/FrameGraphics.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/Widgets.h"

namespace {

// Builds a full-screen panel and times one whole guichan frame of it against a plain copy of a
// surface in the same format. TBench does the setup: it sets the image loader and the stubbed
// hooks, acquires the skins, creates a GUI surface in display format and adds buttons, radio
// buttons, labels, a time bar, a number bar and a message box to the panel. Its destructor undoes
// these steps in reverse order. main registers both benchmarks with five repetitions, and
// Collector keeps their median real times, which are printed along with the frame-to-copy ratio.
const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

// The display at the cabinet's depth; the skins and pictures take its format.
SDL_Surface* Display() {
    // Created on the first call only; every later caller, including GuiSurface, gets the same
    // display.
    static SDL_Surface* display = nullptr;
    if (!display) {
        velmo::InitSDLForTests(true, false);
        display = SDL_SetVideoMode(1280, 1024, 16, SDL_SWSURFACE);
    }
    return display;
}

// A surface of the display's format, as the terminal's GUI layer is.
SDL_Surface* GuiSurface() {
    const SDL_PixelFormat* f = Display()->format;
    // Alpha mask 0 and the display's colour masks, so the panel frame and the reference copy both
    // work on the display's pixel layout.
    return SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask, 0);
}

// Returns null if guichan's load throws; the caller takes ownership, and setup stops on null so Ok
// stays false.
gcn::Image* Picture(const std::string& name) {
    try {
        return gcn::Image::load(kSkin + name, true);
    } catch (const gcn::Exception&) {
        return nullptr;
    }
}

struct TBench {
    SDL_Surface* Screen = nullptr;
    gcn::SDLImageLoader Loader;
    guicomp::TFrameGraphics Graphics;
    gcn::SDLInput Input;
    gcn::Gui Gui;
    gcn::Container Top;
    std::unique_ptr<gcn::SDLTrueTypeFont> Font, Small, Numbers;
    std::unique_ptr<TPanelBase> Panel;
    std::unique_ptr<TStyleTimeBar> TimeBar;
    std::unique_ptr<TStyleNumberBar> Bar;
    std::unique_ptr<TMessageBox> Box;
    std::vector<std::unique_ptr<gcn::Image>> Pictures;

    // Set only at the end of the constructor, after the skins, all six number pictures and the
    // message panel have loaded.
    bool Ok = false;

    TBench() {
        Display();
        if (!TTF_WasInit())
            TTF_Init();
        // gcn::Image::load goes through this static loader, so it must be set before any Picture
        // call.
        gcn::Image::setImageLoader(&Loader);
        // Every parameter lookup by name yields the skin folder, and every database lookup yields
        // "EUR"; the destructor restores default hooks.
        guicomp::Hooks().FindModule = [](const std::string&) -> void* { return nullptr; };
        guicomp::Hooks().AppParam = [](const std::string&) { return kSkin; };
        guicomp::Hooks().DBParam = [](const std::string&) { return std::string("EUR"); };
        // Anything other than the full look count aborts setup; the destructor still calls
        // skins::Release in that case.
        if (skins::Acquire(kSkin, false, "1280", true, true) != skins::LookCount)
            return;
        // The false argument tells guichan not to free the skin surfaces, so they stay owned by
        // the skins module.
        TPanelBase::pimgNormal = new gcn::SDLImage(skins::Get(skins::Normal), false);
        TPanelBase::pimgHover = new gcn::SDLImage(skins::Get(skins::Hover), false);
        TPanelBase::pimgDisable = new gcn::SDLImage(skins::Get(skins::Disabled), false);
        // Drawing goes to this off-screen surface and never to the display, so no flip is part of
        // the measured frame.
        Screen = GuiSurface();
        Graphics.setTarget(Screen);
        Gui.setGraphics(&Graphics);
        Gui.setInput(&Input);
        // Not opaque, so the container paints no fill of its own; the panel's background image
        // covers the full 1280 x 1024 area.
        Top.setDimension(gcn::Rectangle(0, 0, 1280, 1024));
        Top.setOpaque(false);
        Gui.setTop(&Top);
        const std::string fontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
        Font.reset(new gcn::SDLTrueTypeFont(fontFile, 22));
        Small.reset(new gcn::SDLTrueTypeFont(fontFile, 15));
        Numbers.reset(new gcn::SDLTrueTypeFont(fontFile, 27));
        gcn::Widget::setGlobalFont(Font.get());

        Panel.reset(new TPanelBase(&Top, 0, 0, 1280, 1024));
        Panel->SetBackGroundImage(Panel->SubImage(TPanelBase::pimgNormal->getSurface(), 0, 0, 1280, 1024), 0, 0);
        Panel->setVisible(true);
        gcn::Color white(255, 255, 255), cream(255, 255, 214), grey(138, 152, 143);
        // group keys, neighbour keys, bottom row, denomination: 17 skin keys
        const int keys[][4] = {{34, 96, 140, 70},   {180, 21, 140, 70},   {180, 96, 140, 70},  {34, 21, 140, 70},
                               {1041, 97, 197, 72}, {23, 905, 169, 94},   {392, 907, 163, 88}, {563, 905, 169, 94},
                               {913, 905, 169, 94}, {1088, 905, 169, 94}, {293, 950, 91, 48},  {198, 950, 91, 48},
                               {381, 816, 880, 68}};
        for (const auto& k : keys)
            Panel->AddButton("btn", "", k[0], k[1], k[2], k[3], "", nullptr, 0, 0, white);
        // neighbour widths, clear, chips: 9 radio keys
        const int radios[][4] = {{1041, 22, 48, 68}, {1091, 22, 48, 68},  {1140, 22, 48, 68},
                                 {1189, 22, 48, 68}, {738, 905, 169, 94}, {29, 811, 82, 81},
                                 {111, 811, 82, 81}, {192, 811, 82, 81},  {273, 811, 82, 81}};
        for (const auto& r : radios)
            Panel->AddRadioButton("rb", "25", "grp", r[0], r[1], r[2], r[3], Font.get(), 43, 29, gcn::Color(0, 0, 0));
        // captions and values of the credit displays, status line: 20 labels
        for (int i = 0; i < 6; ++i) {
            Panel->AddLabel("CREDIT", 387 + 147 * i, 825, 133, 15, grey)->setFont(Small.get());
            Panel->AddLabel("1234.50", 382 + 147 * i, 844, 142, 27, cream)->setAlignment(gcn::Graphics::CENTER);
        }
        for (int i = 0; i < 8; ++i)
            Panel->AddLabel("Bill: Not ready", 17 + 150 * i, 1003, 140, 20, cream);
        TimeBar.reset(new TStyleTimeBar());
        TimeBar->setSize(595, 39);
        // Both images are the same 595 x 39 rectangle at (351, 100), taken from the hover and
        // normal skins, matching where the bar sits on the panel.
        TimeBar->SetEmptyImage(Panel->SubImage(TPanelBase::pimgHover->getSurface(), 351, 100, 595, 39));
        TimeBar->SetFullImage(Panel->SubImage(TPanelBase::pimgNormal->getSurface(), 351, 100, 595, 39));
        TimeBar->SetRunToRight();
        TimeBar->SetPosition(40);
        Panel->add(TimeBar.get(), 351, 100);

        Bar.reset(new TStyleNumberBar(Panel.get(), 347, 18, 665, 64, Numbers.get()));
        const char* files[] = {"BlkNum.png", "RedNum.png", "GrnNum.png", "BlkNumL.png", "RedNumL.png", "GrnNumL.png"};
        gcn::Image* img[6];
        for (int i = 0; i < 6; ++i) {
            // Each picture is handed to Pictures as soon as it loads, so an early return still
            // frees the ones already loaded.
            img[i] = Picture(files[i]);
            if (!img[i])
                return;
            Pictures.emplace_back(img[i]);
        }
        Bar->SetBlkImage(img[0]);
        Bar->SetRedImage(img[1]);
        Bar->SetGrnImage(img[2]);
        Bar->SetBlkImageL(img[3]);
        Bar->SetRedImageL(img[4]);
        Bar->SetGrnImageL(img[5]);
        Bar->PlacesCount = 17;
        Bar->ItemSpacing = -6;
        Bar->LastSpacing = 7;
        Bar->ColorShift = 10;
        // Gives 20 numbers spread over 0..36; for example n = 6 gives 42 % 37 = 5.
        for (int n = 0; n < 20; ++n)
            Bar->AddNumber((n * 7) % 37);

        gcn::Image* msg = Picture("MsgPanel.png");
        if (!msg)
            return;
        Box.reset(new TMessageBox(Panel.get(), 211, 736, 858, 189, 1, 5, msg, Font.get(), 10));
        Box->ShowMessage("PLACE YOUR BETS", "", "Good luck!", 0, 0, 0, 0);
        Ok = true;
    }

    // The time bar is detached and its images released, and the box and bar are destroyed, all
    // before the panel they hang on. The global font is cleared before the font members are
    // destroyed.
    ~TBench() {
        // A null Panel means setup stopped at the skins step, so only the skins need releasing.
        if (!Panel) {
            skins::Release();
            return;
        }
        Panel->remove(TimeBar.get());
        ReleaseImage(TimeBar->EmptyImage);
        ReleaseImage(TimeBar->FullImage);
        Box.reset();
        Bar.reset();
        Top.remove(Panel.get());
        Panel.reset();
        gcn::Widget::setGlobalFont(nullptr);
        // The static panel images are deleted and nulled before skins::Release, because they only
        // wrap the skin surfaces.
        for (gcn::SDLImage** p : {&TPanelBase::pimgNormal, &TPanelBase::pimgHover, &TPanelBase::pimgDisable}) {
            delete *p;
            *p = nullptr;
        }
        SDL_FreeSurface(Screen);
        skins::Release();
        // The Loader member dies with TBench, so guichan's static pointer to it is cleared.
        gcn::Image::setImageLoader(nullptr);
        guicomp::Hooks() = guicomp::TBridgeHooks();
    }
};

// Setup and teardown run outside the timed loop, once for each call the library makes.
void BM_FullScreenPanelFrame(benchmark::State& state) {
    TBench bench;
    if (!bench.Ok) {
        state.SkipWithError("generated skins or pictures missing");
        return;
    }
    for (auto _ : state) {
        // One iteration is a full frame: widget logic, then drawing every widget onto Screen.
        bench.Gui.logic();
        bench.Gui.draw();
        benchmark::DoNotOptimize(bench.Screen->pixels);
    }
    state.SetLabel("1280x1024x16, ~60 widgets");
}

// The reference: the same surface copied whole onto another of its format.
void BM_BareFullScreenCopy(benchmark::State& state) {
    // Two separate surfaces in the GUI format, so each blit copies all 1280 x 1024 pixels.
    SDL_Surface* src = GuiSurface();
    SDL_Surface* dst = GuiSurface();
    for (auto _ : state) {
        SDL_BlitSurface(src, nullptr, dst, nullptr);
        benchmark::DoNotOptimize(dst->pixels);
    }
    SDL_FreeSurface(src);
    SDL_FreeSurface(dst);
}

class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With aggregates-only reporting, only the median rows are stored, keyed by the registered
        // name that main looks up.
        for (const Run& r : runs)
            if (!r.error_occurred && r.aggregate_name == "median")
                Median[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> Median;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The names registered here are the keys main reads back; times are in milliseconds, with 5
    // repetitions of at least 0.3 s each.
    for (auto fn : {std::make_pair("panel_frame", BM_FullScreenPanelFrame),
                    std::make_pair("bare_full_screen_copy", BM_BareFullScreenCopy)})
        benchmark::RegisterBenchmark(fn.first, fn.second)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.3)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    Collector c;
    benchmark::RunSpecifiedBenchmarks(&c);
    benchmark::Shutdown();
    for (const char* name : {"panel_frame", "bare_full_screen_copy"})
        if (c.Median.count(name))
            printf("%s_median_ms %.3f\n", name, c.Median[name]);
    // If the copy is missing, operator[] inserts 0 for it, so the ratio is skipped rather than
    // divided by zero.
    if (c.Median.count("panel_frame") && c.Median["bare_full_screen_copy"] > 0)
        printf("panel_frame_over_bare_full_screen_copy %.2f\n",
               c.Median["panel_frame"] / c.Median["bare_full_screen_copy"]);
    return 0;
}

// Time per frame of a full-screen panel with the bottom bar's number of
// widgets, drawn by guichan on a 1280 x 1024 software surface.
#include <SDL/SDL_image.h>
#include <benchmark/benchmark.h>
#include <guichan/sdl.hpp>
#include <memory>
#include <vector>
#include "framework/Seams.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/Widgets.h"

namespace {

const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

gcn::SDLImage* Skin(const std::string& name, Uint32 fill) {
    SDL_Surface* s = IMG_Load((kSkin + name).c_str());
    if (!s) {  // without generated artwork: a plain surface of the same size
        s = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        SDL_FillRect(s, nullptr, fill);
    }
    return new gcn::SDLImage(s, true);
}

struct TBench {
    SDL_Surface* Screen = nullptr;
    gcn::SDLGraphics Graphics;
    gcn::SDLInput Input;
    gcn::Gui Gui;
    gcn::Container Top;
    std::unique_ptr<gcn::SDLTrueTypeFont> Font, Small, Numbers;
    std::unique_ptr<TPanelBase> Panel;
    std::unique_ptr<TStyleTimeBar> TimeBar;
    std::unique_ptr<TStyleNumberBar> Bar;
    std::unique_ptr<TMessageBox> Box;
    std::vector<std::unique_ptr<gcn::Image>> Pictures;

    TBench() {
        velmo::InitSDLForTests(true, false);
        if (!TTF_WasInit())
            TTF_Init();
        guicomp::Hooks().FindModule = [](const std::string&) -> void* { return nullptr; };
        guicomp::Hooks().AppParam = [](const std::string&) { return kSkin; };
        guicomp::Hooks().DBParam = [](const std::string&) { return std::string("EUR"); };
        TPanelBase::pimgNormal = Skin("Screen1280_normal.png", 0x206030);
        TPanelBase::pimgHover = Skin("Screen1280_hover.png", 0x409050);
        TPanelBase::pimgDisable = Skin("Screen1280_disable_win.png", 0x808080);
        Screen = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        Graphics.setTarget(Screen);
        Gui.setGraphics(&Graphics);
        Gui.setInput(&Input);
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
        TimeBar->SetEmptyImage(Panel->SubImage(TPanelBase::pimgHover->getSurface(), 351, 100, 595, 39));
        TimeBar->SetFullImage(Panel->SubImage(TPanelBase::pimgNormal->getSurface(), 351, 100, 595, 39));
        TimeBar->SetRunToRight();
        TimeBar->SetPosition(40);
        Panel->add(TimeBar.get(), 351, 100);

        Bar.reset(new TStyleNumberBar(Panel.get(), 347, 18, 665, 64, Numbers.get()));
        const char* files[] = {"BlkNum.png", "RedNum.png", "GrnNum.png", "BlkNumL.png", "RedNumL.png", "GrnNumL.png"};
        gcn::Image* img[6];
        for (int i = 0; i < 6; ++i) {
            SDL_Surface* s = IMG_Load((kSkin + files[i]).c_str());
            if (!s)
                s = SDL_CreateRGBSurface(SDL_SWSURFACE, i < 3 ? 45 : 52, i < 3 ? 36 : 52, 32, 0xFF0000, 0xFF00, 0xFF,
                                         0);
            img[i] = new gcn::SDLImage(s, true);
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
        for (int n = 0; n < 20; ++n)
            Bar->AddNumber((n * 7) % 37);

        SDL_Surface* msg = IMG_Load((kSkin + "MsgPanel.png").c_str());
        Box.reset(new TMessageBox(Panel.get(), 211, 736, 858, 189, 1, 5, msg ? new gcn::SDLImage(msg, true) : nullptr,
                                  Font.get(), 10));
        Box->ShowMessage("PLACE YOUR BETS", "", "Good luck!", 0, 0, 0, 0);
    }

    ~TBench() {
        Panel->remove(TimeBar.get());
        ReleaseImage(TimeBar->EmptyImage);
        ReleaseImage(TimeBar->FullImage);
        Box.reset();
        Bar.reset();
        Top.remove(Panel.get());
        Panel.reset();
        gcn::Widget::setGlobalFont(nullptr);
        for (gcn::SDLImage** p : {&TPanelBase::pimgNormal, &TPanelBase::pimgHover, &TPanelBase::pimgDisable}) {
            delete *p;
            *p = nullptr;
        }
        SDL_FreeSurface(Screen);
        guicomp::Hooks() = guicomp::TBridgeHooks();
    }
};

void BM_FullScreenPanelFrame(benchmark::State& state) {
    TBench bench;
    for (auto _ : state) {
        bench.Gui.logic();
        bench.Gui.draw();
        benchmark::DoNotOptimize(bench.Screen->pixels);
    }
    state.SetLabel("1280x1024, ~60 widgets");
}
BENCHMARK(BM_FullScreenPanelFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

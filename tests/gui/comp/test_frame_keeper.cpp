// The frame keeper draws a widget tree only where it changed: after every
// change the kept surface equals a surface drawn whole, the display copied
// by the parts it reports equals it too, and the parts stay small for a
// small change; nothing is drawn or reported while nothing changes, and the
// safety net sends only rows that really changed.
#include <gtest/gtest.h>
#include <guichan/sdl.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Seams.h"
#include "gui/comp/FrameGraphics.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/TimeBar.h"

namespace {

const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const int kW = 400, kH = 300;

SDL_Surface* Surface16() {
    return SDL_CreateRGBSurface(SDL_SWSURFACE, kW, kH, 16, 0xF800, 0x07E0, 0x001F, 0);
}

bool SamePixels(SDL_Surface* a, SDL_Surface* b, std::string* where) {
    for (int y = 0; y < kH; ++y) {
        const Uint16* ra = (const Uint16*)((const Uint8*)a->pixels + (size_t)y * a->pitch);
        const Uint16* rb = (const Uint16*)((const Uint8*)b->pixels + (size_t)y * b->pitch);
        for (int x = 0; x < kW; ++x)
            if (ra[x] != rb[x]) {
                *where = "x " + std::to_string(x) + " y " + std::to_string(y);
                return false;
            }
    }
    return true;
}

// A widget tree: an opaque panel, a text, a half-transparent strip lying over
// the text's right end, a picture that can change in place.
struct Tree {
    gcn::Container top;
    gcn::Label label{"CREDIT 10.00"};
    gcn::Label far{"GAME 1"};
    gcn::Container strip;
    SDL_Surface* pictureSurface = nullptr;
    std::unique_ptr<gcn::SDLImage> picture;
    std::unique_ptr<gcn::Icon> icon;
    // A time bar: an empty and a full picture, the full one drawn from the split.
    std::unique_ptr<gcn::SDLImage> empty, full;
    TStyleTimeBar bar;
    Tree() {
        top.setDimension(gcn::Rectangle(0, 0, kW, kH));
        top.setBaseColor(gcn::Color(20, 60, 100));
        top.setOpaque(true);
        top.add(&label, 30, 40);
        label.adjustSize();
        label.setWidth(200);
        top.add(&far, 250, 250);
        far.adjustSize();
        far.setWidth(120);
        strip.setDimension(gcn::Rectangle(120, 30, 60, 40));
        strip.setBaseColor(gcn::Color(250, 200, 0, 128));
        strip.setOpaque(true);
        top.add(&strip);
        pictureSurface = Surface16();
        SDL_FillRect(pictureSurface, nullptr, SDL_MapRGB(pictureSurface->format, 200, 30, 30));
        picture.reset(new gcn::SDLImage(pictureSurface, true));
        icon.reset(new gcn::Icon(picture.get()));
        icon->setDimension(gcn::Rectangle(300, 120, 40, 30));
        top.add(icon.get());
        for (auto* p : {&empty, &full}) {
            SDL_Surface* s = Surface16();
            for (int x = 0; x < kW; x += 4) {  // stripes: a shifted copy would show
                SDL_Rect r{(Sint16)x, 0, 2, (Uint16)kH};
                SDL_FillRect(s, &r, SDL_MapRGB(s->format, p == &empty ? 40 : 250, (Uint8)x, 90));
            }
            p->reset(new gcn::SDLImage(s, true));
        }
        bar.SetEmptyImage(empty.get());
        bar.SetFullImage(full.get());
        bar.SetRunToRight();
        bar.setOpaque(true);
        bar.setDimension(gcn::Rectangle(20, 200, 300, 30));
        bar.SetPosition(80);
        top.add(&bar);
    }
    ~Tree() {
        top.clear();
        icon.reset();
        picture.reset();  // frees the surface
    }
};

struct FrameKeeperTest : public ::testing::Test {
    velmo::FakeClock clock{100000};
    std::unique_ptr<gcn::SDLTrueTypeFont> font;
    void SetUp() override {
        ASSERT_EQ(velmo::InitSDLForTests(true, false), 0);
        if (!TTF_WasInit()) {
            ASSERT_EQ(TTF_Init(), 0);
        }
        clock.Install();
        font.reset(new gcn::SDLTrueTypeFont(kFontFile, 18));
        gcn::Widget::setGlobalFont(font.get());
        guicomp::TFrameKeeper::DrawOnlyChanges = true;
    }
    void TearDown() override { gcn::Widget::setGlobalFont(nullptr); }
};

TEST_F(FrameKeeperTest, EveryChangeDrawsWhatAWholeFrameDrawsAndReportsWhereItDrew) {
    Tree tree;
    SDL_Surface* kept = Surface16();
    SDL_Surface* whole = Surface16();
    SDL_Surface* shown = Surface16();
    guicomp::TFrameGraphics keptGraphics;
    keptGraphics.setTarget(kept);
    gcn::SDLGraphics wholeGraphics;
    wholeGraphics.setTarget(whole);
    gcn::Gui keptGui, wholeGui;
    keptGui.setGraphics(&keptGraphics);
    keptGui.setTop(&tree.top);
    wholeGui.setGraphics(&wholeGraphics);
    wholeGui.setTop(&tree.top);
    guicomp::TFrameKeeper keeper;

    struct Step {
        const char* what;
        std::function<void()> change;
        double share;  // the most of the surface the change may report (1: any)
    };
    const Step steps[] = {
        {"first frame", [] {}, 1.0},
        {"nothing", [] {}, 0.0},
        {"longer text", [&] { tree.label.setCaption("CREDIT 1250.00"); }, 0.1},
        {"shorter text", [&] { tree.label.setCaption("CREDIT 5"); }, 0.1},
        {"text under the strip", [&] { tree.label.setCaption("CREDIT 5 EUR EACH"); }, 0.1},
        {"two texts far apart", [&] {
             tree.label.setCaption("CREDIT 7");
             tree.far.setCaption("GAME 2");
         }, 0.2},
        {"text moved", [&] { tree.label.setPosition(40, 60); }, 0.2},
        {"strip hidden", [&] { tree.strip.setVisible(false); }, 0.1},
        {"strip shown", [&] { tree.strip.setVisible(true); }, 0.1},
        {"colour of the strip", [&] { tree.strip.setBaseColor(gcn::Color(0, 250, 0, 90)); }, 0.1},
        {"time bar step", [&] { tree.bar.SetPosition(79); }, 0.005},
        {"time bar steps back", [&] { tree.bar.SetPosition(81); }, 0.005},
        {"time bar jumps", [&] { tree.bar.SetPosition(30); }, 0.2},
        {"nothing again", [] {}, 0.0},
    };
    for (const Step& step : steps) {
        step.change();
        const guicomp::TFrameKeeper::TDrawn drawn = keeper.Draw(keptGui, keptGraphics, nullptr);
        wholeGui.draw();
        std::string where;
        EXPECT_TRUE(SamePixels(kept, whole, &where)) << step.what << ": first difference at " << where;
        // The display gets the reported parts only.
        for (const SDL_Rect& r : keeper.LastChangedRects()) {
            SDL_Rect from = r, to = r;
            SDL_BlitSurface(kept, &from, shown, &to);
        }
        EXPECT_TRUE(SamePixels(shown, whole, &where)) << step.what << ": display differs at " << where;
        long area = 0;
        for (const SDL_Rect& r : keeper.LastChangedRects())
            area += (long)r.w * r.h;
        if (step.share == 0.0) {
            EXPECT_EQ(guicomp::TFrameKeeper::Nothing, drawn) << step.what;
            EXPECT_TRUE(keeper.LastChangedRects().empty()) << step.what;
        } else if (step.share < 1.0) {
            EXPECT_EQ(guicomp::TFrameKeeper::Part, drawn) << step.what;
            EXPECT_GT(area, 0) << step.what;
            EXPECT_LE(area, (long)(step.share * kW * kH)) << step.what;
        }
        // The rectangles never overlap (a blended drawing would be blended twice).
        const auto& rects = keeper.LastChangedRects();
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                const bool apart = rects[i].x + rects[i].w <= rects[j].x || rects[j].x + rects[j].w <= rects[i].x ||
                                   rects[i].y + rects[i].h <= rects[j].y || rects[j].y + rects[j].h <= rects[i].y;
                EXPECT_TRUE(apart) << step.what;
            }
    }
    keptGui.setTop(nullptr);
    wholeGui.setTop(nullptr);
    SDL_FreeSurface(kept);
    SDL_FreeSurface(whole);
    SDL_FreeSurface(shown);
}

TEST_F(FrameKeeperTest, SafetyNetSendsOnlyRowsThatChangedAndNothingWhenNoneDid) {
    Tree tree;
    SDL_Surface* kept = Surface16();
    guicomp::TFrameGraphics graphics;
    graphics.setTarget(kept);
    gcn::Gui gui;
    gui.setGraphics(&graphics);
    gui.setTop(&tree.top);
    guicomp::TFrameKeeper keeper;
    EXPECT_EQ(guicomp::TFrameKeeper::Whole, keeper.Draw(gui, graphics, nullptr));

    // Time passes with nothing changed: the safety frame finds nothing to send.
    clock.Advance(guicomp::TFrameKeeper::FullFrameMs);
    EXPECT_EQ(guicomp::TFrameKeeper::Nothing, keeper.Draw(gui, graphics, nullptr));
    EXPECT_TRUE(keeper.LastChangedRects().empty());
    EXPECT_EQ(1u, keeper.SafetyFramesUnchanged());

    // A picture changed in place (same drawing calls): unseen until the
    // safety frame, which sends the picture's rows only.
    SDL_FillRect(tree.pictureSurface, nullptr, SDL_MapRGB(tree.pictureSurface->format, 30, 200, 30));
    EXPECT_EQ(guicomp::TFrameKeeper::Nothing, keeper.Draw(gui, graphics, nullptr));
    clock.Advance(guicomp::TFrameKeeper::FullFrameMs);
    EXPECT_EQ(guicomp::TFrameKeeper::Part, keeper.Draw(gui, graphics, nullptr));
    const SDL_Rect changed = keeper.LastChanged();
    EXPECT_EQ(120, changed.y);
    EXPECT_EQ(30, changed.h);
    const Uint16 green = ((const Uint16*)((const Uint8*)kept->pixels + 130 * kept->pitch))[310];
    EXPECT_EQ(SDL_MapRGB(kept->format, 30, 200, 30), green);
    gui.setTop(nullptr);
    SDL_FreeSurface(kept);
}

}  // namespace

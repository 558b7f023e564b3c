// Frames drawn with the drawing savings on equal, pixel for pixel, the frames
// drawn with every saving off: every screen, and a player screen stepped
// frame by frame through chips, cursor, messages, touches and a fade.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ScreensScript.h"
#include "app/ScreenCopy.h"
#include "board/FadeBlend.h"
#include "gui/comp/FrameGraphics.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleRadioButton.h"

namespace {

struct Picture {
    std::string Name;
    std::vector<Uint8> Pixels;  // rows of the display copy, pitch w * bpp
    int W = 0, H = 0, Bpp = 0;
};

// Every saving of the frame on or off.
void Savings(bool on) {
    gcn::SDLTrueTypeFont::KeepRendered = on;
    TPanelBase::RleKeyedCuts = on;
    rtapp::CopyByRows = on;
    guicomp::TFrameKeeper::DrawOnlyChanges = on;
    boardfade::OwnLoop = on;
}

// The wall clock standing still (the menu and the history viewer show the
// date and time).
struct StillWallClock {
    StillWallClock() {
        velmo::SetNowSource([] { return (time_t)2100000000; });
    }
    ~StillWallClock() { velmo::ResetNowSource(); }
};

// What the display shows when the main loop copies only the parts the GUI
// says it changed (and the whole frame whenever it cannot say).
struct Shown {
    SDL_Surface* Display = nullptr;
    SDL_Surface* Last = nullptr;  // the surface shown last
    ~Shown() {
        if (Display)
            SDL_FreeSurface(Display);
    }
};

SDL_Surface* DisplayCopy(SDL_Surface* top) {
    SDL_Surface* display = SDL_GetVideoSurface();
    return SDL_CreateRGBSurface(SDL_SWSURFACE, top->w, top->h, display->format->BitsPerPixel, display->format->Rmask,
                                display->format->Gmask, display->format->Bmask, 0);
}

Picture Pixels(SDL_Surface* copy, const std::string& name) {
    Picture p;
    p.Name = name;
    p.W = copy->w;
    p.H = copy->h;
    p.Bpp = copy->format->BytesPerPixel;
    p.Pixels.resize((size_t)p.W * p.H * p.Bpp);
    for (int y = 0; y < p.H; ++y)
        memcpy(&p.Pixels[(size_t)y * p.W * p.Bpp], (Uint8*)copy->pixels + (size_t)y * copy->pitch, (size_t)p.W * p.Bpp);
    return p;
}

// The frame as the main loop puts it on the display: the top surface copied
// into a display-format surface (the display itself under the dummy driver).
// With `shown`, the display kept from frame to frame gets only the changed
// parts, as the main loop copies them: it must equal the whole copy.
Picture Take(screensworld::World& w, const std::string& name, bool on, Shown* shown = nullptr) {
    w.board.ComposeCache = on;
    w.Frame();
    SDL_Surface* top = w.TopSurface();
    if (!top)
        return Picture{name, {}, 0, 0, 0};
    SDL_Surface* copy = DisplayCopy(top);
    if (!copy)
        return Picture{name, {}, 0, 0, 0};
    rtapp::CopyStraight(top, copy);
    Picture p = Pixels(copy, name);
    SDL_FreeSurface(copy);
    if (shown) {
        std::vector<SDL_Rect> parts;
        const bool partOnly =
            shown->Display && top == shown->Last && top == w.gui.pMySurface && w.gui.SurfaceChangedOnlyIn(&parts);
        if (!shown->Display)
            shown->Display = DisplayCopy(top);
        if (!partOnly)
            rtapp::CopyStraight(top, shown->Display);
        else
            for (const SDL_Rect& part : parts)
                rtapp::CopyStraight(top, shown->Display, &part);
        shown->Last = top;
        const Picture seen = Pixels(shown->Display, name);
        size_t differing = 0;
        for (size_t k = 0; k < seen.Pixels.size() && k < p.Pixels.size(); ++k)
            differing += seen.Pixels[k] != p.Pixels[k];
        EXPECT_EQ(0u, differing) << name << ": the display copied by the changed parts differs from the frame";
    }
    return p;
}

void ExpectSame(const std::vector<Picture>& saving, const std::vector<Picture>& reference) {
    ASSERT_EQ(reference.size(), saving.size());
    ASSERT_FALSE(reference.empty());
    for (size_t i = 0; i < reference.size(); ++i) {
        const Picture &a = saving[i], &b = reference[i];
        ASSERT_EQ(b.Name, a.Name);
        ASSERT_FALSE(b.Pixels.empty()) << b.Name;
        ASSERT_EQ(b.Pixels.size(), a.Pixels.size()) << b.Name;
        size_t differing = 0, first = 0;
        for (size_t k = 0; k < a.Pixels.size(); k += (size_t)a.Bpp)
            if (memcmp(&a.Pixels[k], &b.Pixels[k], (size_t)a.Bpp) != 0 && differing++ == 0)
                first = k / a.Bpp;
        EXPECT_EQ(0u, differing) << b.Name << ": first at x " << first % a.W << " y " << first / a.W;
    }
}

std::vector<Picture> EveryScreen(bool on) {
    Savings(on);
    StillWallClock still;
    std::vector<Picture> out;
    screensworld::PlayScreens([&](screensworld::World& w, const std::string& name) {
        out.push_back(Take(w, name, on));
        return 0;
    });
    Savings(true);
    return out;
}

TEST(FrameSavings, EveryScreenEqualsTheScreenDrawnWithoutSavings) {
    const std::vector<Picture> reference = EveryScreen(false);
    const std::vector<Picture> saving = EveryScreen(true);
    ExpectSame(saving, reference);
}

SDL_Event Mouse(int type, int x, int y) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = (Uint8)type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = (Uint16)x;
        e.motion.y = (Uint16)y;
    } else {
        e.button.type = (Uint8)type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = (Uint16)x;
        e.button.y = (Uint16)y;
    }
    return e;
}

// The player screen through changes that come between frames and within
// them; a picture after every step, most steps followed by a frame where
// nothing changed.
std::vector<Picture> SteppedPlayerScreen(bool on) {
    Savings(on);
    StillWallClock still;
    std::vector<Picture> out;
    velmo::FakeClock clock(200000);
    clock.Install();
    {
        screensworld::World w(0, 11);
        TBottomPanel* bar = w.gui.pBottomPanel;
        if (!bar || !w.boardLoaded)
            return out;
        int percent = 90;
        TBottomPanel::Sources().GamePhase = [] { return 22; };
        TBottomPanel::Sources().ServerOK = [] { return true; };
        TBottomPanel::Sources().TimeLeftPercent = [&percent] { return percent; };
        w.client.MoneyPerCredit = 0.01;
        w.client.PlayCredit = 5000;
        int step = 0;
        Shown shown;
        // A step that changes only a small widget is drawn and copied there
        // only: at most `share` of the screen (1: anything).
        auto shot = [&](const std::string& what, double share = 1.0) {
            const unsigned long parts = w.gui.FrameKeeper().Count(guicomp::TFrameKeeper::Part);
            out.push_back(Take(w, std::to_string(step) + " " + what, on, on ? &shown : nullptr));
            if (on && share < 1.0) {
                const guicomp::TFrameKeeper& keeper = w.gui.FrameKeeper();
                long area = 0;
                for (const SDL_Rect& r : keeper.LastChangedRects())
                    area += (long)r.w * r.h;
                EXPECT_EQ(parts + 1, keeper.Count(guicomp::TFrameKeeper::Part)) << what;
                EXPECT_GT(area, 0) << what;
                EXPECT_LE(area, (long)(share * 1280 * 1024)) << what;
            }
            out.push_back(Take(w, std::to_string(step) + " " + what + ", again", on, on ? &shown : nullptr));
            ++step;
        };
        auto input = [&](const SDL_Event& e) { w.gui.Ioctl(1, reinterpret_cast<unsigned long>(&e)); };
        shot("bets open");
        w.client.PlayCredit = 4875;
        shot("credit changed");
        percent = 55;
        shot("time bar moved", 0.05);
        for (int i = 0; i < 12; ++i)
            w.board.drawBet(1 + i * 2, i % 5, 5 * (i + 1));
        w.board.setCurrent(8, 2);
        shot("chips and the cursor");
        clock.Advance(150);
        shot("cursor animation step");
        w.board.setCurrent(20, 4);
        shot("cursor moved");
        w.gui.ShowMessage("", "NOT ENOUGH CREDIT", "", 3000, 0, 0, 0);
        shot("message over the board");
        clock.Advance(150);
        shot("cursor animation step under the message");
        clock.Advance(2950);
        shot("message timed out");
        // A touch on the bar's first chip key: pressed, then released.
        gcn::Widget* key = bar->pChipKeys[1];
        if (key && key->isVisible()) {
            int x = 0, y = 0;
            key->getAbsolutePosition(x, y);
            input(Mouse(SDL_MOUSEMOTION, x + 5, y + 5));
            input(Mouse(SDL_MOUSEBUTTONDOWN, x + 5, y + 5));
            shot("chip key pressed");
            input(Mouse(SDL_MOUSEBUTTONUP, x + 5, y + 5));
            shot("chip key released");
            input(Mouse(SDL_MOUSEMOTION, 5, 1000));
            shot("pointer away");
        }
        w.gui.ShowMessage("", "GOOD LUCK", "", 3000, 0, 0, 0);
        w.app.GenerateAction("ToggleTrackMode", reinterpret_cast<void*>(1));
        w.app.Poll();
        shot("racetrack under a message");
        w.gui.HideMessage();
        w.app.GenerateAction("ToggleTrackMode", reinterpret_cast<void*>(2));
        w.app.Poll();
        shot("table again");
        // The game ends with the chips lost: they fade step by step.
        for (int i = 0; i < 12; ++i)
            w.bets.Cells[1 + i * 2][i % 5]->Bet = 5 * (i + 1);
        w.board.AfterCalculateWins("", reinterpret_cast<void*>(17), nullptr);
        shot("lost chips shown");
        for (Uint8 alpha = 230; alpha > 30; alpha -= 50) {
            SDL_SetAlpha(w.board.GetFadeLayer(), SDL_SRCALPHA, alpha);
            shot("fade at " + std::to_string(alpha), 0.25);
        }
        w.board.clearChips();
        shot("board cleared");
        // The saving run went every way: frames left as they were, frames
        // drawn where something changed, frames drawn whole (the first, the
        // racetrack coming on).
        if (on) {
            const guicomp::TFrameKeeper& keeper = w.gui.FrameKeeper();
            EXPECT_GT(keeper.Count(guicomp::TFrameKeeper::Nothing), 10u);
            EXPECT_GT(keeper.Count(guicomp::TFrameKeeper::Part), 10u);
            EXPECT_GE(keeper.Count(guicomp::TFrameKeeper::Whole), 1u);
        }
        TBottomPanel::Sources() = TBottomBarSources();
    }
    Savings(true);
    return out;
}

TEST(FrameSavings, EveryFrameOfASteppedPlayerScreenEqualsTheFrameDrawnWithoutSavings) {
    const std::vector<Picture> reference = SteppedPlayerScreen(false);
    const std::vector<Picture> saving = SteppedPlayerScreen(true);
    ASSERT_GT(reference.size(), 30u);  // every step ran (the board and the bar were there)
    ExpectSame(saving, reference);
}

}  // namespace

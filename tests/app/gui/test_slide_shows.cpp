// "Help1" and "ScreenSaver1": pages cut from one picture, timing on the
// framework's tick, touch zones and keys.
#include "ScreensFixture.h"

using namespace screenstest;
using boardtest::At;
using boardtest::RGB;

namespace {
// One colour per page, so Page can tell which slide is on show from a single pixel.
const RGB kPage[3] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}};
}

class SlideShows : public ScreensFixture {
protected:
    void SetUp() override {
        ScreensFixture::SetUp();
        // The trailing slash matters: picture names are appended directly, as in dir +
        // "HelpEng.bmp".
        dir = tmp + "/skin/";
        std::filesystem::create_directories(dir);
        SetParam("ImageDir", dir);
    }
    // The page on show, told by its colour.
    int Page(velmo::TAppGuiModule& m) {
        // The centre pixel of a 1280×1024 screen. It gives -1 for any colour not in kPage, such as
        // the black of a help without pages.
        const RGB c = At(m.pMySurface, 640, 512);
        for (int i = 0; i < 3; ++i)
            if (c == kPage[i])
                return i;
        return -1;
    }
    void LoadHelp() {
        help.Init(&app, "Help1", nullptr);
        ASSERT_EQ(0, help.Load(nullptr));
    }
    void LoadSaver(int seconds) {
        // A negative value leaves SCREEN_SAVER as it is, so a test can preset it or leave it
        // unset.
        if (seconds >= 0)
            db.Params["SCREEN_SAVER"] = seconds;
        saver.Init(&app, "ScreenSaver1", nullptr);
        ASSERT_EQ(0, saver.Load(nullptr));
    }
    std::string dir;
};

// A 1280×1024 strip of three pages gives three slides whether they are stacked or side by side. A
// 1000×1000 picture gives none, and Page is not checked then. The trace reads W*10+SideBySide,
// e.g. 12801.
TEST_F(SlideShows, PicturesAreCutIntoScreenPagesStackedOrSideBySide) {
    struct Case {
        int W, H;
        bool SideBySide;
        int Pages;
    } cases[] = {{1280, 1024, false, 3}, {1280, 1024, true, 3}, {1000, 1000, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.W * 10 + c.SideBySide);
        WriteStrip(dir + "HelpEng.bmp", c.W, c.H, {kPage[0], kPage[1], kPage[2]}, c.SideBySide);
        THelpSystem h;
        ASSERT_EQ(0, h.Load(nullptr));
        ASSERT_NE(nullptr, h.pCurrentScreen);
        // Slides are cut only on Show, so a loaded but hidden help holds none.
        EXPECT_EQ(0, h.pCurrentScreen->SlideCount);  // cut when shown
        h.Show();
        EXPECT_EQ(c.Pages, h.pCurrentScreen->SlideCount);
        if (c.Pages) {
            EXPECT_EQ(0, Page(h));
        }
        h.Unload();
    }
}

// The general picture is page 1 (green) and the double-zero one page 2 (blue). The cases run in
// this order because the third deletes the double-zero picture, and then a double-zero table falls
// back to page 1.
TEST_F(SlideShows, HelpPictureOfADoubleZeroTableIsPreferredThere) {
    WriteStrip(dir + "HelpEng.jpg", 1280, 1024, {kPage[1]}, false);
    WriteStrip(dir + "00_HelpEng.bmp", 1280, 1024, {kPage[2]}, false);
    struct Case {
        int DoubleZero;
        bool DoubleZeroPicture;
        int Page;
    } cases[] = {{0, true, 1}, {1, true, 2}, {1, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.DoubleZero * 10 + c.DoubleZeroPicture);
        if (!c.DoubleZeroPicture)
            std::filesystem::remove(dir + "00_HelpEng.bmp");
        SetParam("IS_DOUBLE_ZERO", std::to_string(c.DoubleZero));
        THelpSystem h;
        ASSERT_EQ(0, h.Load(nullptr));
        h.Show();
        EXPECT_EQ(c.Page, Page(h));
        h.Unload();
    }
}

// Twenty seconds while hidden turn nothing. Once shown, 9999 ms is still page 0 and 10001 ms turns
// to page 1. From page 1, the first NextHelp goes to 2 and the second stays there.
TEST_F(SlideShows, HelpTurnsEveryTenSecondsAndWrapsOnlyByItself) {
    WriteStrip(dir + "HelpEng.bmp", 1280, 1024, {kPage[0], kPage[1], kPage[2]}, false);
    LoadHelp();
    Turn(20000);
    help.Poll();
    EXPECT_EQ(0, help.CurrentSlide);  // hidden: no turning
    app.GenerateAction("ShowHelp");
    app.Poll();
    ASSERT_TRUE(help.Visible);
    EXPECT_EQ(0, Page(help));
    clock.Advance(9999);
    help.Poll();
    EXPECT_EQ(0, Page(help));
    clock.Advance(2);
    help.Poll();
    EXPECT_EQ(1, Page(help));
    help.NextHelp();
    help.NextHelp();
    EXPECT_EQ(2, help.CurrentSlide);  // no wrap by the key
    // The automatic turn goes from page 2 back to 0, unlike the key.
    clock.Advance(10001);
    help.Poll();
    EXPECT_EQ(0, Page(help));  // the automatic turn wraps
    help.NextHelp();
    // By now NextHelp has moved to page 1, and a repeated ShowHelp must not reset it.
    app.GenerateAction("ShowHelp");  // already visible: stays where it is
    app.Poll();
    EXPECT_EQ(1, help.CurrentSlide);
    // The admin key hides the help.
    app.GenerateAction("OnAdminKeyIn");
    app.Poll();
    EXPECT_FALSE(help.Visible);
}

// The pages and the screen layer exist only while the help is on the
// screen; shown again, it shows the page it had.
TEST_F(SlideShows, HelpPagesAreFreedWhenHiddenAndCutAgainWhenShown) {
    WriteStrip(dir + "HelpEng.bmp", 1280, 1024, {kPage[0], kPage[1], kPage[2]}, false);
    LoadHelp();
    EXPECT_EQ(nullptr, help.pMySurface);
    help.Show();
    ASSERT_NE(nullptr, help.pMySurface);
    help.NextHelp();
    EXPECT_EQ(1, Page(help));
    EXPECT_EQ(3, help.pCurrentScreen->SlideCount);
    help.Hide();
    EXPECT_EQ(0, help.pCurrentScreen->SlideCount);
    EXPECT_TRUE(help.pCurrentScreen->Slides.empty());
    EXPECT_EQ(nullptr, help.pMySurface);
    // While hidden this draws nothing. Setting CurrentSlide to 2 then shows that Show restarts at
    // page 0 instead of keeping it.
    help.NextHelp();  // hidden: draws nowhere
    help.CurrentSlide = 2;
    help.Show();  // the help starts at its first page
    EXPECT_EQ(3, help.pCurrentScreen->SlideCount);
    EXPECT_EQ(0, Page(help));
    help.NextHelp();
    help.NextHelp();
    EXPECT_EQ(2, Page(help));
}

// Each case is a release at X,Y starting from slide From, the slide expected afterwards, the sound
// expected (none if null) and whether the help closes. Every release is consumed, even one that
// changes nothing. By the table, x 1023 turns back from page 2 to 1 while x 1024 does nothing.
TEST_F(SlideShows, HelpTouchZones) {
    WriteStrip(dir + "HelpEng.bmp", 1280, 1024, {kPage[0], kPage[1], kPage[2]}, false);
    LoadHelp();
    struct Case {
        int X, Y;
        int From, To;
        const char* Sound;
        bool Closes;
    } cases[] = {
        {1000, 100, 0, 1, "menu_select.wav", false},
        {1000, 31, 1, 1, nullptr, false},
        {1000, 80, 1, 1, nullptr, false},
        {909, 10, 0, 2, "menu_select.wav", false},
        {1023, 50, 2, 1, "menu_select.wav", false},
        {1024, 50, 1, 1, nullptr, false},
        {100, 130, 1, 1, nullptr, false},
        {100, 500, 1, 1, "menu_back.wav", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
        help.Show();
        help.CurrentSlide = c.From;
        sounds.clear();
        EXPECT_EQ(1, Offer(help, Mouse(SDL_MOUSEBUTTONUP, c.X, c.Y)));
        EXPECT_EQ(c.To, help.CurrentSlide);
        EXPECT_EQ(c.Sound ? std::vector<std::string>{c.Sound} : std::vector<std::string>{}, sounds);
        EXPECT_EQ(!c.Closes, help.Visible != 0);
    }
    help.Show();
    // A press alone is consumed but does not close the help; closing happens on release. A hidden
    // help consumes nothing.
    EXPECT_EQ(1, Offer(help, Mouse(SDL_MOUSEBUTTONDOWN, 100, 500)));
    EXPECT_TRUE(help.Visible);
    help.Hide();
    EXPECT_EQ(0, Offer(help, Mouse(SDL_MOUSEBUTTONUP, 100, 500)));
}

// The jump to the last page comes 10001 ms after Show. It does not restart the timer, so the very
// next poll is already due and wraps to page 0.
TEST_F(SlideShows, LastPageZoneDoesNotRestartTheTimer) {
    WriteStrip(dir + "HelpEng.bmp", 1280, 1024, {kPage[0], kPage[1], kPage[2]}, false);
    LoadHelp();
    help.Show();
    clock.Advance(10001);
    Offer(help, Mouse(SDL_MOUSEBUTTONUP, 1000, 10));
    EXPECT_EQ(2, Page(help));
    help.Poll();  // due at once
    EXPECT_EQ(0, Page(help));
}

// Each case gives the two numbers passed with the user event, the slide before and after, and
// whether the help closes. None of them plays a sound.
TEST_F(SlideShows, HelpKeys) {
    WriteStrip(dir + "HelpEng.bmp", 1280, 1024, {kPage[0], kPage[1], kPage[2]}, false);
    LoadHelp();
    struct Case {
        long Row, Column;
        int From, To;
        bool Closes;
    } cases[] = {
        {214, 214, 0, 1, false}, {226, 226, 1, 2, false}, {11, 7, 1, 2, false},
        {212, 212, 2, 1, false}, {210, 210, 1, 0, false}, {15, 7, 1, 0, false},
        {11, 3, 1, 1, false},    {218, 218, 1, 1, true},  {110, 110, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Row) + "," + std::to_string(c.Column));
        help.Show();
        help.CurrentSlide = c.From;
        sounds.clear();
        EXPECT_EQ(1, Offer(help, User(0x20001 | 0x800, c.Row, c.Column)));
        EXPECT_EQ(c.To, help.CurrentSlide);
        EXPECT_TRUE(sounds.empty());
        EXPECT_EQ(!c.Closes, help.Visible != 0);
    }
    help.Show();
    // These two other user events are consumed. Below, event 0x40001 and a plain keyboard key pass
    // through.
    EXPECT_EQ(1, Offer(help, User(0x20002)));
    EXPECT_EQ(1, Offer(help, User(0x10000 | 0x800)));
    EXPECT_EQ(0, Offer(help, User(0x40001)));
    EXPECT_EQ(0, Offer(help, Key(SDLK_a)));
}

// Without a picture there are no slides: a release is still consumed, the screen stays black, and
// key 218 still closes the help.
TEST_F(SlideShows, HelpWithoutPictureStillCloses) {
    LoadHelp();
    help.Show();
    EXPECT_EQ(0, help.pCurrentScreen->SlideCount);
    EXPECT_EQ(1, Offer(help, Mouse(SDL_MOUSEBUTTONUP, 1000, 100)));
    EXPECT_EQ(RGB({0, 0, 0}), At(help.pMySurface, 640, 512));
    EXPECT_EQ(1, Offer(help, User(0x20001, 218, 218)));
    EXPECT_FALSE(help.Visible);
}

// With 60 s set, the saver does not show at exactly 60000 ms but does at 60002 ms. The show is
// counted once the app is polled.
TEST_F(SlideShows, SaverStartsAfterTheIdleTimeAndTheFirstTouchEndsIt) {
    WriteStrip(dir + "ScreenSaver.bmp", 1280, 1024, {kPage[0], kPage[1], kPage[2]}, true);
    client.PlayerPresent = 0;
    client.PlayCredit = 0;
    LoadSaver(60);
    EXPECT_FALSE(saver.Visible);
    clock.Advance(60000);
    saver.Poll();
    EXPECT_FALSE(saver.Visible);
    clock.Advance(2);
    saver.Poll();
    ASSERT_TRUE(saver.Visible);
    app.Poll();
    EXPECT_EQ(1, Count("OnScreenSaverShow"));
    // The waking release is consumed with the validate sound. The saver hides at the next poll,
    // and after that releases pass through.
    EXPECT_EQ(1, Offer(saver, Mouse(SDL_MOUSEBUTTONUP, 640, 500)));
    EXPECT_EQ(std::vector<std::string>{"menu_validate.wav"}, sounds);
    EXPECT_TRUE(saver.Visible);  // hidden by the next poll
    saver.Poll();
    EXPECT_FALSE(saver.Visible);
    EXPECT_EQ(0, Offer(saver, Mouse(SDL_MOUSEBUTTONUP, 640, 500)));
}

// A touch is a press and a release: the saver hides between them, and the
// release would still place a chip on a board that bets on release.
TEST_F(SlideShows, SaverSwallowsTheReleaseOfTheWakingTouch) {
    WriteStrip(dir + "ScreenSaver.bmp", 1280, 1024, {kPage[0], kPage[1], kPage[2]}, true);
    client.PlayerPresent = 0;
    client.PlayCredit = 0;
    LoadSaver(60);
    clock.Advance(60002);
    saver.Poll();
    ASSERT_TRUE(saver.Visible);
    // The press is consumed and the poll hides the saver. The matching release must still be
    // swallowed, or a board that bets on release would place a chip.
    EXPECT_EQ(1, Offer(saver, Mouse(SDL_MOUSEBUTTONDOWN, 640, 500)));
    saver.Poll();
    ASSERT_FALSE(saver.Visible);
    EXPECT_EQ(1, Offer(saver, Mouse(SDL_MOUSEBUTTONUP, 640, 500)));
    // The next touch is the player's own.
    EXPECT_EQ(0, Offer(saver, Mouse(SDL_MOUSEBUTTONDOWN, 640, 500)));
    EXPECT_EQ(0, Offer(saver, Mouse(SDL_MOUSEBUTTONUP, 640, 500)));
}

TEST_F(SlideShows, SaverSlidesTurnEveryThreeSecondsAndContinueAfterAPause) {
    WriteStrip(dir + "ScreenSaver.bmp", 1280, 1024, {kPage[0], kPage[1], kPage[2]}, false);
    client.PlayerPresent = 0;
    LoadSaver(10);
    // The first poll already shows page 1. Each 3001 ms step then turns one page, wrapping from 2
    // to 0: 1, 2, 0, 1, 2.
    clock.Advance(10001);
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        saver.Poll();
        seen.push_back(Page(saver));
        clock.Advance(3001);
    }
    EXPECT_EQ((std::vector<int>{1, 2, 0, 1, 2}), seen);
}

// One page cuts no slides, and that page stays on through three turns. Credit hides the saver and
// frees its surface.
TEST_F(SlideShows, SaverOfOnePageKeepsOnlyItsLayerAndShowsItThroughTurnsAndAgain) {
    WriteStrip(dir + "ScreenSaver.bmp", 1280, 1024, {kPage[1]}, false);
    client.PlayerPresent = 0;
    LoadSaver(10);
    for (int shown = 0; shown < 2; ++shown) {
        SCOPED_TRACE(shown);
        clock.Advance(10001);
        saver.Poll();
        ASSERT_TRUE(saver.Visible);
        EXPECT_TRUE(saver.pCurrentScreen->Slides.empty());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(1, Page(saver)) << i;
            clock.Advance(3001);
            saver.Poll();
        }
        client.PlayCredit = 20;  // credit ends it
        saver.Poll();
        ASSERT_FALSE(saver.Visible);
        EXPECT_EQ(nullptr, saver.pMySurface);
        client.PlayCredit = 0;
        // Activity restarts from now, so the next 10001 ms makes the saver show again for the
        // second round.
        saver.LastActivity = velmo::GetTicks();
    }
}

TEST_F(SlideShows, SaverWaitsForNobodyAndNoCredit) {
    struct Case {
        const char* Name;
        int Seconds;
        int Player, Credit;
        bool Shows;
    } cases[] = {
        {"idle", 5, 0, 0, true},     {"screen saver off", 0, 0, 0, false},
        {"no row", -1, 0, 0, false}, {"player present", 5, 1, 0, false},
        {"credit", 5, 0, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The row is erased every round so one case's value cannot carry into the next. -1 leaves
        // it absent and 0 turns the saver off; neither shows anything.
        db.Params.erase("SCREEN_SAVER");
        if (c.Seconds >= 0)
            db.Params["SCREEN_SAVER"] = c.Seconds;
        client.PlayerPresent = c.Player;
        client.PlayCredit = c.Credit;
        TScreenSaver s;
        ASSERT_EQ(0, s.Load(nullptr));
        clock.Advance(100000);
        s.Poll();
        EXPECT_EQ(c.Shows, s.Visible != 0);
        s.Unload();
    }
}

TEST_F(SlideShows, SaverEndsOnCreditAndOnAnyEventReachingIt) {
    client.PlayerPresent = 0;
    LoadSaver(5);
    clock.Advance(5001);
    saver.Poll();
    ASSERT_TRUE(saver.Visible);
    // Credit hides the saver at the next poll. Once credit is back to 0, it shows again at the
    // next poll without a new idle wait.
    client.PlayCredit = 100;  // a bank note
    saver.Poll();
    EXPECT_FALSE(saver.Visible);
    client.PlayCredit = 0;
    saver.Poll();
    EXPECT_TRUE(saver.Visible);
    // A keyboard key is not consumed but counts as activity.
    EXPECT_EQ(0, Offer(saver, Key(SDLK_a)));
    saver.Poll();
    EXPECT_FALSE(saver.Visible);
    clock.Advance(4000);
    saver.Poll();
    EXPECT_FALSE(saver.Visible);
    clock.Advance(1001);
    saver.Poll();
    EXPECT_TRUE(saver.Visible);
    EXPECT_EQ(1, Offer(saver, User(0x20001, 11, 7)));
    EXPECT_EQ(1, Offer(saver, User(0x10000 | 0x800)));
    EXPECT_EQ(0, Offer(saver, User(0x40001)));
    app.Poll();
    // Three shows: after the first idle wait, after the credit went, and after the key's idle
    // time.
    EXPECT_EQ(3, Count("OnScreenSaverShow"));
}

TEST_F(SlideShows, SaverNeedsTheDatabaseAndTheGameClient) {
    // Without the game client, Load fails with -1. The client is added back afterwards to restore
    // the app as SetUp left it.
    app.DropModule(&client);
    TScreenSaver s;
    EXPECT_EQ(-1, s.Load(nullptr));
    s.Unload();
    app.AddModule(&client);
}

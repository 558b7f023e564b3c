// The setup menu: which right shows each key, the deferred opening behind
// "Please wait...", board keys of hidden keys, the CREDIT LOGS heading, the
// door keys and the assistance calls; and the statistics page's reload rule.
#include <SDL/SDL_ttf.h>

#include "StationPagesFixture.h"
#include "gui/setup/CylinderControl.h"
#include "gui/setup/LogBase.h"
#include "gui/setup/SetupPanel.h"
#include "gui/setup/StatisticsPanel.h"

using namespace pagestest;

namespace {

// The skin directory serves both as the panel image directory and as the ImageDir parameter.
const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

struct SetupMenu : TPagesFixture {
    std::unique_ptr<TSetupPanel> menu;
    // With counter 3 there is no CREDIT LOGS heading, and with keyboard 0x21000 the door keys stay
    // hidden; tests change these to reach the other cases.
    int counter = 3, keyboard = 0x21000;
    std::vector<bool> doors;
    void SetUp() override {
        TPagesFixture::SetUp();
        // TTF is initialised once per process; later tests find it already up.
        if (!TTF_WasInit()) {
            ASSERT_EQ(0, TTF_Init());
        }
        TPanelBase::ImageDir = kSkin;
        params["ImageDir"] = kSkin;
        params["PLAYSTATION_NUMBER"] = "5";
        params["ClientIP"] = "192.168.0.5";
        pages::Hooks().KeyCounterID = [this] { return counter; };
        pages::Hooks().KeyboardType = [this] { return keyboard; };
        // Records false for the small door and true for the big one, and reports 0.
        pages::Hooks().OpenDoor = [this](bool big) { return doors.push_back(big), 0; };
        // The menu is built after the hooks and parameters are in place.
        menu.reset(new TSetupPanel(&top, 0, 0, 820, 710));
    }
    void TearDown() override {
        // menu may be empty when an ASSERT in SetUp stopped before building it.
        if (menu)
            top.remove(menu.get());
        menu.reset();
        TPanelBase::ImageDir.clear();
        TPagesFixture::TearDown();
    }
    // One frame after Show applies the current rights to the keys.
    void Open() {
        menu->Show();
        menu->logic();
    }
    bool Visible(const char* id) { return menu->Key(id)->isVisible(); }
};

}  // namespace

TEST_F(SetupMenu, EachKeyIsShownByItsRight) {
    // Typed from the key table: key, the right that shows it.
    const std::vector<std::pair<const char*, short>> table = {
        {"btn3", 15},  {"btn6", 16},  {"btn9", 17},    {"btn12", 15},  {"btn15", 15}, {"btn18", 26},
        {"btn2", 18},  {"btn5", 19},  {"btn8", 20},    {"btn11", 21},  {"btn1", 22},  {"btn4", 23},
        {"btn7", 24},  {"btn10", 25}, {"btn13", 26},   {"btn16", 27},  {"btn19", 28}, {"btn14", 29},
        {"btn20", 32}, {"btn23", 33}, {"btnHelp", 34}, {"btnPay", 35},
    };
    Open();
    // Visibility follows the rights only after a frame, so logic() runs after every change of
    // rights.
    for (auto& row : table) {
        rights = {row.second};
        menu->logic();
        EXPECT_TRUE(Visible(row.first)) << row.first << " with right " << row.second;
        rights = {};
        menu->logic();
        EXPECT_FALSE(Visible(row.first)) << row.first << " without rights";
    }
    // Always the exit key; never the bonus-spin key.
    rights = {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 32, 33, 34, 35};
    menu->logic();
    EXPECT_TRUE(Visible("btnClear"));
    EXPECT_FALSE(Visible("btn22"));
    // Doors: right 32 and the button panel with door motors.
    EXPECT_FALSE(Visible("btnSeries58"));
    // Right 32 alone is not enough: the door keys also need keyboard 0x20800.
    keyboard = 0x20800;
    menu->logic();
    EXPECT_TRUE(Visible("btnSeries58"));
    EXPECT_TRUE(Visible("btnBigSeries"));
}

TEST_F(SetupMenu, LogPagesOpenBehindTheWaitMessageAndNeverInAClosedMenu) {
    ASSERT_NE(nullptr, menu->pEventLogPanel);
    rights = {15, 24};
    Open();
    // btn3 (right 15) shows "Please wait..." and opens its page only after more than 30 ms: closed
    // at 30, open at 31.
    menu->action("btn3", nullptr);
    EXPECT_EQ((std::vector<std::string>{"", "Please wait...", ""}), Box());
    EXPECT_FALSE(menu->pEventLogPanel->isVisible());
    clock.Advance(30);
    app->Poll();
    EXPECT_FALSE(menu->pEventLogPanel->isVisible());
    clock.Advance(1);
    app->Poll();
    EXPECT_TRUE(menu->pEventLogPanel->isVisible());
    menu->pEventLogPanel->Hide();

    // A direct page opens within the key's handler, without a message.
    box->GetCell(0, 2)->setCaption("", 0);
    menu->action("btn7", nullptr);
    EXPECT_TRUE(menu->pGameConfig->isVisible());
    EXPECT_EQ("", Box()[1]);
    menu->pGameConfig->Hide();

    // The menu closes within the 30 ms: the page stays closed.
    menu->action("btn12", nullptr);
    // Hiding the menu before the 30 ms pass drops the pending show, so none is left.
    menu->Hide();
    clock.Advance(31);
    app->Poll();
    EXPECT_FALSE(menu->pTicketsLog->isVisible());
    EXPECT_EQ(0u, menu->PendingShows());
}

TEST_F(SetupMenu, BoardKeysOfHiddenKeysNeedTheirRights) {
    rights = {};
    Open();
    for (const char* id : {"btn3", "btn12", "btn15", "btn18", "btn22", "btn20"})
        menu->action(id, nullptr);
    clock.Advance(100);
    app->Poll();
    for (TPanelBase* p :
         {static_cast<TPanelBase*>(menu->pEventLogPanel), static_cast<TPanelBase*>(menu->pTicketsLog),
          static_cast<TPanelBase*>(menu->pOperatorLog), static_cast<TPanelBase*>(menu->pSASLog),
          static_cast<TPanelBase*>(menu->pBonusSpinConfigPanel), static_cast<TPanelBase*>(menu->pCylinderControl)})
        EXPECT_FALSE(p->isVisible());
    // A hidden menu does nothing at all.
    menu->Hide();
    rights = {32};
    menu->action("btn20", nullptr);
    EXPECT_FALSE(menu->pCylinderControl->isVisible());
}

TEST_F(SetupMenu, CreditLogsHeadingFollowsTheKeysCounter) {
    struct Case {
        int counter;
        bool heading;
    };
    // Show decides on the heading each time: counters 2 and 6 give it, 3, 5 and 0 do not.
    for (const Case& c : std::vector<Case>{{3, false}, {2, true}, {6, true}, {5, false}, {0, false}}) {
        counter = c.counter;
        menu->Show();
        EXPECT_EQ(c.heading, menu->pCreditLogsHeading != nullptr) << c.counter;
        menu->Hide();
    }
}

TEST_F(SetupMenu, DoorsAreOpenedAndLogged) {
    rights = {32};
    keyboard = 0x20800;
    Open();
    menu->action("btnSeries58", nullptr);
    menu->action("btnBigSeries", nullptr);
    EXPECT_EQ((std::vector<bool>{false, true}), doors);
    // Each door opening is logged under code 2564 with its own text.
    EXPECT_TRUE(LoggedEnding(2564, "Opening Small door."));
    EXPECT_TRUE(LoggedEnding(2564, "Opening Big door."));
    // Another keyboard: the keys are hidden and their board keys do nothing.
    keyboard = 0x21000;
    menu->logic();
    // Once a frame has hidden the keys for this keyboard, their actions are ignored and no third
    // door call is made.
    menu->action("btnSeries58", nullptr);
    EXPECT_EQ(2u, doors.size());
}

// Help and pay share one window of 60000 ms: after help both are disabled; pay at 60000 is
// ignored, at 60001 it is enabled again and its press makes the second call.
TEST_F(SetupMenu, AssistanceCallsShareOneMinute) {
    TSimDriver sim;
    ASSERT_TRUE(sim.Start());
    pages::hClientDriver = sim.handle;
    rights = {34, 35};
    Open();
    EXPECT_TRUE(menu->Key("btnHelp")->isEnabled());
    menu->action("btnHelp", nullptr);
    menu->logic();
    EXPECT_FALSE(menu->Key("btnHelp")->isEnabled());
    EXPECT_FALSE(menu->Key("btnPay")->isEnabled());
    clock.Advance(60000);
    menu->action("btnPay", nullptr);  // still inside the window
    clock.Advance(1);
    menu->logic();
    EXPECT_TRUE(menu->Key("btnPay")->isEnabled());
    menu->action("btnPay", nullptr);
    // Without right 35 the board key [Pay] does nothing.
    clock.Advance(60001);
    rights = {34};
    menu->logic();
    // After another window, without right 35 pay is ignored, so only the two earlier calls reach
    // the driver.
    menu->action("btnPay", nullptr);
    const std::vector<TCall> expected = {{"RunScriptDetach", {"s:/Rotavia/CallHome.sh;"}},
                                         {"RunScriptDetach", {"s:/Rotavia/CallHome2.sh;"}}};
    // The driver records calls from its own thread, so the test waits up to 10000 ms for both.
    ASSERT_TRUE(WaitFor([&] { return sim.Calls({"RunScriptDetach"}).size() >= 2; }, 10000));
    std::vector<TCall> got = sim.Calls({"RunScriptDetach"});
    // Only the first parameter, the script path, is compared.
    for (auto& c : got)
        c.params.resize(1);
    EXPECT_EQ(expected, got);
}

TEST_F(SetupMenu, HeaderTextsWhenNothingCanBeRead) {
    Open();
    // These are the fallback texts when neither version nor serial can be read.
    EXPECT_EQ("Master ver.: ERROR FETCHING", menu->pVersionLabel->getCaption());
    EXPECT_EQ("Serial no.: XXXXXX", menu->pSerialLabel->getCaption());
    EXPECT_EQ("FW fingerprint: ", menu->pFingerprintLabel->getCaption());
}

TEST_F(SetupMenu, StatisticsReloadEveryFifteenSecondsAndOnRefresh) {
    auto* stats = static_cast<TStatisticsPanel*>(menu->pStatisticsPanel);
    ASSERT_NE(nullptr, stats);
    int loads = 0;
    std::vector<int> results = {17, 17, 0, 37, 5};
    pages::Hooks().LoadWinNums = [&](int count, std::vector<int>* out) {
        // The panel always asks for 32767 results.
        EXPECT_EQ(32767, count);
        ++loads;
        *out = results;
        return 0;
    };
    Open();
    stats->Show();
    stats->logic();  // the first frame loads
    EXPECT_EQ(1, loads);
    EXPECT_EQ("WIN NUMBER PERCENTAGE (Based on last 5 results.)", stats->pTitle->getCaption());
    // All 5 results count in the title, but 37 is dropped from the wheel's memory.
    EXPECT_EQ((std::vector<int>{17, 17, 0, 5}), stats->pCircleBar->Memory);  // 37 is not on this wheel
    clock.Advance(15000);
    // A reload needs strictly more than 15000 ms: none at 15000, one at 15001.
    stats->logic();
    EXPECT_EQ(1, loads);
    clock.Advance(1);
    stats->logic();
    EXPECT_EQ(2, loads);
    // btnRepeat shows the wait message and the reload happens on the next frame; a hidden panel
    // never reloads.
    stats->action("btnRepeat", nullptr);
    EXPECT_EQ("Please wait...", Box()[1]);
    stats->logic();
    EXPECT_EQ(3, loads);
    stats->Hide();
    clock.Advance(20000);
    stats->logic();
    EXPECT_EQ(3, loads);
}

namespace {
// Draws nothing (the pages' pictures are what is looked at).
struct TNoGraphics : gcn::Graphics {
    void drawImage(const gcn::Image*, int, int, int, int, int, int) override {}
    void drawPoint(int, int) override {}
    void drawLine(int, int, int, int) override {}
    void drawRectangle(const gcn::Rectangle&) override {}
    void fillRectangle(const gcn::Rectangle&) override {}
    // The colour is kept so getColor returns what the widgets set.
    void setColor(const gcn::Color& c) override { colour = c; }
    const gcn::Color& getColor() const override { return colour; }
    gcn::Color colour;
};
}  // namespace

// The wheel picture and the page's background are read when the page is drawn
// and let go once it is off the screen.
TEST_F(SetupMenu, StatisticsWheelIsReadWhenShownAndLetGoWhenHidden) {
    // A video mode is set once, if none exists yet, before any picture is loaded.
    if (!SDL_GetVideoSurface()) {
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        ASSERT_NE(nullptr, SDL_SetVideoMode(1280, 1024, 16, SDL_SWSURFACE));
    }
    gcn::SDLImageLoader loader;
    gcn::Image::setImageLoader(&loader);
    auto* stats = static_cast<TStatisticsPanel*>(menu->pStatisticsPanel);
    ASSERT_NE(nullptr, stats);
    EXPECT_EQ(nullptr, stats->WheelPicture());
    EXPECT_EQ(nullptr, stats->pBackGroundImage);
    Open();
    stats->Show();
    TNoGraphics g;
    // Drawing needs a clip area on the graphics stack, so the full screen is pushed around draw.
    g.pushClipArea(gcn::Rectangle(0, 0, 1280, 1024));
    stats->draw(&g);
    EXPECT_NE(nullptr, stats->WheelPicture());
    EXPECT_NE(nullptr, stats->pBackGroundImage);
    // Pictures of a page still shown are kept; after Hide the same call releases both.
    TStyleContainer::ReleaseHiddenPictures();
    EXPECT_NE(nullptr, stats->WheelPicture()) << "still on the screen";
    stats->Hide();
    TStyleContainer::ReleaseHiddenPictures();
    EXPECT_EQ(nullptr, stats->WheelPicture());
    EXPECT_EQ(nullptr, stats->pBackGroundImage);
    g.popClipArea();
    gcn::Image::setImageLoader(nullptr);
}

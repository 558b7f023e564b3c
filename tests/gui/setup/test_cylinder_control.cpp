// The wheel control page: its commands as the game-master simulator records
// them, the rights of the cover keys, the second press of restart and reset,
// the status table and the log history lines.
#include <SDL_console.h>

#include "StationPagesFixture.h"
#include "gui/setup/CylinderControl.h"

using namespace pagestest;

namespace {

// The type of the wheel log lines that Logged filters on.
const uint32_t kWheelLog = 2561;

struct CylinderPage : TPagesFixture {
    std::unique_ptr<TCylinderControl> page;
    void SetUp() override {
        TPagesFixture::SetUp();
        // The page's AppParam hook looks this value up in params. It is set before any page is
        // made.
        params["ScreenW"] = "1024";
    }
    // Built and shown only after the test has set rights and the driver, because Show decides
    // which keys are visible.
    void Make() {
        page.reset(new TCylinderControl(&top, 0, 0, 820, 710));
        page->Show();
    }
    void TearDown() override {
        if (page)
            top.remove(page.get());
        page.reset();
        TPagesFixture::TearDown();
    }
    // The caption of the status table cell at column c, row r.
    std::string Cell(int c, int r) { return page->pCylinderStatus->GetCell(c, r)->getCaption(); }
};

// The commands compared in the tests. Other recorded calls, such as the status reads
// GetCylinderState, are filtered out.
const std::set<std::string> kCommands = {"OpenCylinder", "StopCylinderDoor", "CloseCylinder", "RaiseDrum",
                                         "StartBlow",    "PauseSA",          "ResumeSA",      "GameContinue",
                                         "GameStart",    "RestartGame",      "ResetSA",       "SetMotorSpeed"};

}  // namespace

// Right 7 is granted, so the cover keys btn3, btn2 and btn1 go through too. The calls are expected
// in press order.
TEST_F(CylinderPage, EveryKeySendsItsCallAndLogsItOnceQueued) {
    TSimDriver sim;
    ASSERT_TRUE(sim.Start());
    pages::hClientDriver = sim.handle;
    rights = {7};
    Make();
    struct Row {
        const char* id;
        TCall call;
        const char* log;
    };
    // The motor keys step by three ids, from btn13 to btn34, for speeds 0 to 7.
    const std::vector<Row> rows = {
        {"btn3", {"OpenCylinder", {}}, "OPEN_COUPOLA signal sent to rotavia."},
        {"btn2", {"StopCylinderDoor", {}}, "STOP_COUPOLA signal sent to rotavia."},
        {"btn1", {"CloseCylinder", {}}, "CLOSE_COUPOLA signal sent to rotavia."},
        {"btn6", {"RaiseDrum", {}}, "RAISE_DRUM signal sent to rotavia."},
        {"btn5", {"StartBlow", {"i:2000", "i:255"}}, "BLOW signal sent to rotavia."},
        {"btn9", {"PauseSA", {}}, "GAME_PAUSE signal sent to rotavia."},
        {"btn8", {"ResumeSA", {}}, "GAME_RESUME signal sent to rotavia."},
        {"btn15", {"GameContinue", {}}, "GAME_CONTINUE signal sent to rotavia."},
        {"btn14", {"GameStart", {}}, "GAME_START signal sent to rotavia."},
        {"btn13", {"SetMotorSpeed", {"i:0", "i:255"}}, "MOTOR_SPEED_0 signal sent to rotavia."},
        {"btn16", {"SetMotorSpeed", {"i:1", "i:255"}}, "MOTOR_SPEED_1 signal sent to rotavia."},
        {"btn19", {"SetMotorSpeed", {"i:2", "i:255"}}, "MOTOR_SPEED_2 signal sent to rotavia."},
        {"btn22", {"SetMotorSpeed", {"i:3", "i:255"}}, "MOTOR_SPEED_3 signal sent to rotavia."},
        {"btn25", {"SetMotorSpeed", {"i:4", "i:255"}}, "MOTOR_SPEED_4 signal sent to rotavia."},
        {"btn28", {"SetMotorSpeed", {"i:5", "i:255"}}, "MOTOR_SPEED_5 signal sent to rotavia."},
        {"btn31", {"SetMotorSpeed", {"i:6", "i:255"}}, "MOTOR_SPEED_6 signal sent to rotavia."},
        {"btn34", {"SetMotorSpeed", {"i:7", "i:255"}}, "MOTOR_SPEED_7 signal sent to rotavia."},
    };
    std::vector<TCall> expected;
    std::vector<std::string> logs;
    for (const Row& r : rows) {
        page->action(r.id, nullptr);
        expected.push_back(r.call);
        logs.push_back(r.log);
    }
    // Restart and reset on their second press.
    page->action("btn21", nullptr);
    // A single press of btn21 or btn20 only arms the key. The second press of each sends
    // RestartGame and then ResetSA.
    page->action("btn21", nullptr);
    page->action("btn20", nullptr);
    page->action("btn20", nullptr);
    expected.push_back({"RestartGame", {}});
    expected.push_back({"ResetSA", {}});
    logs.push_back("GAME_RESTART signal sent to rotavia.");
    logs.push_back("GAME_RESET_SA signal sent to rotavia.");
    // The calls are polled for up to 15 s until the simulator has recorded at least as many as
    // were pressed.
    ASSERT_TRUE(WaitFor([&] { return sim.Calls(kCommands).size() >= expected.size(); }, 15000));
    EXPECT_EQ(expected, sim.Calls(kCommands));
    // Each log line carries a time stamp and a label ahead of its text, so only the ending is
    // compared.
    std::vector<std::string> got = Logged(kWheelLog);
    ASSERT_EQ(logs.size(), got.size());
    for (size_t i = 0; i < logs.size(); ++i)
        EXPECT_TRUE(got[i].size() >= logs[i].size() &&
                    got[i].compare(got[i].size() - logs[i].size(), std::string::npos, logs[i]) == 0)
            << got[i] << " / " << logs[i];
    // The motor keys show the digit after the translated caption.
    EXPECT_EQ("MS 7", page->Key("btn34")->getCaption());
}

// Rights 2 and 9 do not include 7, so the cover keys are hidden and pressing them by id sends
// nothing.
TEST_F(CylinderPage, CoverNeedsRightSevenFromKeysAndBoardAlike) {
    TSimDriver sim;
    ASSERT_TRUE(sim.Start());
    pages::hClientDriver = sim.handle;
    rights = {2, 9};
    Make();
    EXPECT_FALSE(page->pBtnCoverOpen->isVisible());
    EXPECT_FALSE(page->pBtnCoverStop->isVisible());
    EXPECT_FALSE(page->pBtnCoverClose->isVisible());
    for (const char* id : {"btn3", "btn2", "btn1"})
        page->action(id, nullptr);
    page->action("btn6", nullptr);  // a command that needs no right goes through
    ASSERT_TRUE(WaitFor([&] { return !sim.Calls({"RaiseDrum"}).empty(); }, 15000));
    EXPECT_TRUE(sim.Calls({"OpenCylinder", "StopCylinderDoor", "CloseCylinder"}).empty());
    // Only the RaiseDrum press produced a log line.
    EXPECT_EQ(1u, Logged(kWheelLog).size());

    // Shown again with right 7: the cover keys appear.
    page->Hide();
    // Rights are read at Show, so they change between Hide and Show.
    rights = {7};
    page->Show();
    EXPECT_TRUE(page->pBtnCoverOpen->isVisible());
    // A hidden page does nothing.
    page->Hide();
    // After Hide, neither a free command nor a cover command logs anything, so the count stays 1.
    page->action("btn6", nullptr);
    page->action("btn3", nullptr);
    EXPECT_EQ(1u, Logged(kWheelLog).size());
}

// No driver is set, so this test sees only the arming state, the prompts and the fake clock.
TEST_F(CylinderPage, RestartAndResetNeedASecondPressWithinThreeSeconds) {
    pages::hClientDriver = nullptr;  // no driver: commands fail, which is all this test needs to see
    Make();
    // First press: prompt, armed, nothing sent.
    page->action("btn21", nullptr);
    EXPECT_TRUE(page->RestartPressed);
    EXPECT_EQ((std::vector<std::string>{"", "Press again while this message is visible...", ""}), Box());
    // The first press stamps LastPressTime with the fake clock's time.
    EXPECT_EQ(clock.Now(), page->LastPressTime);
    // Reset within the window takes over.
    clock.Advance(1000);
    page->logic();
    page->action("btn20", nullptr);
    EXPECT_TRUE(page->ResetPressed);
    EXPECT_FALSE(page->RestartPressed);
    EXPECT_EQ((std::vector<std::string>{"", "Press Reset SA AGAIN to reset the wheel...", ""}), Box());
    // Exactly 3000 ms after the reset press the second press still counts.
    clock.Advance(3000);
    page->logic();
    EXPECT_TRUE(page->ResetPressed);
    page->action("btn20", nullptr);
    EXPECT_FALSE(page->ResetPressed);
    EXPECT_EQ(0u, page->LastPressTime);

    // 3001 ms later the press has expired: the next one prompts again.
    page->action("btn21", nullptr);
    // 3001 ms is past the window, so logic clears the pending press, and the next btn21 only arms
    // again.
    clock.Advance(3001);
    page->logic();
    EXPECT_FALSE(page->RestartPressed);
    EXPECT_EQ(0u, page->LastPressTime);
    page->action("btn21", nullptr);
    EXPECT_TRUE(page->RestartPressed);
    // Other commands leave a pending press alone.
    page->action("btn6", nullptr);
    EXPECT_TRUE(page->RestartPressed);
    // Without a driver nothing is reported as sent.
    EXPECT_TRUE(Logged(kWheelLog).empty());
}

TEST_F(CylinderPage, StatusTableWithoutDriverAndWithTheSimulator) {
    pages::hClientDriver = nullptr;
    Make();
    // Before any logic the table still shows its initial text.
    EXPECT_EQ("IN EJECT", Cell(1, 2));  // before the first refresh
    page->logic();
    // Without a driver, the first refresh fills in fixed defaults: -1 for the numbers, 255 for the
    // registers and 65535 for the serial.
    const std::vector<std::vector<std::string>> noHandle = {
        {"BLOW:", "ON", "SLOT :", "-1", "WIN NUM:", "-1"},
        {"BALL:", "ON WHEEL", "SLOT/S:", "-1", "SPINS:", "-1"},
        {"COVER:", "OPENED", "M.REG:", "255", "ERROR:", "255"},
        {"DOOR:", "OPENED", "M.SPEED:", "255", "SERIAL:", "65535"},
    };
    for (int r = 1; r <= 4; ++r)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(noHandle[r - 1][c], Cell(c, r)) << c << "," << r;

    // With the simulator: the page asks for the wheel state while shown.
    TSimDriver sim;
    ASSERT_TRUE(sim.Start());
    pages::hClientDriver = sim.handle;
    page->logic();
    // Once a driver is set, the shown page keeps asking for the wheel state. At least two calls
    // are awaited.
    EXPECT_TRUE(WaitFor([&] { return sim.Calls({"GetCylinderState"}).size() >= 2; }, 10000));
    // Logic runs on each poll until the serial cell leaves 65535, the value shown without a
    // driver.
    EXPECT_TRUE(WaitFor(
        [&] {
            page->logic();
            return Cell(5, 4) != "65535";
        },
        10000));
}

// Each line loses its first 26 characters. A line shorter than that is dropped, and a longer line
// is cut to 1000 characters: 26 + 1100 leaves 1100, cut to 1000.
TEST(CylinderHistory, LinesLoseTheirPrefixAndLongLinesAreCut) {
    const std::string p26(26, 'p');
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {p26, {}},
        {p26 + "x", {"x"}},
        {p26 + "one\n" + p26 + "two\n", {"one", "two"}},
        {p26 + "one\n" + p26 + "two", {"one", "two"}},
        {p26 + "one\nab", {"one"}},  // a newline in one of the last two places ends the text
        {"short\n" + p26 + "kept\n", {"kept"}},
        {p26 + std::string(1100, 'z'), {std::string(1000, 'z')}},
        {"!timeout!", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, TCylinderControl::HistoryLines(c.text)) << c.text.substr(0, 40);
}

TEST_F(CylinderPage, HistoryReachesTheConsoleStripOnceASecondWhileShown) {
    // This test needs real SDL video and the skin's ConsoleFont.bmp, or the console is not
    // created.
    const std::string skin = std::string(RT_ASSET_DIR) + "/SKIN1";
    params["ImageDir"] = skin;
    ASSERT_EQ(0, velmo::InitSDLForTests(true));
    ASSERT_NE(nullptr, SDL_SetVideoMode(1024, 768, 32, SDL_SWSURFACE));
    SDL_Surface* surface = SDL_CreateRGBSurface(SDL_SWSURFACE, 1024, 768, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(nullptr, surface);
    // The console's host and surface are statics that the page uses when it is built, so they are
    // set first and cleared at the end.
    TCylinderControl::pConsoleHost = &top;
    TCylinderControl::pConsoleSurface = surface;
    TSimDriver sim;
    ASSERT_TRUE(sim.Start());
    pages::hClientDriver = sim.handle;
    page.reset(new TCylinderControl(&top, 0, 0, 820, 710));
    ASSERT_NE(nullptr, page->pConsolePanel);
    ASSERT_NE(nullptr, page->pConsolePanel->pConsole) << "ConsoleFont.bmp missing in " << skin;
    // The strip lies against the right edge of a 1024 by 768 screen: 604 + 420 = 1024, at the full
    // height of 768.
    EXPECT_EQ((std::vector<int>{604, 0, 420, 768}), std::vector<int>(page->ConsoleRect, page->ConsoleRect + 4));
    EXPECT_FALSE(page->pConsolePanel->isVisible());
    // The history task stays disabled until the page is shown.
    EXPECT_FALSE(page->pLogHistoryTask->IsEnabled());

    // The seeded line has 26 characters of prefix, so HistoryLines gives "wheel stopped".
    sim.control->Must("SimLogHistory", simtest::Params({std::string(26, '-') + "wheel stopped\n"}));
    page->Show();
    EXPECT_TRUE(page->pConsolePanel->isVisible());
    EXPECT_TRUE(page->pLogHistoryTask->IsEnabled());
    // Before a second has passed the task does not run. After 1001 ms, one PopLogHistory fetches
    // the line.
    app->Poll();  // not yet due
    clock.Advance(1001);
    app->Poll();  // the task fetches the history
    ConsoleInformation* con = page->pConsolePanel->pConsole;
    bool found = false;
    for (int i = 0; i < con->TotalConsoleLines; ++i)
        if (con->ConsoleLines[i] && std::string(con->ConsoleLines[i]) == "wheel stopped")
            found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(1u, sim.Calls({"PopLogHistory"}).size());

    // Hide hides the strip and disables the task, so 5000 ms later there is still only one fetch.
    page->Hide();
    EXPECT_FALSE(page->pConsolePanel->isVisible());
    EXPECT_FALSE(page->pLogHistoryTask->IsEnabled());
    clock.Advance(5000);
    app->Poll();
    EXPECT_EQ(1u, sim.Calls({"PopLogHistory"}).size());
    // The page goes first, before its statics are cleared and the surface it was given is freed.
    top.remove(page.get());
    page.reset();
    TCylinderControl::pConsoleHost = nullptr;
    TCylinderControl::pConsoleSurface = nullptr;
    SDL_FreeSurface(surface);
}

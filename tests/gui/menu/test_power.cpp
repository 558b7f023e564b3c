// The power page: its commands reaching the game-master simulator, a command
// that cannot be queued, the two-press restart, the money-collect key and the uptime.
#include <chrono>
#include <thread>

#include "../../link/DriverFixture.h"
#include "MenuFixture.h"
#include "RightsKeys.h"
#include "SimProcess.h"
#include "gui/comp/StyleButton2.h"
#include "gui/menu/PowerMenuPanel.h"
#include "link/zqclientdrv.h"

using namespace menutest;

namespace {

// Each test gets fresh rights keys, money state, log collector and a 1280x1024 top container. The
// page itself is made only in Build, so a test can first replace the menu ports it wants the page
// to call.
class Power : public ::testing::Test {
protected:
    TLogApp app;
    TRightsKeys keys;
    TMoney money;
    gcn::Gui gui;
    gcn::Container top;
    guitest::TFakeFont font{14};
    // The box is created before the page and published through TMenuPanelBase::pMessageBox; Row
    // reads its first column, so tests see the page's messages there.
    std::unique_ptr<TMessageBox> box;
    std::unique_ptr<TPowerMenuPanel> page;

    void SetUp() override {
        boardtest::Screen();
        TPanelBase::ResetModuleStatics();
        // Inert hooks: no module is ever found, texts pass through untranslated (so captions
        // compare against the raw English), parameters are empty and sounds do nothing.
        guicomp::Hooks().FindModule = [](const std::string&) -> void* { return nullptr; };
        guicomp::Hooks().LangText = [](int, const std::string& text, int) { return text; };
        guicomp::Hooks().AppParam = [](const std::string&) { return std::string(); };
        guicomp::Hooks().PlaySound = [](const std::string&) {};
        gcn::Widget::setGlobalFont(&font);
        top.setSize(1280, 1024);
        gui.setTop(&top);
        // Ports go back to defaults before keys and money are wired, so a port set by an earlier
        // test cannot leak in; TearDown resets them once more.
        menu::Ports() = menu::TMenuPorts();
        menu::Ports().Keys = &keys;
        menu::Ports().Money = &money;
        box.reset(new TMessageBox(&top, 0, 0, 858, 189, 1, 5, nullptr, &font, 10));
        TMenuPanelBase::pMessageBox = box.get();
        // The eleventh character carries the money-collect right:
        // MoneyCollectFollowsTheTablesPhase takes it away by cutting the string to ten characters.
        keys.rights = "nnnnnnnnnyy";  // power page and money collection
        money.acceptor = true;
    }
    // Hide then Show runs the page's show path once, and one logic frame brings captions and
    // visibility in line with the ports before any assertion.
    void Build() {
        page.reset(new TPowerMenuPanel(&top, 260, 60, 300, 500));
        page->Hide();
        page->Show();
        top.logic();
    }
    // The page goes before the message box it may reach through pMessageBox, and that pointer is
    // cleared before the box is freed.
    void TearDown() override {
        page.reset();
        TMenuPanelBase::pMessageBox = nullptr;
        box.reset();
        menu::Ports() = menu::TMenuPorts();
        gcn::Widget::setGlobalFont(nullptr);
        TPanelBase::ResetModuleStatics();
        guicomp::Hooks() = guicomp::TBridgeHooks();
    }
    // Caption of column 0, row n of the shared message box.
    std::string Row(int n) { return box->GetCell(0, n)->getCaption(); }
};

}  // namespace

// Uses a real simulator process and driver: the ports are bound to the driver handle h, so the
// page's commands travel over the link.
TEST_F(Power, CommandsArriveAtTheGameMaster) {
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start({"--seed", "7", "--startup-ms", "300"}));
    simtest::Client control(sim.Port());
    linktest::Sink sink;
    zqclientdrv::TDriverOptions options;
    options.log = &linktest::Sink::Log;
    options.logUser = &sink;
    options.action = &linktest::Sink::Action;
    options.actionUser = &sink;
    options.callTimeoutMs = 1000;
    linktest::Driver driver(sim.Port(), options);
    void* h = driver;
    menu::Ports().SetAfterGameFinishState = [h](int s) { return zqclientdrv::SetAfterGameFinishState(h, s); };
    menu::Ports().GamePhase = [h]() { return static_cast<int>(zqclientdrv::GamePhase(h)); };
    // The wait loop allows up to 200 x 50 ms = 10 s for the phase to land in 0..49; if it never
    // does, the test goes on and the money-collect assertions fail.
    zqclientdrv::SetGamePollTime(h, 150);
    // Money collection needs a running table.
    for (int i = 0; i < 200 && !(zqclientdrv::GamePhase(h) >= 0 && zqclientdrv::GamePhase(h) <= 49); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Build();
    // Five presses in all; the second btn7 turns the money-collect caption back from "Wait.X." to
    // "Start".
    page->action("btn2", nullptr);
    page->action("btn1", nullptr);
    page->action("btn8", nullptr);
    page->action("btn7", nullptr);
    EXPECT_EQ("Wait.X.", page->pMoneyCollectButton->getCaption());
    page->action("btn7", nullptr);
    EXPECT_EQ("Start", page->pMoneyCollectButton->getCaption());
    std::vector<int> seen;
    // SimCalls returns the whole call list each time, so seen is rebuilt every 50 ms round and the
    // loop ends as soon as five calls are recorded, or after 10 s.
    for (int i = 0; i < 200 && seen.size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XmlRpc::XmlRpcValue calls =
            control.Must("SimCalls", simtest::Params({XmlRpc::XmlRpcValue("SetAfterGameFinishState")}));
        seen.clear();
        for (int k = 0; k < calls.size(); ++k)
            seen.push_back(static_cast<int>(calls[k]["params"][0]));
    }
    // Exactly five values in this order, one for each of the five presses; the five log lines
    // below are each expected once.
    EXPECT_EQ((std::vector<int>{107, 100, 106, 120, 20}), seen);
    app.Poll();
    EXPECT_EQ(1, app.Lines(2563, "POWER_RESTART_PLAYBOARDS_HARD signal sent to rotavia."));
    EXPECT_EQ(1, app.Lines(2563, "POWER_RESTART signal sent to rotavia."));
    EXPECT_EQ(1, app.Lines(2563, "POWER_SHUTDOWN signal sent to rotavia."));
    EXPECT_EQ(1, app.Lines(2563, "MONEY_COLLECT signal sent to rotavia."));
    EXPECT_EQ(1, app.Lines(2561, "POWER_CANCEL signal sent to rotavia."));
}

// A port answering -2 stands for a command that cannot be queued: the caption stays "Start", the
// page stays open with "ERROR" in row 1, no success line is logged, and one 2565 line is written
// for each of the two failed presses.
TEST_F(Power, ACommandNotQueuedIsReportedAndChangesNothing) {
    menu::Ports().SetAfterGameFinishState = [](int) { return -2; };
    Build();
    page->action("btn7", nullptr);
    EXPECT_EQ("Start", page->pMoneyCollectButton->getCaption());
    page->action("btnRepeat", nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ("ERROR", Row(1));
    app.Poll();
    EXPECT_EQ(0, app.Lines(2563, "MONEY_COLLECT signal sent to rotavia."));
    EXPECT_EQ(0, app.Lines(2561, "POWER_CANCEL signal sent to rotavia."));
    int failures = 0;
    for (const auto& l : app.lines)
        failures += l.first == 2565;
    EXPECT_EQ(2, failures);
}

// At phase 71 the press is refused without calling the port; once phase is 120 and a frame has
// run, the caption reads "Finished." and one press sends exactly one command.
TEST_F(Power, MoneyCollectFollowsTheTablesPhase) {
    int phase = 71, sent = 0;
    menu::Ports().SetAfterGameFinishState = [&](int) {
        ++sent;
        return 0;
    };
    menu::Ports().GamePhase = [&]() { return phase; };
    Build();
    page->action("btn7", nullptr);  // before the server's first answer
    EXPECT_EQ("Start", page->pMoneyCollectButton->getCaption());
    EXPECT_EQ("ERROR", Row(1));
    EXPECT_EQ(0, sent);
    phase = 120;
    top.logic();
    EXPECT_EQ("Finished.", page->pMoneyCollectButton->getCaption());
    page->action("btn7", nullptr);
    EXPECT_EQ("Wait.X.", page->pMoneyCollectButton->getCaption());
    EXPECT_EQ(1, sent);
    // Without the right, the next frame hides both the key and its label, and pressing btn7 still
    // sends nothing, so sent stays at 1.
    keys.rights = "nnnnnnnnny";  // no money-collect right
    top.logic();
    EXPECT_FALSE(page->pMoneyCollectButton->isVisible());
    EXPECT_FALSE(page->pMoneyCollectLabel->isVisible());
    page->action("btn7", nullptr);
    EXPECT_EQ(1, sent);
}

// Prompt at the first press; the second, 2001 ms later, is past the window and only prompts again.
// The btn2 press in between does not reset the window, and a press exactly 2000 ms after the
// prompt counts: the window includes 2000 ms.
TEST_F(Power, RestartNeedsTwoPressesWithinTwoSeconds) {
    velmo::FakeClock clock(50000);
    clock.Install();
    int shutdowns = 0;
    menu::Ports().Shutdown = [&]() { ++shutdowns; };
    menu::Ports().SetAfterGameFinishState = [](int) { return 0; };
    Build();
    clock.Advance(2001);
    page->action("btn3", nullptr);
    EXPECT_EQ("Press RESTART AGAIN to restart...", Row(2));
    clock.Advance(2001);
    page->action("btn3", nullptr);  // too late: a new prompt
    EXPECT_EQ(0, shutdowns);
    page->action("btn2", nullptr);  // another command leaves the window open
    clock.Advance(2000);
    page->action("btn3", nullptr);
    EXPECT_EQ(1, shutdowns);
    app.Poll();
    EXPECT_EQ(1, app.Lines(2563, "Restarting playboard..."));
}

// Milliseconds are truncated to whole seconds (59999 gives 59 s), hours do not wrap at 24 (25 h
// plus 61000 ms gives "25h 1m 1s "), and the text keeps a trailing space.
TEST_F(Power, UptimeText) {
    EXPECT_EQ("0h 0m 59s ", TPowerMenuPanel::UptimeText(59999));
    EXPECT_EQ("1h 0m 0s ", TPowerMenuPanel::UptimeText(3600000));
    EXPECT_EQ("25h 1m 1s ", TPowerMenuPanel::UptimeText(25 * 3600000 + 61000));
}

// The confirmation boxes of the operator and setup pages, with the menu and
// its shared box where the terminal puts them: a first touch at a key's
// centre asks, the box stands clear of the key it asks for, and a second
// touch at the same centre does the command. Board keys: while a page is
// open every key of the betting keyboard reaches that page and no page or
// menu behind it, and acts there as the key it stands for.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "../../link/DriverFixture.h"
#include "MenuFixture.h"
#include "SimProcess.h"
#include "gui/menu/CountersPanel.h"
#include "gui/menu/PowerMenuPanel.h"
#include "gui/setup/CylinderControl.h"
#include "gui/setup/GPRSConfig.h"
#include "gui/setup/JackpotConfigPanel.h"
#include "gui/setup/KeyProgramm.h"
#include "gui/setup/OtherStationsPanel.h"
#include "gui/setup/PageServices.h"
#include "gui/setup/SetupPanel.h"

using namespace menutest;

namespace {

gcn::Rectangle OnScreen(gcn::Widget* w) {
    int x = 0, y = 0;
    w->getAbsolutePosition(x, y);
    return gcn::Rectangle(x, y, w->getWidth(), w->getHeight());
}

// The key of a page by its event name.
TStyleButton2* FindKey(TStyleContainer* page, const std::string& id) {
    for (gcn::Widget* w : page->Children())
        if (auto* b = dynamic_cast<TStyleButton2*>(w))
            if (b->getActionEventId() == id)
                return b;
    return nullptr;
}

bool Meet(gcn::Widget* a, gcn::Widget* b) {
    const gcn::Rectangle r = OnScreen(a), s = OnScreen(b);
    return r.x < s.x + s.width && s.x < r.x + r.width && r.y < s.y + s.height && s.y < r.y + r.height;
}

// The game-master simulator with a client that asks it what it was called
// with, and a driver to it on the real clock (the simulator's pauses must not
// move the test's clock), the pages' driver while this lives.
struct TMasterLink {
    simtest::SimProcess sim;
    std::unique_ptr<simtest::Client> control;
    std::unique_ptr<linktest::Driver> driver;

    ~TMasterLink() { pages::hClientDriver = nullptr; }  // before the driver goes
    ::testing::AssertionResult Start() {
        if (!sim.Start({}))
            return ::testing::AssertionFailure() << "the game-master simulator did not start";
        control.reset(new simtest::Client(sim.Port()));
        zqclientdrv::TDriverOptions options;
        options.ticks = [](void*) {
            return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
        };
        options.sleep = [](void*, uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); };
        options.callTimeoutMs = 1000;
        driver.reset(new linktest::Driver(sim.Port(), options));
        if (static_cast<void*>(*driver) == nullptr)
            return ::testing::AssertionFailure() << "no driver to the game-master simulator";
        pages::hClientDriver = *driver;
        return ::testing::AssertionSuccess();
    }
};

class ConfirmBoxes : public MenuPages {
protected:
    guitest::TScriptInput input;
    const std::string kAll = std::string(41, 'y');

    void SetUp() override {
        MenuPages::SetUp();
        gui.setInput(&input);
    }
    void TearDown() override {
        gui.setInput(nullptr);
        MenuPages::TearDown();
    }
    TMessageBox* Box() { return TMenuPanelBase::pMessageBox; }
    std::string Row(int n) { return Box()->GetCell(0, n)->getCaption(); }
    // A touch pressed and released at the middle of the key, through the GUI.
    void Touch(gcn::Widget* key) {
        ASSERT_NE(nullptr, key);
        const gcn::Rectangle r = OnScreen(key);
        input.Press(r.x + r.width / 2, r.y + r.height / 2);
        input.Release(r.x + r.width / 2, r.y + r.height / 2);
        gui.logic();
        Turn();
    }
    // The first touch asked: the box is up and lies clear of every key it must leave free.
    void AskedClearOf(const std::vector<gcn::Widget*>& keys) {
        ASSERT_TRUE(Box()->isVisible());
        for (gcn::Widget* k : keys) {
            ASSERT_NE(nullptr, k);
            EXPECT_FALSE(Meet(Box(), k)) << "the box covers " << k->getId() << " at " << OnScreen(k).x << ","
                                         << OnScreen(k).y;
        }
    }
    void OpenMenu(const std::string& keyRights) {
        Login(keyRights);
        app.GenerateAction("OnAdminKeyIn", nullptr);
        Turn();
        ASSERT_TRUE(menu->isVisible());
    }
    void SetMeter(int id, long long value) {
        ASSERT_TRUE(Db().RunSql("update or insert into DIGITAL_COUNTERS (CLIENT_IP, COUNTER_INDEX, COUNTER_VALUE) "
                                "values ('" +
                                ip + "', " + std::to_string(id) + ", " + std::to_string(value) +
                                ") matching (CLIENT_IP, COUNTER_INDEX);")
                        .Ok());
    }
};

}  // namespace

TEST_F(ConfirmBoxes, MetersResetTakesTheSecondTouchOnTheResetKey) {
    for (int i = 0; i < 4; ++i)
        SetMeter(105 + i, 50);
    OpenMenu("nnnnyny");
    Touch(menu->pCounterButton);
    TCountersPanel* page = menu->pCountersPanel;
    ASSERT_TRUE(page->isVisible());
    Touch(page->pResetButton);
    EXPECT_EQ("Press RESET again to reset counters", Row(2));
    AskedClearOf({page->pResetButton});
    Touch(page->pResetButton);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(0, Meter(ip, 105 + i));
}

TEST_F(ConfirmBoxes, PowerPageKeepsRestartAndUndoFree) {
    std::vector<int> sent;
    int shutdowns = 0;
    menu::Ports().SetAfterGameFinishState = [&](int s) { return sent.push_back(s), 0; };
    menu::Ports().GamePhase = [] { return 22; };
    menu::Ports().Shutdown = [&] { ++shutdowns; };
    OpenMenu("nnnnnnnnny");
    Touch(menu->pPowerButton);
    TPowerMenuPanel* page = menu->pPowerMenuPanel;
    ASSERT_TRUE(page->isVisible());
    Turn(2001);  // the page's restart window from its opening is over
    Touch(page->pRestartButton);
    EXPECT_EQ("Press RESTART AGAIN to restart...", Row(2));
    AskedClearOf({page->pRestartButton});
    Touch(page->pRestartButton);
    EXPECT_EQ(1, shutdowns);
    // A command after the game: the box names 'PWR Undo', which undoes it.
    Turn(2100);                    // its box has gone
    Touch(FindKey(page, "btn1"));  // restart the roulette
    EXPECT_EQ("You can undo your action by pressing 'PWR Undo'", Row(3));
    AskedClearOf({page->pUndoButton});
    Touch(page->pUndoButton);
    EXPECT_EQ((std::vector<int>{100, 20}), sent);
}

TEST_F(ConfirmBoxes, OtherStationsCommandsTakeTheSecondTouchOnTheirOwnKey) {
    OpenMenu(kAll);
    Touch(menu->pStationsButton);
    TOtherStationsPanel* page = menu->pOtherStationsPanel;
    ASSERT_TRUE(page->isVisible());
    for (TStyleButton2* key : {page->pBtnPayout, page->pBtnOutOfOrderLock, page->pBtnUnlock}) {
        SCOPED_TRACE(key->getCaption());
        Turn(3000);  // a new request
        Touch(key);
        ASSERT_EQ("Press again to confirm....", Row(3));
        AskedClearOf({key});
        Touch(key);
        // The command ran: its outcome (the station's command folder is missing here) replaced the question.
        EXPECT_EQ("Warning:", Row(1));
        EXPECT_EQ("Failed while sending command to Station1", Row(3));
    }
}

TEST_F(ConfirmBoxes, WheelBoxLeavesItsKeysFree) {
    OpenMenu(kAll);
    Touch(menu->pSetupButton);
    TCylinderControl* page = menu->pSetupPanel->pCylinderControl;
    ASSERT_NE(nullptr, page);
    page->Show();
    Turn();
    Touch(page->Key("btn20"));  // Reset SA: the prompt names its key
    EXPECT_EQ("Press Reset SA AGAIN to reset the wheel...", Row(2));
    std::vector<gcn::Widget*> keys = {page->Key("btn20"), page->Key("btn1")};  // C Close
    for (const char* id : {"btn13", "btn16", "btn19", "btn22", "btn25", "btn28", "btn31", "btn34"})
        keys.push_back(page->Key(id));
    AskedClearOf(keys);
    EXPECT_TRUE(page->ResetPressed);
    Touch(page->Key("btn20"));
    EXPECT_FALSE(page->ResetPressed);  // the second touch sent the reset
}

TEST_F(ConfirmBoxes, KeyPageDeleteTakesAQuickSecondTouchEvenAfterAnEarlierRequest) {
    OpenMenu(kAll);
    Touch(menu->pSetupButton);
    auto* page = dynamic_cast<TKeyProgramm*>(menu->pSetupPanel->pKeyProgramm);
    ASSERT_NE(nullptr, page);
    page->Show();
    keySystem.KeyOut();  // the page stays on slot 1, the operator's key
    Turn();
    ASSERT_TRUE(page->pDeleteButton->isVisible());
    // An earlier request, asked and confirmed: the timer of its window still runs.
    Touch(page->pDeleteButton);
    Touch(page->pDeleteButton);
    ASSERT_EQ("OK", Row(3));
    ASSERT_EQ(0, keySystem.ProgramKey(1, "1-2-3-4-5-6-7", kAll, 2, "One again"));
    Turn(2000);
    ASSERT_TRUE(page->pDeleteButton->isVisible());
    // A new request 2 s later, confirmed 1.2 s after its first touch: the old timer
    // (due 3 s after the earlier request) must not close the new window.
    Touch(page->pDeleteButton);
    EXPECT_EQ("Press again to delete", Row(2));
    AskedClearOf({page->pDeleteButton});
    Turn(1200);
    Touch(page->pDeleteButton);
    EXPECT_EQ((std::vector<std::string>{"Delete key", "1", "OK"}), (std::vector<std::string>{Row(1), Row(2), Row(3)}));
    EXPECT_TRUE(keySystem.GetCodeByKeyNumber(1).empty());
}

TEST_F(ConfirmBoxes, JackpotPayAndMaxTakeAQuickSecondTouch) {
    OpenMenu(kAll);
    Touch(menu->pSetupButton);
    auto* page = dynamic_cast<TJackpotConfigPanel*>(menu->pSetupPanel->pJackpotConfigPanel);
    ASSERT_NE(nullptr, page);
    page->Show();
    Turn();
    ASSERT_TRUE(page->pPayButton->isVisible());
    // PAY: asked and confirmed; asked again at once, its window is its own.
    Touch(page->pPayButton);
    Touch(page->pPayButton);
    Turn(2500);
    Touch(page->pPayButton);
    EXPECT_EQ("Press lock AGAIN to reset...", Row(2));
    AskedClearOf({page->pPayButton});
    Turn(1800);  // 4.3 s after the first request's first touch
    Touch(page->pPayButton);
    EXPECT_NE("Press lock AGAIN to reset...", Row(2));
    EXPECT_FALSE(page->btnPayPending);

    page->pResetToValue->setText("150");
    Turn();
    ASSERT_TRUE(page->pMaxButton->isVisible());
    Touch(page->pMaxButton);
    Touch(page->pMaxButton);
    Turn(2500);
    Touch(page->pMaxButton);
    EXPECT_EQ("Press lock AGAIN to Set Jackpot Value to", Row(1));
    AskedClearOf({page->pMaxButton});
    Turn(1800);
    Touch(page->pMaxButton);
    EXPECT_NE("Press lock AGAIN to Set Jackpot Value to", Row(1));
    EXPECT_FALSE(page->btnMaxPending);
}

namespace {

// Every key of the betting keyboard: its key value (row × 65536 + column) and name.
std::vector<std::pair<int, std::string>> BoardKeys() {
    std::vector<std::pair<int, std::string>> keys;
    for (unsigned row = 0; row <= 240; ++row)
        for (unsigned column = 0; column <= 240; ++column) {
            std::string names[2];
            if (TStyleContainer::KeyNames(row, column, names) > 0)
                keys.emplace_back(static_cast<int>((row << 16) | column), names[0]);
        }
    return keys;
}

// Every page in the tree under `w`, with the page it stands in (null for the menu).
void Pages(gcn::Widget* w, TMenuPanelBase* owner, std::vector<std::pair<TMenuPanelBase*, TMenuPanelBase*>>* out) {
    auto* page = dynamic_cast<TMenuPanelBase*>(w);
    if (page)
        out->emplace_back(page, owner);
    if (auto* c = dynamic_cast<TStyleContainer*>(w))
        for (gcn::Widget* child : c->Children())
            Pages(child, page ? page : owner, out);
}

}  // namespace

TEST_F(ConfirmBoxes, BoardKeysReachTheOpenPageAloneOnEveryPage) {
    const auto keys = BoardKeys();
    ASSERT_GT(keys.size(), 60u);
    std::vector<int> sent;
    menu::Ports().SetAfterGameFinishState = [&](int s) { return sent.push_back(s), -1; };
    menu::Ports().Shutdown = [] {};
    std::vector<std::pair<TMenuPanelBase*, TMenuPanelBase*>> pages;
    Pages(menu.get(), nullptr, &pages);
    auto ownerOf = [&](TMenuPanelBase* p) {
        for (const auto& e : pages)
            if (e.first == p)
                return e.second;
        return static_cast<TMenuPanelBase*>(nullptr);
    };
    // `p` itself or a page within it.
    auto within = [&](TMenuPanelBase* p, TMenuPanelBase* q) {
        for (; q; q = ownerOf(q))
            if (q == p)
                return true;
        return false;
    };
    auto open = [&](TMenuPanelBase* p) {
        OpenMenu(kAll);
        std::vector<TMenuPanelBase*> chain;
        for (TMenuPanelBase* q = p; q && q != menu.get(); q = ownerOf(q))
            chain.insert(chain.begin(), q);
        for (TMenuPanelBase* q : chain)
            q->Show();
        Turn();
        return p->isVisible() && menu->OpenPage() == p;
    };
    int checked = 0;
    for (const auto& e : pages) {
        TMenuPanelBase* page = e.first;
        if (!open(page))
            continue;  // a page that does not open for this station (a right, a missing device)
        ++checked;
        SCOPED_TRACE(page->getId().empty() ? typeid(*page).name() : page->getId());
        for (const auto& key : keys) {
            if (!page->isVisible() && !open(page))
                break;
            std::map<TMenuPanelBase*, bool> before;
            for (const auto& q : pages)
                before[q.first] = q.first->isVisible();
            const uint32_t assistance = menu->pSetupPanel->LastAssistanceCall;
            TStyleButton2* own = FindKey(page, key.second);
            const bool exits = key.second == "btnClear" && own && own->isVisible();
            input.Key(key.first);
            gui.logic();
            Turn(40);
            // The page's own exit key acts from the board as it does touched.
            if (exits) {
                EXPECT_FALSE(page->isVisible()) << "[CLR] left it open";
            }
            for (const auto& q : pages) {
                // A page outside the open one never opens by its key ...
                if (!within(page, q.first) && !before[q.first]) {
                    EXPECT_FALSE(q.first->isVisible()) << key.second << " opened " << typeid(*q.first).name();
                }
            }
            // ... and the setup menu behind it never calls assistance.
            if (page != menu->pSetupPanel) {
                EXPECT_EQ(assistance, menu->pSetupPanel->LastAssistanceCall) << key.second;
            }
            // Whatever it did, the page is closed again when it opened another.
            for (const auto& q : pages)
                if (q.first != page && within(page, q.first) && q.first->isVisible())
                    q.first->Hide();
        }
    }
    EXPECT_GT(checked, 15);
}

// The other two-press commands, each a case: its page opened from the menu,
// a first touch at the key's centre asks (or, for money collection, starts
// and offers the cancel on the same key), the box stands clear of the key, and
// a quick second touch at the same centre 0.6 to 1.8 s later does the command.
// The wheel's restart has no key on its page: its board key [21] does it.
TEST_F(ConfirmBoxes, EveryOtherTwoPressCommandIsDoneByAQuickSecondPress) {
    // Station 3's command folder, where the other stations page writes its commands.
    char folder[] = "/tmp/confirmboxesXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string tmp = folder;
    struct TGone {
        std::string path;
        ~TGone() { std::filesystem::remove_all(path); }
    } gone{tmp};  // also when a check stops the test
    app.values["OldGamesDir"] = tmp + "/history";
    app.values["NETWORK_ADDR_WITHOUT_NUMBER"] = "10.9.8.";
    std::filesystem::create_directories(tmp + "/history");
    std::filesystem::create_directories(tmp + "/10.9.8.3/CMD");
    auto command = [&] {
        std::ifstream f(tmp + "/10.9.8.3/CMD/command_file");
        std::stringstream text;
        text << f.rdbuf();
        return text.str();
    };
    // The wheel's commands reach the game-master simulator through a driver
    // on the real clock (its pauses must not move the test's clock).
    TMasterLink master;
    ASSERT_TRUE(master.Start());
    auto restarts = [&] {
        return master.control->Must("SimCalls", simtest::Params({XmlRpc::XmlRpcValue("RestartGame")})).size();
    };
    // The power page's commands, with a game running.
    std::vector<int> sent;
    menu::Ports().SetAfterGameFinishState = [&](int s) { return sent.push_back(s), 0; };
    menu::Ports().GamePhase = [] { return 22; };
    money.acceptor = true;  // money collection needs the bill acceptor
    int board21 = -1;
    for (const auto& k : BoardKeys())
        if (k.second == "btn21")
            board21 = k.first;
    ASSERT_NE(-1, board21);

    OpenMenu(kAll);
    auto setupPage = [&](TSetupBase* page) -> TMenuPanelBase* {
        Touch(menu->pSetupButton);
        page->Show();
        Turn();
        return page;
    };
    auto stations = [&]() -> TMenuPanelBase* {
        Touch(menu->pStationsButton);
        return menu->pOtherStationsPanel;
    };
    const struct {
        const char* what;
        std::function<TMenuPanelBase*()> open;
        std::function<TStyleButton2*(TMenuPanelBase*)> key;  // null: the board key [21]
        int row;
        const char* asks;
        uint32_t gap;  // ms from the first press to the second
        std::function<void()> done;
    } cases[] = {
        {"other stations: Touch Calibrate", stations,
         [](TMenuPanelBase* p) { return dynamic_cast<TOtherStationsPanel&>(*p).pBtnTouchCalibrate; }, 3,
         "Press again to confirm....", 600,
         [&] {
             EXPECT_EQ("TOUCH_CALIB\n", command());
             EXPECT_EQ("Command TOUCH_CALIB sent to Station3", Row(3));
         }},
        {"other stations: Restart Station", stations,
         [](TMenuPanelBase* p) { return dynamic_cast<TOtherStationsPanel&>(*p).pBtnRestartStation; }, 3,
         "Press again to confirm....", 1800,
         [&] {
             EXPECT_EQ("RESTART\n", command());
             EXPECT_EQ("Command RESTART sent to Station3", Row(3));
         }},
        {"wheel: restart [21]", [&] { return setupPage(menu->pSetupPanel->pCylinderControl); },
         [](TMenuPanelBase*) { return static_cast<TStyleButton2*>(nullptr); }, 2,
         "Press again while this message is visible...", 1200,
         [&] {
             EXPECT_EQ(1, app.Lines(TCylinderControl::kLogType, "GAME_RESTART signal sent to rotavia."));
             EXPECT_TRUE(linktest::WaitFor([&] { return restarts() == 1; }, 15000));
         }},
        {"power: money collection cancelled on 'Wait.X.'",
         [&]() -> TMenuPanelBase* {
             Touch(menu->pPowerButton);
             return menu->pPowerMenuPanel;
         },
         [](TMenuPanelBase* p) { return dynamic_cast<TPowerMenuPanel&>(*p).pMoneyCollectButton; }, 3,
         "When done, press 'Finished.' or 'Wait.X.' to cancel.", 1800,
         [&] {
             EXPECT_EQ((std::vector<int>{120, 20}), sent);
             EXPECT_EQ("Start", menu->pPowerMenuPanel->pMoneyCollectButton->getCaption());
         }},
        // Last: it deletes the operator's key too.
        {"key page: Delete ALL", [&] { return setupPage(menu->pSetupPanel->pKeyProgramm); },
         [](TMenuPanelBase* p) { return dynamic_cast<TKeyProgramm&>(*p).pDeleteAllButton; }, 2,
         "Press again to delete ALL Keys", 1800,
         [&] {
             EXPECT_EQ("All keys were deleted.", Row(2));
             EXPECT_TRUE(keySystem.GetCodeByKeyNumber(1).empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TMenuPanelBase* page = c.open();
        ASSERT_NE(nullptr, page);
        ASSERT_TRUE(page->isVisible());
        TStyleButton2* key = c.key(page);
        auto press = [&] {
            if (key) {
                Touch(key);
            } else {
                input.Key(board21);
                gui.logic();
                Turn();
            }
        };
        if (key) {
            ASSERT_TRUE(key->isVisible());
        }
        press();
        EXPECT_EQ(c.asks, Row(c.row));
        if (key)
            AskedClearOf({key});
        for (uint32_t t = 0; t < c.gap; t += 100)  // frames go by
            Turn(100);
        press();
        c.done();
        Box()->HideMessage();
        page->Hide();
        menu->pSetupPanel->Hide();
        Turn();
    }
}

// The master network settings page, opened by a touch on its key or by the
// board key [10], with its editor in focus: every board key acts as the key
// it stands for. [CHIP] asks the master for the mobile link, [1st12] changes
// the input mode, [CLR] closes the page.
TEST_F(ConfirmBoxes, BoardKeysActOnTheNetworkPageWithAnEditorInFocus) {
    TMasterLink master;
    ASSERT_TRUE(master.Start());
    const std::string gprsInfo = "ifconfig | grep -E \"ppp|eth1\" -A 6 | grep -E \"inet addr|RX\"";
    auto asked = [&] {
        int n = 0;
        const XmlRpc::XmlRpcValue calls =
            master.control->Must("SimCalls", simtest::Params({XmlRpc::XmlRpcValue("RunScript")}));
        for (int i = 0; i < calls.size(); ++i) {
            XmlRpc::XmlRpcValue c = calls[i];
            n += static_cast<std::string>(c["params"][0]) == gprsInfo;
        }
        return n;
    };
    std::map<std::string, int> board;
    for (const auto& k : BoardKeys())
        board[k.second] = k.first;
    auto press = [&](const char* name) {
        ASSERT_EQ(1u, board.count(name)) << name;
        input.Key(board[name]);
        gui.logic();
        Turn(40);
    };
    TSetupPanel* setup = nullptr;
    const struct {
        const char* how;
        std::function<void()> open;
    } ways[] = {
        {"touch", [&] { Touch(setup->Key("btn10")); }},
        {"board [10]", [&] { press("btn10"); }},
    };
    OpenMenu(kAll);
    setup = menu->pSetupPanel;
    auto* page = dynamic_cast<TGPRSConfig*>(setup->pGPRSConfig);
    ASSERT_NE(nullptr, page);
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        if (!setup->isVisible())
            Touch(menu->pSetupButton);
        ASSERT_TRUE(setup->isVisible());
        way.open();
        Turn(40);  // the deferred opening
        ASSERT_TRUE(page->isVisible());
        ASSERT_EQ(page, menu->OpenPage());
        // The roulette name's editor has the focus, as the page opens.
        ASSERT_TRUE(page->pRouletteNameEdit->isFocused());
        const int before = asked();
        press("btnChip");
        EXPECT_EQ(before + 1, asked());
        EXPECT_EQ("GPRS NOT CONNECTED!", Row(2));
        const int mode = page->InputMode;
        press("btn1st12");
        EXPECT_EQ((mode + 1) % 3, page->InputMode);
        // A touched file editor in focus takes no board key either.
        Box()->HideMessage();
        Touch(page->pEdits[TGPRSConfig::kServerPort]);
        ASSERT_TRUE(page->pEdits[TGPRSConfig::kServerPort]->isFocused());
        press("btn1st12");
        EXPECT_EQ((mode + 2) % 3, page->InputMode);
        press("btnClear");
        EXPECT_FALSE(page->isVisible());
        EXPECT_TRUE(setup->isVisible());
    }
}

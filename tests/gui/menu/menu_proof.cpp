// Under a real X display: an admin key is presented at the key reader, the
// operator menu opens, an attendant pays in 100 and pays 50 out through the
// pages' own keys; the balance and the meters follow. Every page is saved as
// a picture in MENU_PROOF_DIR (default: ./menu_proof).
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../../link/DriverFixture.h"
#include "MenuFixture.h"
#include "SimProcess.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleButton2.h"
#include "gui/dbwidgets/FileParamEdit.h"
#include "gui/menu/CountersPanel.h"
#include "gui/menu/CreditPanel.h"
#include "gui/menu/PanelMenu.h"
#include "gui/menu/PayoutEnd.h"
#include "gui/menu/PayoutPanel.h"
#include "gui/menu/PowerMenuPanel.h"
#include "gui/menu/TotalsAllLog.h"
#include "gui/setup/BonusSpinConfigPanel.h"
#include "gui/setup/CylinderControl.h"
#include "gui/setup/GPRSConfig.h"
#include "gui/setup/JackpotConfigPanel.h"
#include "gui/setup/KeyProgramm.h"
#include "gui/setup/OtherStationsPanel.h"
#include "gui/setup/PageServices.h"
#include "gui/setup/SASConfigPanel.h"
#include "gui/setup/SetupPanel.h"

using namespace menutest;

namespace {

class Proof : public MenuWorld {
protected:
    SDL_Surface* screen = nullptr;
    gcn::SDLGraphics graphics;
    gcn::SDLInput input;
    std::unique_ptr<gcn::SDLTrueTypeFont> appFont;
    std::unique_ptr<TPanelMenu> menu;
    std::string dir;
    int shots = 0;

    void SetUp() override {
        MenuWorld::SetUp();
        if (HasFatalFailure())
            return;
        screen = SDL_GetVideoSurface();
        ASSERT_NE(nullptr, screen);
        graphics.setTarget(screen);
        gui.setGraphics(&graphics);
        gui.setInput(&input);
        top.setBaseColor(gcn::Color(0x20, 0x28, 0x30));
        appFont.reset(new gcn::SDLTrueTypeFont(kSkin + "AppFont.ttf", 15));
        gcn::Widget::setGlobalFont(appFont.get());
        const char* d = std::getenv("MENU_PROOF_DIR");
        dir = d && *d ? d : "menu_pictures";
        mkdir(dir.c_str(), 0755);
    }
    void TearDown() override {
        menu.reset();
        MenuWorld::TearDown();
        gui.setGraphics(nullptr);
        gui.setInput(nullptr);
    }
    // One turn of the main loop: the SDL events to the key system and the GUI,
    // the framework's actions and tasks, the widgets, the picture.
    void Loop(int turns = 2) {
        for (int i = 0; i < turns; ++i) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_USEREVENT) {
                    keySystem.Ioctl(1, reinterpret_cast<unsigned long>(&e));
                    continue;
                }
                input.pushInput(e);
            }
            clock.Advance(40);
            app.Poll();
            gui.logic();
            SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0x10, 0x30, 0x18));
            gui.draw();
            SDL_Flip(screen);
        }
    }
    void RemoveKey() {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        e.user.code = 0x101004;  // key out at the first reader
        e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(1));
        SDL_PushEvent(&e);
        Loop();
    }
    void PresentKey() {
        SDL_Event e{};
        e.type = SDL_USEREVENT;
        e.user.code = 0x101002;  // key in at the first reader
        e.user.data1 = reinterpret_cast<void*>(static_cast<intptr_t>(1));
        SDL_PushEvent(&e);
        Loop();
    }
    // A touch on a key (or a radio key): pressed and released at its middle.
    template <class TKey>
    void Touch(TKey* key) {
        ASSERT_NE(nullptr, key);
        ASSERT_TRUE(key->isVisible()) << key->getCaption();
        int x = 0, y = 0;
        key->getAbsolutePosition(x, y);
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.x = static_cast<Uint16>(x + key->getWidth() / 2);
        move.motion.y = static_cast<Uint16>(y + key->getHeight() / 2);
        SDL_PushEvent(&move);
        Loop(1);
        for (Uint8 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
            SDL_Event e{};
            e.type = type;
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.x = static_cast<Uint16>(x + key->getWidth() / 2);
            e.button.y = static_cast<Uint16>(y + key->getHeight() / 2);
            SDL_PushEvent(&e);
            Loop(1);
        }
        Loop();
        if (getenv("MENU_PROOF_DEBUG"))
            std::printf("touched %s at %d,%d widget there: %p key %p\n", key->getCaption().c_str(), x, y,
                        (void*)top.getWidgetAt(x + 10, y + 10), (void*)key);
    }
    TStyleButton2* Key(gcn::Container* page, const std::string& caption) {
        for (gcn::Widget* w : static_cast<TStyleContainer*>(page)->Children())
            if (auto* b = dynamic_cast<TStyleButton2*>(w))
                if (b->isVisible() && b->getCaption() == caption)
                    return b;
        return nullptr;
    }
    void Shot(const std::string& name) {
        Loop();
        const std::string file = dir + "/" + std::to_string(++shots) + "_" + name + ".png";
        EXPECT_EQ(0, velmo::TAppGuiModule::SavePNG(screen, file.c_str())) << file;
        std::printf("saved %s\n", file.c_str());
    }
};

}  // namespace

TEST_F(Proof, AttendantPaysInAndOutThroughThePages) {
    SetRow("ALLOW_PAYIN_BY_ATTENDANT", "", 1);
    Program("11-22-33-44-55-66-77", "yyyyyyyyyyyyyyy", 2);
    hid.code = {11, 22, 33, 44, 55, 66, 77};
    money.connected = 1;  // a printer with paper, ready
    money.acceptor = true;
    menu.reset(new TPanelMenu(&top, 230, 157, 820, 710));
    menu->SetBackGroundImage(gcn::Image::load(kSkin + "AdminPanel.png", true), 260, 60);
    menu->Hide();
    Loop();

    PresentKey();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ("Key 1 - Attendant", menu->pKeyLabel->getCaption());
    Shot("menu");

    const long long in = Meter(ip, 51), out = Meter(ip, 52);
    Touch(menu->pPayINButton);
    ASSERT_TRUE(menu->pCreditPanel->isVisible());
    Touch(Key(menu->pCreditPanel, "+100"));
    EXPECT_EQ("100.00 EUR", menu->pCreditPanel->pMoneyLabel->getCaption());
    Shot("payin");
    Touch(menu->pCreditPanel->pOKButton);
    EXPECT_EQ(100, client.GetClientPlayCredit());
    EXPECT_EQ(in + 100, Meter(ip, 51));
    EXPECT_FALSE(menu->isVisible());

    PresentKey();
    Touch(menu->pPayOUTButton);
    ASSERT_TRUE(menu->pPayoutPanel->isVisible());
    Touch(Key(menu->pPayoutPanel, "+50"));
    EXPECT_EQ("50", menu->pPayoutPanel->pCreditLabel->getCaption());
    Shot("payout");
    Touch(menu->pPayoutPanel->pOKButton);
    ASSERT_TRUE(menu->pPayoutPanel->pPayoutEnd->isVisible());
    Shot("payout_confirm");
    Touch(menu->pPayoutPanel->pPayoutEnd->pOKButton);
    EXPECT_EQ(50, client.GetClientPlayCredit());
    EXPECT_EQ(out + 50, Meter(ip, 52));
    EXPECT_FALSE(menu->isVisible());

    PresentKey();
    Touch(menu->pCounterButton);
    ASSERT_TRUE(menu->pCountersPanel->isVisible());
    Shot("meters_resettable");
    Touch(menu->pCountersPanel->pExitButton);
    Touch(menu->pTotalButton);
    EXPECT_EQ(std::to_string(in + 100) + ".00", menu->pCountersPanel->pStationValues[0]->getCaption());
    EXPECT_EQ(std::to_string(out + 50) + ".00", menu->pCountersPanel->pStationValues[1]->getCaption());
    Shot("meters_lifetime");
    Touch(menu->pCountersPanel->pMoreButton);
    Loop(3);
    ASSERT_NE(nullptr, menu->pCountersPanel->pTotalsAllLog);
    TTotalsAllLog* totals = menu->pCountersPanel->pTotalsAllLog;
    ASSERT_TRUE(totals->isVisible());
    Shot("totals_page1");
    for (int page = 2; page <= 6; ++page) {
        Touch(Key(totals, "NextPage"));
        Shot("totals_page" + std::to_string(page));
    }
    Touch(Key(totals, "Exit"));
    Touch(menu->pPowerButton);
    ASSERT_TRUE(menu->pPowerMenuPanel->isVisible());
    Shot("power");
    Touch(Key(menu->pPowerMenuPanel, "Exit"));
    Touch(menu->pSetupButton);
    Shot("setup");
    Touch(Key(menu->pSetupPanel, "Exit"));
    Touch(menu->pStationsButton);
    Shot("stations");
    Touch(Key(menu->pOtherStationsPanel, "Exit"));
    Touch(Key(menu.get(), "Exit"));
    EXPECT_FALSE(menu->isVisible());
}

// The key programming, SAS and bonus-spin setup pages at the setup menu's
// place: a new key is programmed into slot 2 with every right, SAS is
// switched on and saved, bonus spins are switched on for the evening hours.
TEST_F(Proof, KeySASAndBonusSpinSetupPages) {
    Program("11-22-33-44-55-66-77", std::string(41, 'y'), 2);
    hid.code = {11, 22, 33, 44, 55, 66, 77};
    menu.reset(new TPanelMenu(&top, 230, 157, 820, 710));  // the shared message box
    menu->Hide();
    std::unique_ptr<TKeyProgramm> keys(new TKeyProgramm(&top, 230, 157, 820, 710));
    std::unique_ptr<TSASConfigPanel> sas(new TSASConfigPanel(&top, 230, 157, 820, 710));
    std::unique_ptr<TBonusSpinConfigPanel> bonus(new TBonusSpinConfigPanel(&top, 230, 157, 820, 710));
    for (TSetupBase* p : std::initializer_list<TSetupBase*>{keys.get(), sas.get(), bonus.get()})
        p->SetBackGroundImage(gcn::Image::load(kSkin + "SetupPanel.png", true), 0, 0);
    PresentKey();
    menu->Hide();
    ASSERT_EQ(0, keys->Show());
    Loop();
    Shot("key_page");

    RemoveKey();
    hid.code = {9, 8, 7, 6, 5, 4, 3};  // a key no slot holds
    PresentKey();
    EXPECT_TRUE(keys->isVisible());  // the key change closed nothing
    keys->action("btn15", nullptr);  // slot 2 by the betting keyboard's 15
    Touch(Key(keys.get(), "Set All"));
    Touch(keys->pProgramButton);
    EXPECT_EQ(2, keySystem.GetCurrentKeyNumber());
    EXPECT_EQ("nyyyyyyyyyyyyyyyyyyyyyyyyyyyyyynyyyyn", keySystem.GetRightsByKeyNumber(2));
    Shot("key_page_programmed");
    Touch(keys->pExitButton);
    EXPECT_FALSE(keys->isVisible());

    sas->Show();
    Touch(sas->pSASEnabledSelect->pNextButton);
    Touch(sas->pTicketValidationSelect->pNextButton);
    Shot("sas_page");
    Touch(sas->pSaveButton);
    EXPECT_EQ("2101248",
              menutest::Db().Scalar("select STR_VALUE from CONFIGURATION where CLIENT_IP = '" +
                                    std::string(menutest::kTable) + "' and ATTR_NAME = 'ONLINE_SYSTEM_TYPE';"));
    Touch(sas->pExitButton);

    bonus->Show();
    Touch(bonus->pEnableSelect->pNextButton);
    for (int hour = 18; hour <= 22; ++hour)
        Touch(bonus->pHourButtons[hour]);
    Touch(bonus->pWeekDayButtons[4]);  // FRIDAY
    Touch(bonus->pHoldButtons[1]);     // WEEK
    Shot("bonus_spin_page");
    Touch(bonus->pSaveButton);
    Loop();
    // Queued for the table's row (this world's store hook writes no database).
    EXPECT_EQ(":18::19::20::21::22:", app.GetParam(std::string(), "BONUSSPIN_HOURS", false)->AsString());
    Touch(bonus->pExitButton);
    for (TSetupBase* p : std::initializer_list<TSetupBase*>{keys.get(), sas.get(), bonus.get()})
        top.remove(p);
}

// Every confirmation box of the operator and setup pages, as the operator
// sees it after a first touch: each picture is checked on the widget tree (the
// box covers none of the keys it asks for) and saved.
TEST_F(Proof, ConfirmationBoxesStandClearOfTheKeysTheyName) {
    const std::string all(41, 'y');
    Program("11-22-33-44-55-66-77", all, 2);
    hid.code = {11, 22, 33, 44, 55, 66, 77};
    menu::Ports().SetAfterGameFinishState = [](int) { return 0; };
    menu::Ports().GamePhase = [] { return 22; };
    menu::Ports().Shutdown = [] {};
    menu.reset(new TPanelMenu(&top, 230, 157, 820, 710));
    menu->SetBackGroundImage(gcn::Image::load(kSkin + "AdminPanel.png", true), 260, 60);
    menu->Hide();
    TMessageBox* box = TMenuPanelBase::pMessageBox;
    ASSERT_NE(nullptr, box);
    auto place = [](gcn::Widget* w) {
        int x = 0, y = 0;
        w->getAbsolutePosition(x, y);
        return gcn::Rectangle(x, y, w->getWidth(), w->getHeight());
    };
    auto asked = [&](const std::string& name, const std::vector<gcn::Widget*>& keys) {
        ASSERT_TRUE(box->isVisible()) << name;
        const gcn::Rectangle b = place(box);
        for (gcn::Widget* k : keys) {
            ASSERT_NE(nullptr, k) << name;
            const gcn::Rectangle r = place(k);
            EXPECT_FALSE(b.x < r.x + r.width && r.x < b.x + b.width && b.y < r.y + r.height && r.y < b.y + b.height)
                << name << ": the box covers a key it names";
        }
        Shot(name);
        clock.Advance(6000);  // the box goes
        Loop();
    };
    auto key = [](gcn::Container* page, const char* id) -> TStyleButton2* {
        for (gcn::Widget* w : static_cast<TStyleContainer*>(page)->Children())
            if (auto* b = dynamic_cast<TStyleButton2*>(w))
                if (b->getActionEventId() == id)
                    return b;
        return nullptr;
    };

    PresentKey();
    ASSERT_TRUE(menu->isVisible());
    Touch(menu->pCounterButton);
    Touch(menu->pCountersPanel->pResetButton);
    asked("confirm_meters_reset", {menu->pCountersPanel->pResetButton});
    Touch(menu->pCountersPanel->pExitButton);

    Touch(menu->pPowerButton);
    TPowerMenuPanel* power = menu->pPowerMenuPanel;
    clock.Advance(2100);
    Touch(power->pRestartButton);
    asked("confirm_power_restart", {power->pRestartButton});
    Touch(key(power, "btn1"));
    asked("confirm_power_undo", {power->pUndoButton});
    Touch(key(power, "btnClear"));

    Touch(menu->pStationsButton);
    TOtherStationsPanel* stations = menu->pOtherStationsPanel;
    Touch(stations->pBtnPayout);
    asked("confirm_stations_payout", {stations->pBtnPayout, stations->pBtnOutOfOrderLock, stations->pBtnUnlock});
    Touch(stations->pBtnUnlock);
    asked("confirm_stations_unlock", {stations->pBtnUnlock, stations->pBtnPayout, stations->pBtnOutOfOrderLock});
    Touch(Key(stations, "Exit"));

    Touch(menu->pSetupButton);
    TSetupPanel* setup = menu->pSetupPanel;
    ASSERT_NE(nullptr, setup->pCylinderControl);
    setup->pCylinderControl->Show();
    Loop();
    TCylinderControl* wheel = setup->pCylinderControl;
    Touch(wheel->Key("btn20"));
    std::vector<gcn::Widget*> wheelKeys = {wheel->Key("btn20"), wheel->Key("btn1")};
    for (const char* id : {"btn13", "btn16", "btn19", "btn22", "btn25", "btn28", "btn31", "btn34"})
        wheelKeys.push_back(wheel->Key(id));
    asked("confirm_wheel_reset", wheelKeys);
    wheel->Hide();

    auto* keysPage = dynamic_cast<TKeyProgramm*>(setup->pKeyProgramm);
    ASSERT_NE(nullptr, keysPage);
    keysPage->Show();
    Loop();
    Touch(keysPage->pDeleteButton);
    asked("confirm_key_delete", {keysPage->pDeleteButton});
    keysPage->Hide();

    auto* jackpotPage = dynamic_cast<TJackpotConfigPanel*>(setup->pJackpotConfigPanel);
    ASSERT_NE(nullptr, jackpotPage);
    jackpotPage->Show();
    Loop();
    Touch(jackpotPage->pPayButton);
    asked("confirm_jackpot_pay", {jackpotPage->pPayButton});
    jackpotPage->pResetToValue->setText("150");
    Loop();
    Touch(jackpotPage->pMaxButton);
    asked("confirm_jackpot_max", {jackpotPage->pMaxButton});
    jackpotPage->Hide();
    Touch(Key(setup, "Exit"));
}

// The master network settings page against a game master that runs its lines
// on firewall files of our own: a tunnel port that another rule has is
// refused, the box names the rule, its rows fit, and the files stay.
TEST_F(Proof, NetworkPageRefusesAPortAnotherRuleHas) {
    char t[] = "/tmp/rt_proof_master_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(t));
    const std::string root = t;
    struct TGone {
        std::string path;
        ~TGone() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
            TGPRSConfig::MasterRoot.clear();
        }
    } gone{root};
    std::filesystem::create_directories(root + "/etc/sysconfig");
    std::filesystem::create_directories(root + "/Rotavia/Calvoro");
    // The rule that has the port is longer than the box is wide.
    const std::string rules =
        "*filter\n:INPUT ACCEPT [0:0]\n"
        "-A INPUT -m state --state NEW -m tcp -p tcp --dport 22 -m comment --comment \"attendants\" -j ACCEPT\n"
        "-A INPUT -p tcp -m tcp --dport 4433 -j ACCEPT\nCOMMIT\n";
    for (const char* f : {"/etc/sysconfig/iptables", "/etc/sysconfig/iptables.save"})
        std::ofstream(root + f) << rules;
    std::ofstream(root + "/Rotavia/Calvoro/ServerConf.tnl") << " serverport 4433\n";
    std::filesystem::create_directories(root + "/etc/sysconfig/network-scripts");
    std::ofstream(root + "/etc/sysconfig/network-scripts/ifcfg-eth1")
        << "DEVICE=eth1\nBOOTPROTO=none\nIPADDR=10.0.0.5\nNETMASK=255.255.255.0\n";
    std::ofstream(root + "/etc/sysconfig/network") << "NETWORKING=yes\nGATEWAY=10.0.0.1\n";
    simtest::SimProcess sim;
    ASSERT_TRUE(sim.Start({"--run-scripts"}));
    zqclientdrv::TDriverOptions options;
    // A clock at a quarter of the real speed and long calls: bash's lines may
    // take seconds on a loaded machine.
    options.ticks = [](void*) {
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count() /
            4);
    };
    options.sleep = [](void*, uint32_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); };
    options.callTimeoutMs = 20000;
    linktest::Driver driver(sim.Port(), options);
    ASSERT_NE(nullptr, static_cast<void*>(driver));
    pages::hClientDriver = driver;
    void* h = driver;
    TFileParamEdit::RunScript = [h](const std::string& c) { return zqclientdrv::ExecuteBashScript(h, c, 1000); };
    struct TDriverOff {
        ~TDriverOff() {
            TFileParamEdit::RunScript = nullptr;
            pages::hClientDriver = nullptr;
        }
    } driverOff;

    TGPRSConfig::MasterRoot = root;
    Program("11-22-33-44-55-66-77", std::string(41, 'y'), 2);
    hid.code = {11, 22, 33, 44, 55, 66, 77};
    menu.reset(new TPanelMenu(&top, 230, 157, 820, 710));
    menu->SetBackGroundImage(gcn::Image::load(kSkin + "AdminPanel.png", true), 260, 60);
    menu->Hide();
    PresentKey();
    ASSERT_TRUE(menu->isVisible());
    Touch(menu->pSetupButton);
    TSetupPanel* setup = menu->pSetupPanel;
    Touch(setup->Key("btn10"));
    Loop(4);  // opened behind "Please wait..."
    TGPRSConfig* page = setup->pGPRSConfig;
    ASSERT_TRUE(page->isVisible());
    TFileParamEdit* port = page->pEdits[TGPRSConfig::kServerPort];
    ASSERT_EQ("4433", port->getText());
    clock.Advance(3100);  // the pause warning goes
    Loop();
    port->requestFocus();
    port->setText("22");
    Touch(page->pSaveButton);
    TMessageBox* box = TMenuPanelBase::pMessageBox;
    ASSERT_TRUE(box->isVisible());
    EXPECT_EQ("PORT 22 IS TAKEN BY:", box->GetCell(0, 2)->getCaption());
    // Its end, which tells it, stands behind "...".
    const std::string rule = box->GetCell(0, 3)->getCaption();
    EXPECT_EQ("...", rule.substr(0, 3));
    EXPECT_NE(std::string::npos, rule.find("--dport 22 -m comment --comment \"attendants\" -j ACCEPT")) << rule;
    // Each row, centred in its cell, lies within what the menu shows of the box.
    auto rowsFit = [&] {
        int mx = 0, my = 0;
        menu->getAbsolutePosition(mx, my);
        for (int row = 1; row <= 3; ++row) {
            gcn::Widget* cell = box->GetCell(0, row);
            int x = 0, y = 0;
            cell->getAbsolutePosition(x, y);
            const int width = cell->getFont()->getWidth(box->GetCell(0, row)->getCaption());
            const int left = x + (cell->getWidth() - width) / 2;
            EXPECT_GE(left, mx) << row;
            EXPECT_LE(left + width, mx + menu->getWidth()) << row;
        }
    };
    rowsFit();
    auto says = [&](const std::vector<std::string>& rows) {
        for (int row = 1; row <= 3; ++row)
            EXPECT_EQ(rows[row - 1], box->GetCell(0, row)->getCaption()) << row;
    };
    Shot("network_port_taken");
    for (const char* f : {"/etc/sysconfig/iptables", "/etc/sysconfig/iptables.save"}) {
        std::ifstream in(root + f);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(rules, text.str()) << f;
    }
    EXPECT_EQ("4433", port->LoadedText);

    // Fields whose files cannot be written (the modem's file is not there,
    // nor the mail folder): the box names them, they stay red.
    port->setText("4433");
    TFileParamEdit* pin = page->pEdits[TGPRSConfig::kSIMPin];
    TFileParamEdit* mail = page->pEdits[TGPRSConfig::kSMTPPassword];
    pin->setText("4321");
    mail->setText("n3w");
    Touch(page->pSaveButton);
    ASSERT_TRUE(box->isVisible());
    says({"ERROR", "NOT SAVED:", "SIM PIN, SMTP Password"});
    rowsFit();
    EXPECT_TRUE(pin->Failed);
    EXPECT_TRUE(mail->Failed);
    Shot("network_not_saved");
    EXPECT_FALSE(std::filesystem::exists(root + "/Rotavia/smsd.conf"));
    EXPECT_FALSE(std::filesystem::exists(root + "/Rotavia/config"));

    // The port's move runs and its answer is lost, and the password fails
    // again: the box gives both reasons; leaving the page warns that the
    // port is not stored.
    pin->setText(pin->LoadedText);
    simtest::Client control(sim.Port());
    control.Must("SimSetAnswer", simtest::Params({"RunScript", "lost", 1}));
    port->setText("5555");
    Touch(page->pSaveButton);
    ASSERT_TRUE(box->isVisible());
    says({"PORT 5555 NOT SAVED, NO ANSWER: SAVE AGAIN", "ALSO NOT SAVED:", "SMTP Password"});
    rowsFit();
    Shot("network_two_reasons");
    Touch(page->pExitButton);
    EXPECT_FALSE(page->isVisible());
    ASSERT_TRUE(box->isVisible());
    says({"WARNING: PORT 5555 NOT SAVED", "FIREWALL MAY BE AT 5555,", "TUNNEL AT 4433: SAVE AGAIN"});
    rowsFit();
    Shot("network_leave_warning");

    // The warning said its time; the key out (closing every page) and in
    // again, twice: the menu opens clear, the warning does not come back
    // over its keys.
    keySystem.CloseMenuOnKeyOut = 1;
    clock.Advance(8100);
    Loop();
    ASSERT_FALSE(box->isVisible());
    for (int round = 1; round <= 2; ++round) {
        RemoveKey();
        EXPECT_FALSE(menu->isVisible());
        clock.Advance(1000);
        PresentKey();
        Loop(4);
        ASSERT_TRUE(menu->isVisible());
        EXPECT_FALSE(box->isVisible()) << round << ": " << box->GetCell(0, 1)->getCaption();
        Shot("menu_after_network_leave");
    }
}

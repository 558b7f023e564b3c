// The operator pages' world: a station's real database service, meters and
// game client on a fresh central database, the screens' own database pilot,
// a key system that keeps the pending attendant sums as the terminal's does,
// a money module's printer state, and the widget tree under a GUI.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <guichan.hpp>
#include <guichan/sdl.hpp>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../board/BoardTestSupport.h"
#include "GuiTestSupport.h"
#include "app/wiring/Wiring.h"
#include "db/CounterSystem.h"
#include "db/GameDBSrv.h"
#include "devices/AdminKeySystem.h"
#include "devices/HumanInputDevices.h"
#include "framework/Application.h"
#include "framework/Seams.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/MenuPanelBase.h"
#include "gui/dbwidgets/DBPilot.h"
#include "gui/menu/MenuPorts.h"
#include "gui/menu/PanelMenu.h"
#include "station/JackpotClient.h"
#include "support/AppStubs.h"
#include "support/KeyReaderHID.h"
#include "support/TestDatabase.h"

namespace menutest {

// Address of the table: it goes to the modules as RouletteIP and to the database service, so rows
// kept under the table rather than under a station are looked up with it.
const char* const kTable = "192.168.0.0";
const std::string kSkin = std::string(RT_ASSET_DIR) + "/SKIN1/";

// The local static is built on the first call and then shared by every test in the process, so all
// stations in one run live on one central database; SetUp checks Ok before using it.
inline rttest::TestDatabase& Db() {
    static rttest::TestDatabase db(rttest::TestDatabase::Kind::Central);
    return db;
}

using TNoReaderHID = rttest::TKeyReaderHID;

// The money module's printer and acceptor state, as a test sets it.
class TMoney : public menu::TAttendantMoney {
public:
    // By default the printer reports not connected, though ready and loaded with no fault, and no
    // bill acceptor is present; a test sets connected or acceptor to change what the pages see.
    int connected = 0, ready = 1, headUp = 0, chassis = 0, jam = 0, low = 0, loaded = 1;
    bool acceptor = false, enabled = true;
    std::string billStatus;
    // PrintLastTicket returns printResult and counts each call in prints.
    int printResult = 0, prints = 0;
    int IsTicketPrinterConnected() override { return connected; }
    int IsTicketPrinterReady() override { return ready; }
    int IsTicketHeadUp() override { return headUp; }
    int IsTicketChasisOpen() override { return chassis; }
    int IsTicketPaperJam() override { return jam; }
    int IsTicketLow() override { return low; }
    int IsTicketPaperLoaded() override { return loaded; }
    bool IsBillAcceptorConnected() override { return acceptor; }
    bool IsAcceptorEnabled() override { return enabled; }
    std::string BillStatusText() override { return billStatus; }
    int PrintLastTicket() override {
        ++prints;
        return printResult;
    }
};

class TLogApp : public rttest::ValuesApp {
public:
    // The process id in the name keeps test processes that run side by side off each other's log
    // file; the destructor shuts the log down before removing the file.
    std::string logFile = "/tmp/menutest_" + std::to_string(getpid()) + ".log";
    TLogApp() { TLogManager::Init(logFile); }
    ~TLogApp() override {
        TLogManager::Destroy();
        std::remove(logFile.c_str());
    }
    std::vector<std::pair<uint32_t, std::string>> lines;
    std::vector<std::pair<std::string, intptr_t>> actions;
    void OnWriteLog(velmo::TLogEntry* e) override { lines.emplace_back(e->LogType, e->Message); }
    // The size check comes first so the start offset of the compare cannot wrap below zero for a
    // message shorter than text.
    int Lines(uint32_t type, const std::string& text) const {
        int n = 0;
        // A line is its time stamp and level label, then the text.
        for (const auto& l : lines)
            n += l.first == type && l.second.size() >= text.size() &&
                 l.second.compare(l.second.size() - text.size(), text.size(), text) == 0;
        return n;
    }
};

class TRecorder : public velmo::TActionHandler {
public:
    explicit TRecorder(std::vector<std::pair<std::string, intptr_t>>* out) : Out(out) {}
    // The payload pointer is kept as an integer, so a test compares the value that came with the
    // action rather than anything it points to.
    void execute(std::string name, void* data) override { Out->emplace_back(name, reinterpret_cast<intptr_t>(data)); }
    std::vector<std::pair<std::string, intptr_t>>* Out;
};

// One station with its modules loaded as at start-up, and an empty screen.
class MenuWorld : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse, so app outlives every module that
    // was initialised with it.
    TLogApp app;
    TGameDBSrvObject db;
    TCounterSystem meters;
    rttest::StubModule lang, board;
    TBets bets;
    TGameClientObject client;
    TDBPilot pilot;
    TJackpotClient jackpot;
    TNoReaderHID hid;
    TAdminKeySystemObject keySystem;
    std::string rights;  // of the key logged in last
    TMoney money;
    // A clock the fixture drives, starting at 100000 ms; Turn and the tests advance it instead of
    // waiting.
    velmo::FakeClock clock{100000};
    std::unique_ptr<gcn::SDLImageLoader> loader;
    gcn::Gui gui;
    gcn::Container top;
    guitest::TFakeFont font{14};
    std::string ip;
    int creditsPerMoney = 1;  // of this station, set before SetUp

    static int NextStation() {
        static int next = 40;
        return next++;
    }

    void SetUp() override {
        ASSERT_TRUE(Db().Ok()) << Db().Error();
        boardtest::Screen();
        clock.Install();
        // A new address for each test keeps its CONFIGURATION rows and meters apart from those of
        // earlier tests on the shared database.
        ip = "192.168.0." + std::to_string(NextStation());
        // Money and credits one to one at this station (or creditsPerMoney
        // credits to one unit of money), attendant bookings included.
        const std::string k = std::to_string(creditsPerMoney);
        // This update has no CLIENT_IP filter, so it changes conversion rows 1001 and 1002 for
        // every station on the database.
        ASSERT_TRUE(Db().RunSql("update MONETARY_CONVERSION set MON_C_COEFFICIENT = " + k +
                                " where MON_C_ID in (1001, 1002);")
                        .Ok());
        // Upserts keyed on (CLIENT_IP, ATTR_NAME), so a rerun replaces the row instead of adding a
        // second one; with creditsPerMoney 5, BILL_CREDIT_TO_CURRENCY becomes 5 while
        // BILL_CURRENCY_TO_CREDIT stays 1.
        for (auto row : {std::make_pair("BILL_CURRENCY_TO_CREDIT", std::string("1")),
                         std::make_pair("BILL_CREDIT_TO_CURRENCY", k)})
            ASSERT_TRUE(Db().RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, "
                                    "PARAM_MODE, AUTHOR) values ('" +
                                    ip + "', '" + row.first + "', " + row.second + ", '" + row.second +
                                    "', 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);")
                            .Ok());
        // These values answer the modules' GetParam calls and the AppParam hook below.
        app.values = {{"ClientIP", ip},         {"RouletteIP", kTable}, {"IS_DOUBLE_ZERO", "0"},
                      {"BILL_CURRENCY", "EUR"}, {"OUT_OF_ORDER", "0"},  {"PlaystationName", "Playboard"},
                      {"ImageDir", kSkin}};
        db.DBServer = Db().Host();
        db.DBPath = Db().Path();
        db.DBUser = Db().User();
        db.DBPass = Db().Password();
        db.ClientIP = ip;
        db.RouletteIP = kTable;
        db.ConnectTimeout = rttest::kSetUpConnectSec;
        meters.ClientIP = ip;
        wiring::InstallAll();
        // The database service is initialised and loaded first; the other modules are all
        // initialised before meters, bets and client load, and each ASSERT ends SetUp at the first
        // load that returns nonzero.
        ASSERT_EQ(0, db.Init(&app, "GameDBSrv1", nullptr));
        ASSERT_EQ(0, db.Load(nullptr));
        meters.Init(&app, "CounterSystem1", nullptr);
        wiring::BindCounterSystem(&meters, &app, nullptr);
        lang.Init(&app, "LangMessages1", nullptr);
        client.Init(&app, "GameClient1", nullptr);
        bets.Init(&app, "Bets1", nullptr);
        board.Init(&app, "BoardGraphics1", nullptr);
        ASSERT_EQ(0, meters.Load(nullptr));
        ASSERT_EQ(0, bets.Load(nullptr));
        ASSERT_EQ(0, client.Load(nullptr));
        // These two lines check that the rows written above took effect: with creditsPerMoney 5,
        // one unit of money must come back as 5 credits.
        ASSERT_EQ(1, client.CurrencyToCredit);
        ASSERT_EQ(creditsPerMoney, client.MoneyToCredit(1.0));
        ASSERT_EQ(0, pilot.LoadWith(TDBPilotSettings{Db().Host(), Db().Path(), Db().User(), Db().Password(),
                                                     rttest::kSetUpConnectSec}));
        hid.Init(&app, "HID1", nullptr);
        keySystem.Init(&app, "AdminKeySystem1", nullptr);
        ASSERT_EQ(0, keySystem.Load(nullptr));
        keySystem.CloseMenuOnKeyOut = 0;  // a key changed within a test leaves the pages open
        // A default set of ports replaces whatever an earlier test installed, then only Money is
        // pointed at this fixture's printer state.
        menu::Ports() = menu::TMenuPorts();
        menu::Ports().Money = &money;

        TPanelBase::ResetModuleStatics();
        TPanelBase::ImageDir = kSkin;
        // Each pointer is cast to the interface the caller asks for before it becomes void*, so
        // the address is that of the base subobject; unknown names give nullptr.
        guicomp::Hooks().FindModule = [this](const std::string& n) -> void* {
            if (n == "GameClient1")
                return static_cast<TGameClient*>(&client);
            if (n == "GameDBSrv1")
                return static_cast<TGameDBSrv*>(&db);
            if (n == "CounterSystem1")
                return &meters;
            if (n == "DBPilot1")
                return &pilot;
            if (n == "JackpotClient1")
                return &jackpot;
            if (n == "AdminKeySystem1")
                return static_cast<TAdminKeySystem*>(&keySystem);
            return nullptr;
        };
        // Texts come back untranslated, so captions equal the strings the pages pass, such as
        // "Exit".
        guicomp::Hooks().LangText = [](int, const std::string& text, int) { return text; };
        guicomp::Hooks().AppParam = [this](const std::string& n) { return app.GetParam(n, false)->AsString(); };
        // Only BILL_CURRENCY is answered, with EUR; every other database parameter reads as empty.
        guicomp::Hooks().DBParam = [](const std::string& n) { return n == "BILL_CURRENCY" ? "EUR" : ""; };
        guicomp::Hooks().PlaySound = [](const std::string&) {};
        // The Image loader and global font hold raw pointers only, so this fixture owns the
        // loader, and TearDown clears both globals before these members are destroyed.
        loader.reset(new gcn::SDLImageLoader());
        gcn::Image::setImageLoader(loader.get());
        gcn::Widget::setGlobalFont(&font);
        top.setSize(1280, 1024);
        gui.setTop(&top);
        // Each listed action is recorded into app.actions in the order it fires, which Count and
        // Data read.
        for (const char* a :
             {"OnAttendantPayout", "OnAttendantHandpayDone", "OnAttendantCancelPayout", "OnAttendantHandpayCanceled",
              "OnAttendantPayin", "OnClientUnlock", "DigitalCountersShow", "DigitalCountersHide", "HideAdminMenu"})
            app.AddActionListener(a, new TRecorder(&app.actions));
    }

    void TearDown() override {
        // TearDown undoes each global SetUp changed (ports, font, panel statics, loader, hooks),
        // so no later test sees this fixture's objects.
        menu::Ports() = menu::TMenuPorts();
        gcn::Widget::setGlobalFont(nullptr);
        TPanelBase::ResetModuleStatics();
        gcn::Image::setImageLoader(nullptr);
        guicomp::Hooks() = guicomp::TBridgeHooks();
        keySystem.Unload();
        client.Unload();
        bets.Unload();
        db.DBDisconnect();
    }

    // One turn of the main loop: the framework's actions and tasks, then the widgets' logic.
    void Turn(uint32_t ms = 20) {
        clock.Advance(ms);
        app.Poll();
        top.logic();
    }

    // The row is upserted under this station's address, with text as STR_VALUE and number as
    // NUM_VALUE.
    void SetRow(const std::string& name, const std::string& text, long number = 0) {
        ASSERT_TRUE(Db().RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, "
                                "PARAM_MODE, AUTHOR) values ('" +
                                ip + "', '" + name + "', " + std::to_string(number) + ", '" + text +
                                "', 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);")
                        .Ok());
    }
    // Key 1 of this station programmed with these rights and counter id.
    void Program(const std::string& code, const std::string& keyRights, int counterId = 2) {
        rights = keyRights;
        SetRow("KEY_1_CODE", code);
        SetRow("KEY_1_RIGHTS", keyRights);
        SetRow("KEY_1_DESC", "Attendant");
        SetRow("KEY_1_PRIORITY", "", 1);
        SetRow("KEY_1_COUNTER_ID", "", counterId);
        // The rows only reach the key system when LoadKeys reads them again; the rights are also
        // kept in rights for the test.
        keySystem.LoadKeys();
    }
    // ... and inserted.
    void Login(const std::string& keyRights, int counterId = 2) {
        // A suffix never used before keeps this code distinct from any key an earlier Login
        // programmed; it also uses up one station number.
        const std::string code = "11-22-33-44-55-66-" + std::to_string(NextStation());
        Program(code, keyRights, counterId);
        ASSERT_EQ(0, keySystem.KeyIn(code));
    }
    // The key system's hand-pay: the whole balance pending, the station locked.
    void DoHandpay() {
        // GenerateAction only queues the action; the Poll runs it, and the lock check then proves
        // the hand-pay took place.
        app.GenerateAction("DoHandpay", nullptr);
        app.Poll();
        ASSERT_EQ(CLIENT_HANDPAY_LOCK, client.GetClientLock());
    }

    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& a : app.actions)
            n += a.first == name;
        return n;
    }
    // Gives the payload of the first recorded action of that name, or -1 if none was recorded, so
    // a payload of -1 looks the same as absence.
    intptr_t Data(const std::string& name) const {
        for (const auto& a : app.actions)
            if (a.first == name)
                return a.second;
        return -1;
    }

    long long Meter(const std::string& address, int id) {
        const std::string v = Db().Scalar("select RES_COUNTER_VALUE from GET_DIGITAL_CNT('" + address + "', " +
                                          std::to_string(id) + ");");
        // An empty result reads as 0; any other text must parse as an integer, or std::stoll
        // throws.
        return v.empty() ? 0 : std::stoll(v);
    }
};

// The world with the operator menu built as "GUI1" builds it.
class MenuPages : public MenuWorld {
protected:
    std::unique_ptr<TPanelMenu> menu;

    void SetUp() override {
        MenuWorld::SetUp();
        // A fatal ASSERT in the base SetUp only returns from it, so the menu is built only when
        // the world is complete.
        if (!HasFatalFailure())
            Rebuild();
    }
    void TearDown() override {
        // The menu goes before the world's TearDown resets the panel statics and hooks it may
        // still use.
        menu.reset();
        MenuWorld::TearDown();
    }
    // The menu built anew (after a parameter it reads once changed).
    void Rebuild() {
        menu.reset();  // first: the new menu makes the shared message box again
        menu.reset(new TPanelMenu(&top, 230, 157, 820, 710));
        // Hidden, so each test starts with the menu closed, as a key would find it.
        menu->Hide();
    }
};

}  // namespace menutest

// The whole terminal inside the test process, headless against a fresh
// database and the game-master simulator: start-up and configuration, the
// main loop driven through its frame hook (service keys, console, the
// 180-degree turn read back from the display, signals), the parameter and
// log hooks into the central database.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/Console.h"
#include "app/ModuleTable.h"
#include "app/RouletteClient.h"
#include "app_system_support.h"
#include "db/CounterSystem.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "gui/panels/BottomPanel.h"
#include "gui/setup/PlayBoardConfig.h"
#include "link/zqclientdrv.h"
#include "station/JackpotClient.h"

namespace {

using apptest::kStation;

// A screen of the test's own with a known picture.
class TestScreen : public velmo::TAppGuiModule {
public:
    TestScreen() {
        pMySurface = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, 16, 0xF800, 0x07E0, 0x001F, 0);
        SDL_FillRect(pMySurface, nullptr, 0);
        Visible = 1;
    }
    ~TestScreen() override { SDL_FreeSurface(pMySurface); }
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

// A listener in front of all others that takes every event.
class Greedy : public velmo::TAppModule {
public:
    int taken = 0;
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
    int Ioctl(unsigned int Id, unsigned long) override {
        if (Id == 1)
            ++taken;
        return 1;
    }
};

// A listener in front of all others that answers each of its events by
// posting the next, as a device flooding its line does, each costing a little.
class Flood : public velmo::TAppModule {
public:
    static const int kCode = 0x7F00F00D;
    int taken = 0;
    int limit = 0;
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
    int Ioctl(unsigned int Id, unsigned long p) override {
        const SDL_Event* e = reinterpret_cast<const SDL_Event*>(p);
        if (Id != 1 || e->type != SDL_USEREVENT || e->user.code != kCode)
            return 0;
        ++taken;
        usleep(300);
        if (taken < limit)
            Post();
        return 1;
    }
    static void Post() {
        SDL_Event e;
        memset(&e, 0, sizeof(e));
        e.type = SDL_USEREVENT;
        e.user.code = kCode;
        SDL_PushEvent(&e);
    }
};

Uint32 Pixel(SDL_Surface* s, int x, int y) {
    SDL_LockSurface(s);
    Uint8* p = (Uint8*)s->pixels + y * s->pitch + x * s->format->BytesPerPixel;
    Uint32 v = s->format->BytesPerPixel == 2 ? *(Uint16*)p : *(Uint32*)p;
    SDL_UnlockSurface(s);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);  // as 5-6-5
}

void PushKey(SDLKey key) {
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    SDL_PushEvent(&e);
}

class Terminal : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        standIns_ = new apptest::StandIns();
        ASSERT_TRUE(standIns_->Start()) << standIns_->error;
        apptest::ApplyEnvironment(standIns_->Environment());
        // What an earlier run left undone at its stop: two power-up counts
        // the database did not take, and the playboard page's "Defaults"
        // whose drop got no answer.
        const std::string history = standIns_->tempDir + "/history/";
        ASSERT_TRUE(standIns_->SetStationParam("MIN_BET_35_1", 9, "9"));
        std::ofstream(history + TCounterSystem::PowerUpRecord) << "kept 2\n";
        std::ofstream(history + TPlayBoardConfig::DefaultsRecord) << kStation << "\nMIN_BET_35_1\n";
        ASSERT_EQ(0, chdir(RT_TEST_ASSET_DIR));
        app_ = new TRouletteClientObject();
        pRouletteClient = app_;
        velmo::pApp = app_;
        ASSERT_EQ(0, app_->Init());
    }
    static void TearDownTestSuite() {
        if (app_) {
            app_->OnFrame = nullptr;
            app_->Destroy();
            delete app_;
            app_ = nullptr;
        }
        if (standIns_)
            standIns_->Stop();
        delete standIns_;
        standIns_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(app_ && app_->pScreen); }

    // Runs the main loop; the script is called once per frame with the
    // frame number and ends the loop by returning false (SIGTERM).
    void RunLoop(std::function<bool(int)> script, int maxMs = 60000) {
        int frame = 0;
        const Uint32 end = SDL_GetTicks() + (Uint32)maxMs;
        bool stopped = false;
        app_->OnFrame = [&]() {
            if (stopped)
                return;
            if (!script(frame++) || SDL_GetTicks() > end) {
                stopped = true;
                raise(SIGTERM);
            }
        };
        // A SIGTERM that ended an earlier loop leaves its Escape press queued.
        SDL_Event pending;
        while (SDL_PollEvent(&pending)) {
        }
        app_->Run();
        app_->OnFrame = nullptr;
    }

    std::string Row(const std::string& name) const {
        return standIns_->Scalar("SELECT STR_VALUE FROM CONFIGURATION WHERE CLIENT_IP = '" + std::string(kStation) +
                                 "' AND ATTR_NAME = '" + name + "';");
    }

    static apptest::StandIns* standIns_;
    static TRouletteClientObject* app_;
};
apptest::StandIns* Terminal::standIns_ = nullptr;
TRouletteClientObject* Terminal::app_ = nullptr;

TEST_F(Terminal, StartUpRegistersInOrderAndSettlesTheConfiguration) {
    std::vector<std::string> expected = {"GameDBSrv1", "GUIConsole1"};
    for (const auto& spec : rtapp::ModuleTable())
        if (spec.Create)
            expected.push_back(spec.Name);
    std::vector<std::string> registered;
    for (velmo::TAppModule* m : app_->ModuleList)
        if (std::find(expected.begin(), expected.end(), m->ModuleName) != expected.end())
            registered.push_back(m->ModuleName);
    EXPECT_EQ(expected, registered);

    EXPECT_EQ(kStation, app_->ClientIP);
    EXPECT_EQ("Playboard 21", app_->PlaystationName);
    EXPECT_NE(nullptr, app_->hClientDriver);
    EXPECT_EQ(std::string(RT_TEST_ASSET_DIR) + "/OEM_SKIN2/", app_->GetParam("ImageDir")->AsString());
    // No SCREEN_ROTATE row: the turn that the constructor set is off.
    EXPECT_FALSE(app_->FlipScreen);
    // Rows the start-up writes for this station: the version at once, the
    // serial number (table name "DEMO" of the seed, station 21) on the
    // first store turn.
    EXPECT_EQ("ver.: C-7.18a build Dec 19 2013", Row("CLIENT_SOFTWARE_VERSION"));
    EXPECT_EQ("DEMO-21", app_->GetParam("SERIAL_NUMBER")->AsString());
    app_->Poll();
    EXPECT_EQ("DEMO-21", Row("SERIAL_NUMBER"));
    // SIGTERM, SIGINT, SIGABRT and SIGQUIT end the loop through the
    // framework, also once the database library has attached (it takes
    // SIGTERM and SIGINT for its own shut-down of every connection).
    for (int sig : {SIGTERM, SIGINT, SIGABRT, SIGQUIT}) {
        struct sigaction sa;
        ASSERT_EQ(0, sigaction(sig, nullptr, &sa));
        EXPECT_EQ(reinterpret_cast<void*>(&velmo::QuitSignalHandler), reinterpret_cast<void*>(sa.sa_handler))
            << "signal " << sig;
    }
    // The console is hidden after start-up.
    ASSERT_NE(nullptr, app_->pConsole);
    EXPECT_FALSE(app_->pConsole->Visible);
}

// The start does what the last run recorded, once: its power-up counts are
// stored, and the station's playboard rows are dropped before the bet table
// reads its limits.
TEST_F(Terminal, TheStartDoesWhatTheLastRunLeftRecorded) {
    const std::string history = standIns_->tempDir + "/history/";
    EXPECT_EQ("2", standIns_->Scalar("SELECT COUNTER_VALUE FROM DIGITAL_COUNTERS WHERE CLIENT_IP = '" +
                                     std::string(kStation) + "' AND COUNTER_INDEX = 305;"));
    EXPECT_NE(0, access((history + TCounterSystem::PowerUpRecord).c_str(), F_OK));
    EXPECT_EQ("", Row("MIN_BET_35_1"));
    EXPECT_NE(0, access((history + TPlayBoardConfig::DefaultsRecord).c_str(), F_OK));
    auto* bets = dynamic_cast<TBets*>(app_->GetModuleByName("Bets1"));
    ASSERT_NE(nullptr, bets);
    EXPECT_NE(9, bets->MinLimit[1]);
}

// Every module that talks to the central server gets the one driver handle;
// the meters module's unit meters reach the server through it.
TEST_F(Terminal, ModulesReachTheCentralServerDriver) {
    ASSERT_NE(nullptr, app_->hClientDriver);
    EXPECT_EQ(app_->hClientDriver, TGameClientObject::pServerDriver);
    auto* jackpot = dynamic_cast<TJackpotClient*>(app_->GetModuleByName("JackpotClient1"));
    ASSERT_NE(nullptr, jackpot);
    EXPECT_EQ(app_->hClientDriver, jackpot->hClientDriver);
    EXPECT_EQ(app_->hClientDriver, TBottomPanel::hClientDriver);
    ASSERT_TRUE(bool(TBottomPanel::Sources().VersionText));
    EXPECT_EQ("ver.: C-7.18a", TBottomPanel::Sources().VersionText());
    auto* counters = dynamic_cast<TCounterSystem*>(app_->GetModuleByName("CounterSystem1"));
    ASSERT_NE(nullptr, counters);
    ASSERT_TRUE(bool(counters->MechanicalCounter)) << "unit meters not bound to the driver";
    // The link comes up on the driver's thread; a call answers at most 5 s later.
    int units = zqclientdrv::ZQ_LINK_DOWN;
    for (int i = 0; i < 40 && units == zqclientdrv::ZQ_LINK_DOWN; ++i) {
        units = counters->MechanicalCounter(3, 17);
        if (units == zqclientdrv::ZQ_LINK_DOWN)
            SDL_Delay(250);
    }
    EXPECT_EQ(17, units);
    simtest::Client sim(standIns_->sim->Port());
    XmlRpc::XmlRpcValue totals;
    ASSERT_EQ(simtest::Client::kOk, sim.Call("SimCounters", XmlRpc::XmlRpcValue(), totals));
    bool counted = false;
    for (int i = 0; totals.getType() == XmlRpc::XmlRpcValue::TypeArray && i < totals.size(); ++i)
        if (int(totals[i][0]) == 3 && int(totals[i][1]) >= 17)
            counted = true;
    EXPECT_TRUE(counted) << "the server never counted unit meter 3";
}

TEST_F(Terminal, ServiceKeysConsoleAndTheTurnedDisplay) {
    TestScreen screen;
    // Top-left red, bottom-right blue, one green dot at (10, 20).
    SDL_Surface* s = screen.pMySurface;
    SDL_Rect r{0, 0, 4, 4};
    SDL_FillRect(s, &r, 0xF800);
    r = SDL_Rect{1276, 1020, 4, 4};
    SDL_FillRect(s, &r, 0x001F);
    r = SDL_Rect{10, 20, 1, 1};
    SDL_FillRect(s, &r, 0x07E0);
    velmo::TAppGuiModule* savedHID = app_->pHID;
    app_->pHID = &screen;  // the calibration screen wins over every other

    simtest::Client sim(standIns_->sim->Port());
    sim.Must("SimClearCalls");
    const int cursorBefore = SDL_ShowCursor(SDL_QUERY);
    bool flipAfterF3 = true, consoleShown = false, consoleHidden = false, callHomeSeen = false;
    Uint32 turned[3] = {0, 0, 0}, straight[3] = {0, 0, 0};
    int cursorAfterF4 = -1;
    auto* client = dynamic_cast<TGameClientObject*>(app_->pGameClient);
    ASSERT_TRUE(client && client->pAutoPlayTask);
    const bool autoPlayBefore = client->pAutoPlayTask->IsEnabled();
    bool autoPlayAfterF5 = autoPlayBefore;
    int step = 0;
    RunLoop([&](int frame) {
        switch (step) {
            case 0:
                app_->FlipScreen = true;
                step = 1;
                return true;
            case 1:  // one frame drawn turned
                turned[0] = Pixel(app_->pScreen, 1279, 1023);
                turned[1] = Pixel(app_->pScreen, 0, 0);
                turned[2] = Pixel(app_->pScreen, 1269, 1003);
                PushKey(SDLK_F3);
                step = 2;
                return true;
            case 2:
                flipAfterF3 = app_->FlipScreen;
                straight[0] = Pixel(app_->pScreen, 0, 0);
                straight[1] = Pixel(app_->pScreen, 1279, 1023);
                straight[2] = Pixel(app_->pScreen, 10, 20);
                PushKey(SDLK_F12);
                step = 3;
                return true;
            case 3:
                consoleShown = app_->pConsole->Visible;
                PushKey(SDLK_F12);
                step = 4;
                return true;
            case 4:
                consoleHidden = !app_->pConsole->Visible;
                PushKey(SDLK_F4);
                step = 5;
                return true;
            case 5:
                cursorAfterF4 = SDL_ShowCursor(SDL_QUERY);
                PushKey(SDLK_F5);
                step = 6;
                return true;
            case 6:
                autoPlayAfterF5 = client->pAutoPlayTask->IsEnabled();
                PushKey(SDLK_F9);
                step = 7;
                return true;
            case 7: {  // the call-home request reaches the central server
                if (frame % 200 != 0)
                    return true;
                XmlRpc::XmlRpcValue calls;
                if (sim.Call("SimCalls", simtest::Params({std::string("RunScriptDetach")}), calls, 2000) ==
                        simtest::Client::kOk &&
                    calls.getType() == XmlRpc::XmlRpcValue::TypeArray) {
                    for (int i = 0; i < calls.size(); ++i) {
                        XmlRpc::XmlRpcValue& p = calls[i]["params"];
                        if (p.getType() == XmlRpc::XmlRpcValue::TypeArray && p.size() > 0 &&
                            p[0].getType() == XmlRpc::XmlRpcValue::TypeString &&
                            std::string(p[0]) == "/Rotavia/CallHome1.sh;")
                            callHomeSeen = true;
                    }
                }
                return !callHomeSeen;
            }
        }
        return false;
    });
    app_->pHID = savedHID;

    EXPECT_EQ(0xF800u, turned[0]) << "top-left of the screen at the bottom-right of the display";
    EXPECT_EQ(0x001Fu, turned[1]) << "bottom-right of the screen at the top-left of the display";
    EXPECT_EQ(0x07E0u, turned[2]) << "(10, 20) at (1269, 1003)";
    EXPECT_FALSE(flipAfterF3);
    EXPECT_EQ(0xF800u, straight[0]);
    EXPECT_EQ(0x001Fu, straight[1]);
    EXPECT_EQ(0x07E0u, straight[2]);
    EXPECT_TRUE(consoleShown);
    EXPECT_TRUE(consoleHidden);
    EXPECT_NE(cursorBefore, cursorAfterF4);
    EXPECT_NE(autoPlayBefore, autoPlayAfterF5);
    EXPECT_TRUE(callHomeSeen);
}

TEST_F(Terminal, ConsoleAndLogReachTheDatabase) {
    bool masked = false, leaked = false;
    RunLoop([&](int frame) {
        if (frame == 0) {
            app_->pConsole->ExecuteCommand("setparam SHELL_TEST=42");
            app_->pConsole->ExecuteCommand("getparam DBPass");
            app_->pConsole->ExecuteCommand("getparam NO_SUCH_ROW_ANYWHERE");
            app_->SetParam("", "SHELL_QUIET", "7", true, "", "", true);
            for (const std::string& l : app_->pConsole->History()) {
                if (l == "DBPass=********")
                    masked = true;
                if (l.find(standIns_->db->Password()) != std::string::npos)
                    leaked = true;
            }
            app_->WriteLog(0x0803, 7, "shell %s line", "stored");
            app_->WriteLog(0x0800, 7, "shell %s line", "unstored");
        }
        return frame < 50;  // a few framework turns: stores and log lines go out
    });
    EXPECT_TRUE(masked);
    EXPECT_FALSE(leaked);
    // A name without a row in the database is reported as not defined.
    bool undefinedReported = false;
    for (const std::string& l : app_->pConsole->History())
        if (l == "NO_SUCH_ROW_ANYWHERE is not yet defined.")
            undefinedReported = true;
    EXPECT_TRUE(undefinedReported);
    EXPECT_EQ("42", Row("SHELL_TEST"));
    // The station's name is the author of a logged change; a quiet store
    // writes the row without a change record.
    EXPECT_EQ("7", Row("SHELL_QUIET"));
    const std::string logOf =
        "SELECT COUNT(*) FROM CONFIGURATION_LOG WHERE CLIENT_IP = '" + std::string(kStation) + "' AND ATTR_NAME = ";
    EXPECT_EQ("1", standIns_->Scalar(logOf + "'SHELL_TEST' AND AUTHOR = 'Playboard 21';"));
    EXPECT_EQ("0", standIns_->Scalar(logOf + "'SHELL_QUIET';"));
    EXPECT_EQ("42", app_->GetParam("SHELL_TEST")->AsString());
    // Every log line is echoed into the console.
    bool echoed = false;
    for (const std::string& l : app_->pConsole->History())
        if (l.find("shell unstored line") != std::string::npos)
            echoed = true;
    EXPECT_TRUE(echoed);
    const std::string where = "FROM LOG WHERE CLIENT_IP = '" + std::string(kStation) + "' AND GAME_ID = 7";
    // The stored text starts after the time stamp and the colon of the label.
    EXPECT_EQ("[ INFO: shell stored line]", standIns_->Scalar("SELECT '[' || LOG_MESSAGE || ']' " + where + ";"));
    EXPECT_EQ(std::to_string(0x0803), standIns_->Scalar("SELECT LOG_TYPE_ID " + where + ";"));
    EXPECT_EQ("1", standIns_->Scalar("SELECT COUNT(*) " + where + ";"));
}

// Database texts longer than the hook's buffers are cut, never overflow.
TEST_F(Terminal, OverLongDatabaseTextsAreCut) {
    const std::string value(1000, 'v'), caption(250, 'c'), description(1000, 'd');
    ASSERT_TRUE(standIns_->db
                    ->RunSql("INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME, STR_VALUE, PARAM_CAPTION, "
                             "PARAM_DESCRIPTION, PARAM_MODE, AUTHOR) VALUES ('" +
                             std::string(kStation) + "', 'SHELL_LONG', '" + value + "', '" + caption + "', '" +
                             description + "', 11, 'TEST');")
                    .Ok());
    std::string v, c, d;
    ASSERT_TRUE(app_->OnRequestValue("", "SHELL_LONG", v, c, d));
    EXPECT_EQ(value.substr(0, 149), v);
    EXPECT_EQ(caption.substr(0, 39), c);
    EXPECT_EQ(description.substr(0, 499), d);
    // A name without a row leaves the caller's texts alone.
    std::string keep = "keep";
    EXPECT_FALSE(app_->OnRequestValue("", "SHELL_NO_SUCH_ROW", keep, c, d));
    EXPECT_EQ("keep", keep);
}

TEST_F(Terminal, AFloodOfEventsHoldsNoFrameBackLongerThanOnePeriod) {
    // Events that never stop coming (a driver's bad input) still leave the
    // loop its frames: each due frame is drawn between two events.
    Flood flood;
    flood.ModuleName = "Flood1";
    flood.limit = 3000;  // about a second of events at 0.3 ms each
    app_->AddEventListener(&flood, true);
    int during = 0;
    RunLoop([&](int frame) {
        if (frame == 0)
            Flood::Post();
        else if (flood.taken > 0 && flood.taken < flood.limit)
            ++during;
        return flood.taken < flood.limit;
    });
    app_->RemoveEventListener(&flood);
    EXPECT_EQ(flood.limit, flood.taken);
    EXPECT_GE(during, 5);  // about 60 on an idle machine; none when the flood held the frames back
}

TEST_F(Terminal, EscapeEndsTheLoopEvenWhenAListenerTakesIt) {
    Greedy greedy;
    greedy.ModuleName = "Greedy1";
    app_->AddEventListener(&greedy, true);
    int frames = 0;
    app_->OnFrame = [&]() {
        if (++frames == 1)
            PushKey(SDLK_ESCAPE);
        if (frames > 100000)
            raise(SIGTERM);  // never reached when Escape works
    };
    app_->Run();
    app_->OnFrame = nullptr;
    app_->RemoveEventListener(&greedy);
    EXPECT_GE(greedy.taken, 1);
    EXPECT_LT(frames, 100000);
}

}  // namespace

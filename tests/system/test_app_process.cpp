// The terminal program as a process: the environment error and its exit
// status, the start-up output, the clock request, SIGTERM ending in the
// shut-down order, the log file and the central log; games played with the
// table's jackpot on the central database.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app_system_support.h"
#include "support/Loopback.h"
#include "support/StallingRelay.h"

namespace {

using apptest::Child;
using apptest::StandIns;

const char* const kRequired[] = {"CLIENT_IP", "MASTER_IP", "ROULETTE_IP", "WORKING_DIR", "OLD_GAMES_DIR",
                                 "DB_SRV",    "DB_PATH",   "DB_UNAME",    "DB_PASS",     "LOG_FILENAME"};

TEST(TerminalProcess, MissingVariableStopsStartUpWithStatus255) {
    char t[] = "/tmp/rt_app_envXXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    const std::string dir = t;
    struct {
        const char* missing;
        const char* notRead;  // a later variable: its parameter is never set
    } cases[] = {{"LOG_FILENAME", nullptr}, {"MASTER_IP", "ROULETTE_IP"}, {"CLIENT_IP", "MASTER_IP"}};
    for (const auto& c : cases) {
        std::map<std::string, std::string> env;
        for (const char* v : kRequired)
            env[v] = "x";
        env["LOG_FILENAME"] = dir + "/never.log";
        env["DB_SRV"] = "";  // no clock request
        env["RT_FAST_START"] = "1";
        env["SDL_VIDEODRIVER"] = "dummy";
        env["SDL_AUDIODRIVER"] = "dummy";
        env.erase(c.missing);
        Child child;
        ASSERT_TRUE(child.Start({TERMINAL_BIN}, env, dir, dir + "/out.txt"));
        EXPECT_EQ(255, child.Wait(60000)) << c.missing;
        const std::string out = child.Output();
        EXPECT_NE(std::string::npos,
                  out.find(std::string("PARAMS ERROR: Please set '") + c.missing + "' environment variable"))
            << out;
        EXPECT_NE(std::string::npos, out.find("Can not read basic configuration parameters from shell environment!"));
        EXPECT_NE(std::string::npos, out.find("Application cannot continue"));
        if (c.notRead) {
            EXPECT_EQ(std::string::npos, out.find(std::string("'") + c.notRead + "'"));
        }
        EXPECT_EQ(std::string::npos, out.find("Environment variables read"));
        EXPECT_EQ(std::string::npos, out.find("Logmanager ok"));
        EXPECT_NE(0, access((dir + "/never.log").c_str(), F_OK)) << "no log file before the step that opens it";
    }
    const std::vector<std::string> rm = {"rm", "-rf", dir};
    rttest::RunProgram(rm, {}, "", 10000);
}

// A start-up that fails after the database service was created releases
// what it made (no thread or leak outlives it) and ends with 255.
TEST(TerminalProcess, UnreachableDatabaseEndsStartUpCleanly) {
    char t[] = "/tmp/rt_app_dbXXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    const std::string dir = t;
    std::map<std::string, std::string> env;
    for (const char* v : kRequired)
        env[v] = "x";
    env["CLIENT_IP"] = "192.168.0.21";
    env["DB_SRV"] = "127.0.0.1";
    env["DB_PATH"] = dir + "/no-such-database.fdb";
    env["WORKING_DIR"] = RT_TEST_ASSET_DIR;
    env["OLD_GAMES_DIR"] = dir;
    env["LOG_FILENAME"] = dir + "/terminal.log";
    env["RT_FAST_START"] = "1";
    env["RT_CLOCK_PORT"] = "1";  // nothing answers the clock request
    env["RT_CLOCK_TIMEOUT_MS"] = "500";
    env["SDL_VIDEODRIVER"] = "dummy";
    env["SDL_AUDIODRIVER"] = "dummy";
    Child child;
    ASSERT_TRUE(child.Start({TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, dir + "/out.txt"));
    // 255, not a sanitizer's leak or crash status.
    EXPECT_EQ(255, child.Wait(120000)) << child.Output();
    const std::string out = child.Output();
    EXPECT_NE(std::string::npos, out.find("SetVideoMode ok 1280x1024")) << out;
    EXPECT_EQ(std::string::npos, out.find("Main loop running"));
    EXPECT_EQ(std::string::npos, out.find("Setting localtime"));
    const std::vector<std::string> rm = {"rm", "-rf", dir};
    rttest::RunProgram(rm, {}, "", 10000);
}

// A central-server port that is no port ends start-up with one line naming it.
TEST(TerminalProcess, AWrongCentralServerPortEndsStartUpWithItsName) {
    for (const char* port : {"-1", "abc"}) {
        StandIns standIns;
        ASSERT_TRUE(standIns.Start()) << standIns.error;
        ASSERT_TRUE(standIns.db
                        ->RunSql(std::string("UPDATE CONFIGURATION SET NUM_VALUE = NULL, STR_VALUE = '") + port +
                                 "' WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = 'RPC_PORT_RNG1';")
                        .Ok());
        Child child;
        ASSERT_TRUE(
            child.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
        EXPECT_EQ(255, child.Wait(120000)) << child.Output();
        const std::string out = child.Output();
        EXPECT_NE(std::string::npos, out.find(std::string("PARAMS ERROR: RPC_PORT_RNG1 '") + port +
                                              "' is not a port number from 1024 to 65535"))
            << out;
        EXPECT_EQ(std::string::npos, out.find("Main loop running"));
        standIns.Stop();
    }
}

// The shut-down in its order, after the signal's line: the modules, then
// the log, the console, the driver and the database service.
void ExpectShutDownInOrder(const std::string& out) {
    const std::vector<std::string> steps = {"Dropping Module: FileCommandService1", "Dropping Module: JackpotClient1",
                                            "Dropping Module: GameClient1",         "Dropping Module: Bets1",
                                            "Dropping Module: CounterSystem1",      "Dropping Module: LangMessages1",
                                            "Dropping Module: GUIConsole1",         "zqclient_drv: Thread terminated.",
                                            "Dropping Module: GameDBSrv1",          "Terminal shut down"};
    const auto pos = apptest::Positions(out, steps);
    const size_t signal = out.find(" received. Exiting...");
    for (size_t i = 0; i < steps.size(); ++i) {
        ASSERT_NE(std::string::npos, pos[i]) << steps[i] << "\n" << out;
        EXPECT_LT(signal, pos[i]) << steps[i] << " after the signal";
        if (i) {
            EXPECT_LT(pos[i - 1], pos[i]) << steps[i - 1] << " before " << steps[i];
        }
    }
}

class TerminalRun : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(standIns.Start()) << standIns.error; }
    void TearDown() override { standIns.Stop(); }
    StandIns standIns;
};

TEST_F(TerminalRun, StartsAgainstTheStandInsAndEndsInOrderOnSigterm) {
    simtest::Client sim(standIns.sim->Port());
    // A server time after the build date (an older one is never used).
    sim.Must("SimSetTimestamp", simtest::Params({2100000000}));

    Child child;
    ASSERT_TRUE(child.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(child.WaitForOutput("Main loop running", 120000)) << child.Output();
    // Let the main loop write the queued lines out.
    ASSERT_TRUE(child.WaitForOutput(": SDL_VERSION: ", 30000)) << child.Output();
    child.Signal(SIGTERM);
    EXPECT_EQ(0, child.Wait(60000)) << child.Output();
    const std::string out = child.Output();

    // Clock: asked, not set (the machine's clock stays), and reported.
    EXPECT_NE(std::string::npos, out.find("/bin/date 071813202036.00")) << out;
    EXPECT_NE(std::string::npos, out.find("Setting localtime to 18.07.2036 13:20")) << out;

    // Start-up in its order.
    {
        std::vector<std::string> steps = {"**********ROULETTE_CLIENT_INIT**************",
                                          "Video initialized",
                                          "TTF initialized",
                                          "Environment variables read",
                                          "Logmanager ok",
                                          "SetVideoMode ok 1280x1024",
                                          "application::Module GameDBSrv1 added.",
                                          "application::Module GUIConsole1 added.",
                                          "Using locale C",
                                          "application::Module LangMessages1 added.",
                                          "application::Module CounterSystem1 added.",
                                          "application::Module GameClient1 added.",
                                          "application::Module Bets1 added.",
                                          "application::Module JackpotClient1 ",
                                          "application::Module FileCommandService1 ",
                                          "Main loop running",
                                          "Signal 15 received. Exiting..."};
        auto pos = apptest::Positions(out, steps);
        for (size_t i = 0; i < steps.size(); ++i) {
            ASSERT_NE(std::string::npos, pos[i]) << steps[i] << "\n" << out;
            if (i) {
                EXPECT_LT(pos[i - 1], pos[i]) << steps[i - 1] << " before " << steps[i];
            }
        }
    }
    ExpectShutDownInOrder(out);

    // The log file and the central log.
    const std::string log = apptest::ReadFile(standIns.LogFile());
    const std::string powerOn =
        std::string("*** Playboard ") + apptest::kStationNumber + " POWER_ON ver.: C-7.18a built on Dec 19 2013 ***";
    EXPECT_NE(std::string::npos, log.find(": INFO: " + powerOn)) << log;
    EXPECT_NE(std::string::npos, log.find(": SDL_VERSION: ")) << log;
    EXPECT_EQ("[ INFO: " + powerOn + "]",
              standIns.Scalar(std::string("SELECT '[' || LOG_MESSAGE || ']' FROM LOG WHERE CLIENT_IP = '") +
                              apptest::kStation + "' AND LOG_MESSAGE CONTAINING 'POWER_ON';"));
    EXPECT_EQ("3", standIns.Scalar(std::string("SELECT LOG_TYPE_ID FROM LOG WHERE CLIENT_IP = '") + apptest::kStation +
                                   "' AND LOG_MESSAGE CONTAINING 'POWER_ON';"));
    // Level 0 lines stay out of the central log.
    EXPECT_EQ("0", standIns.Scalar(std::string("SELECT COUNT(*) FROM LOG WHERE CLIENT_IP = '") + apptest::kStation +
                                   "' AND LOG_MESSAGE CONTAINING 'SDL_VERSION';"));
    // The database password never reaches the output or the log.
    EXPECT_EQ(std::string::npos, out.find(standIns.db->Password()));
    EXPECT_EQ(std::string::npos, log.find(standIns.db->Password()));
}

// Ctrl-C (SIGINT) ends the running terminal as SIGTERM does: in order, with
// status 0, within the stop bound.  The terminal starts with SIGINT ignored,
// as a script's background job does (scripts/run.sh starts it so): neither
// the display library nor the database client library, which takes SIGINT
// for its own shut-down, may keep it from ending.  What the terminal says
// its stop took is what the stop took seen from outside, but for the
// system's end of the process and this test's look at it (every 20 ms).
TEST_F(TerminalRun, EndsInOrderOnSigint) {
    Child child;
    struct sigaction ignore = {}, before = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(0, sigaction(SIGINT, &ignore, &before));
    const bool started =
        child.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt");
    sigaction(SIGINT, &before, nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(child.WaitForOutput("Main loop running", 120000)) << child.Output();
    ASSERT_TRUE(child.WaitForOutput(": SDL_VERSION: ", 30000)) << child.Output();
    const auto t0 = std::chrono::steady_clock::now();
    child.Signal(SIGINT);
    const int status = child.Wait(60000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    const std::string out = child.Output();
    EXPECT_EQ(0, status) << out;
    EXPECT_LT(took.count(), 15000) << out;
    EXPECT_NE(std::string::npos, out.find("Signal 2 received. Exiting...")) << out;
    ExpectShutDownInOrder(out);
    const std::string head = "The stop took ";
    const size_t said = out.find(head);
    ASSERT_NE(std::string::npos, said) << out;
    const long long own = std::atoll(out.c_str() + said + head.size());
    std::printf("the stop took %lld ms, the process ended %lld ms after the signal\n", own,
                static_cast<long long>(took.count()));
    EXPECT_LE(own, took.count() + 5) << out;
    EXPECT_GE(own, took.count() - std::max<long long>(250, took.count() / 4)) << out;
}

// A SIGTERM during start-up ends it at its next step: while the first start
// waits before its clock request, while it waits for the clock's answer (a
// server that takes the connection and never answers, asked with a bound of
// ten minutes), while the start-up waits its random time, and while the
// modules load.  What had started is shut down in order and the exit status
// is 0; the main loop never runs, and before the application starts nothing
// of it does.
TEST_F(TerminalRun, SigtermDuringStartUpEndsItAtItsNextStep) {
    // The clock's server that never answers.
    int clockPort = 0;
    const int silent = rttest::ListenOnLoopback(4, &clockPort);
    ASSERT_GE(silent, 0);
    std::vector<int> taken;
    auto holdsTheLock = [](const Child& child) {
        const std::string fds = "/proc/" + std::to_string(child.Pid()) + "/fd";
        for (int fd = 0; fd < 64; ++fd) {
            char target[4096];
            const ssize_t n = readlink((fds + "/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, n).find("station.lock") != std::string::npos)
                return true;
        }
        return false;
    };
    auto askedForTheTime = [&](const Child&) {
        struct pollfd p = {silent, POLLIN, 0};
        if (poll(&p, 1, 0) != 1)
            return false;
        const int c = accept(silent, nullptr, nullptr);
        if (c >= 0)
            taken.push_back(c);
        return c >= 0;
    };
    const struct {
        const char* during;
        bool fastStart;
        bool silentClock;
        const char* after;                        // the SIGTERM follows this line, or
        std::function<bool(const Child&)> ready;  // ... this
        bool initRuns;
    } cases[] = {{"the first start's wait before the clock", false, false, nullptr, holdsTheLock, false},
                 {"the clock's request", true, true, nullptr, askedForTheTime, false},
                 {"the start-up's wait", false, false, "SetVideoMode ok", nullptr, true},
                 {"the modules' loading", true, false, "application::Module LastGames1 added.", nullptr, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.during);
        std::map<std::string, std::string> env = standIns.Environment();
        if (!c.fastStart)
            env.erase("RT_FAST_START");
        if (c.silentClock) {
            env["RT_CLOCK_PORT"] = std::to_string(clockPort);
            env["RT_CLOCK_TIMEOUT_MS"] = "600000";
        }
        Child child;
        ASSERT_TRUE(child.Start({TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
        if (c.after) {
            ASSERT_TRUE(child.WaitForOutput(c.after, 120000)) << child.Output();
        } else {
            ASSERT_TRUE(apptest::WaitUntil([&] { return c.ready(child); }, 120, 1)) << child.Output();
        }
        const auto t0 = std::chrono::steady_clock::now();
        child.Signal(SIGTERM);
        EXPECT_EQ(0, child.Wait(60000)) << child.Output();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        std::printf("SIGTERM during %s: ended after %lld ms\n", c.during, static_cast<long long>(took.count()));
        EXPECT_LT(took.count(), 15000);
        const std::string out = child.Output();
        EXPECT_NE(std::string::npos, out.find("Start-up stopped by a signal: the terminal shuts down.")) << out;
        EXPECT_EQ(std::string::npos, out.find("Main loop running")) << out;
        EXPECT_EQ(c.initRuns, out.find("ROULETTE_CLIENT_INIT") != std::string::npos) << out;
        EXPECT_NE(std::string::npos, out.find("The stop took ")) << out;
    }
    for (int c : taken)
        close(c);
    close(silent);
}

// A stop by SIGTERM with the service console open while the central
// database is silent (its packets held): the stop's log lines, written after
// the screens and their fonts are gone, still reach the log file but no
// longer the console, and the terminal ends in order with status 0.
TEST(TerminalConsole, AStopWithTheConsoleOpenAndTheDatabaseSilentEndsInOrder) {
    StandIns standIns;
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    rttest::TStallingRelay relay;
    ASSERT_TRUE(relay.StartToServer(standIns.db->Host()));
    std::map<std::string, std::string> env = standIns.Environment();
    env["DB_SRV"] = relay.Server();  // the jackpot, on the central server by default, too
    Child child;
    ASSERT_TRUE(child.Start({CONSOLE_TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(child.WaitForOutput("Console open", 120000)) << child.Output();
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    relay.Stall();
    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return log().find("out of service until it answers again") != std::string::npos; }, 60))
        << log();
    child.Signal(SIGTERM);
    EXPECT_EQ(0, child.Wait(60000)) << child.Output();
    const std::string out = child.Output();
    EXPECT_NE(std::string::npos, out.find("Stopping with the console open")) << out;
    ExpectShutDownInOrder(out);
    // The stop's lines: the helper's, and the value set at the stop that the
    // silent database did not take, kept for the next start.
    const std::string written = log();
    EXPECT_NE(std::string::npos, written.find("INFO: console_terminal: the stop begins with the console open"))
        << written;
    EXPECT_NE(std::string::npos, written.find("not stored within the stop's bound")) << written;
    EXPECT_NE(std::string::npos,
              apptest::ReadFile(standIns.tempDir + "/history/PARAMS_kept.db").find("CONSOLE_STOP_VALUE"));
    relay.Stop();  // the connections it holds go before the database is dropped
    standIns.Stop();
}

// The jackpot as the terminal plays it by default: on the central database
// (JACKPOT_DB_SRV is the central server, the path the central one), with the
// game master announcing the same pot.  The station plays by itself; its
// bets make the pot grow, and a draw it wins is booked to it.
TEST(TerminalJackpot, BetsGrowThePotAndAWinIsBooked) {
    StandIns standIns;
    standIns.announceJackpot = true;
    standIns.simOptions = {"--startup-ms", "500",         "--new-game-ms", "500",       "--bets-ms",
                           "9000",         "--closed-ms", "500",           "--spin-ms", "1000",
                           "--result-ms",  "2000",        "--waiting-ms",  "500"};
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    const std::string table = "192.168.0.0";
    for (const auto& row : std::vector<std::pair<std::string, std::string>>{{"JACKPOT_ENABLE", "1"},
                                                                            {"JACKPOT_MODE", "0"}})  // random draws
        ASSERT_TRUE(standIns.db
                        ->RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) "
                                 "values ('" +
                                 table + "', '" + row.first + "', " + row.second + ", '" + row.second +
                                 "') matching (CLIENT_IP, ATTR_NAME);")
                        .Ok());
    ASSERT_TRUE(standIns.SetStationParam("AUTOPLAY_ENABLED", 1, "1"));
    // No draw is won until the pot has grown.
    ASSERT_TRUE(standIns.db->RunSql("update JACKPOT_PHASE_DATA set WIN_CHANCE = 0 where JACKPOT_ID = 'GOLD';").Ok());
    ASSERT_EQ("0", standIns.Scalar(std::string("select RESULT from C_MONEY_IN('") + apptest::kStation +
                                   "', 0, 1002, 500, 1);"));
    auto pot = [&] {
        const std::string v = standIns.Scalar("select RES_POT_VALUE_CENTS from J_STATUS('GOLD');");
        return v.empty() ? -1L : std::stol(v);
    };
    const long start = pot();
    ASSERT_EQ(10000, start);

    Child child;
    ASSERT_TRUE(child.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    auto until = [&](const std::function<bool()>& done, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return done();
    };
    // The station's bets reach the jackpot: the pot grows, and the game
    // master announces the grown pot to the stations.
    ASSERT_TRUE(until([&] { return pot() > start; }, 150)) << child.Output();
    simtest::Client sim(standIns.sim->Port());
    ASSERT_TRUE(until(
        [&] {
            XmlRpc::XmlRpcValue state = sim.Must("GetGameState");
            return state.valid() && state.size() > 12 && static_cast<int>(state[12]) > start;
        },
        30));

    // Now every draw is won: the station's win is booked from the table to it.
    // The row is written by every bet and draw as well: an update that meets
    // one of theirs is refused as a conflict, and made again.
    ASSERT_TRUE(until(
        [&] {
            return standIns.db->RunSql("update JACKPOT_PHASE_DATA set WIN_CHANCE = 1 where JACKPOT_ID = 'GOLD';").Ok();
        },
        60));
    const std::string booked = std::string(
                                   "select count(*) from CREDIT_TRANSFERS where CLIENT_IP = 'JACKPOT' and "
                                   "TO_IP = '") +
                               apptest::kStation + "' and CREDIT_VALUE > 0;";
    EXPECT_TRUE(until([&] { return standIns.Scalar(booked) == "1"; }, 150)) << child.Output();
    EXPECT_EQ("WIN", standIns.Scalar("select JACKPOT_STATUS from JACKPOT_PHASE_DATA where JACKPOT_ID = 'GOLD';"));
    EXPECT_TRUE(
        until([&] { return apptest::ReadFile(standIns.LogFile()).find("Jackpot won by ") != std::string::npos; }, 30));
    // No jackpot call failed on the way.
    const std::string log = apptest::ReadFile(standIns.LogFile());
    EXPECT_EQ(std::string::npos, log.find("the jackpot database")) << log;
    child.Signal(SIGTERM);
    EXPECT_EQ(0, child.Wait(60000)) << child.Output();
    standIns.Stop();
}

}  // namespace

// The running terminal with its central database behind a relay that falls
// silent, as a network path that drops every packet does: the station says
// it is out of service within the bound of one call and keeps turning, takes
// the database up again when it answers, and a SIGTERM during a silence ends
// it within the stop's bound.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "ticket_station_support.h"

namespace {

using apptest::Child;
using apptest::StandIns;

long long MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(SilentDatabaseProof, TheStationGoesOutOfServiceComesBackAndEndsOnSigtermInTime) {
    StandIns standIns;
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    rttest::TStallingRelay relay;
    ASSERT_TRUE(apptest::StartRelayToDatabase(standIns, relay));
    auto env = standIns.Environment();
    env["DB_SRV"] = relay.Server();  // the jackpot, on the central server by default, too

    Child terminal;
    ASSERT_TRUE(terminal.Start({TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    const std::string silent = "GameDBSrv1: the server of " + relay.Server() + ":";
    const std::string outOfService = "out of service until it answers again";
    // In the game cycle: registered in a game.
    ASSERT_TRUE(apptest::WaitUntil([&] { return log().find("Client registration OK") != std::string::npos; }, 60))
        << log();

    // 1. Silent: the next call of the main loop ends after its bound, and the
    // line is written by the main loop's own log turn.
    relay.Stall();
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(apptest::WaitUntil([&] { return apptest::Occurrences(log(), outOfService) == 1; }, 20)) << log();
    std::printf("silent database: out of service after %lld ms\n", MsSince(t0));
    EXPECT_NE(std::string::npos, log().find(silent)) << log();
    EXPECT_NE(std::string::npos, log().find("did not answer within 3000 ms: the connection was cut")) << log();

    // 2. It answers again: the station takes it up again by itself.
    relay.Resume(false);
    t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return log().find("GameDBSrv1: the database answers again.") != std::string::npos; }, 30))
        << log();
    std::printf("silent database: served again %lld ms after it answered\n", MsSince(t0));

    // 3. Silent again: a SIGTERM once the station is out of service ends it in order.
    relay.Stall();
    ASSERT_TRUE(apptest::WaitUntil([&] { return apptest::Occurrences(log(), outOfService) == 2; }, 20)) << log();
    t0 = std::chrono::steady_clock::now();
    terminal.Signal(SIGTERM);
    const int status = terminal.Wait(120000);
    const long long took = MsSince(t0);
    std::printf("SIGTERM with a silent central database: ended after %lld ms\n", took);
    EXPECT_EQ(0, status) << terminal.Output();
    // A call under way (3 s), the jackpot thread's wait (3 s) and the
    // connect made aside (3 s), with room for the rest on a busy machine.
    EXPECT_LT(took, 15000) << terminal.Output();
    EXPECT_NE(std::string::npos, terminal.Output().find("Terminal shut down")) << terminal.Output();
    relay.Stop();  // the connections it holds go before the database is dropped
    standIns.Stop();
}

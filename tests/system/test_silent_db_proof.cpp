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

const char* const kOutOfService = "out of service until it answers again";

// The terminal with its central database (and the jackpot's) behind the
// relay, in the game cycle: registered in a game.
::testing::AssertionResult StartRegistered(StandIns& standIns, rttest::TStallingRelay& relay, Child& terminal) {
    if (!standIns.Start())
        return ::testing::AssertionFailure() << standIns.error;
    if (!apptest::StartRelayToDatabase(standIns, relay))
        return ::testing::AssertionFailure() << "the relay did not start";
    auto env = standIns.Environment();
    env["DB_SRV"] = relay.Server();  // the jackpot, on the central server by default, too
    if (!terminal.Start({TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"))
        return ::testing::AssertionFailure() << "the terminal did not start";
    if (!terminal.WaitForOutput("Main loop running", 120000))
        return ::testing::AssertionFailure() << terminal.Output();
    if (!apptest::WaitUntil(
            [&] { return apptest::ReadFile(standIns.LogFile()).find("Client registration OK") != std::string::npos; },
            60))
        return ::testing::AssertionFailure() << apptest::ReadFile(standIns.LogFile());
    return ::testing::AssertionSuccess();
}

// SIGTERM: the terminal ends in order within the stop's bound. A call under
// way (3 s), the jackpot thread's wait (3 s) and the connect made aside
// (3 s), with room for the rest on a busy machine.
void EndsOnSigtermInTime(Child& terminal, const char* what) {
    const auto t0 = std::chrono::steady_clock::now();
    terminal.Signal(SIGTERM);
    const int status = terminal.Wait(120000);
    const long long took = MsSince(t0);
    std::printf("SIGTERM %s: ended after %lld ms\n", what, took);
    EXPECT_EQ(0, status) << terminal.Output();
    EXPECT_LT(took, 15000) << terminal.Output();
    EXPECT_NE(std::string::npos, terminal.Output().find("Terminal shut down")) << terminal.Output();
}

}  // namespace

TEST(SilentDatabaseProof, TheStationGoesOutOfServiceComesBackAndEndsOnSigtermInTime) {
    StandIns standIns;
    rttest::TStallingRelay relay;
    Child terminal;
    ASSERT_TRUE(StartRegistered(standIns, relay, terminal));
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    const std::string silent = "GameDBSrv1: the server of " + relay.Server() + ":";
    const std::string outOfService = kOutOfService;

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
    EndsOnSigtermInTime(terminal, "with a silent central database");
    relay.Stop();  // the connections it holds go before the database is dropped
    standIns.Stop();
}

// The server falls silent and then takes every new connection, greets it and
// answers nothing more: the new connection made aside waits on the rest of
// its attach. A SIGTERM at once still ends the terminal within the stop's
// bound.
TEST(SilentDatabaseProof, ASigtermWhileTheReconnectWaitsOnAGreetingServerEndsTheTerminalInTime) {
    StandIns standIns;
    rttest::TStallingRelay relay;
    Child terminal;
    ASSERT_TRUE(StartRegistered(standIns, relay, terminal));
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    const int accepted = relay.Accepted();
    relay.SilenceAll(rttest::TStallingRelay::TSilence::HoldAfterFirstAnswer);
    ASSERT_TRUE(apptest::WaitUntil([&] { return apptest::Occurrences(log(), kOutOfService) == 1; }, 20)) << log();
    EndsOnSigtermInTime(terminal, "while the reconnect waits on a greeting server");
    EXPECT_GT(relay.Accepted(), accepted) << "no new connection was tried";
    relay.Stop();
    standIns.Stop();
}

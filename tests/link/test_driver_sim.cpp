// The driver against the game-master simulator on loopback.
#include <gtest/gtest.h>

#include "DriverFixture.h"
#include "SimProcess.h"
#include "framework/Seams.h"

using namespace linktest;
namespace zq = zqclientdrv;

namespace {

// Simulator flags: a fixed seed and a short duration in milliseconds for each phase, so the tests'
// waits stay within seconds.
const std::vector<std::string> kFastCycle = {"--seed",      "7",    "--startup-ms",    "300", "--new-game-ms",  "300",
                                             "--bets-ms",   "2500", "--first-bets-ms", "300", "--last-bets-ms", "500",
                                             "--closed-ms", "300",  "--spin-ms",       "400", "--result-ms",    "1500",
                                             "--power-ms",  "1000"};

struct SimTest : ::testing::Test {
    simtest::SimProcess sim;
    std::unique_ptr<simtest::Client> control;
    Sink sink;
    // SDL must initialise and the simulator must start before the control client can connect to
    // its port.
    void SetUp() override {
        ASSERT_EQ(0, velmo::InitSDLForTests(false));
        ASSERT_TRUE(sim.Start(kFastCycle));
        control.reset(new simtest::Client(sim.Port()));
    }
    // Turns the simulator's record of calls to one method into one list of described parameters
    // per call, for example {"i:107"} for an int 107.
    std::vector<std::vector<std::string>> Params(const std::string& method) {
        XmlRpc::XmlRpcValue calls = control->Must("SimCalls", simtest::Params({XmlRpc::XmlRpcValue(method)}));
        std::vector<std::vector<std::string>> out;
        for (int i = 0; i < calls.size(); ++i) {
            std::vector<std::string> p;
            XmlRpc::XmlRpcValue& ps = calls[i]["params"];
            for (int k = 0; k < ps.size(); ++k)
                p.push_back(Describe(ps[k]));
            out.push_back(p);
        }
        return out;
    }
};

// Only the log and action callbacks and a 1000 ms call timeout are set here; every other option
// keeps its default.
zq::TDriverOptions RealTime(Sink& sink) {
    zq::TDriverOptions o;
    o.log = &Sink::Log;
    o.logUser = &sink;
    o.action = &Sink::Action;
    o.actionUser = &sink;
    o.callTimeoutMs = 1000;
    return o;
}

}  // namespace

TEST_F(SimTest, FollowsTheGameCycle) {
    Driver d(sim.Port(), RealTime(sink));
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor(
        [&] {
            // A phase from 21 to 23 is treated as early enough in the game to fix its result.
            int p = zq::GamePhase(d);
            return p >= 21 && p <= 23;
        },
        10000));
    // The number of this game's draw (at least the closed and spin phases away).
    control->Must("SimNextWinNumber", simtest::Params({XmlRpc::XmlRpcValue(17)}));
    const int game = zq::GameID(d);
    EXPECT_GT(game, 0);
    // Before the draw the winning number reads -1.
    EXPECT_EQ(-1, zq::GameWinNumber(d));
    // The link flag and the answer's size are set just after the game record.
    EXPECT_TRUE(WaitFor([&] { return zq::IsServerCommunicationOK(d) && zq::GetGameResponseSize(d) == 19; }));
    // By phase 35 the draw has happened, so the number set above and the same game id must show.
    ASSERT_TRUE(WaitFor([&] { return zq::GamePhase(d) == 35; }, 10000));
    EXPECT_EQ(17, zq::GameWinNumber(d));
    EXPECT_EQ(game, zq::GameID(d));
    // The next cycle starts a new game whose id is one higher.
    ASSERT_TRUE(WaitFor([&] { return zq::GameID(d) == game + 1; }, 10000));
}

TEST_F(SimTest, CommandsReachTheSimulatorWithTheirParameters) {
    Driver d(sim.Port(), RealTime(sink));
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor([&] { return zq::IsServerCommunicationOK(d); }, 10000));
    // Each command returns 0 when accepted. The wait on SetMotorSpeed, the last one sent, comes
    // before any record is read.
    ASSERT_EQ(0, zq::SetAfterGameFinishState(d, 107));
    // SetTime's arguments reach the simulator reordered: 1, 2, 3, 4, 5 go out as 3, 4, 5, 2, 1,
    // followed by the access code.
    ASSERT_EQ(0, zq::SetTime(d, 1, 2, 3, 4, 5));
    ASSERT_EQ(0, zq::SetMotorSpeed(d, 7, 255));
    ASSERT_TRUE(WaitFor([&] { return Params("SetMotorSpeed").size() == 1; }, 10000));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"i:107"}}), Params("SetAfterGameFinishState"));
    // The access code is masked in the simulator's record; one call means it was accepted.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"i:3", "i:4", "i:5", "i:2", "i:1", "s:********"}}),
              Params("SetDateTime"));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"i:7", "i:255"}}), Params("SetMotorSpeed"));
    // The counter call answers synchronously with the value checked here, the 40 just added.
    EXPECT_EQ(40, zq::IncrementGlobalMecanicalCounter(d, 1, 40));
    EXPECT_FALSE(zq::ExecuteBashScript(d, "hostname", 100).empty());
    // A script the simulator does not know yields an empty string.
    EXPECT_EQ("", zq::ExecuteBashScript(d, "echo unknown", 100));
}

TEST_F(SimTest, WrongAccessCodeIsRefused) {
    zq::TDriverOptions o = RealTime(sink);
    o.accessCode = "wrong000";
    Driver d(sim.Port(), o);
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor([&] { return zq::IsServerCommunicationOK(d); }, 10000));
    // With a wrong code, the synchronous call returns the simulator's error text instead of
    // output.
    EXPECT_EQ("!Error3!", zq::ExecuteBashScript(d, "hostname", 100));
    // SetTime still returns 0 with a wrong code; the refusal shows only as the repeated attempts
    // counted below.
    ASSERT_EQ(0, zq::SetTime(d, 1, 2, 3, 4, 5));
    ASSERT_TRUE(WaitFor([&] { return Params("SetDateTime").size() == 5; }, 10000));  // five faulted attempts
}

TEST_F(SimTest, HangingSimulatorLeadsToTheErrorStateAndBack) {
    zq::TDriverOptions o = Options(sink, 30);  // driver time runs fast; calls give up after 30 ms
    Driver d(sim.Port(), o);
    zq::SetGamePollTime(d, 150);
    ASSERT_TRUE(WaitFor([&] { return zq::IsServerCommunicationOK(d); }, 10000));
    // The simulator stops answering for a while, so the driver's 30 ms calls fail until the
    // watchdog reports the error.
    control->Must("SimHang", simtest::Params({XmlRpc::XmlRpcValue(4)}));
    ASSERT_TRUE(WaitFor([&] { return sink.HasLog("zqclient: Communication error!"); }, 10000));
    // The line is written just before the flag is cleared and the phase forced.
    EXPECT_TRUE(WaitFor([&] { return zq::GamePhase(d) == 71 && !zq::IsServerCommunicationOK(d); }));
    // Once the simulator answers again, the link is reported back and the forced phase 71 is left.
    ASSERT_TRUE(WaitFor([&] { return sink.HasLog("zqclient: Communication OK!"); }, 15000));
    ASSERT_TRUE(WaitFor([&] { return zq::GamePhase(d) != 71; }, 5000));
}

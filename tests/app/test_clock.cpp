// Setting the clock from the central server's "GetTimestamp".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "SimProcess.h"
#include "app/ClockSync.h"
#include "framework/Seams.h"

namespace {

using simtest::Params;

// RT_NO_CLOCK_SET as a test wants it, restored afterwards.
struct ClockSwitch {
    // The variable's earlier value; it is put back only when had is true.
    std::string old;
    // Tells "unset" apart from "set to an empty string", so the destructor restores exactly the
    // earlier state.
    bool had;
    // A null value unsets the variable; any other string, the empty one included, is set as given.
    explicit ClockSwitch(const char* value) {
        const char* v = getenv("RT_NO_CLOCK_SET");
        had = v != nullptr;
        old = v ? v : "";
        if (value)
            setenv("RT_NO_CLOCK_SET", value, 1);
        else
            unsetenv("RT_NO_CLOCK_SET");
    }
    ~ClockSwitch() {
        if (had)
            setenv("RT_NO_CLOCK_SET", old.c_str(), 1);
        else
            unsetenv("RT_NO_CLOCK_SET");
    }
};

// With the switch unset the recorder sees the real commands: SetClockFromTimestamp returns 1, runs
// date with the MMDDhhmmCCYY.ss argument, then copies the system time to the hardware clock in
// UTC, and prints the local time it set.
TEST(ClockCommands, APositiveTimeRunsDateThenHwclock) {
    ClockSwitch on(nullptr);
    velmo::CommandRecorder rec;
    rec.Install();
    // Stdout is captured so the printed local time can be checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, rtapp::SetClockFromTimestamp(2100000000));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(2u, rec.Argvs().size());
    EXPECT_EQ((std::vector<std::string>{"/bin/date", "071813202036.00"}), rec.Argvs()[0]);
    EXPECT_EQ((std::vector<std::string>{"hwclock", "--utc", "--systohc"}), rec.Argvs()[1]);
    // Both runs go through the argument-vector form; nothing is recorded as a plain command
    // string.
    EXPECT_TRUE(rec.Commands().empty());
    EXPECT_NE(std::string::npos, out.find("Setting localtime to 18.07.2036 13:20\n"));
}

// Accepted timestamps lie strictly after BuildTime() and strictly before kYear2100: the build
// second itself is refused, one day after it is taken, and kYear2100 - 1 is the last accepted
// value.
TEST(ClockCommands, OnlyATimeAfterTheBuildDateAndBefore2100SetsTheClock) {
    const long built = rtapp::BuildTime();
    ASSERT_GT(built, 1700000000L);  // this program was built after November 2023
    struct {
        long t;
        int set;
    } cases[] = {
        {1, 0},                         // 1970
        {1700000000, 0},                // before the build date
        {built, 0},                     // the build day's first second
        {built + 86400, 1},             // a day later
        {rtapp::kYear2100 - 1, 1},      // the last second before 2100
        {rtapp::kYear2100, 0},          // 2100
        {rtapp::kYear2100 + 86400, 0},  // later
    };
    // The switch is unset, so accepted cases must record exactly two runs rather than only
    // printing them.
    ClockSwitch on(nullptr);
    for (auto& k : cases) {
        // A fresh recorder per case keeps each case's run count separate.
        velmo::CommandRecorder rec;
        rec.Install();
        testing::internal::CaptureStdout();
        EXPECT_EQ(k.set, rtapp::SetClockFromTimestamp(k.t)) << k.t;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(k.set ? 2u : 0u, rec.Argvs().size()) << k.t;
        if (!k.set) {
            EXPECT_NE(std::string::npos, out.find("clock left alone")) << k.t;
        }
    }
}

// No ClockSwitch here: a value of zero or less returns 0 before anything runs, so nothing is
// recorded whatever the variable holds.
TEST(ClockCommands, ZeroOrNegativeLeavesTheClockAlone) {
    velmo::CommandRecorder rec;
    rec.Install();
    for (long t : {0L, -1L, -1700000000L}) {
        EXPECT_EQ(0, rtapp::SetClockFromTimestamp(t));
    }
    EXPECT_TRUE(rec.Argvs().empty());
    EXPECT_TRUE(rec.Commands().empty());
}

// "1" and "yes" make it print the two commands instead of running them; "0", the empty string and
// an unset variable let them run. It returns 1 and prints the local time either way.
TEST(ClockCommands, TheSwitchOnlyPrints) {
    struct {
        const char* value;
        bool printed;
    } cases[] = {{"1", true}, {"yes", true}, {"0", false}, {"", false}, {nullptr, false}};
    for (auto& k : cases) {
        // Labels each case's failures, with "(unset)" standing for the null value.
        SCOPED_TRACE(k.value ? k.value : "(unset)");
        ClockSwitch sw(k.value);
        velmo::CommandRecorder rec;
        rec.Install();
        testing::internal::CaptureStdout();
        EXPECT_EQ(1, rtapp::SetClockFromTimestamp(2100000000));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(k.printed ? 0u : 2u, rec.Argvs().size());
        EXPECT_EQ(k.printed, out.find("Clock not set (RT_NO_CLOCK_SET): /bin/date 071813202036.00; hwclock --utc "
                                      "--systohc") != std::string::npos);
        EXPECT_NE(std::string::npos, out.find("Setting localtime to 18.07.2036 13:20"));
    }
}

// One simulated server serves the whole suite; it is started once and stopped after the last test.
class ClockRequest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = new simtest::SimProcess();
        ASSERT_TRUE(sim_->Start({}));
    }
    static void TearDownTestSuite() {
        sim_->Stop();
        delete sim_;
        sim_ = nullptr;
    }
    // Clears injected faults and sets the server's timestamp back to 0, so one test's setup cannot
    // leak into the next.
    void TearDown() override {
        simtest::Client c(sim_->Port());
        c.Must("SimClearFaults");
        c.Must("SimSetTimestamp", Params({0}));
    }
    static simtest::SimProcess* sim_;
};
simtest::SimProcess* ClockRequest::sim_ = nullptr;

// Only an array whose first element is a positive integer counts; every other shape, a fault, an
// overly deep or an overly large reply gives 0.
TEST_F(ClockRequest, AnswersThatCountAndThatDoNot) {
    simtest::Client c(sim_->Port());
    c.Must("SimSetTimestamp", Params({1700000000}));
    // The third argument bounds how long the request may wait for the answer.
    EXPECT_EQ(1700000000L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000));

    // setSize(0) makes an array with no elements, which differs from a default-constructed value
    // that has no type at all.
    XmlRpc::XmlRpcValue empty;
    empty.setSize(0);
    struct {
        const char* what;
        XmlRpc::XmlRpcValue answer;
    } cases[] = {
        {"empty array", empty},
        {"zero", Params({0})},
        {"negative", Params({-5})},
        {"string element", Params({std::string("1700000000")})},
        {"no array", XmlRpc::XmlRpcValue(1700000000)},
    };
    for (auto& k : cases) {
        // Each case replaces the reply to GetTimestamp with a malformed answer.
        c.Must("SimSetAnswer", Params({std::string("GetTimestamp"), k.answer}));
        EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000)) << k.what;
    }
    c.Must("SimFault", Params({std::string("GetTimestamp")}));
    EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000)) << "fault";
    // Refused before they are parsed (the parser recurses once per level).
    c.Must("SimDeepAnswer", Params({std::string("GetTimestamp"), 100000}));
    EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000)) << "nested 100000 deep";
    c.Must("SimDeepAnswer", Params({std::string("GetTimestamp"), 100}));
    EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000)) << "nested 100 deep";
    c.Must("SimBigAnswer", Params({std::string("GetTimestamp"), 1000000}));
    EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000)) << "one megabyte";
    // Whole again.
    c.Must("SimSetTimestamp", Params({1700000001}));
    // Once a normal answer is set again, it is returned, so none of the rejected replies stopped
    // later requests from working.
    EXPECT_EQ(1700000001L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000));
}

TEST_F(ClockRequest, AHangingServerDoesNotStopStartUp) {
    simtest::Client c(sim_->Port());
    // The server delays its GetTimestamp reply for 30 s, far longer than the 300 bound given
    // below.
    c.Must("SimHang", Params({30, std::string("GetTimestamp")}));
    // Gives up after its bound instead of waiting the 30 s out.
    EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 300));
}

TEST(ClockRequestNoServer, NothingListeningAnswersZero) {
    // Port 1 on loopback: nothing listens there.
    EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", 1, 1000));
    // An empty host also gives 0 rather than an error.
    EXPECT_EQ(0L, rtapp::RequestServerTime("", 6666, 1000));
}

}  // namespace

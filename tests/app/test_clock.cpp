// Setting the clock from the central server's "GetTimestamp".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "SimProcess.h"
#include "app/ClockSync.h"
#include "framework/Seams.h"

namespace {

using simtest::Params;

TEST(ClockCommands, APositiveTimeRunsDateThenHwclock) {
    velmo::CommandRecorder rec;
    rec.Install();
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, rtapp::SetClockFromTimestamp(1700000000, false));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(2u, rec.Argvs().size());
    EXPECT_EQ((std::vector<std::string>{"/bin/date", "111422132023.20"}), rec.Argvs()[0]);
    EXPECT_EQ((std::vector<std::string>{"hwclock", "--utc", "--systohc"}), rec.Argvs()[1]);
    EXPECT_TRUE(rec.Commands().empty());
    EXPECT_NE(std::string::npos, out.find("Setting localtime to 14.11.2023 22:13\n"));
}

TEST(ClockCommands, ZeroOrNegativeLeavesTheClockAlone) {
    velmo::CommandRecorder rec;
    rec.Install();
    for (long t : {0L, -1L, -1700000000L}) {
        EXPECT_EQ(0, rtapp::SetClockFromTimestamp(t, false));
    }
    EXPECT_TRUE(rec.Argvs().empty());
    EXPECT_TRUE(rec.Commands().empty());
}

TEST(ClockCommands, DryRunOnlyPrints) {
    velmo::CommandRecorder rec;
    rec.Install();
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, rtapp::SetClockFromTimestamp(1700000000, true));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(rec.Argvs().empty());
    EXPECT_NE(std::string::npos, out.find("111422132023.20"));
    EXPECT_NE(std::string::npos, out.find("Setting localtime to 14.11.2023 22:13"));
}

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
    void TearDown() override {
        simtest::Client c(sim_->Port());
        c.Must("SimClearFaults");
        c.Must("SimSetTimestamp", Params({0}));
    }
    static simtest::SimProcess* sim_;
};
simtest::SimProcess* ClockRequest::sim_ = nullptr;

TEST_F(ClockRequest, AnswersThatCountAndThatDoNot) {
    simtest::Client c(sim_->Port());
    c.Must("SimSetTimestamp", Params({1700000000}));
    EXPECT_EQ(1700000000L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000));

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
        c.Must("SimSetAnswer", Params({std::string("GetTimestamp"), k.answer}));
        EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000)) << k.what;
    }
    c.Must("SimFault", Params({std::string("GetTimestamp")}));
    EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 3000)) << "fault";
}

TEST_F(ClockRequest, AHangingServerDoesNotStopStartUp) {
    simtest::Client c(sim_->Port());
    c.Must("SimHang", Params({30, std::string("GetTimestamp")}));
    // Gives up after its bound instead of waiting the 30 s out.
    EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", sim_->Port(), 300));
}

TEST(ClockRequestNoServer, NothingListeningAnswersZero) {
    // Port 1 on loopback: nothing listens there.
    EXPECT_EQ(0L, rtapp::RequestServerTime("127.0.0.1", 1, 1000));
    EXPECT_EQ(0L, rtapp::RequestServerTime("", 6666, 1000));
}

}  // namespace

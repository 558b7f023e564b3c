// The running terminal whose start-up meets a database that leaves one of its
// reads unanswered beyond the bound of a call (the relay holds the request
// that carries the read's name): the read is made again when the database
// answers, and a 20 EUR note paid in is cashed out as a ticket of EUR 20.00
// every time; when it does not answer within the start-up's bound the station
// takes no play. No default is written at the table's address either way.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <string>

#include "ticket_station_support.h"

namespace {

using apptest::Child;
using apptest::StandIns;

const char* const kTable = "192.168.0.0";

// The read held: the name its request carries.
struct TStartupRead {
    const char* name;
};

class StartupReadsProof : public ::testing::TestWithParam<TStartupRead> {};

// Rows written with the default for `name` at the table's address, or by
// this station's start-up under the "DEFAULT" author.
std::string DefaultsWritten(StandIns& s, const std::string& name) {
    return s.Scalar("SELECT COUNT(*) FROM CONFIGURATION_LOG WHERE AUTHOR = 'DEFAULT' AND ATTR_NAME = '" + name + "';");
}

}  // namespace

TEST_P(StartupReadsProof, AReadHeldBeyondTheCallBoundIsReadAgainAndTheTicketIsRight) {
    const TStartupRead read = GetParam();
    StandIns standIns;
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    apptest::TicketStation station;
    ASSERT_TRUE(station.Start(standIns));
    rttest::TStallingRelay relay;
    ASSERT_TRUE(apptest::StartRelayToDatabase(standIns, relay));
    const std::string rate = standIns.Scalar(
        "SELECT NUM_VALUE FROM CONFIGURATION WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = "
        "'BILL_CREDIT_TO_CURRENCY';");
    ASSERT_EQ("100", rate);  // the demo table: 1 credit = 0.01 EUR
    auto env = standIns.Environment();
    env["DB_SRV"] = relay.Server();
    env["DB_START_TIMEOUT"] = "120";
    relay.StallAtRequestWith(read.name);

    Child terminal;
    ASSERT_TRUE(terminal.Start({TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(apptest::WaitUntil([&] { return relay.Triggered(); }, 120)) << terminal.Output();
    // Cut by its bound (3 s): then the database answers again.
    ASSERT_TRUE(terminal.WaitForOutput("got no answer within 3000 ms", 60000)) << terminal.Output();
    relay.Resume(false);
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    ASSERT_TRUE(apptest::WaitUntil([&] { return station.configured.load(); }, 60)) << log();
    auto balance = [&] {
        return standIns.Scalar("SELECT RES_CRE_PLAY + RES_CRE_CACHE FROM C_GET_CRE('" + std::string(apptest::kStation) +
                               "', 0);");
    };
    station.acceptor.InsertNote(3);  // 20.00
    ASSERT_TRUE(apptest::WaitUntil([&] { return balance() == "2000"; }, 60)) << log();
    std::ofstream(standIns.tempDir + "/history/CMD/cmd1") << "PAYOUT\n";
    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return station.printer.Prints().size() == 1 && station.system.Tickets().size() == 1; }, 120))
        << "printed " << station.printer.Prints().size() << ", host has " << station.system.Tickets().size() << "\n"
        << log();
    EXPECT_EQ(2000u, station.system.Tickets().begin()->second.cents) << log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return balance() == "0"; }, 30)) << log();
    EXPECT_EQ("0", DefaultsWritten(standIns, read.name));
    EXPECT_EQ(rate, standIns.Scalar("SELECT NUM_VALUE FROM CONFIGURATION WHERE CLIENT_IP = '" + std::string(kTable) +
                                    "' AND ATTR_NAME = 'BILL_CREDIT_TO_CURRENCY';"));
    EXPECT_EQ(std::string::npos, terminal.Output().find("Incompatible DB_VERSION")) << terminal.Output();

    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    relay.Stop();
    standIns.Stop();
}

INSTANTIATE_TEST_SUITE_P(EachRead, StartupReadsProof,
                         ::testing::Values(TStartupRead{"DB_VERSION"}, TStartupRead{"BILL_CURRENCY_TO_CREDIT"},
                                           TStartupRead{"BILL_CREDIT_TO_CURRENCY"}, TStartupRead{"OUT_OF_ORDER"},
                                           TStartupRead{"RPC_SRV_RNG1"}, TStartupRead{"ONLINE_SYSTEM_TYPE"},
                                           TStartupRead{"TICKET_TYPE"}),
                         [](const ::testing::TestParamInfo<TStartupRead>& i) { return std::string(i.param.name); });

// Held beyond the start-up's bound: the station takes no play (a note is
// handed back, nothing is booked or printed), and a station stored out of
// order starts locked when the database answers.
TEST(StartupReadsProofBeyond, ARateNotReadWithinTheStartUpsBoundTakesNoPlay) {
    StandIns standIns;
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    apptest::TicketStation station;
    ASSERT_TRUE(station.Start(standIns));
    rttest::TStallingRelay relay;
    ASSERT_TRUE(apptest::StartRelayToDatabase(standIns, relay));
    auto env = standIns.Environment();
    env["DB_SRV"] = relay.Server();
    env["DB_START_TIMEOUT"] = "8";
    relay.StallAtRequestWith("BILL_CREDIT_TO_CURRENCY");

    Child terminal;
    ASSERT_TRUE(terminal.Start({TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(terminal.WaitForOutput("the station does not take play", 180000)) << terminal.Output();
    relay.Resume(false);
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    ASSERT_TRUE(
        apptest::WaitUntil([&] { return log().find("The station is out of service") != std::string::npos; }, 60))
        << log();
    station.acceptor.InsertNote(3);  // 20.00
    ASSERT_TRUE(apptest::WaitUntil([&] { return log().find("Returning bill") != std::string::npos; }, 60)) << log();
    EXPECT_EQ("0", standIns.Scalar("SELECT COUNT(*) FROM MONETARY WHERE CLIENT_IP = '" +
                                   std::string(apptest::kStation) + "';"));
    EXPECT_TRUE(station.printer.Prints().empty());
    EXPECT_EQ("0", DefaultsWritten(standIns, "BILL_CREDIT_TO_CURRENCY"));
    EXPECT_EQ("100", standIns.Scalar("SELECT NUM_VALUE FROM CONFIGURATION WHERE CLIENT_IP = '" + std::string(kTable) +
                                     "' AND ATTR_NAME = 'BILL_CREDIT_TO_CURRENCY';"));
    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    relay.Stop();
    standIns.Stop();
}

// The running terminal whose start-up meets a database that falls silent
// (the relay holds every request) at one moment of the start-up after
// another, beyond the bound of a call: the reads then under way are made again
// when the database answers, and a 20 EUR note paid in is cashed out as a
// ticket of EUR 20.00 every time; when it does not answer within the
// start-up's bound the station takes no play. No default is written at the
// table's address either way.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <map>
#include <string>

#include "ticket_station_support.h"

namespace {

using apptest::Child;
using apptest::StandIns;

const char* const kTable = "192.168.0.0";

// The moment the database falls silent: the start-up's line printed just
// before the reads held (the wire is encrypted: a request cannot be told by
// its content), and the test's name for it.
struct TStartupRead {
    const char* name;
    const char* line;
};

// Named by its moment in test listings (not by its bytes).
void PrintTo(const TStartupRead& r, std::ostream* os) {
    *os << r.name;
}

class StartupReadsProof : public ::testing::TestWithParam<TStartupRead> {};

// Rows written with the "DEFAULT" author for settings the database holds
// (the table's seed and the station's devices): only a read taken for a
// missing row writes one.
std::string DefaultsWritten(StandIns& s) {
    return s.Scalar(
        "SELECT COUNT(*) FROM CONFIGURATION_LOG WHERE AUTHOR = 'DEFAULT' AND ATTR_NAME IN ('DB_VERSION', "
        "'BILL_CURRENCY_TO_CREDIT', 'BILL_CREDIT_TO_CURRENCY', 'ONLINE_SYSTEM_TYPE', 'ONLINE_SYSTEM_PORT', "
        "'BILL_ACC_TYPE', 'BILL_ACC_PORT', 'TICKET_TYPE', 'TICKET_PORT', 'RPC_SRV_RNG1', 'RPC_PORT_RNG1');");
}

// A station with its acceptor, printer and SAS host whose central database is
// reached through the relay; the start-up's bound in seconds.
struct TRelayedStation {
    StandIns standIns;
    apptest::TicketStation station;
    rttest::TStallingRelay relay;
    std::map<std::string, std::string> env;

    ::testing::AssertionResult Start(const char* startBound) {
        if (!standIns.Start())
            return ::testing::AssertionFailure() << standIns.error;
        const ::testing::AssertionResult devices = station.Start(standIns);
        if (!devices)
            return devices;
        if (!apptest::StartRelayToDatabase(standIns, relay))
            return ::testing::AssertionFailure() << "the relay did not start";
        env = standIns.Environment();
        env["DB_SRV"] = relay.Server();
        env["DB_START_TIMEOUT"] = startBound;
        return ::testing::AssertionSuccess();
    }
    // The terminal of this station, its output in the stand-ins' folder.
    bool StartTerminal(Child& terminal) {
        return terminal.Start({TERMINAL_BIN}, env, RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt");
    }
};

}  // namespace

TEST_P(StartupReadsProof, AReadHeldBeyondTheCallBoundIsReadAgainAndTheTicketIsRight) {
    const TStartupRead read = GetParam();
    TRelayedStation s;
    ASSERT_TRUE(s.Start("120"));
    StandIns& standIns = s.standIns;
    apptest::TicketStation& station = s.station;
    rttest::TStallingRelay& relay = s.relay;
    const std::string rate = standIns.Scalar(
        "SELECT NUM_VALUE FROM CONFIGURATION WHERE CLIENT_IP = '192.168.0.0' AND ATTR_NAME = "
        "'BILL_CREDIT_TO_CURRENCY';");
    ASSERT_EQ("100", rate);  // the demo table: 1 credit = 0.01 EUR

    Child terminal;
    ASSERT_TRUE(s.StartTerminal(terminal));
    ASSERT_TRUE(terminal.WaitForOutput(read.line, 120000)) << terminal.Output();
    relay.Stall();
    // A call cut by its bound (3 s), or a connect that failed: then the
    // database answers again.
    ASSERT_TRUE(apptest::WaitUntil(
        [&] {
            const std::string out = terminal.Output();
            return out.find("did not answer within 3000 ms") != std::string::npos ||
                   out.find("GameDBSrv1: no connection to") != std::string::npos;
        },
        60))
        << terminal.Output();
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
    EXPECT_EQ("0", DefaultsWritten(standIns));
    EXPECT_EQ(rate, standIns.Scalar("SELECT NUM_VALUE FROM CONFIGURATION WHERE CLIENT_IP = '" + std::string(kTable) +
                                    "' AND ATTR_NAME = 'BILL_CREDIT_TO_CURRENCY';"));
    EXPECT_EQ(std::string::npos, terminal.Output().find("Incompatible DB_VERSION")) << terminal.Output();

    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    relay.Stop();
    standIns.Stop();
}

INSTANTIATE_TEST_SUITE_P(EachRead, StartupReadsProof,
                         ::testing::Values(TStartupRead{"Version", "Connected to database"},
                                           TStartupRead{"Connect", "application::Module GameDBSrv1 added."},
                                           TStartupRead{"ServerAddress", "Thousands separator is"},
                                           TStartupRead{"BetLimits", "application::Module GameClient1 added."},
                                           TStartupRead{"Devices", "application::Module MoneyAcceptor1 added."},
                                           TStartupRead{"MoneyRates", "Loading images from"}),
                         [](const ::testing::TestParamInfo<TStartupRead>& i) { return std::string(i.param.name); });

// Silent beyond the start-up's bound: the station takes no play (nothing is
// booked or printed) and no default stands in for what was not read. Its
// screen comes up all the same, also when the operator pages' connection was
// made while the database was silent (made again when a page needs it).
struct TSilentStart {
    const char* name;
    const char* stallAt;   // the start-up's line after which the database falls silent
    const char* resumeAt;  // ... and the line after which it answers again
    bool devicesUnread;    // the input devices' and the jackpot's settings are read in the silence
};

void PrintTo(const TSilentStart& r, std::ostream* os) {
    *os << r.name;
}

class StartupReadsProofBeyond : public ::testing::TestWithParam<TSilentStart> {};

TEST_P(StartupReadsProofBeyond, ARateNotReadWithinTheStartUpsBoundTakesNoPlay) {
    const TSilentStart when = GetParam();
    TRelayedStation s;
    ASSERT_TRUE(s.Start("5"));
    StandIns& standIns = s.standIns;
    apptest::TicketStation& station = s.station;
    rttest::TStallingRelay& relay = s.relay;

    Child terminal;
    ASSERT_TRUE(s.StartTerminal(terminal));
    ASSERT_TRUE(terminal.WaitForOutput(when.stallAt, 120000)) << terminal.Output();
    relay.Stall();
    ASSERT_TRUE(terminal.WaitForOutput("the station does not take play", 60000)) << terminal.Output();
    ASSERT_TRUE(terminal.WaitForOutput(when.resumeAt, 60000)) << terminal.Output();
    relay.Resume(false);
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();
    // The screen was built (its images loaded), not left at the loading picture.
    EXPECT_NE(std::string::npos, terminal.Output().find("Loading images from")) << terminal.Output();
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    ASSERT_TRUE(
        apptest::WaitUntil([&] { return log().find("The station is out of service") != std::string::npos; }, 60))
        << log();
    EXPECT_EQ("0", standIns.Scalar("SELECT COUNT(*) FROM MONETARY WHERE CLIENT_IP = '" +
                                   std::string(apptest::kStation) + "';"));
    EXPECT_TRUE(station.printer.Prints().empty());
    // The SAS link read none of its settings: not loaded, and the log says why.
    EXPECT_NE(std::string::npos, log().find("SAS link not loaded: its settings could not be read")) << log();
    EXPECT_EQ(std::string::npos, log().find("Not loading Online system. Type=")) << log();
    // Nor, when read in the silence, did the input devices and the jackpot:
    // not loaded, never "type 0" or "disabled".
    if (when.devicesUnread) {
        for (const char* line : {"Touchscreen driver not loaded: its settings could not be read",
                                 "Keyboard driver not loaded: its settings could not be read",
                                 "UID driver not loaded: its settings could not be read",
                                 "Jackpot not loaded: its settings could not be read"})
            EXPECT_NE(std::string::npos, log().find(line)) << line << "\n" << log();
        for (const char* line : {"Not loading touchscreen driver", "Not loading keyboard driver",
                                 "Not loading UID driver", "Jackpot is disabled."})
            EXPECT_EQ(std::string::npos, log().find(line)) << line << "\n" << log();
    }
    EXPECT_EQ("0", DefaultsWritten(standIns));
    EXPECT_EQ("100", standIns.Scalar("SELECT NUM_VALUE FROM CONFIGURATION WHERE CLIENT_IP = '" + std::string(kTable) +
                                     "' AND ATTR_NAME = 'BILL_CREDIT_TO_CURRENCY';"));
    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    relay.Stop();
    standIns.Stop();
}

INSTANTIATE_TEST_SUITE_P(Silent, StartupReadsProofBeyond,
                         ::testing::Values(
                             // the game client's money rates are read next
                             // (the input devices and the jackpot have read theirs before)
                             TSilentStart{"AtTheMoneyRates", "Loading images from", "Loading images from", false},
                             // the bet limits, and the operator pages' connection made meanwhile
                             TSilentStart{"AtTheOperatorPagesConnection", "application::Module GameClient1 added.",
                                          "Operator pages' database connection:", true}),
                         [](const ::testing::TestParamInfo<TSilentStart>& i) { return std::string(i.param.name); });

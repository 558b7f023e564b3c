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
#include <functional>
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
// Once the database answers, the station starts anew by itself and plays.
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

TEST_P(StartupReadsProofBeyond, ARateNotReadWithinTheStartUpsBoundTakesNoPlayUntilItReads) {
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
    EXPECT_TRUE(apptest::WaitUntil(
        [&] { return log().find("SAS link not loaded: its settings could not be read") != std::string::npos; }, 60))
        << log();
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
    const long balance = standIns.StationBalance();
    // The database answers: what took the station out of service reads, the
    // terminal stops in order and starts anew, and the new start reads
    // every setting (its devices and SAS link load) and plays.
    ASSERT_TRUE(apptest::WaitUntil(
        [&] {
            return log().find("The station's settings and balance can be read again: the terminal stops in order "
                              "and starts anew to take play.") != std::string::npos;
        },
        60))
        << log();
    ASSERT_TRUE(terminal.WaitForOutput("The terminal starts anew.", 60000)) << terminal.Output();
    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return apptest::Occurrences(terminal.Output(), "Main loop running") == 2; }, 120))
        << terminal.Output();
    EXPECT_EQ(balance, standIns.StationBalance()) << "the books unchanged by the new start";
    EXPECT_EQ(standIns.StationBooked(), standIns.StationBalance());
    ASSERT_TRUE(apptest::WaitUntil([&] { return station.configured.load(); }, 60)) << log();
    station.acceptor.InsertNote(3);  // 20.00
    ASSERT_TRUE(apptest::WaitUntil([&] { return standIns.StationBalance() == balance + 2000; }, 60)) << log();
    EXPECT_EQ(standIns.StationBooked(), standIns.StationBalance());
    EXPECT_EQ("1", standIns.Scalar("SELECT COUNT(*) FROM MONETARY WHERE CLIENT_IP = '" +
                                   std::string(apptest::kStation) + "';"));
    EXPECT_EQ("0", DefaultsWritten(standIns));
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

// A row the database refuses to read at the start (it holds what no integer
// takes) is an answer: the read is not made again, the start-up's bound is
// not spent on it, the log names the row on one line, and only what rests on
// the row fails, each by its own rules. The bound is 600 s here: a start that
// waited it out would not reach its main loop within this test's waits.
struct TRefusedRow {
    const char* name;
    const char* read;          // the read as the log names it
    std::function<bool(StandIns&)> refuse;
    const char* fails;         // the line of what rests on the row
    bool outOfService;         // ... the station plays (false) or not
};

void PrintTo(const TRefusedRow& r, std::ostream* os) {
    *os << r.name;
}

class StartupRefusedRow : public ::testing::TestWithParam<TRefusedRow> {};

// A number no integer takes.
const long kUnreadable = 99999999999L;

TEST_P(StartupRefusedRow, OnlyWhatRestsOnTheRowFailsAndTheStartGoesOn) {
    const TRefusedRow& row = GetParam();
    TRelayedStation s;
    ASSERT_TRUE(s.Start("600"));
    s.env["DB_SRV"] = s.standIns.db->Host();  // straight to the database
    StandIns& standIns = s.standIns;
    ASSERT_TRUE(row.refuse(standIns));
    // The refused parameter's rows, as they stand: none is added or written over.
    const std::string read = row.read;
    const std::string param = read.rfind("parameter ", 0) == 0 ? read.substr(10) : std::string();
    auto rowsOf = [&] {
        return standIns.Scalar("SELECT COUNT(*) || '/' || MAX(NUM_VALUE) FROM CONFIGURATION WHERE ATTR_NAME = '" +
                               param + "';");
    };
    const std::string rowsBefore = param.empty() ? std::string() : rowsOf();

    Child terminal;
    ASSERT_TRUE(s.StartTerminal(terminal));
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    ASSERT_TRUE(apptest::WaitUntil([&] { return log().find(row.fails) != std::string::npos; }, 60))
        << row.fails << "\n"
        << log();
    // One line, naming the row, with the database's message folded into it.
    const std::string all = log();
    const std::string told = "the start-up's read of " + std::string(row.read) + " was refused by the database (";
    const size_t at = all.find(told);
    ASSERT_NE(std::string::npos, at) << all;
    const size_t begin = all.rfind('\n', at) + 1;
    const std::string line = all.substr(begin, all.find('\n', at) - begin);
    EXPECT_NE(std::string::npos, line.find("arithmetic exception")) << line;
    EXPECT_NE(std::string::npos, line.find(" / ")) << "the message's lines folded into one: " << line;
    EXPECT_NE(std::string::npos, line.find("the start-up goes on.")) << line;
    // Not made again, nothing taken as unanswered.
    const std::string out = terminal.Output();
    EXPECT_EQ(std::string::npos, out.find("made again when the server answers")) << out;
    EXPECT_EQ(std::string::npos, all.find("got no answer")) << all;
    EXPECT_EQ(std::string::npos, all.find("the database did not answer")) << all;
    // The SAS link read its settings and the host sets the station up
    // (but where its own row is refused).
    const bool sasRow =
        std::string(row.read) == "parameter ONLINE_SYSTEM_TYPE" || std::string(row.read) == "parameter AFT_CURRENT";
    if (!sasRow) {
        EXPECT_EQ(std::string::npos, all.find("SAS link not loaded")) << all;
        ASSERT_TRUE(apptest::WaitUntil([&] { return s.station.configured.load(); }, 60)) << log();
    } else {
        EXPECT_EQ(std::string::npos, all.find("Not loading Online system. Type=")) << all;
    }
    if (row.outOfService) {
        EXPECT_NE(std::string::npos, log().find("The station is out of service: ")) << log();
        EXPECT_EQ(std::string::npos, log().find("can be read again")) << log();
    } else {
        EXPECT_EQ(std::string::npos, log().find("The station is out of service")) << log();
        // It plays: a note paid in is credited (when its acceptor is loaded).
        if (std::string(row.read) != "parameter BILL_ACC_TYPE") {
            s.station.acceptor.InsertNote(3);  // 20.00
            EXPECT_TRUE(apptest::WaitUntil([&] { return standIns.StationBalance() == 2000; }, 60)) << log();
        }
    }
    EXPECT_EQ("0", DefaultsWritten(standIns));
    if (!param.empty()) {
        EXPECT_EQ(rowsBefore, rowsOf()) << "a refused row is no missing one";
    }
    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    s.relay.Stop();
    standIns.Stop();
}

INSTANTIATE_TEST_SUITE_P(
    EachRow, StartupRefusedRow,
    ::testing::Values(
        // A key row: the keys are refused (and read again while it plays).
        TRefusedRow{"KeyRow", "parameter KEY_1_PRIORITY",
                    [](StandIns& s) {
                        return s.SetStationParam("KEY_1_CODE", 0, "0102030405") &&
                               s.SetStationParam("KEY_1_PRIORITY", kUnreadable);
                    },
                    "Admin keys could not be read from the database. No key is accepted.", false},
        // The acceptor's type: the acceptor is not loaded, the station plays.
        TRefusedRow{"AcceptorType", "parameter BILL_ACC_TYPE",
                    [](StandIns& s) { return s.SetStationParam("BILL_ACC_TYPE", kUnreadable); },
                    "BA: Bill acceptor not loaded: its settings could not be read (BILL_ACC_TYPE: the database "
                    "refused the read).",
                    false},
        // A device's type: that driver is not loaded (never "type 0"), the station plays.
        TRefusedRow{"TouchType", "parameter TOUCH_TYPE",
                    [](StandIns& s) { return s.SetStationParam("TOUCH_TYPE", kUnreadable); },
                    "Touchscreen driver not loaded: its settings could not be read (TOUCH_TYPE (refused): the "
                    "database refused the read or did not answer).",
                    false},
        // The SAS link's type: the link is not loaded (never "type 0"), the station plays.
        TRefusedRow{"SasLinkType", "parameter ONLINE_SYSTEM_TYPE",
                    [](StandIns& s) { return s.SetStationParam("ONLINE_SYSTEM_TYPE", kUnreadable); },
                    "SAS link not loaded: its settings could not be read (ONLINE_SYSTEM_TYPE (refused): the "
                    "database refused the read or did not answer).",
                    false},
        // A row of the SAS link's own state (the newest AFT entry): the link
        // is not loaded (never 0 in its place), the station plays.
        TRefusedRow{"SasLinkState", "parameter AFT_CURRENT",
                    [](StandIns& s) { return s.SetStationParam("AFT_CURRENT", kUnreadable); },
                    "SAS link not loaded: its rows could not be read (AFT_CURRENT: the database refused the read or "
                    "did not answer).",
                    false},
        // The jackpot's switch (read through the application's parameters):
        // the jackpot is not loaded, its row is not taken as missing (no
        // default in its place), the station plays.
        TRefusedRow{"JackpotSwitch", "parameter JACKPOT_ENABLE",
                    [](StandIns& s) { return s.SetStationParam("JACKPOT_ENABLE", kUnreadable); },
                    "Jackpot not loaded: its settings could not be read (JACKPOT_ENABLE: the database refused the "
                    "read or did not answer).",
                    false},
        // What the station plays with: it takes no play.
        TRefusedRow{"MoneyConversion", "parameter BILL_CURRENCY_TO_CREDIT",
                    [](StandIns& s) { return s.SetStationParam("BILL_CURRENCY_TO_CREDIT", kUnreadable); },
                    "The station is out of service: its setting BILL_CURRENCY_TO_CREDIT/BILL_CREDIT_TO_CURRENCY "
                    "could not be read.",
                    true},
        TRefusedRow{"Balance", "the credit of 192.168.0.21",
                    [](StandIns& s) {
                        return s.db
                            ->RunSql("update or insert into DIGITAL_COUNTERS (CLIENT_IP, COUNTER_INDEX, "
                                     "COUNTER_VALUE) values ('192.168.0.21', 10, 99999999999) matching (CLIENT_IP, "
                                     "COUNTER_INDEX);")
                            .Ok();
                    },
                    "The station is out of service: its balance could not be read.", true}),
    [](const ::testing::TestParamInfo<TRefusedRow>& i) { return std::string(i.param.name); });

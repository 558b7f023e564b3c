// The running terminal on a fresh database: its first start and its first
// ticket (a cash-out under secure enhanced validation, printed on the GEN2
// simulator) log no ERROR line, and the ticket's validation number is in no
// log whole: not in the log file, standard output, the central LOG table nor
// the configuration change log. A SIGTERM while the jackpot's host holds its
// connection and answers nothing more ends the terminal within the stop's
// bound.
#include <gtest/gtest.h>

#include <signal.h>
#include <termios.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "ticket_station_support.h"

namespace {

using apptest::Child;
using apptest::SetTableRow;
using apptest::StandIns;

std::string ErrorLines(const std::string& log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.find(": ERROR: ") != std::string::npos || line.find(": CRITICAL: ") != std::string::npos)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

}  // namespace

TEST(FirstTicketProof, FirstStartAndTicketLogNoErrorAndNoWholeValidationNumber) {
    StandIns standIns;
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    apptest::TicketStation station;
    ASSERT_TRUE(station.Start(standIns));

    Child terminal;
    ASSERT_TRUE(
        terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    ASSERT_TRUE(apptest::WaitUntil([&] { return station.configured.load(); }, 60)) << log();
    const std::string where = std::string(" where CLIENT_IP='") + apptest::kStation + "'";
    auto balance = [&] {
        return standIns.Scalar("SELECT RES_CRE_PLAY + RES_CRE_CACHE FROM C_GET_CRE('" + std::string(apptest::kStation) +
                               "', 0);");
    };

    station.acceptor.InsertNote(2);  // 10.00
    ASSERT_TRUE(apptest::WaitUntil([&] { return balance() == "1000"; }, 60)) << log();
    std::ofstream(standIns.tempDir + "/history/CMD/cmd1") << "PAYOUT\n";
    ASSERT_TRUE(apptest::WaitUntil(
        [&] { return station.printer.Prints().size() == 1 && station.system.Tickets().size() == 1; }, 120))
        << "printed " << station.printer.Prints().size() << ", host has " << station.system.Tickets().size() << "\n"
        << log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return log().find("successfully printed.") != std::string::npos; }, 30))
        << log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return balance() == "0"; }, 30)) << log();

    const std::string digits = station.system.Tickets().begin()->first;  // system ID and validation number
    ASSERT_EQ(18u, digits.size());
    const std::string dashed = digits.substr(0, 2) + "-" + digits.substr(2, 4) + "-" + digits.substr(6, 4) + "-" +
                               digits.substr(10, 4) + "-" + digits.substr(14, 4);
    const std::string number = digits.substr(2);  // the validation number alone, as the records keep it
    // The ticketing's rows keep the whole number.
    EXPECT_EQ(number, standIns.Scalar("SELECT STR_VALUE FROM CONFIGURATION" + where +
                                      " AND ATTR_NAME = 'PRINTED_VALIDATION_NUM';"));
    // The print's lines have reached the central log (they go with the main loop's turns).
    ASSERT_TRUE(apptest::WaitUntil(
        [&] {
            return standIns.Scalar("SELECT COUNT(*) FROM LOG" + where +
                                   " AND LOG_MESSAGE CONTAINING 'successfully printed'") != "0";
        },
        30));
    const std::string masked = "************" + digits.substr(14);
    EXPECT_NE(std::string::npos, log().find("GEN2:Ticket " + masked + " successfully printed.")) << log();

    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();

    const std::string text = log(), out = terminal.Output();
    for (const std::string& whole : {number, dashed}) {
        SCOPED_TRACE(whole);
        EXPECT_EQ(std::string::npos, text.find(whole)) << text;
        EXPECT_EQ(std::string::npos, out.find(whole));
        EXPECT_EQ("0", standIns.Scalar("SELECT COUNT(*) FROM LOG WHERE LOG_MESSAGE CONTAINING '" + whole + "'"));
        EXPECT_EQ("0", standIns.Scalar("SELECT COUNT(*) FROM CONFIGURATION_LOG WHERE OLD_STR_VALUE CONTAINING '" +
                                       whole + "' OR NEW_STR_VALUE CONTAINING '" + whole + "'"));
    }
    EXPECT_NE("0", standIns.Scalar("SELECT COUNT(*) FROM CONFIGURATION_LOG WHERE ATTR_NAME = 'TICKET_PRINT_TRY' "
                                   "AND NEW_STR_VALUE = '" +
                                   masked + "'"));
    // First use makes rows: no ERROR line in the file nor in the central log.
    EXPECT_EQ("", ErrorLines(text));
    const std::string errorRows = " FROM LOG" + where + " AND MOD(LOG_TYPE_ID, 256) IN (5, 7)";
    EXPECT_EQ("0", standIns.Scalar("SELECT COUNT(*)" + errorRows))
        << standIns.Scalar("SELECT LIST(LOG_MESSAGE, ' | ')" + errorRows);
    standIns.Stop();
}

// The jackpot's database connection is held by a host that answers nothing
// more (the relay to the database stalls): SIGTERM still ends the terminal
// within its bound, with a line for the connection that was cut.
TEST(FirstTicketProof, SigtermWithASilentJackpotHostEndsWithinTheStopBound) {
    StandIns standIns;
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    rttest::TStallingRelay relay;
    ASSERT_TRUE(apptest::StartRelayToDatabase(standIns, relay));
    ASSERT_TRUE(SetTableRow(standIns, "JACKPOT_ENABLE", "1"));
    ASSERT_TRUE(SetTableRow(standIns, "JACKPOT_DB_SRV", relay.Server()));

    Child terminal;
    ASSERT_TRUE(
        terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    ASSERT_NE(std::string::npos, terminal.Output().find("Connected to database " + relay.Server() + ":"))
        << terminal.Output();
    relay.Stall();

    const auto t0 = std::chrono::steady_clock::now();
    terminal.Signal(SIGTERM);
    const int status = terminal.Wait(120000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    std::printf("SIGTERM with a silent jackpot host: ended after %lld ms\n", static_cast<long long>(took.count()));
    EXPECT_EQ(0, status) << terminal.Output();
    // The jackpot thread's wait (3 s) and the close's bound (3 s), with room
    // for the rest of the stop on a busy machine.
    EXPECT_LT(took.count(), 15000) << terminal.Output();
    EXPECT_NE(std::string::npos, log().find("JackpotDBSrv1: the server did not answer the close of " + relay.Server()))
        << log();
    standIns.Stop();
}

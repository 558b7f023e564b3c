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

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "SASHost.h"
#include "TicketHost.h"
#include "app_system_support.h"
#include "sim/devices/Gen2Sim.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/Pty.h"
#include "support/StallingRelay.h"

namespace {

using apptest::Child;
using apptest::StandIns;

bool SetTableRow(StandIns& s, const std::string& name, const std::string& text) {
    return s.db
        ->RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, "
                 "AUTHOR) values ('192.168.0.0', '" +
                 name + "', 0, '" + text + "', 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);")
        .Ok();
}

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
    simdev::TId003Sim acceptor;
    simdev::TGen2Sim printer;
    simdev::TPty line;
    ASSERT_TRUE(acceptor.Start());
    ASSERT_TRUE(printer.Start());
    ASSERT_TRUE(line.Ok());
    ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_TYPE", 0x41000));
    ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_PORT", 0, acceptor.Path()));
    ASSERT_TRUE(standIns.SetStationParam("TICKET_TYPE", 0x402000));
    ASSERT_TRUE(standIns.SetStationParam("TICKET_PORT", 0, printer.Path()));
    ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_TYPE", 0x201000));
    ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_PORT", 0, line.SlavePath()));
    ASSERT_TRUE(SetTableRow(standIns, "TICKET_VALIDATION_TYPE", "ENHANCED"));
    ASSERT_TRUE(SetTableRow(standIns, "AFT_SUPPORTED", "0"));
    ASSERT_TRUE(SetTableRow(standIns, "AFT_INHOUSE_ENABLED", "0"));

    sashost::THost host(line.Master());
    sashost::RaiseCallerPriority();
    sashost::TTicketHost system;
    std::atomic<bool> stop{false}, configured{false};
    std::thread hostThread([&] {
        while (!stop.load()) {
            if (!configured.load()) {
                host.Sync();
                if (!host.GeneralPoll(1).answer.empty() && system.Configure(host, 1, 0x0A0B0C, 0x20))
                    configured = true;
            }
            system.Serve(host, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& t;
        ~Join() {
            stop = true;
            t.join();
        }
    } join{stop, hostThread};

    Child terminal;
    ASSERT_TRUE(terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();
    auto log = [&] { return apptest::ReadFile(standIns.LogFile()); };
    ASSERT_TRUE(apptest::WaitUntil([&] { return configured.load(); }, 60)) << log();
    const std::string where = std::string(" where CLIENT_IP='") + apptest::kStation + "'";
    auto balance = [&] {
        return standIns.Scalar("SELECT RES_CRE_PLAY + RES_CRE_CACHE FROM C_GET_CRE('" +
                               std::string(apptest::kStation) + "', 0);");
    };

    acceptor.InsertNote(2);  // 10.00
    ASSERT_TRUE(apptest::WaitUntil([&] { return balance() == "1000"; }, 60)) << log();
    std::ofstream(standIns.tempDir + "/history/CMD/cmd1") << "PAYOUT\n";
    ASSERT_TRUE(apptest::WaitUntil([&] { return printer.Prints().size() == 1 && system.Tickets().size() == 1; }, 120))
        << "printed " << printer.Prints().size() << ", host has " << system.Tickets().size() << "\n"
        << log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return log().find("successfully printed.") != std::string::npos; }, 30)) << log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return balance() == "0"; }, 30)) << log();

    const std::string digits = system.Tickets().begin()->first;  // system ID and validation number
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
                                   "AND NEW_STR_VALUE = '" + masked + "'"));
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
    const std::string host = standIns.db->Host();
    const size_t slash = host.find('/');
    rttest::TStallingRelay relay;
    ASSERT_TRUE(relay.Start(slash == std::string::npos ? 3050 : std::stoi(host.substr(slash + 1))));
    ASSERT_TRUE(SetTableRow(standIns, "JACKPOT_ENABLE", "1"));
    ASSERT_TRUE(SetTableRow(standIns, "JACKPOT_DB_SRV", relay.Server()));

    Child terminal;
    ASSERT_TRUE(terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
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
    EXPECT_NE(std::string::npos, log().find("JackpotDBSrv1: the server did not answer the close of " +
                                            relay.Server()))
        << log();
    standIns.Stop();
}

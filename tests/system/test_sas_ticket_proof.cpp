// The running terminal redeems a ticket that another machine printed: the
// ticket goes into the acceptor simulator, the host simulator's validation
// system knows it and pays it once; the same ticket again is refused and
// returned.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "SASHost.h"
#include "TicketHost.h"
#include "app_system_support.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/Pty.h"

TEST(SASTicketProof, TerminalRedeemsATicketPrintedElsewhereOnce) {
    apptest::StandIns standIns;
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    simdev::TPty line;
    ASSERT_TRUE(line.Ok());
    simdev::TId003Sim acceptor;
    ASSERT_TRUE(acceptor.Start());
    ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_TYPE", 0x201000));
    ASSERT_TRUE(standIns.SetStationParam("ONLINE_SYSTEM_PORT", 0, line.SlavePath()));
    ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_TYPE", 0x41000));
    ASSERT_TRUE(standIns.SetStationParam("BILL_ACC_PORT", 0, acceptor.Path()));

    apptest::Child terminal;
    ASSERT_TRUE(
        terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();

    sashost::THost host(line.Master());
    sashost::RaiseCallerPriority();
    bool up = false;
    for (int i = 0; i < 200 && !up; i++) {
        host.Sync();
        up = !host.GeneralPoll(1).answer.empty();
    }
    ASSERT_TRUE(up) << terminal.Output();

    sashost::TTicketHost system;
    const std::string ticket = "001234567890123456";
    system.AddTicket(ticket, 2500);
    auto serveUntil = [&](const std::function<bool()>& done, int seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until && !done()) {
            system.Serve(host, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    };
    auto logged = [&](const std::string& text) {
        return apptest::ReadFile(standIns.LogFile()).find(text) != std::string::npos;
    };

    // A player inserts a ticket only into an acceptor that is enabled (idle).
    auto insertWhenIdle = [&] {
        bool idle = serveUntil([&] { return acceptor.Status() == 0x11; }, 60);
        acceptor.InsertTicket(ticket);
        return idle;
    };
    // A machine whose exception 0x67 the host lost (a general poll answer
    // lost to a stall) gives the ticket back after ten seconds with status
    // 0x88; the player inserts it again.  Each try ends with the status the
    // host read.
    std::string tries;
    for (int attempt = 0; attempt < 3 && system.LastRedemptionStatus() != 0x00; attempt++) {
        const int reads = system.RedemptionStatusReads();
        ASSERT_TRUE(insertWhenIdle()) << "acceptor status " << int(acceptor.Status()) << "\n" << terminal.Output();
        serveUntil([&] { return system.RedemptionStatusReads() > reads; }, 90);
        tries += " " + std::to_string(system.LastRedemptionStatus());
        if (system.LastRedemptionStatus() != 0x00) {
            ASSERT_TRUE(system.LastRedemptionStatus() == 0x88 || system.LastRedemptionStatus() == 0x89)
                << "statuses read:" << tries << "\n" << terminal.Output();
        }
    }
    ASSERT_EQ(system.LastRedemptionStatus(), 0x00) << "statuses read:" << tries << "\n" << terminal.Output();
    EXPECT_TRUE(system.Tickets()[ticket].redeemed);
    EXPECT_TRUE(serveUntil([&] { return logged("Ticket in finish: 25.00"); }, 10));
    EXPECT_TRUE(logged("Ticket in start: ************3456"));
    EXPECT_FALSE(logged(ticket)) << "the validation number is masked in the log";

    // The same ticket again: the host knows it is paid; it goes back.
    ASSERT_TRUE(insertWhenIdle());
    EXPECT_TRUE(serveUntil([&] { return logged("Ticket in error: TICKET ALREADY REDEEMED"); }, 60))
        << terminal.Output();

    terminal.Signal(SIGTERM);
    EXPECT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    standIns.Stop();
}

// The running terminal paying out by ticket again and again, each cash-out
// asked for by the command file and each ticket taken by the player soon
// after it comes out: every cash-out prints its own ticket, once, within
// seconds, and the next command is read while the last one is still going.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "SASHost.h"
#include "TicketHost.h"
#include "app_system_support.h"
#include "sim/devices/Gen2Sim.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/IthacaSim.h"
#include "sim/devices/Pty.h"
#include "ticket_station_support.h"

namespace {

using apptest::Child;
using apptest::StandIns;

// A station with an acceptor, a printer of the type given and a SAS host
// that validates its tickets (secure enhanced validation).
struct TicketRunProof : ::testing::Test {
    StandIns standIns;
    simdev::TId003Sim acceptor;
    simdev::TIthacaSim ithaca;
    simdev::TGen2Sim gen2;
    simdev::TPty line;
    Child terminal;
    std::unique_ptr<sashost::THost> host;
    sashost::TTicketHost system;
    std::atomic<bool> stop{false}, configured{false};
    std::thread hostThread;
    int commands = 0;

    void TearDown() override { apptest::StopTerminalAndHost(terminal, stop, hostThread, standIns); }
    std::string Log() const { return apptest::ReadFile(standIns.LogFile()); }
    int Count(const std::string& text) const { return apptest::Occurrences(Log(), text); }

    // Starts the stand-ins, the devices, the host and the terminal with the
    // printer of that type.
    ::testing::AssertionResult Start(long printerType, const char* validation = "ENHANCED") {
        if (!standIns.Start())
            return ::testing::AssertionFailure() << standIns.error;
        const bool isGen2 = printerType == 0x402000;
        if (!acceptor.Start() || !(isGen2 ? gen2.Start() : ithaca.Start()) || !line.Ok())
            return ::testing::AssertionFailure() << "a simulator did not start";
        const struct {
            const char* name;
            long number;
            std::string text;
        } rows[] = {
            {"BILL_ACC_TYPE", 0x41000, ""},
            {"BILL_ACC_PORT", 0, acceptor.Path()},
            {"TICKET_TYPE", printerType, ""},
            {"TICKET_PORT", 0, isGen2 ? gen2.Path() : ithaca.Path()},
            {"ONLINE_SYSTEM_TYPE", 0x201000, ""},
            {"ONLINE_SYSTEM_PORT", 0, line.SlavePath()},
        };
        for (const auto& r : rows)
            if (!standIns.SetStationParam(r.name, r.number, r.text))
                return ::testing::AssertionFailure() << "the station's row " << r.name << " was not set";
        const char* const table[][2] = {
            {"TICKET_VALIDATION_TYPE", validation}, {"AFT_SUPPORTED", "0"}, {"AFT_INHOUSE_ENABLED", "0"}};
        for (const auto& r : table)
            if (!apptest::SetTableRow(standIns, r[0], r[1]))
                return ::testing::AssertionFailure() << "the table's row " << r[0] << " was not set";
        host.reset(new sashost::THost(line.Master()));
        sashost::RaiseCallerPriority();
        const bool enhanced = std::string(validation) == "ENHANCED";
        hostThread = std::thread([this, enhanced] {
            while (!stop.load()) {
                if (!configured.load()) {
                    host->Sync();
                    // Secure enhanced validation is set up by the host; system
                    // validation needs only the link.
                    if (!host->GeneralPoll(1).answer.empty() &&
                        (!enhanced || system.Configure(*host, 1, 0x0A0B0C, 0x20)))
                        configured = true;
                }
                system.Serve(*host, 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
        if (!terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt") ||
            !terminal.WaitForOutput("Main loop running", 120000))
            return ::testing::AssertionFailure() << "the terminal did not start\n" << terminal.Output();
        if (!apptest::WaitUntil([&] { return configured.load(); }, 60))
            return ::testing::AssertionFailure() << "the host did not set validation up\n" << Log();
        return ::testing::AssertionSuccess();
    }

    // The command file; its path.
    std::string Command(const std::string& text) {
        const std::string path = standIns.tempDir + "/history/CMD/run" + std::to_string(++commands);
        std::ofstream(path) << text << "\n";
        return path;
    }

    // Cash-outs of 10.00 each, one after the other; each is printed once
    // within the bound, its command read within the command file's poll.
    void CashOuts(int count, const std::function<int()>& papers) {
        using Clock = std::chrono::steady_clock;
        for (int i = 1; i <= count; ++i) {
            SCOPED_TRACE("cash-out " + std::to_string(i));
            acceptor.InsertNote(2);  // 10.00
            ASSERT_TRUE(apptest::WaitUntil([&] { return standIns.StationBalance() == 1000; }, 60)) << Log();
            const auto asked = Clock::now();
            Command("PAYOUT");
            ASSERT_TRUE(apptest::WaitUntil(
                [&] { return papers() == i && system.Tickets().size() == static_cast<size_t>(i); }, 120))
                << "papers " << papers() << ", host has " << system.Tickets().size() << "\n"
                << Log();
            const auto printed = Clock::now() - asked;
            ASSERT_TRUE(apptest::WaitUntil([&] { return standIns.StationBalance() == 0; }, 60)) << Log();
            // The next command right away: the terminal reads it within its poll
            // of the folder (5 s), also while this cash-out's ticketing ends.
            const std::string probe = Command("UNKNOWN_PROBE");
            struct stat st;
            const auto read = Clock::now();
            ASSERT_TRUE(apptest::WaitUntil([&] { return stat(probe.c_str(), &st) != 0; }, 120)) << Log();
            const auto readAfter = Clock::now() - read;
            std::printf("cash-out %d: printed after %lld ms, the next command read after %lld ms\n", i,
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(printed).count()),
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(readAfter).count()));
            EXPECT_LT(printed, std::chrono::seconds(30));
            EXPECT_LT(readAfter, std::chrono::seconds(12)) << "the main loop stalled";
        }
        EXPECT_EQ(papers(), count) << "one paper per cash-out";
        EXPECT_EQ(static_cast<int>(system.Tickets().size()), count);
        EXPECT_EQ(standIns.StationBalance(), standIns.StationBooked()) << "the books balance";
    }

    void Gen2Run(bool keepsMark) {
        gen2.SetMarkKeptUntilResetOrPrint(keepsMark);
        gen2.SetTakenAfter(300);
        ASSERT_TRUE(Start(0x402000));
        CashOuts(3, [&] { return gen2.Papers(); });
        EXPECT_EQ(static_cast<int>(gen2.Prints().size()), 3);
        EXPECT_EQ(Count("print ERROR"), 0) << Log();
        EXPECT_EQ(Count("it is reset before ticket"), keepsMark ? 2 : 0) << Log();
    }
};

}  // namespace

// A GEN2 printer that clears its printed mark on "^C|^", and one that keeps
// it until a reset or the next print (reset once for each ticket after the
// first): three cash-outs print three tickets, each taken 0.3 s after it
// came out.
TEST_F(TicketRunProof, Gen2ThatClearsItsMarkPrintsEveryTicketOfARun) {
    Gen2Run(false);
}

TEST_F(TicketRunProof, Gen2ThatKeepsItsMarkUntilAResetPrintsEveryTicketOfARun) {
    Gen2Run(true);
}

// The Ithaca printer with each ticket taken 0.3 s after its frame.
TEST_F(TicketRunProof, IthacaTicketsTakenAtOnceNeverStallTheCashOut) {
    ithaca.SetTakenAfter(300);
    ASSERT_TRUE(Start(0x401000));
    CashOuts(8, [&] { return static_cast<int>(ithaca.Tickets().size()); });
    EXPECT_EQ(Count("ended at its bound"), 0) << Log();
}

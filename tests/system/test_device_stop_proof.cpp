// The running terminal stopped while its devices talk: a SIGTERM while a
// ticket prints on the GEN2 printer leaves that ticket printed once, whether
// the printer prints it during the stop or not at all; a SIGTERM while the
// printer and touch lines carry nothing but random bytes ends the terminal
// within the stop's bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ticket_station_support.h"

namespace {

using apptest::Child;
using apptest::StandIns;

// Random bytes on a line, as a device with a broken cable or the wrong speed
// sends them: as fast as the line takes them.
class TNoise {
public:
    explicit TNoise(int fd) : fd_(fd) {
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { Run(); });
    }
    ~TNoise() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run() {
        std::mt19937 random(static_cast<unsigned>(fd_) * 7919u);
        std::vector<uint8_t> chunk(256);
        while (!stop_.load()) {
            for (auto& b : chunk)
                b = static_cast<uint8_t>(random());
            const ssize_t w = ::write(fd_, chunk.data(), chunk.size());
            (void)w;  // a full line takes nothing: the next turn tries again
            // Whatever the driver reads of the line is read from it, the rest
            // waits: the line stays full while the driver reads it.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 2);
            // Drain what the driver sends, so its writes never wait on us.
            uint8_t sink[512];
            while (::read(fd_, sink, sizeof sink) > 0) {
            }
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A station with an acceptor, a GEN2 printer and a SAS host that validates
// its tickets (secure enhanced validation), each on a pseudo-terminal.
struct PrintStopProof : ::testing::Test {
    StandIns standIns;
    apptest::TicketStation station;
    Child terminal;
    int starts = 0;

    void SetUp() override {
        ASSERT_TRUE(standIns.Start()) << standIns.error;
        ASSERT_TRUE(station.Start(standIns));
    }
    void TearDown() override {
        terminal.Signal(SIGTERM);
        terminal.Wait(60000);
        station.Stop();
        standIns.Stop();
    }
    bool Start() {
        station.configured = false;
        return terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR,
                              standIns.tempDir + "/out" + std::to_string(++starts) + ".txt") &&
               terminal.WaitForOutput("Main loop running", 120000) &&
               apptest::WaitUntil([&] { return station.configured.load(); }, 60);
    }
    std::string Log() const { return apptest::ReadFile(standIns.LogFile()); }
    std::string Param(const char* name) const {
        return standIns.Scalar(
            "SELECT STR_VALUE FROM CONFIGURATION WHERE CLIENT_IP = " + rttest::SqlQuote(apptest::kStation) +
            " AND ATTR_NAME = " + rttest::SqlQuote(name) + ";");
    }
    long Balance() const { return standIns.StationBalance(); }
    void CashOut() {
        station.acceptor.InsertNote(2);  // 10.00
        ASSERT_TRUE(apptest::WaitUntil([&] { return Balance() == 1000; }, 60)) << Log();
        static int n = 0;
        std::ofstream(standIns.tempDir + "/history/CMD/cash" + std::to_string(++n)) << "PAYOUT\n";
    }
    // SIGTERM the moment the printer has the ticket's command.
    void StopWhilePrinting(size_t commands) {
        ASSERT_TRUE(apptest::WaitUntil([&] { return station.printer.Prints().size() == commands; }, 120, 2)) << Log();
        terminal.Signal(SIGTERM);
        ASSERT_EQ(0, terminal.Wait(60000)) << terminal.Output();
    }
};

}  // namespace

// The printer prints the ticket while the terminal stops and keeps no report
// of it (the player took it): the ticket was confirmed before the end of the
// stop, so the next start prints no second paper.  A ticket the printer did
// not print before the stop is printed after the next start, once.
TEST_F(PrintStopProof, SigtermWhileATicketPrintsLeavesItPrintedOnce) {
    ASSERT_TRUE(Start()) << Log();
    station.printer.SetPrintTime(1500);
    CashOut();
    StopWhilePrinting(1);
    ASSERT_TRUE(apptest::WaitUntil([&] { return station.printer.Papers() == 1; }, 10));
    station.printer.SetTicketPrinted(false);
    station.printer.SetBit(3, 3, false);
    EXPECT_NE(std::string::npos, Log().find("successfully printed.")) << Log();
    // The stop ended the ticketing's wait, not the printer: no print error.
    EXPECT_EQ(std::string::npos, Log().find("possibly not printed")) << Log();
    ASSERT_TRUE(Start()) << Log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Param("TICKET_REC_TO_PRINT").empty(); }, 90)) << Log();
    EXPECT_EQ(1, station.printer.Papers()) << Log();
    EXPECT_EQ(1u, station.printer.Prints().size());
    EXPECT_EQ(0, Balance());
    EXPECT_TRUE(apptest::WaitUntil([&] { return station.system.Tickets().size() == 1; }, 60))
        << "the host holds the ticket";

    // The printer loses the next ticket; the stop ends at its bound.
    station.printer.SetPrints(false);
    CashOut();
    StopWhilePrinting(2);
    EXPECT_NE(std::string::npos, Log().find("was not confirmed by the printer before the stop")) << Log();
    station.printer.SetPrints(true);
    ASSERT_TRUE(Start()) << Log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return station.printer.Papers() == 2; }, 90)) << Log();
    ASSERT_TRUE(apptest::WaitUntil([&] { return Param("TICKET_REC_TO_PRINT").empty(); }, 60)) << Log();
    EXPECT_EQ(3u, station.printer.Prints().size()) << "the lost ticket sent once more";
    EXPECT_TRUE(apptest::WaitUntil([&] { return station.system.Tickets().size() == 2; }, 60));
    EXPECT_EQ(0, Balance());
    EXPECT_EQ(standIns.StationBooked(), Balance()) << "the books balance";
}

// The eGalax controller's framing takes half of all random bytes for the
// start of a report: garbage on its line is a flood of touches on the
// player screen.  A SIGTERM then ends the terminal within the stop's bound.
TEST(DeviceStopProof, SigtermWithRandomBytesOnThePrinterAndTouchLinesEndsWithinTheStopBound) {
    StandIns standIns;
    ASSERT_TRUE(standIns.Start()) << standIns.error;
    simdev::TPty printerLine, touchLine;
    ASSERT_TRUE(printerLine.Ok());
    ASSERT_TRUE(touchLine.Ok());
    ASSERT_TRUE(standIns.SetStationParam("TICKET_TYPE", 0x402000));
    ASSERT_TRUE(standIns.SetStationParam("TICKET_PORT", 0, printerLine.SlavePath()));
    ASSERT_TRUE(standIns.SetStationParam("TOUCH_TYPE", 0x14000));
    ASSERT_TRUE(standIns.SetStationParam("TOUCH_PORT", 0, touchLine.SlavePath()));
    // A calibrated screen: the touches reach the player screen.
    for (const char* name : {"TOUCH_CALIB_1X", "TOUCH_CALIB_2Y"})
        ASSERT_TRUE(standIns.SetStationParam(name, 0x100, "256"));
    for (const char* name : {"TOUCH_CALIB_1Y", "TOUCH_CALIB_2X"})
        ASSERT_TRUE(standIns.SetStationParam(name, 0x6FF, "1791"));

    Child terminal;
    ASSERT_TRUE(
        terminal.Start({TERMINAL_BIN}, standIns.Environment(), RT_TEST_ASSET_DIR, standIns.tempDir + "/out.txt"));
    ASSERT_TRUE(terminal.WaitForOutput("Main loop running", 120000)) << terminal.Output();
    {
        TNoise printerNoise(printerLine.Master()), touchNoise(touchLine.Master());
        // The touches reach the board once the start banner (its ten seconds)
        // is gone; each one is then work for the main loop.
        std::this_thread::sleep_for(std::chrono::seconds(15));
        const auto t0 = std::chrono::steady_clock::now();
        terminal.Signal(SIGTERM);
        const int status = terminal.Wait(60000);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        std::printf("SIGTERM with random bytes on the printer and touch lines: ended after %lld ms\n",
                    static_cast<long long>(took.count()));
        EXPECT_EQ(0, status) << terminal.Output();
        EXPECT_LT(took.count(), 15000);
    }
    standIns.Stop();
}

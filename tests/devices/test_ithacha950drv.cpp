// Ithaca 950 driver against the printer simulator: print requests, confirmation, crash recovery, flags, line failures.
#include "devices/drivers/ithacha950drv.h"

#include <gtest/gtest.h>

#include "EventLog.h"
#include "PrinterHost.h"
#include "devices/drivers/PrinterCommon.h"
#include "devices/wire/IthacaWire.h"
#include "framework/Seams.h"
#include "sim/devices/IthacaSim.h"

using simdev::TIthacaSim;

namespace {

constexpr unsigned kWait = 5000;
enum {
    kOperating = 0x400002,
    kResetting = 0x400004,
    kCommError = 0x401001,
    kPrinterError = 0x400080,
    kPrinting = 0x400010,
    kTicketLow = 0x400020
};

std::vector<std::string> Ticket(const std::string& code = "001122334455667788") {
    return {code,         "CASINO", "HALL", "CITY", "12.50", "TWELVE 50", "CASHOUT TICKET",
            "2026-12-12", "21:00",  "42",   code,   "30",    "T07",       code};
}

struct IthacaTest : ::testing::Test {
    TTestPrinterHost host;
    TEventLog events;
    TIthacaSim sim;
    void* h = nullptr;

    void SetUp() override { ASSERT_TRUE(sim.Start()); }
    void TearDown() override { ithacha950drv::Destroy(h); }
    void StartDriver() {
        h = ithacha950drv::Init(sim.Path().c_str(), 9600, kOperating, kResetting, kCommError, kPrinterError, kPrinting,
                                kTicketLow);
        ASSERT_NE(h, nullptr);
    }
    void StartReady() {
        StartDriver();
        for (int i = 0; i < 1000 && !ithacha950drv::IsPrinterReady(h); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(ithacha950drv::IsPrinterReady(h), 1);
    }
};

}  // namespace

TEST(Ithacha950drv, NullHandlesAndPorts) {
    EXPECT_EQ(ithacha950drv::Init(nullptr, 9600, 1, 2, 3, 4, 5, 6), nullptr);
    EXPECT_EQ(ithacha950drv::Init("/nonexistent/ttyS97", 9600, 1, 2, 3, 4, 5, 6), nullptr);
    EXPECT_EQ(ithacha950drv::PrintTicket(nullptr, 1, Ticket()), -1);
    EXPECT_EQ(ithacha950drv::PrintLastTicket(nullptr), -1);
    EXPECT_EQ(ithacha950drv::GetLastSuccessfulyPrintedTicketCode(nullptr), "");
    EXPECT_EQ(ithacha950drv::SetLastSuccessfulyPrintedTicketCode(nullptr, "x"), 1);
    EXPECT_EQ(ithacha950drv::IsPrinterReady(nullptr), 0);
    EXPECT_EQ(ithacha950drv::IsTicketPrintingCompleted(nullptr), 0);
    EXPECT_EQ(ithacha950drv::GetDeviceData(nullptr, nullptr), -1);
    EXPECT_EQ(ithacha950drv::ResetDevice(nullptr), -1);
    ithacha950drv::Destroy(nullptr);
}

TEST_F(IthacaTest, RequestsAreCheckedBeforeTheyQueue) {
    StartDriver();
    EXPECT_EQ(ithacha950drv::PrintLastTicket(h), -3);  // no ticket in memory
    EXPECT_EQ(ithacha950drv::GetLastSuccessfulyPrintedTicketCode(h), "NO_LAST_TICKET");
    auto t = Ticket();
    t[13] = "12345678901234567";
    EXPECT_EQ(ithacha950drv::PrintTicket(h, 1, t), -1);
    t[13] = "1234567890123456789";
    EXPECT_EQ(ithacha950drv::PrintTicket(h, 1, t), -1);
    t[13] = "12345678901234567\x07";
    EXPECT_EQ(ithacha950drv::PrintTicket(h, 1, t), -1);
    t = Ticket();
    t[5] = std::string(2100, 'W');
    EXPECT_EQ(ithacha950drv::PrintTicket(h, 1, t), -1);  // would not fit the printer's message
    sim.SetReady(false);
    EXPECT_EQ(ithacha950drv::PrintTicket(h, 1, Ticket()), -2);  // not ready yet
}

TEST_F(IthacaTest, PrintConfirmAndRemember) {
    StartReady();
    auto t = Ticket("998877665544332211");
    ASSERT_EQ(ithacha950drv::PrintTicket(h, 1, t), 0);
    EXPECT_EQ(ithacha950drv::PrintTicket(h, 1, t), -2);  // one request at a time
    ASSERT_TRUE(events.Wait(kPrinting, kWait));
    ASSERT_TRUE(events.Wait(kOperating, kWait, 2));  // operation mode entered again
    for (int i = 0; i < 1000 && sim.Tickets().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(sim.Tickets().size(), 1u);
    auto s = t;
    s.resize(16);
    EXPECT_EQ(sim.Tickets()[0], ithaca::Fill(ithaca::Layout(1), s));
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), "998877665544332211");
    for (int i = 0; i < 1000 && ithacha950drv::GetLastSuccessfulyPrintedTicketCode(h) != t[0]; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ithacha950drv::GetLastSuccessfulyPrintedTicketCode(h), "998877665544332211");
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), "998877665544332211");
    // The log names the ticket by its last four digits only.
    EXPECT_TRUE(host.Logged("1281 ITHACA:Ticket ************2211 sent to printer."));
    EXPECT_TRUE(host.Logged("1283 ITHACA:Ticket ************2211 successfully printed."));
    EXPECT_FALSE(host.InLog("998877665544332211"));
    EXPECT_EQ(ithacha950drv::IsTicketPrintingCompleted(h), 1);
    EXPECT_EQ(ithacha950drv::IsTicketPrintingCompleted(h), 0);  // read and cleared
    EXPECT_GE(sim.CountFrames({0x1B, 0x2A}), 1);                // the printed mark cleared in the printer
    EXPECT_EQ(ithacha950drv::IsTicketReadyToBeTaken(h), 1);
    // A reprint sends the same text again, with layout 0 for any number but 1.
    for (int i = 0; i < 1000 && !ithacha950drv::IsPrinterReady(h); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(ithacha950drv::PrintLastTicket(h), 0);
    for (int i = 0; i < 1000 && sim.Tickets().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(sim.Tickets().size(), 2u);
    EXPECT_EQ(sim.Tickets()[1], sim.Tickets()[0]);
}

TEST_F(IthacaTest, HandPayLayoutForAnyNumberButOne) {
    StartReady();
    auto t = Ticket();
    t[6] = "HANDPAY RECEIPT";
    ASSERT_EQ(ithacha950drv::PrintTicket(h, 2, t), 0);
    for (int i = 0; i < 1000 && sim.Tickets().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(sim.Tickets().size(), 1u);
    auto s = t;
    s.resize(16);
    EXPECT_EQ(sim.Tickets()[0], ithaca::Fill(ithaca::Layout(0), s));
}

TEST_F(IthacaTest, CrashRecoveryTakesTheTriedTicketAsPrinted) {
    host.SetParam("TICKET_PRINT_TRY", "421000000000000555");
    host.SetParam("TICKET_PRINT_DONE", "421000000000000444");
    sim.SetTicketPrinted(true);  // the printer finished a ticket while the terminal was down
    StartDriver();
    EXPECT_EQ(ithacha950drv::GetLastSuccessfulyPrintedTicketCode(h), "421000000000000444");
    ASSERT_TRUE(events.Wait(kOperating, kWait));
    EXPECT_EQ(ithacha950drv::GetLastSuccessfulyPrintedTicketCode(h), "421000000000000555");
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), "421000000000000555");
    EXPECT_TRUE(host.Logged("1283 ITHACA:Seems that ticket ************0555 was printed OK."));
    EXPECT_FALSE(host.InLog("421000000000000555"));
}

TEST_F(IthacaTest, NothingPendingAtStart) {
    StartDriver();
    ASSERT_TRUE(events.Wait(kOperating, kWait));
    EXPECT_TRUE(host.Logged("1281 ITHACA:No uncomfirmed tickets pending..."));
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), "");
}

TEST_F(IthacaTest, FlagsFollowTheStatusAndShortAnswersChangeNone) {
    StartReady();
    sim.SetPaperLow(true);
    sim.SetHeadUp(true);
    ASSERT_TRUE(events.Wait(kTicketLow, kWait));
    for (int i = 0; i < 1000 && !ithacha950drv::IsHeadUp(h); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ithacha950drv::IsHeadUp(h), 1);
    EXPECT_EQ(ithacha950drv::IsTicketLow(h), 1);
    EXPECT_EQ(ithacha950drv::IsTicketPaperLoaded(h), 1);
    sim.SetShortAnswers(true);
    sim.SetPaperLow(false);
    sim.SetHeadUp(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    EXPECT_EQ(ithacha950drv::IsHeadUp(h), 1);  // left as the last full answer said
    EXPECT_EQ(ithacha950drv::IsTicketLow(h), 1);
    EXPECT_EQ(ithacha950drv::IsPrinterReady(h), 0);  // a short answer is no answer
    EXPECT_EQ(events.Count(kTicketLow), 1);
}

TEST_F(IthacaTest, StopsAnsweringThenComesBack) {
    StartReady();
    velmo::FakeClock clock(velmo::GetTicks());
    sim.SetCablePulled(true);
    uint32_t pulledAt = velmo::GetTicks();
    clock.Install();
    TEvent e;
    ASSERT_TRUE(events.Wait(kCommError, kWait, 1, &e));
    EXPECT_GT(e.ticks - pulledAt, 5000u);
    EXPECT_EQ(ithacha950drv::IsPrinterReady(h), 0);
    clock.Uninstall();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    events.Clear();
    sim.SetCablePulled(false);
    ASSERT_TRUE(events.Wait(kResetting, kWait));
    ASSERT_TRUE(events.Wait(kOperating, kWait));
}

TEST_F(IthacaTest, NotReadyForFiveSecondsIsAPrinterErrorOnce) {
    StartReady();
    sim.SetReady(false);
    TEvent e;
    ASSERT_TRUE(events.Wait(kPrinterError, 8000, 1, &e));
    EXPECT_EQ(ithacha950drv::IsPrinterReady(h), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(events.Count(kPrinterError), 1);
    sim.SetReady(true);
    ASSERT_TRUE(events.Wait(kOperating, kWait, 2));  // ready again after the error
}

TEST_F(IthacaTest, UnansweredResetLeadsToThePrinterErrorProbe) {
    sim.SetAnswersReset(false);
    StartDriver();
    ASSERT_TRUE(events.Wait(kPrinterError, 9000));
    ASSERT_GE(sim.WaitFrame({0x1B, 0x57, 0x1B, 0x33}, kWait), 0);
    ASSERT_TRUE(events.Wait(kResetting, kWait, 2));  // the probe was answered: reset again
    sim.SetAnswersReset(true);
    ASSERT_TRUE(events.Wait(kOperating, 9000));
}

// A ticket is stored as the one sent (TICKET_PRINT_TRY) before its first
// byte goes out: while the store gets no answer the ticket waits, unsent.
TEST_F(IthacaTest, ATicketIsNotSentBeforeItIsStoredAsSent) {
    StartReady();
    host.SetStores(false);
    ASSERT_EQ(ithacha950drv::PrintTicket(h, 1, Ticket()), 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return host.InLog("1284 ITHACA:Ticket ************7788 could not be recorded before it is sent"); }));
    const int polls = sim.CountFrames({0x05});
    ASSERT_TRUE(WaitUntil([&] { return sim.CountFrames({0x05}) >= polls + 2; }));
    EXPECT_TRUE(sim.Tickets().empty());
    host.SetStores(true);
    ASSERT_TRUE(WaitUntil([&] { return sim.Tickets().size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return host.Param("TICKET_PRINT_DONE") == "001122334455667788"; }));
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), "001122334455667788");
}

// A ticket whose record gets no answer within the job's time is not sent,
// and the record set for it is taken back.
TEST_F(IthacaTest, ATicketNotStoredAsSentInItsTimeIsNeitherSentNorRecordedLater) {
    host.SetParam("TICKET_PRINT_TRY", "100000000000000001");
    StartReady();
    host.SetStores(false);
    ASSERT_EQ(ithacha950drv::PrintTicket(h, 1, Ticket()), 0);
    EXPECT_EQ(ithacha950drv::PrintOutcome(h), printercommon::kJobUnderWay);
    ASSERT_TRUE(WaitUntil(
        [&] { return host.InLog("1284 ITHACA:Ticket ************7788 could not be recorded before it is sent"); }));
    velmo::FakeClock clock(velmo::GetTicks());
    clock.Install();  // the job's time runs out at once (and stays the driver's clock)
    ASSERT_TRUE(WaitUntil([&] { return ithacha950drv::PrintOutcome(h) != printercommon::kJobUnderWay; }));
    EXPECT_EQ(ithacha950drv::PrintOutcome(h), printercommon::kJobNotRecorded);
    EXPECT_TRUE(host.InLog("1284 ITHACA:Ticket ************7788 was not sent: it could not be recorded"));
    host.SetStores(true);
    host.Kill();
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), "100000000000000001");
    EXPECT_TRUE(sim.Tickets().empty());
}

// A printed mark the printer still shows belongs to the ticket last sent: the
// next ticket is recorded and sent only once it is gone, so that neither the
// running driver nor a start-up takes it for the next ticket.
TEST_F(IthacaTest, AnEarlierTicketsMarkIsGoneBeforeTheNextTicketIsSent) {
    sim.SetMarkKeptUntilTaken(true);  // the marks stay while the ticket waits in the mouth
    StartReady();
    const std::string a = "111111111111111111", b = "222222222222222222";
    ASSERT_EQ(ithacha950drv::PrintTicket(h, 1, Ticket(a)), 0);
    ASSERT_TRUE(WaitUntil([&] { return host.Param("TICKET_PRINT_DONE") == a; }));
    ASSERT_TRUE(WaitUntil([&] { return ithacha950drv::IsPrinterReady(h) == 1; }));
    ASSERT_EQ(ithacha950drv::PrintTicket(h, 1, Ticket(b)), 0);
    const int polls = sim.CountFrames({0x05});
    ASSERT_TRUE(WaitUntil([&] { return sim.CountFrames({0x05}) >= polls + 3; }));
    EXPECT_EQ(sim.Tickets().size(), 1u) << "sent while the mark of the ticket before was shown";
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), a);
    EXPECT_EQ(ithacha950drv::GetLastSuccessfulyPrintedTicketCode(h), a);
    sim.SetTicketTaken();
    ASSERT_TRUE(WaitUntil([&] { return sim.Tickets().size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return ithacha950drv::GetLastSuccessfulyPrintedTicketCode(h) == b; }));
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), b);
}

// The printer's printed mark is cleared only once the ticket's confirmation
// is stored: a kill while the store gets no answer leaves the mark, and the
// next start takes the ticket as printed (the ticketing prints it no more).
TEST_F(IthacaTest, AKillBeforeTheConfirmationIsStoredDoesNotPrintTheTicketAgain) {
    StartReady();
    const std::string code = "001122334455667788";
    host.HoldStores("TICKET_PRINT_DONE", true);
    ASSERT_EQ(ithacha950drv::PrintTicket(h, 1, Ticket(code)), 0);
    ASSERT_TRUE(WaitUntil([&] { return ithacha950drv::GetLastSuccessfulyPrintedTicketCode(h) == code; }, 15000));
    const int polls = sim.CountFrames({0x05});
    ASSERT_TRUE(WaitUntil([&] { return sim.CountFrames({0x05}) >= polls + 3; }));
    EXPECT_TRUE(host.InLog("1284 ITHACA:Ticket ************7788 printed but not stored as printed yet"));
    ithacha950drv::Destroy(h);
    h = nullptr;
    host.Kill();
    host.HoldStores("TICKET_PRINT_DONE", false);
    ASSERT_NE(host.Param("TICKET_PRINT_DONE"), code);

    StartReady();
    EXPECT_EQ(ithacha950drv::GetLastSuccessfulyPrintedTicketCode(h), code) << "the ticketing would print it again";
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), code);
    EXPECT_EQ(sim.Tickets().size(), 1u);
}

// GEN2 driver against the printer simulator: start-up and reset, templates, prints, crash recovery, warnings, silence.
#include "devices/drivers/gen2drv.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "EventLog.h"
#include "PrinterHost.h"
#include "devices/drivers/PrinterCommon.h"
#include "devices/wire/Gen2Wire.h"
#include "framework/Seams.h"
#include "sim/devices/Gen2Sim.h"

using simdev::TGen2Sim;

namespace {

constexpr unsigned kWait = 6000;
enum {
    kOperating = 0x400002,
    kResetting = 0x400004,
    kCommError = 0x401001,
    kPrinterError = 0x400080,
    kPrinting = 0x400010,
    kTicketLow = 0x400020
};

std::vector<std::string> Ticket(const std::string& code = "001122334455667788") {
    return {code,    "CASINO", "HALL", "CITY", "12.50", "TWELVE 50", "CASHOUT TICKET", "2026-12-12",
            "21:00", "42",     code,   "30",   "T07",   code,        "VOID",           "VALIDATION"};
}

struct Gen2Test : ::testing::Test {
    TTestPrinterHost host;
    TEventLog events;
    TGen2Sim sim;
    void* h = nullptr;

    void SetUp() override { ASSERT_TRUE(sim.Start()); }
    void TearDown() override { gen2drv::Destroy(h); }
    void StartDriver(bool templates = false, int baud = 9600) {
        h = gen2drv::Init(sim.Path().c_str(), baud, templates, kOperating, kResetting, kCommError, kPrinterError,
                          kPrinting, kTicketLow);
        ASSERT_NE(h, nullptr);
    }
    void StartReady() {
        StartDriver();
        ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }, 8000));
    }
};

}  // namespace

TEST(Gen2drv, NullHandlesAndPorts) {
    EXPECT_EQ(gen2drv::Init(nullptr, 9600, false, 1, 2, 3, 4, 5, 6), nullptr);
    EXPECT_EQ(gen2drv::Init("/nonexistent/ttyS96", 9600, false, 1, 2, 3, 4, 5, 6), nullptr);
    EXPECT_EQ(gen2drv::PrintTicket(nullptr, Ticket()), -1);
    EXPECT_EQ(gen2drv::PrintLastTicket(nullptr), -1);
    EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(nullptr), "");
    EXPECT_EQ(gen2drv::IsPrinterReady(nullptr), 0);
    EXPECT_EQ(gen2drv::GetDeviceData(nullptr, nullptr), -1);
    EXPECT_EQ(gen2drv::ResetDevice(nullptr), -1);
    EXPECT_EQ(gen2drv::SetLastSuccessfulyPrintedTicketCode(nullptr, "1"), 1);
    gen2drv::Destroy(nullptr);
}

TEST_F(Gen2Test, StartUpChecksForAnInterruptedTicketThenResets) {
    StartDriver(false, 115200);
    EXPECT_EQ(gen2drv::IsPrinterReady(h), 0);
    EXPECT_EQ(gen2drv::PrintTicket(h, Ticket()), -2);
    EXPECT_EQ(gen2drv::PrintLastTicket(h), -3);
    EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(h), "NO_LAST_TICKET");
    ASSERT_TRUE(events.Wait(kResetting, kWait));
    EXPECT_TRUE(host.Logged("1281 GEN2: No uncomfirmed tickets pending..."));
    ASSERT_TRUE(events.Wait(kOperating, kWait));
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }));
    auto cmds = sim.Commands();
    ASSERT_GE(cmds.size(), 2u);
    EXPECT_EQ(cmds[0], "^r|^");
    EXPECT_EQ(cmds[1], "^A|8|N|8|X|^");      // 115200 sends the code of 9600
    EXPECT_EQ(events.Count(kOperating), 1);  // none for the first state
}

TEST_F(Gen2Test, ResetLoadsTheSixtyOneDefinitions) {
    StartDriver(true);
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }, 15000));
    // The simulator reads the line on a thread of its own: on a busy machine
    // it may still be taking in the last definitions when the driver is ready.
    ASSERT_TRUE(WaitUntil([&] { return sim.Commands().size() >= 63u; }, 15000)) << sim.Commands().size();
    auto cmds = sim.Commands();
    EXPECT_EQ(cmds[0], "^r|^");
    std::vector<std::string> defs(cmds.begin() + 1, cmds.begin() + 62);
    EXPECT_EQ(defs, gen2::Templates());
    EXPECT_EQ(defs[2].size(), 81u);
    EXPECT_EQ(cmds[62], "^A|8|N|8|X|^");
}

TEST_F(Gen2Test, PrintConfirmedAndRemembered) {
    StartReady();
    auto t = Ticket("998877665544332211");
    t[6] = "HANDPAY RECEIPT";
    EXPECT_EQ(gen2drv::PrintOutcome(h), printercommon::kJobNone);
    ASSERT_EQ(gen2drv::PrintTicket(h, t), 0);
    EXPECT_EQ(gen2drv::PrintTicket(h, t), -2);
    ASSERT_TRUE(events.Wait(kPrinting, kWait));
    ASSERT_TRUE(events.Wait(kOperating, kWait, 2));
    EXPECT_EQ(gen2drv::PrintOutcome(h), printercommon::kJobPrinted);
    ASSERT_EQ(sim.Prints().size(), 1u);
    EXPECT_EQ(sim.Prints()[0], gen2::PrintCommand(t));
    EXPECT_EQ(sim.Prints()[0].substr(0, 6), "^P|A|1");
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), "998877665544332211");
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), "998877665544332211");
    EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(h), "998877665544332211");
    // The log names the ticket by its last four digits only.
    EXPECT_TRUE(host.Logged("1283 GEN2:Ticket ************2211 successfully printed."));
    EXPECT_FALSE(host.InLog("998877665544332211"));
    EXPECT_EQ(gen2drv::IsTicketPrintingCompleted(h), 1);
    EXPECT_EQ(gen2drv::IsTicketPrintingCompleted(h), 0);
}

TEST_F(Gen2Test, TicketTextsAreCheckedAndCleaned) {
    StartReady();
    auto t = Ticket();
    t[13] = "00112233445566778";
    EXPECT_EQ(gen2drv::PrintTicket(h, t), -1);
    t[13] = "0011223344556677|8";
    EXPECT_EQ(gen2drv::PrintTicket(h, t), -1);
    t = Ticket();
    t[5] = std::string(990, 'X');
    EXPECT_EQ(gen2drv::PrintTicket(h, t), -1);  // the command would not fit
    t = Ticket();
    t[1] = "CAS|INO^";
    ASSERT_EQ(gen2drv::PrintTicket(h, t), 0);
    ASSERT_TRUE(WaitUntil([&] { return sim.Prints().size() == 1; }));
    EXPECT_NE(sim.Prints()[0].find("|CASINO|"), std::string::npos);
}

TEST_F(Gen2Test, CrashRecoveryTakesTheTriedTicketAsPrinted) {
    host.SetParam("TICKET_PRINT_TRY", "421000000000000777");
    sim.SetTicketPrinted(true);
    StartDriver();
    ASSERT_TRUE(events.Wait(kResetting, kWait));
    EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(h), "421000000000000777");
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), "421000000000000777");
    EXPECT_TRUE(host.Logged("1283 GEN2:Seems that ticket ************0777 was printed OK."));
    EXPECT_FALSE(host.InLog("421000000000000777"));
}

TEST_F(Gen2Test, UnconfirmedPrintEndsAfterItsTimeLimit) {
    StartReady();
    sim.SetPrints(false);
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket("123")), -1);  // string 14 is still checked
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket()), 0);
    ASSERT_TRUE(events.Wait(kPrinting, kWait));
    velmo::FakeClock clock(velmo::GetTicks());
    uint32_t start = velmo::GetTicks();
    clock.Install();
    TEvent e;
    ASSERT_TRUE(events.Wait(kOperating, kWait, 2, &e));
    EXPECT_GT(e.ticks - start, 20000u);
    clock.Uninstall();
    EXPECT_TRUE(host.Logged("1283 GEN2:Ticket ************7788 print ERROR."));
    EXPECT_EQ(gen2drv::PrintOutcome(h), printercommon::kJobFailed);
    EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(h), "NO_LAST_TICKET");
}

TEST_F(Gen2Test, ShortAnswersChangeNothingAndAWarningIsLoggedOnceInTenSeconds) {
    StartReady();
    sim.SetHeadUp(true);
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsHeadUp(h) == 1; }));
    sim.SetShortAnswers(true);
    sim.SetHeadUp(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(gen2drv::IsHeadUp(h), 1);
    sim.SetShortAnswers(false);

    // A flag set on every answer (as on a line of garbage) costs one line
    // when it comes and one a period later with the count of those left out
    // (ten seconds in service, a second and a half here); the polls go on.
    ASSERT_EQ(gen2drv::SetWarningRepeatMs(h, 1500), 0);
    const std::string line = "1284 GEN2: Out of job memory - will try to print ticket anyway";
    auto lines = [&] {
        auto log = host.Log();
        return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(line, 0) == 0; });
    };
    auto polls = [&] {
        auto cmds = sim.Commands();
        return std::count(cmds.begin(), cmds.end(), std::string(gen2::kClearError));
    };
    sim.SetBit(2, 0, true);  // out of job memory
    ASSERT_TRUE(WaitUntil([&] { return lines() == 1; }));
    const auto first = std::chrono::steady_clock::now();
    const auto seen = polls();
    ASSERT_TRUE(WaitUntil([&] { return polls() >= seen + 5; }));
    if (std::chrono::steady_clock::now() - first < std::chrono::milliseconds(1400)) {
        EXPECT_EQ(lines(), 1);  // five answered polls, one line
    }
    ASSERT_TRUE(WaitUntil([&] { return lines() >= 2; }, 10000));
    auto log = host.Log();
    auto second = std::find_if(log.rbegin(), log.rend(), [&](const std::string& l) { return l.rfind(line, 0) == 0; });
    EXPECT_NE(second->find(" more since the last line)"), std::string::npos) << *second;
}

TEST_F(Gen2Test, SilentPrinterAtStartReachesTheResetThroughCommError) {
    sim.SetCablePulled(true);
    velmo::FakeClock clock(velmo::GetTicks());
    uint32_t start = velmo::GetTicks();
    clock.Install();
    StartDriver();
    TEvent e;
    ASSERT_TRUE(events.Wait(kPrinterError, kWait, 1, &e));
    EXPECT_GT(e.ticks - start, 5000u);
    ASSERT_TRUE(events.Wait(kCommError, kWait, 1, &e));
    EXPECT_GT(e.ticks - start, 10000u);
    clock.Uninstall();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim.SetCablePulled(false);
    ASSERT_TRUE(events.Wait(kResetting, kWait));
    ASSERT_TRUE(events.Wait(kOperating, kWait));
    // The check of the last print ran on the first answer, before the reset.
    EXPECT_TRUE(host.Logged("1281 GEN2: No uncomfirmed tickets pending..."));
}

// A print handed over before the last stop and never confirmed: the printer
// tells whether its ticket came out before it is reset or prints again,
// however it first answers (it says nothing for its first seconds, or its
// first answers lack the status characters).
TEST(Gen2drvStart, ThePrinterTellsTheOutcomeOfTheLastPrintBeforeItPrintsAgain) {
    const struct {
        const char* start;
        bool printed;
    } cases[] = {{"silent", true}, {"cut answers", true}, {"cut answers", false}};
    const std::string tried = "421000000000000777";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.printed ? ", printed" : ", not printed"));
        TTestPrinterHost host;
        TEventLog events;
        TGen2Sim sim;
        ASSERT_TRUE(sim.Start());
        host.SetParam("TICKET_PRINT_TRY", tried);
        host.SetParam("TICKET_PRINT_DONE", "421000000000000666");
        sim.SetTicketPrinted(c.printed);
        void* h = nullptr;
        auto start = [&] {
            h = gen2drv::Init(sim.Path().c_str(), 9600, false, kOperating, kResetting, kCommError, kPrinterError,
                              kPrinting, kTicketLow);
            ASSERT_NE(h, nullptr);
        };
        if (std::string(c.start) == "silent") {
            sim.SetCablePulled(true);
            velmo::FakeClock clock(velmo::GetTicks());
            clock.Install();
            start();
            ASSERT_TRUE(events.Wait(kCommError, kWait));
            clock.Uninstall();
            sim.SetCablePulled(false);
        } else {
            sim.SetCutAnswers(13);  // "*S|00|P1|@|@|": answered, without the five characters
            start();
            ASSERT_TRUE(WaitUntil([&] { return sim.CountFrames({0x05}) >= 3; }));
            EXPECT_EQ(sim.CountFrames({'^'}), 0) << "neither reset nor cleared before the printer told";
            EXPECT_EQ(gen2drv::IsPrinterReady(h), 0);
            sim.SetCutAnswers(0);
        }
        ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }, 8000));
        ASSERT_FALSE(sim.Commands().empty());
        EXPECT_EQ(sim.Commands()[0], "^r|^") << "checked before the reset";
        if (c.printed) {
            EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(h), tried);
            EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), tried);
            EXPECT_TRUE(host.Logged("1283 GEN2:Seems that ticket ************0777 was printed OK."));
        } else {
            EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(h), "421000000000000666");
            EXPECT_TRUE(host.Logged("1281 GEN2: No uncomfirmed tickets pending..."));
        }
        gen2drv::Destroy(h);
    }
}

// A stop while the printer prints: the driver waits, within its bound, for
// the printer's answer to the ticket it was sent, so that a ticket the
// printer printed is known as printed (and not printed again at the next
// start).  Without an answer the stop ends at its bound and leaves the
// printer's report to the next start.
TEST_F(Gen2Test, AStopWaitsWithinItsBoundForTheAnswerToThePrintUnderWay) {
    StartReady();
    sim.SetPrintTime(1200);  // the ticket comes out after the stop began
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket()), 0);
    ASSERT_TRUE(events.Wait(kPrinting, kWait));
    ASSERT_EQ(sim.Papers(), 0);
    const auto t0 = std::chrono::steady_clock::now();
    gen2drv::Destroy(h);
    h = nullptr;
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(sim.Papers(), 1);
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), "001122334455667788");
    EXPECT_TRUE(host.Logged("1283 GEN2:Ticket ************7788 successfully printed."));
    EXPECT_TRUE(WaitUntil([&] { return sim.Commands().back() == gen2::kClearError; }))
        << "the printer's mark is cleared once taken";
    EXPECT_LT(took, std::chrono::milliseconds(6000));
}

TEST_F(Gen2Test, AStopWithoutAnAnswerToThePrintEndsAtItsBound) {
    StartReady();
    sim.SetPrints(false);
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket()), 0);
    ASSERT_TRUE(events.Wait(kPrinting, kWait));
    const auto t0 = std::chrono::steady_clock::now();
    gen2drv::Destroy(h);
    h = nullptr;
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(6000));
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), "");
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), "001122334455667788");
    EXPECT_TRUE(
        host.Logged("1284 GEN2:Ticket ************7788 was not confirmed by the printer before the stop: the "
                    "next start asks the printer."));
}

TEST_F(Gen2Test, LateBytesOfAnEarlierAnswerAreNotReadAsStatus) {
    StartReady();
    // Bytes that come after the reception ended would shift the status characters of the
    // next answer (here into "fault", "jam" and "ticket printed").
    sim.SetLateBytes("@|");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(gen2drv::IsPrinterReady(h), 1);
    EXPECT_EQ(gen2drv::IsPaperJam(h), 0);
    EXPECT_EQ(gen2drv::IsTicketPrintingCompleted(h), 0);
}

// A ticket is stored as the one sent (TICKET_PRINT_TRY) before its first
// byte goes out: while the store gets no answer the ticket waits, unsent.
TEST_F(Gen2Test, ATicketIsNotSentBeforeItIsStoredAsSent) {
    StartReady();
    host.SetStores(false);
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket()), 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return host.InLog("1284 GEN2:Ticket ************7788 could not be recorded before it is sent"); }));
    const int polls = sim.CountFrames({0x05});
    ASSERT_TRUE(WaitUntil([&] { return sim.CountFrames({0x05}) >= polls + 2; }));
    EXPECT_TRUE(sim.Prints().empty());
    host.SetStores(true);
    ASSERT_TRUE(WaitUntil([&] { return sim.Prints().size() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return host.Param("TICKET_PRINT_DONE") == "001122334455667788"; }));
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), "001122334455667788");
}

// A ticket whose record gets no answer within the job's time is not sent,
// and the record set for it is taken back: once the database answers, the
// ticket sent before it is still the one recorded.
TEST_F(Gen2Test, ATicketNotStoredAsSentInItsTimeIsNeitherSentNorRecordedLater) {
    host.SetParam("TICKET_PRINT_TRY", "100000000000000001");
    host.SetParam("TICKET_PRINT_DONE", "100000000000000001");
    StartReady();
    host.SetStores(false);
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket()), 0);
    EXPECT_EQ(gen2drv::PrintOutcome(h), printercommon::kJobUnderWay);
    ASSERT_TRUE(WaitUntil(
        [&] { return host.InLog("1284 GEN2:Ticket ************7788 could not be recorded before it is sent"); }));
    velmo::FakeClock clock(velmo::GetTicks());
    clock.Install();  // the job's time runs out at once (and stays the driver's clock)
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::PrintOutcome(h) != printercommon::kJobUnderWay; }));
    EXPECT_EQ(gen2drv::PrintOutcome(h), printercommon::kJobNotRecorded);
    EXPECT_TRUE(host.Logged("1284 GEN2:Ticket ************7788 was not sent: it could not be recorded before it is "
                            "sent; its record is taken back."));
    host.SetStores(true);
    host.Kill();  // what the database holds
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), "100000000000000001");
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }));
    EXPECT_TRUE(sim.Prints().empty());
}

// The printer's mark of a printed ticket shares its test with the open
// chassis's bit: an open chassis at start is no proof that the ticket last
// sent came out.
TEST_F(Gen2Test, AnOpenChassisAtStartIsNoProofOfAPrint) {
    host.SetParam("TICKET_PRINT_TRY", "421000000000000777");
    host.SetParam("TICKET_PRINT_DONE", "421000000000000666");
    sim.SetChassisOpen(true);
    StartDriver();
    ASSERT_TRUE(events.Wait(kResetting, kWait));
    EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(h), "421000000000000666");
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), "421000000000000666");
    EXPECT_TRUE(host.Logged("1281 GEN2: No uncomfirmed tickets pending..."));
}

// The printer's printed mark is cleared only once the ticket's confirmation
// is stored: a kill while the store gets no answer leaves the mark, and the
// next start takes the ticket as printed (the ticketing prints it no more).
TEST_F(Gen2Test, AKillBeforeTheConfirmationIsStoredDoesNotPrintTheTicketAgain) {
    StartReady();
    const std::string code = "001122334455667788";
    host.HoldStores("TICKET_PRINT_DONE", true);
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket(code)), 0);
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::GetLastSuccessfulyPrintedTicketCode(h) == code; }, 15000));
    const int polls = sim.CountFrames({0x05});
    ASSERT_TRUE(WaitUntil([&] { return sim.CountFrames({0x05}) >= polls + 3; }));
    EXPECT_TRUE(host.InLog("1284 GEN2:Ticket ************7788 printed but not stored as printed yet"));
    gen2drv::Destroy(h);
    h = nullptr;
    host.Kill();
    host.HoldStores("TICKET_PRINT_DONE", false);
    ASSERT_NE(host.Param("TICKET_PRINT_DONE"), code);

    StartReady();
    EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(h), code) << "the ticketing would print it again";
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), code);
    EXPECT_EQ(sim.Prints().size(), 1u);
}

// Printers differ in what "^C|^" does to the mark of a printed ticket: it
// clears it, it leaves it while the ticket waits in the mouth, or it leaves
// it until a reset or the next print.  Every ticket of a run prints in
// turn, once, within seconds of its hand-over, whichever the printer does.
TEST(Gen2drvRun, EveryTicketOfARunPrintsOnceWhateverThePrinterDoesWithItsMark) {
    enum TMark { kCleared, kKeptUntilTaken, kKeptUntilResetOrPrint };
    const struct {
        const char* name;
        TMark mark;
    } cases[] = {{"cleared by ^C|^", kCleared},
                 {"kept while the ticket waits", kKeptUntilTaken},
                 {"kept until a reset or the next print", kKeptUntilResetOrPrint}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestPrinterHost host;
        TEventLog events;
        TGen2Sim sim;
        ASSERT_TRUE(sim.Start());
        sim.SetMarkKeptUntilTaken(c.mark == kKeptUntilTaken);
        sim.SetMarkKeptUntilResetOrPrint(c.mark == kKeptUntilResetOrPrint);
        void* h = gen2drv::Init(sim.Path().c_str(), 9600, false, kOperating, kResetting, kCommError, kPrinterError,
                                kPrinting, kTicketLow);
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }, 8000));
        const std::string codes[] = {"100000000000000001", "200000000000000002", "300000000000000003"};
        for (const auto& code : codes) {
            SCOPED_TRACE(code);
            ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }));
            const auto handed = std::chrono::steady_clock::now();
            ASSERT_EQ(gen2drv::PrintTicket(h, Ticket(code)), 0);
            // The bound leaves room for a reset (2.5 s) and a busy machine.
            ASSERT_TRUE(WaitUntil([&] { return gen2drv::GetLastSuccessfulyPrintedTicketCode(h) == code; }, 15000))
                << "prints " << sim.Prints().size() << ", resets " << sim.Resets();
            EXPECT_LT(std::chrono::steady_clock::now() - handed, std::chrono::seconds(10));
            EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), code);
            sim.TakeTicket();  // the player takes it
        }
        const auto prints = sim.Prints();
        ASSERT_EQ(prints.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(prints[i], gen2::PrintCommand(Ticket(codes[i])));
        EXPECT_EQ(sim.Papers(), 3);
        // Only a printer that keeps its mark is reset for it, once per ticket after the first.
        EXPECT_EQ(sim.Resets(), c.mark == kKeptUntilResetOrPrint ? 3 : 1);
        EXPECT_EQ(host.InLog("it is reset before ticket ************0003 is sent."), c.mark == kKeptUntilResetOrPrint);
        gen2drv::Destroy(h);
    }
}

// A printer that keeps the last ticket's mark: the next ticket's bytes go
// out only once the mark is gone, so a ticket the printer does not print is
// not taken as printed from the mark of the one before.
TEST_F(Gen2Test, AKeptMarkOfTheLastTicketIsNotTakenForTheNext) {
    sim.SetMarkKeptUntilResetOrPrint(true);
    StartReady();
    const std::string a = "100000000000000001", b = "200000000000000002";
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket(a)), 0);
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::GetLastSuccessfulyPrintedTicketCode(h) == a; }));
    sim.TakeTicket();
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }));
    sim.SetPrints(false);  // b is lost in the printer
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket(b)), 0);
    ASSERT_TRUE(WaitUntil([&] { return sim.Prints().size() == 2; }, 10000)) << "b was never sent";
    const int polls = sim.CountFrames({0x05});
    ASSERT_TRUE(WaitUntil([&] { return sim.CountFrames({0x05}) >= polls + 3; }));
    EXPECT_EQ(gen2drv::GetLastSuccessfulyPrintedTicketCode(h), a);
    EXPECT_EQ(host.Param("TICKET_PRINT_DONE"), a);
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), b);
    EXPECT_FALSE(host.InLog("Ticket ************0002 successfully printed."));
}

// A mark that not even a reset clears: the ticket is not sent, the printer
// is reset once for it, and the log says why.
TEST_F(Gen2Test, AMarkThatOutlastsTheResetKeepsTheTicketUnsentAndSaysSo) {
    sim.SetMarkKeptOverReset(true);
    StartReady();
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket("100000000000000001")), 0);
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::GetLastSuccessfulyPrintedTicketCode(h) == "100000000000000001"; }));
    sim.TakeTicket();
    ASSERT_TRUE(WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }));
    ASSERT_EQ(gen2drv::PrintTicket(h, Ticket("200000000000000002")), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return host.InLog("1284 GEN2:Ticket ************0002 not sent: the printer shows a printed mark even "
                              "after its reset");
        },
        10000));
    EXPECT_EQ(sim.Prints().size(), 1u);
    EXPECT_EQ(sim.Resets(), 2);
    EXPECT_EQ(host.Param("TICKET_PRINT_TRY"), "100000000000000001");
}

// ICT driver against the acceptor simulator: start-up, the road of a note, status bytes, inhibit, silence.
#include "devices/drivers/ictdrv.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <cstring>
#include <memory>

#include "DriverTime.h"
#include "EventLog.h"
#include "framework/Seams.h"
#include "sim/devices/IctSim.h"

using simdev::TIctSim;

namespace {

constexpr unsigned kWait = 5000;

struct IctTest : ::testing::Test {
    TEventLog events;
    TIctSim sim;
    ictdrv::TInitData init;
    void* h = nullptr;

    void SetUp() override { ASSERT_TRUE(sim.Start()); }
    void TearDown() override { ictdrv::Destroy(h); }

    // Started, enabled by the driver and polled in the idle state.
    void StartIdle() {
        std::strncpy(init.PortName, sim.Path().c_str(), sizeof init.PortName - 1);
        h = ictdrv::Init(&init);
        ASSERT_NE(h, nullptr);
        for (int i = 0; i < 1000 && !sim.Enabled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(sim.Enabled());
    }
    int Sent(uint8_t b) { return sim.CountFrames({b}); }
};

}  // namespace

TEST(Ictdrv, NullHandlesAndAMissingPort) {
    EXPECT_EQ(ictdrv::Init(nullptr), nullptr);
    EXPECT_EQ(ictdrv::EnableDevice(nullptr), -1);
    EXPECT_EQ(ictdrv::DisableDevice(nullptr), -1);
    EXPECT_EQ(ictdrv::BillStack1(nullptr), -1);
    EXPECT_EQ(ictdrv::BillReturn(nullptr), -1);
    EXPECT_EQ(ictdrv::GetLastEscrowData(nullptr), -1);
    EXPECT_EQ(ictdrv::GetDeviceData(nullptr, nullptr), -1);
    // A port that does not open still gives a running driver, which reports
    // its communication error after 10 s of silence on the tick seam.
    TEventLog events;
    ictdrv::TInitData in;
    std::strcpy(in.PortName, "/nonexistent/ttyS98");
    velmo::FakeClock clock(velmo::GetTicks());
    uint32_t start = velmo::GetTicks();
    clock.Install();
    void* h = ictdrv::Init(&in);
    ASSERT_NE(h, nullptr);
    TEvent e;
    ASSERT_TRUE(events.Wait(in.EventCommError, kWait, 1, &e));
    EXPECT_GT(e.ticks - start, 10000u);
    ictdrv::Destroy(h);
}

TEST_F(IctTest, NoteEscrowAndStack) {
    StartIdle();
    EXPECT_EQ(ictdrv::GetLastEscrowData(h), 255);  // no note yet
    sim.Emit({0x81, 0x42});
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventEscrow, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2004);
    EXPECT_EQ(ictdrv::GetLastEscrowData(h), 2004 & 0xFF);
    int accepts = Sent(0x02);
    ASSERT_EQ(ictdrv::BillStack1(h), 0);
    ASSERT_TRUE(events.Wait(init.EventStacked, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2004);
    EXPECT_EQ(Sent(0x02), accepts + 1);
}

TEST_F(IctTest, NoteReturned) {
    StartIdle();
    sim.InsertNote(8);
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventEscrow, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2014);
    ASSERT_EQ(ictdrv::BillReturn(h), 0);
    ASSERT_TRUE(events.Wait(init.EventReturned, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2014);
    EXPECT_EQ(Sent(0x0F), 1);
}

TEST_F(IctTest, TypeByteWithoutAnnouncementIsNotANote) {
    StartIdle();
    sim.Emit({0x42});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(events.Count(init.EventEscrow), 0);
}

TEST_F(IctTest, StackerOpenOncePerChange) {
    StartIdle();
    sim.Emit({0x24});
    ASSERT_TRUE(events.Wait(init.EventStackerOpen, kWait));
    sim.Emit({0x24});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(events.Count(init.EventStackerOpen), 1);
    sim.Emit({0x3E});  // ready again
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sim.Emit({0x24});
    ASSERT_TRUE(events.Wait(init.EventStackerOpen, kWait, 2));
}

TEST_F(IctTest, InhibitedAcceptorIsEnabledAgainUnlessTheModuleDisabledIt) {
    StartIdle();
    sim.Emit({0x5E});
    int enables = Sent(0x3E);
    for (int i = 0; i < 400 && Sent(0x3E) == enables; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GT(Sent(0x3E), enables);
    ASSERT_EQ(ictdrv::DisableDevice(h), 0);
    for (int i = 0; i < 400 && sim.Enabled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(sim.Enabled());
    // The acceptor now answers "inhibited" to every poll; the driver leaves it so.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(sim.Enabled());
    ASSERT_EQ(ictdrv::EnableDevice(h), 0);
    for (int i = 0; i < 400 && !sim.Enabled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(sim.Enabled());
}

TEST_F(IctTest, GetDeviceDataEmptiesTheOutputs) {
    StartIdle();
    std::string v[9];
    std::string* out[9];
    for (int i = 0; i < 9; ++i) {
        v[i] = "old";
        out[i] = &v[i];
    }
    out[4] = nullptr;
    ASSERT_EQ(ictdrv::GetDeviceData(h, out), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(v[i], i == 4 ? "old" : "") << i;
}

TEST_F(IctTest, SilenceLeadsToCommErrorAndAnAnswerBack) {
    StartIdle();
    velmo::FakeClock clock(velmo::GetTicks());
    sim.SetCablePulled(true);
    uint32_t pulledAt = velmo::GetTicks();
    clock.Install();
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventCommError, kWait, 1, &e));
    EXPECT_GT(e.ticks - pulledAt, 10000u);
    clock.Uninstall();
    // On the fake clock the error state polled at full speed: let the line drain before plugging back.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size_t before = sim.Frames().size();
    sim.SetCablePulled(false);
    // Back in the idle state (the answer ends the error state, the next poll is the idle one's):
    // a note is reported again.
    int first = sim.WaitFrame({0x0C}, kWait, before);
    ASSERT_GE(first, 0);
    ASSERT_GE(sim.WaitFrame({0x0C}, kWait, first + 1), 0);
    sim.InsertNote(1);
    ASSERT_TRUE(events.Wait(init.EventEscrow, kWait));
    EXPECT_EQ(events.Count(init.EventCommError), 1);
}

TEST_F(IctTest, JamInAcceptorOncePerChange) {
    StartIdle();
    sim.Emit({0x22});
    ASSERT_TRUE(events.Wait(init.EventAcceptorJam, kWait));
    sim.Emit({0x22});
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(events.Count(init.EventAcceptorJam), 1);
}

// The acceptor names the note in escrow by its type byte and may repeat it
// while it waits.  Another type byte while a note is reported is another
// note: the reported one has left escrow (its returned byte was never read)
// and is reported as returned; the new one is reported with a number of its
// own, and a decision for the old number sends nothing.
TEST_F(IctTest, AnotherTypeByteInEscrowIsAnotherNote) {
    StartIdle();
    sim.InsertNote(3);
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventEscrow, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2004);
    EXPECT_EQ(e.data2, 1);
    sim.Emit({0x42, 0x40});  // the same type again, then another
    ASSERT_TRUE(events.Wait(init.EventEscrow, kWait, 2, &e));
    EXPECT_EQ(e.data1, 2000);
    EXPECT_EQ(e.data2, 2);
    ASSERT_EQ(events.Count(init.EventReturned), 1);
    ASSERT_TRUE(events.Wait(init.EventReturned, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2004);
    EXPECT_EQ(e.data2, 1);
    const int accepts = Sent(0x02);
    ASSERT_EQ(ictdrv::BillStack1For(h, 1), 0);
    ASSERT_EQ(ictdrv::BillStack1For(h, 2), 0);
    ASSERT_TRUE(events.Wait(init.EventStacked, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2000);
    EXPECT_EQ(e.data2, 2);
    EXPECT_EQ(Sent(0x02), accepts + 1) << "one accept, for the note held";
    EXPECT_EQ(events.Count(init.EventEscrow), 2);
}

// After a power cut the acceptor reports its power-up (0x80) until it is
// answered with an accept byte; a note it held then goes on to the stacker
// (0x10) or back to the player (0x11), and it answers nothing while it moves
// the note.  The report is answered at once, not only by the idle state's
// answer once the window for the note has closed; the note's report counts
// while it comes within 2 s of the power-up report, and none within 2 s is
// a power-up with no note.
TEST(Ictdrv, PowerUpIsAnsweredAtOnceAndItsNoteCountsWithinTwoSeconds) {
    struct Case {
        uint8_t where;
        uint32_t afterMs;
        int item;
        int event;
    };
    const ictdrv::TInitData codes;
    const Case cases[] = {
        {0x10, 1500, 2, codes.EventPowerUpBillInStacker},
        {0x11, 1500, 1, codes.EventPowerUpBillInAcceptor},
        {0x00, 2100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.where));
        TEventLog events;
        JumpClock clock(5);  // five real milliseconds a tick: the 2 s window lasts 10 s
        TIctSim sim;
        ASSERT_TRUE(sim.Start());
        sim.PowerUpUntilAccepted(c.where, true);
        ictdrv::TInitData in;
        std::strncpy(in.PortName, sim.Path().c_str(), sizeof in.PortName - 1);
        std::unique_ptr<void, void (*)(void*)> driver(ictdrv::Init(&in), ictdrv::Destroy);
        void* h = driver.get();
        ASSERT_NE(h, nullptr);
        bool answered = false;
        for (int i = 0; i < 1000 && !answered; ++i) {  // 5 s: half the window
            answered = !sim.ReportingPowerUp();
            if (!answered)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(answered) << "the power-up report is answered at once";
        EXPECT_EQ(ictdrv::GetPowerUpItem(h), -1) << "where the note went is not known yet";
        // The acceptor is busy; the driver polls on while the ticks pass.
        clock.Jump(c.afterMs);
        const size_t from = sim.Frames().size();
        ASSERT_GE(sim.WaitFrame({0x0C}, 20000, from + 3), 0) << "a whole turn of polls after the jump";
        EXPECT_EQ(ictdrv::GetPowerUpItem(h), c.where == 0 ? 0 : -1)
            << "the window is open 2 s, no longer and no shorter";
        sim.FinishPowerUp();
        if (c.event != 0) {
            TEvent e;
            ASSERT_TRUE(events.Wait(c.event, kWait, 1, &e));
            EXPECT_EQ(e.data1, -1);
        }
        EXPECT_EQ(ictdrv::GetPowerUpItem(h), c.item);
        EXPECT_EQ(events.Count(in.EventStacked) + events.Count(in.EventReturned), 0) << "no note of this run";
    }
}

// A note that reaches escrow while the driver starts (the acceptor, up from
// an earlier run, takes it as the driver reads its condition, or before the
// driver has heard from it) is reported like any other and waits for the
// decision: the start sends no accept that could stack it, so nothing goes
// to the stacker before the stack command for its report.
TEST(Ictdrv, NoteInEscrowWhileTheDriverStartsWaitsForTheDecision) {
    constexpr unsigned kBound = 30000;  // ends a failing run only: generous for a busy machine
    for (const bool beforeFirstAnswer : {false, true}) {
        SCOPED_TRACE(beforeFirstAnswer ? "before the acceptor's first answer"
                                       : "right after the acceptor answers the start's status request");
        DriverGate gate;
        TEventLog events;
        TIctSim sim;
        ASSERT_TRUE(sim.Start());
        ictdrv::TInitData in;
        std::strncpy(in.PortName, sim.Path().c_str(), sizeof in.PortName - 1);
        if (beforeFirstAnswer)
            sim.SetCablePulled(true);  // the driver's start hears nothing yet
        else
            sim.InsertNoteAfterNextStatus(3);  // the answer is "inhibited", the note right behind it
        auto stop = [&gate](void* h) {
            gate.Open();
            ictdrv::Destroy(h);
        };
        std::unique_ptr<void, decltype(stop)> driver(ictdrv::Init(&in), stop);
        void* h = driver.get();
        ASSERT_NE(h, nullptr);
        if (beforeFirstAnswer) {
            ASSERT_TRUE(gate.Close()) << "held between two turns of its start";
            sim.SetCablePulled(false);
            sim.InsertNote(3);
            int waiting = 0;
            for (int i = 0; i < 5000 && waiting < 2; ++i) {
                if (ioctl(sim.Slave(), FIONREAD, &waiting) != 0)
                    waiting = 0;
                if (waiting < 2)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_EQ(waiting, 2) << "the note's announcement waits at the driver's port";
            ASSERT_TRUE(gate.Step());
            gate.Open();
        }
        TEvent e;
        ASSERT_TRUE(events.Wait(in.EventEscrow, kBound, 1, &e)) << "the note is reported";
        EXPECT_EQ(e.data1, 2004);
        EXPECT_EQ(ictdrv::IsEscrowHeld(h, static_cast<uint32_t>(e.data2)), 1) << "the note waits in escrow";
        EXPECT_TRUE(sim.StackedChannels().empty()) << "nothing stacked before the decision";
        EXPECT_EQ(events.Count(in.EventStacked), 0);
        ASSERT_EQ(ictdrv::BillStack1For(h, static_cast<uint32_t>(e.data2)), 0);
        TEvent stacked;
        ASSERT_TRUE(events.Wait(in.EventStacked, kBound, 1, &stacked));
        EXPECT_EQ(stacked.data1, 2004);
        EXPECT_EQ(stacked.data2, e.data2);
        EXPECT_EQ(sim.StackedChannels(), std::vector<int>{3});
        EXPECT_EQ(sim.CountFrames({0x02}), 1) << "the one accept is the stack command's";
    }
}

// The acceptor's reports that wait for an accept (power-up, initialize, and
// communication error: it lost the host and goes on once answered) are
// answered by the start at once, as by the idle state: a report waiting at
// the port when the start first hears the acceptor gets one accept, before
// anything else goes out.
TEST(Ictdrv, StartAnswersTheReportsThatWaitForAnAccept) {
    const struct {
        uint8_t report;
        const char* name;
    } cases[] = {{0x80, "power up"}, {0x8F, "initialize"}, {0x26, "communication error"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriverGate gate;
        TEventLog events;
        TIctSim sim;
        ASSERT_TRUE(sim.Start());
        ictdrv::TInitData in;
        std::strncpy(in.PortName, sim.Path().c_str(), sizeof in.PortName - 1);
        sim.SetCablePulled(true);  // the start hears nothing yet
        auto stop = [&gate](void* h) {
            gate.Open();
            ictdrv::Destroy(h);
        };
        std::unique_ptr<void, decltype(stop)> driver(ictdrv::Init(&in), stop);
        ASSERT_NE(driver.get(), nullptr);
        ASSERT_TRUE(gate.Close()) << "held between two turns of its start";
        sim.SetCablePulled(false);
        sim.Emit({c.report});
        int waiting = 0;
        for (int i = 0; i < 5000 && waiting < 1; ++i) {
            if (ioctl(sim.Slave(), FIONREAD, &waiting) != 0)
                waiting = 0;
            if (waiting < 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(waiting, 1) << "the report waits at the driver's port";
        ASSERT_TRUE(gate.Step());
        gate.Open();
        for (int i = 0; i < 6000 && !sim.Enabled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(sim.Enabled()) << "the start ended and the idle state enabled the acceptor";
        const std::vector<simdev::TRecord> frames = sim.Frames();
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames[0].bytes, std::vector<uint8_t>{0x02}) << "the report is answered first";
        EXPECT_EQ(sim.CountFrames({0x02}), 1) << "one accept: the answer to the report";
    }
}

// An acceptor that keeps sending cannot hold the driver in its read before a
// stack or a return: within a bound the driver carries out a return, and in
// place of a stack it hands the note back and reports the fault (the bytes
// left unread when the cap cut the read may name another note, so no stack
// goes out); and it still stops on request.  The simulator refills the line
// faster than any drain takes it, so the line never falls quiet here.
TEST(Ictdrv, StreamingAcceptorCannotHoldTheDecision) {
    for (const bool stack : {true, false}) {
        SCOPED_TRACE(stack ? "stack" : "return");
        TEventLog events;
        TIctSim sim;
        ASSERT_TRUE(sim.Start());
        ictdrv::TInitData in;
        std::strncpy(in.PortName, sim.Path().c_str(), sizeof in.PortName - 1);
        std::unique_ptr<void, void (*)(void*)> driver(ictdrv::Init(&in), ictdrv::Destroy);
        void* h = driver.get();
        ASSERT_NE(h, nullptr);
        for (int i = 0; i < 1000 && !sim.Enabled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(sim.Enabled());
        sim.InsertNote(3);
        TEvent e;
        ASSERT_TRUE(events.Wait(in.EventEscrow, kWait, 1, &e));
        sim.SetStreaming(0x2F);
        const long long out = sim.BytesOut();
        for (int i = 0; i < 1000 && sim.BytesOut() < out + 16384; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto sent = [&](uint8_t b) { return sim.CountFrames({b}); };
        const int accepts = sent(0x02), rejects = sent(0x0F), errors = events.Count(in.EventCommError);
        ASSERT_EQ(stack ? ictdrv::BillStack1For(h, 1) : ictdrv::BillReturnFor(h, 1), 0);
        bool acted = false;
        for (int i = 0; i < 2000 && !acted; ++i) {
            acted = sent(0x02) > accepts || sent(0x0F) > rejects;
            if (!acted)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!stack)
            driver.reset();  // stops while the line is flooded
        const int stacks = sent(0x02) - accepts, returns = sent(0x0F) - rejects;
        const bool faulted = stack && events.Wait(in.EventCommError, kWait, errors + 1);
        sim.SetStreaming(0);
        ASSERT_TRUE(acted) << "the decision waited behind the acceptor's bytes";
        EXPECT_EQ(0, stacks) << "no stack goes out while unread bytes may name another note";
        EXPECT_EQ(1, returns) << "the note is handed back";
        if (stack) {
            EXPECT_TRUE(faulted) << "the stack that could not go out is reported as a fault";
        }
    }
}

// The idle state takes what waits at the port in one turn, within a bound,
// not a byte a turn: a note announced behind a burst of 200 status bytes is
// reported within a second of the driver's own time (its turns are stepped at
// the gate and their pauses counted).
TEST(Ictdrv, NoteBehindABurstOfStatusBytesIsReportedWithinASecond) {
    DriverGate gate;
    TEventLog events;
    TIctSim sim;
    ASSERT_TRUE(sim.Start());
    ictdrv::TInitData in;
    std::strncpy(in.PortName, sim.Path().c_str(), sizeof in.PortName - 1);
    auto stop = [&gate](void* h) {
        gate.Open();
        ictdrv::Destroy(h);
    };
    std::unique_ptr<void, decltype(stop)> driver(ictdrv::Init(&in), stop);
    ASSERT_NE(driver.get(), nullptr);
    for (int i = 0; i < 1000 && !sim.Enabled(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(sim.Enabled());
    ASSERT_TRUE(gate.Close());
    std::vector<uint8_t> burst(200, 0x3E);  // "ready", again and again
    burst.push_back(0x81);
    burst.push_back(0x42);
    sim.Emit(burst);
    int waiting = 0;
    for (int i = 0; i < 1000 && waiting < static_cast<int>(burst.size()); ++i) {
        if (ioctl(sim.Slave(), FIONREAD, &waiting) != 0)
            waiting = 0;
        if (waiting < static_cast<int>(burst.size()))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(waiting, static_cast<int>(burst.size())) << "the burst waits at the driver's port";
    const unsigned long long from = gate.DelayedMs();
    for (int turn = 0; turn < 30 && events.Count(in.EventEscrow) == 0; ++turn)
        ASSERT_TRUE(gate.Step());
    ASSERT_EQ(1, events.Count(in.EventEscrow)) << "the note came through within 30 turns";
    EXPECT_LE(gate.DelayedMs() - from, 1000u) << "the driver's own time from the burst to the note";
}

// ID003 driver against the acceptor simulator: start-up, notes, tickets, escrow time-out, stacker, line failures.
#include "devices/drivers/MoneyDevices.h"
#include "devices/drivers/ebadrv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "DriverTime.h"
#include "EventLog.h"
#include "framework/Seams.h"
#include "sim/devices/Id003Sim.h"

using simdev::FromHex;
using simdev::Hex;
using simdev::TId003Sim;

namespace {

constexpr unsigned kWait = 5000;

using TDriver = std::unique_ptr<void, void (*)(void*)>;

// The driver started on the simulator's line and idle (its settings went out
// and status requests follow); null when it did not get there.
TDriver StartIdleDriver(TId003Sim& sim, ebadrv::TInitData& in) {
    std::strncpy(in.PortName, sim.Path().c_str(), sizeof in.PortName - 1);
    TDriver driver(ebadrv::Init(&in), ebadrv::Destroy);
    if (driver) {
        const int settings = sim.WaitFrame({0xFC, 0x06, 0xC7}, kWait);
        if (settings < 0 || sim.WaitFrame({0xFC, 0x05, 0x11}, kWait, static_cast<size_t>(settings) + 1) < 0)
            driver.reset();
    }
    return driver;
}

struct EbaTest : ::testing::Test {
    TEventLog events;
    TId003Sim sim;
    ebadrv::TInitData init;
    void* h = nullptr;

    void SetUp() override { ASSERT_TRUE(sim.Start()); }
    void TearDown() override { ebadrv::Destroy(h); }

    void StartDriver() {
        std::strncpy(init.PortName, sim.Path().c_str(), sizeof init.PortName - 1);
        h = ebadrv::Init(&init);
        ASSERT_NE(h, nullptr);
    }
    // Started and idle: the settings went out and status requests follow.
    void StartIdle() {
        StartDriver();
        ASSERT_GE(sim.WaitFrame({0xFC, 0x06, 0xC7}, kWait), 0);
        size_t after = sim.Frames().size();
        ASSERT_GE(sim.WaitFrame({0xFC, 0x05, 0x11}, kWait, after), 0);
    }
    bool WaitForAcks(int n) {
        for (int i = 0; i < 1000 && sim.VendValidAcks() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return sim.VendValidAcks() >= n;
    }
    // The frames the driver sent, without status requests.
    std::vector<std::string> Commands() {
        std::vector<std::string> out;
        for (const auto& f : sim.Frames())
            if (Hex(f.bytes) != "FC 05 11 27 56")
                out.push_back(Hex(f.bytes));
        return out;
    }
};

}  // namespace

TEST(Ebadrv, NullAndBadArguments) {
    EXPECT_EQ(ebadrv::Init(nullptr), nullptr);
    ebadrv::TInitData in;
    std::strcpy(in.PortName, "/nonexistent/ttyS99");
    EXPECT_EQ(ebadrv::Init(&in), nullptr);  // this driver needs its port
    EXPECT_EQ(ebadrv::EnableDevice(nullptr), -1);
    EXPECT_EQ(ebadrv::DisableDevice(nullptr), -1);
    EXPECT_EQ(ebadrv::BillStack1(nullptr), -1);
    EXPECT_EQ(ebadrv::BillStack2(nullptr), -1);
    EXPECT_EQ(ebadrv::BillReturn(nullptr), -1);
    EXPECT_EQ(ebadrv::ResetDevice(nullptr), -1);
    EXPECT_EQ(ebadrv::GetLastEscrowData(nullptr), -1);
    char buf[20];
    EXPECT_EQ(ebadrv::GetLastTicketData(nullptr, buf), -1);
    EXPECT_EQ(ebadrv::GetDeviceData(nullptr, nullptr), -1);
    ebadrv::Destroy(nullptr);
}

TEST_F(EbaTest, StartUpResetsReadsVersionsAndSendsTheSettings) {
    init.DenominationMask = 0x7F;  // denomination 8 refused
    init.SecurityMask = 0xF0;
    init.AcceptTickets = 0;
    init.AcceptBanknotes = 1;
    init.BarcodeLength = 18;
    StartIdle();
    std::vector<std::string> expected = {
        "FC 05 40 2B 15",             // reset
        Hex(TId003Sim::Frame(0x88)),  // version
        Hex(TId003Sim::Frame(0x89)),  // boot version
        Hex(TId003Sim::Frame(0xC0, {0x01, 0x01})),
        Hex(TId003Sim::Frame(0xC0, {0x80, 0x00})),
        Hex(TId003Sim::Frame(0xC1, {0x00, 0x00})),
        Hex(TId003Sim::Frame(0xC1, {0xF0, 0x01})),
        "FC 06 C3 00 04 D6",  // accepting
        Hex(TId003Sim::Frame(0xC6, {0x01, 0x12})),
        Hex(TId003Sim::Frame(0xC7, {0x02})),  // tickets inhibited
    };
    EXPECT_EQ(Commands(), expected);
    EXPECT_GE(sim.CountFrames(FromHex("FC 05 11 27 56")), 1);
    std::string v[9];
    std::string* out[9];
    for (int i = 0; i < 9; ++i)
        out[i] = &v[i];
    ASSERT_EQ(ebadrv::GetDeviceData(h, out), 0);
    EXPECT_EQ(v[0], "U");
    EXPECT_EQ(v[1], "USA)");
    EXPECT_EQ(v[8], "B1.0");
}

TEST_F(EbaTest, BarcodeInhibitByteFollowsTheTwoAcceptFlags) {
    init.AcceptTickets = 0;
    init.AcceptBanknotes = 0;
    StartIdle();
    EXPECT_EQ(sim.CountFrames(TId003Sim::Frame(0xC7, {0x03})), 1);
}

TEST_F(EbaTest, NoteEscrowStackAndVendValid) {
    StartIdle();
    sim.InsertNote(1);
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventEscrow, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2000);
    EXPECT_EQ(ebadrv::GetLastEscrowData(h), 2000 % 256);
    // The item is held until the module decides.
    ASSERT_GE(sim.WaitFrame(TId003Sim::Frame(0x44), kWait), 0);
    ASSERT_EQ(ebadrv::BillStack1(h), 0);
    ASSERT_GE(sim.WaitFrame(TId003Sim::Frame(0x41), kWait), 0);
    ASSERT_TRUE(events.Wait(init.EventStacked, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2000);
    ASSERT_GE(sim.WaitFrame(TId003Sim::Frame(0x50), kWait), 0);  // vend valid acknowledged
    EXPECT_GE(sim.VendValidAcks(), 1);
    // Back to idle polling; one escrow, one stacked, no returned.
    size_t after = sim.Frames().size();
    ASSERT_GE(sim.WaitFrame({0xFC, 0x05, 0x11}, kWait, after), 0);
    EXPECT_EQ(events.Count(init.EventEscrow), 1);
    EXPECT_EQ(events.Count(init.EventStacked), 1);
    EXPECT_EQ(events.Count(init.EventReturned), 0);
}

TEST_F(EbaTest, TicketEscrowAndReturn) {
    StartIdle();
    sim.InsertTicket("123456789012345678");
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventTicketEscrow, kWait, 1, &e));
    EXPECT_EQ(e.data2, 18);
    EXPECT_STREQ(reinterpret_cast<const char*>(e.data1), "123456789012345678");
    char code[19];
    ASSERT_EQ(ebadrv::GetLastTicketData(h, code), 0);
    EXPECT_EQ(std::string(code, 18), "123456789012345678");
    EXPECT_EQ(code[18], 0);
    EXPECT_EQ(ebadrv::GetLastEscrowData(h), 255);  // a ticket has no note value
    ASSERT_EQ(ebadrv::BillReturn(h), 0);
    ASSERT_TRUE(events.Wait(init.EventTicketReturned, kWait, 1, &e));
    EXPECT_STREQ(reinterpret_cast<const char*>(e.data1), "123456789012345678");
    EXPECT_EQ(sim.CountFrames(TId003Sim::Frame(0x43)), 1);
}

TEST_F(EbaTest, EscrowTimeOutReturnsTheNoteWithOneReturnedEvent) {
    init.EscrowTimeoutMs = 400;
    StartIdle();
    sim.InsertNote(3);
    ASSERT_TRUE(events.Wait(init.EventEscrow, kWait));
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventReturned, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2004);
    ASSERT_GE(sim.WaitFrame(TId003Sim::Frame(0x43), kWait), 0);
    // Give a second returned event the time to show up: it must not.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(events.Count(init.EventReturned), 1);
}

// Escrow codes 0x61 to 0x69 are the nine channels, each with its money id;
// any other code is no note (-1), never the previous channel.
TEST_F(EbaTest, EscrowCodesToTheirChannels) {
    StartIdle();
    struct Case {
        uint8_t code;
        int data;
    } cases[] = {{0x61, 2000}, {0x60, -1},   {0x62, 2002}, {0x63, 2004}, {0x64, 2006}, {0x65, 2008},
                 {0x66, 2010}, {0x67, 2012}, {0x68, 2014}, {0x69, 2016}, {0x6A, -1},   {0x70, -1}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ++n;
        sim.InsertRaw({c.code});
        TEvent e;
        ASSERT_TRUE(events.Wait(init.EventEscrow, kWait, n, &e));
        EXPECT_EQ(e.data1, c.data);
        EXPECT_EQ(ebadrv::GetLastEscrowData(h), c.data & 0xFF);
        ASSERT_EQ(ebadrv::BillReturn(h), 0);
        ASSERT_TRUE(events.Wait(init.EventReturned, kWait, n, &e));
        EXPECT_EQ(e.data1, c.data);
    }
    EXPECT_EQ(events.Count(init.EventStacked), 0);
}

TEST_F(EbaTest, OverlongBarcodeIsHandedBackWithoutEscrowEvent) {
    StartIdle();
    sim.InsertTicket(std::string(40, '7'));
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventTicketReturned, kWait, 1, &e));
    EXPECT_EQ(events.Count(init.EventTicketEscrow), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(e.data1), "");
    EXPECT_EQ(sim.CountFrames(TId003Sim::Frame(0x43)), 1);
}

TEST_F(EbaTest, EscrowWithoutItsCodeCountsAsNoAnswer) {
    StartIdle();
    sim.InsertRaw({});
    // The driver keeps asking instead of reporting an item.
    size_t before = sim.Frames().size();
    ASSERT_GE(sim.WaitFrame({0xFC, 0x05, 0x11}, kWait, before + 6), 0);
    EXPECT_EQ(events.Count(init.EventEscrow), 0);
    EXPECT_EQ(events.Count(init.EventTicketEscrow), 0);
}

TEST_F(EbaTest, StackerOpenAndClosedOncePerChange) {
    StartIdle();
    sim.SetError(0x44);
    ASSERT_TRUE(events.Wait(init.EventStackerOpen, kWait));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(events.Count(init.EventStackerOpen), 1);
    sim.ClearError();
    ASSERT_TRUE(events.Wait(init.EventStackerClosed, kWait));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(events.Count(init.EventStackerClosed), 1);
    // A jam after that is its own event, once.
    sim.SetError(0x45);
    ASSERT_TRUE(events.Wait(init.EventAcceptorJam, kWait));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(events.Count(init.EventAcceptorJam), 1);
}

TEST_F(EbaTest, ErrorStatusesPostTheirEvents) {
    StartIdle();
    struct Case {
        uint8_t status;
        int event;
    } cases[] = {{0x43, init.EventStackerFull}, {0x45, init.EventAcceptorJam}, {0x46, init.EventStackerJam}};
    for (const auto& c : cases) {
        sim.SetError(c.status);
        ASSERT_TRUE(events.Wait(c.event, kWait)) << int(c.status);
        sim.ClearError();
        size_t before = sim.Frames().size();
        ASSERT_GE(sim.WaitFrame({0xFC, 0x05, 0x11}, kWait, before + 2), 0);  // well again, polling
        EXPECT_EQ(events.Count(c.event), 1) << int(c.status);
    }
    EXPECT_EQ(events.Count(init.EventStackerClosed), 0);
}

TEST_F(EbaTest, PowerUpWithNoteAtStacker) {
    StartIdle();
    sim.SetStatus(0x42);
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventPowerUpBillInStacker, kWait, 1, &e));
    EXPECT_EQ(e.data1, -1);
}

TEST_F(EbaTest, TicketStackedWithVendValidAcknowledgedEvery500ms) {
    StartIdle();
    sim.SetVendValidAcksNeeded(3);
    sim.InsertTicket("123456789012345678");
    ASSERT_TRUE(events.Wait(init.EventTicketEscrow, kWait));
    ASSERT_EQ(ebadrv::BillStack1(h), 0);
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventTicketStacked, kWait, 1, &e));
    EXPECT_STREQ(reinterpret_cast<const char*>(e.data1), "123456789012345678");
    ASSERT_TRUE(WaitForAcks(3));
    std::vector<long long> acks;
    auto frames = sim.Frames();
    for (const auto& f : frames)
        if (f.bytes == TId003Sim::Frame(0x50))
            acks.push_back(f.ms);
    ASSERT_EQ(acks.size(), 3u);
    EXPECT_GE(acks[1] - acks[0], 450);
    EXPECT_GE(acks[2] - acks[1], 450);
    EXPECT_EQ(events.Count(init.EventTicketStacked), 1);
}

TEST_F(EbaTest, PowerUpWithNoteInAcceptorResetsIt) {
    StartIdle();
    size_t before = sim.Frames().size();
    sim.SetStatus(0x41);
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventPowerUpBillInAcceptor, kWait, 1, &e));
    EXPECT_EQ(e.data1, -1);  // no escrow kind known yet
    EXPECT_GE(sim.WaitFrame(FromHex("FC 05 40 2B 15"), kWait, before), 0);
}

TEST_F(EbaTest, EnableAndDisableSendTheInhibitSetting) {
    StartIdle();
    ASSERT_EQ(ebadrv::DisableDevice(h), 0);
    ASSERT_GE(sim.WaitFrame(TId003Sim::Frame(0xC3, {0x01}), kWait), 0);
    for (int i = 0; i < 200 && !sim.Inhibited(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(sim.Inhibited());
    ASSERT_EQ(ebadrv::EnableDevice(h), 0);
    size_t before = sim.Frames().size();
    ASSERT_GE(sim.WaitFrame(FromHex("FC 06 C3 00 04 D6"), kWait, before), 0);
}

TEST_F(EbaTest, CablePulledAndPluggedBack) {
    StartIdle();
    velmo::FakeClock clock(velmo::GetTicks());
    sim.SetCablePulled(true);
    uint32_t pulledAt = velmo::GetTicks();
    clock.Install();
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventCommError, kWait, 1, &e));
    EXPECT_GE(e.ticks - pulledAt, 15000u);  // 15 s of silence on the tick seam
    EXPECT_EQ(events.Count(init.EventCommOk), 0);
    clock.Uninstall();
    // On the fake clock the error state polled at full speed: let the line drain before plugging back.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    size_t before = sim.Frames().size();
    sim.SetCablePulled(false);
    ASSERT_TRUE(events.Wait(init.EventCommOk, kWait));
    ASSERT_GE(sim.WaitFrame(FromHex("FC 05 40 2B 15"), kWait, before), 0);  // reset after recovery
    EXPECT_EQ(events.Count(init.EventCommError), 1);
    EXPECT_EQ(events.Count(init.EventCommOk), 1);
}

TEST_F(EbaTest, DamagedAnswersAreRetriedAndCountAsSilence) {
    StartIdle();
    sim.SetCorruptAnswers(true);
    size_t before = sim.Frames().size();
    // Five attempts per exchange: the requests repeat without an event.
    ASSERT_GE(sim.WaitFrame({0xFC, 0x05, 0x11}, kWait, before + 5), 0);
    EXPECT_EQ(events.Count(init.EventCommError), 0);
    sim.SetCorruptAnswers(false);
    sim.InsertNote(4);
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventEscrow, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2006);
}

TEST(MoneyDevices, DriversChosenByTheWholeTypeValue) {
    using namespace moneydevices;
    struct Case {
        int type;
        const char* acceptor;
        const char* printer;
    } cases[] = {
        {0x41000, "ebadrv", nullptr},   {0x48000, "ictdrv", nullptr}, {0x401000, nullptr, "ithacha950drv"},
        {0x402000, nullptr, "gen2drv"}, {0x49000, nullptr, nullptr},  {0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const TBillAcceptorOps* a = FindBillAcceptor(c.type);
        const TTicketPrinterOps* p = FindTicketPrinter(c.type);
        EXPECT_EQ(a ? std::string(a->Name) : "", c.acceptor ? c.acceptor : "") << c.type;
        EXPECT_EQ(p ? std::string(p->Name) : "", c.printer ? c.printer : "") << c.type;
    }
}

TEST_F(EbaTest, StartedThroughItsTypeTable) {
    const auto* ops = moneydevices::FindBillAcceptor(moneydevices::kTypeId003);
    ASSERT_NE(ops, nullptr);
    moneydevices::TBillAcceptorStart start;
    start.Port = sim.Path();
    start.AcceptTickets = 0;
    h = ops->Start(start);
    ASSERT_NE(h, nullptr);
    ASSERT_GE(sim.WaitFrame(TId003Sim::Frame(0xC7, {0x02}), kWait), 0);
    sim.InsertNote(5);
    TEvent e;
    ASSERT_TRUE(events.Wait(init.EventEscrow, kWait, 1, &e));
    EXPECT_EQ(e.data1, 2008);
    EXPECT_EQ(ops->BillStack1(h), 0);
    ASSERT_TRUE(events.Wait(init.EventStacked, kWait));
}

// A decision queued for the item reported in escrow is carried out only
// while the acceptor's status, read right before the command, shows that
// item (a note's escrow code, a ticket's bar code).  An item that has left
// escrow (handed back on its own while no hold reached it, another one taken
// meanwhile) is neither stacked nor handed back: it is reported as returned,
// and the item now in escrow is reported with a number of its own.
TEST(Ebadrv, DecisionIsCarriedOutOnlyForTheItemTheStatusShows) {
    auto ticket = [](const std::string& code) {
        std::vector<uint8_t> d = {0x6F};
        d.insert(d.end(), code.begin(), code.end());
        return d;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> first, next;  // escrow data; next empty: nothing in escrow
        bool stack;                        // the decision: stack, else return
    };
    const Case cases[] = {
        {"the same note", {0x63}, {0x63}, true},
        {"another note", {0x63}, {0x61}, true},
        {"no note any more", {0x63}, {}, true},
        {"another ticket", ticket("111111111111111111"), ticket("222222222222222222"), true},
        {"another note, a return", {0x63}, {0x61}, false},
    };
    const std::vector<uint8_t> hold = TId003Sim::Frame(0x44), ack = TId003Sim::Frame(0x50),
                               stack = TId003Sim::Frame(0x41), ret = TId003Sim::Frame(0x43),
                               status = TId003Sim::Frame(0x11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEventLog events;
        TId003Sim sim;
        ASSERT_TRUE(sim.Start());
        ebadrv::TInitData in;
        TDriver driver = StartIdleDriver(sim, in);
        void* h = driver.get();
        ASSERT_NE(h, nullptr) << "started and idle";
        auto sentSince = [&](size_t from, const std::vector<std::vector<uint8_t>>& commands) {
            const auto all = sim.Frames();
            int n = 0;
            for (size_t i = from; i < all.size(); ++i)
                for (const auto& cmd : commands)
                    n += all[i].bytes == cmd;
            return n;
        };
        const bool tickets = c.first.at(0) == 0x6F;
        const int escrowEvent = tickets ? in.EventTicketEscrow : in.EventEscrow;
        const int returnedEvent = tickets ? in.EventTicketReturned : in.EventReturned;

        sim.InsertRaw(c.first);
        ASSERT_TRUE(events.Wait(escrowEvent, kWait));
        ASSERT_GE(sim.WaitFrame(hold, kWait), 0);
        if (c.next != c.first) {
            // No hold reaches the acceptor for a moment: it hands the item back on its own.
            sim.SetEscrowHoldMs(1);
            for (int i = 0; i < 1000 && sim.HandedBack() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_EQ(sim.HandedBack(), 1);
            sim.SetEscrowHoldMs(0);
            if (!c.next.empty())
                sim.InsertRaw(c.next);
        }
        const size_t from = sim.Frames().size();
        ASSERT_EQ(c.stack ? ebadrv::BillStack1For(h, 1) : ebadrv::BillReturnFor(h, 1), 0);

        if (c.next == c.first) {
            TEvent e;
            ASSERT_TRUE(events.Wait(in.EventStacked, kWait, 1, &e));
            EXPECT_EQ(e.data1, 2004);
            EXPECT_EQ(e.data2, 1);
            EXPECT_EQ(sentSince(from, {stack}), 1);
            EXPECT_EQ(events.Count(in.EventReturned), 0);
            continue;
        }
        TEvent e;
        ASSERT_TRUE(events.Wait(returnedEvent, kWait, 1, &e)) << "the item that left is reported as returned";
        if (!tickets) {
            EXPECT_EQ(e.data1, 2004);
            EXPECT_EQ(e.data2, 1);
        }
        if (c.next.empty()) {
            // The driver polls on with nothing in escrow.
            const size_t after = sim.Frames().size();
            ASSERT_GE(sim.WaitFrame(status, kWait, after + 1), 0);
        } else {
            // The next item is reported and held (or, stacked by mistake, acknowledged).
            for (int i = 0; i < 2500 && sentSince(from, {hold, ack}) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_GT(sentSince(from, {hold, ack}), 0);
            ASSERT_TRUE(events.Wait(escrowEvent, kWait, 2, &e));
            if (tickets)
                EXPECT_STREQ(reinterpret_cast<const char*>(e.data1), "222222222222222222");
            else
                EXPECT_EQ(e.data1, 2000);
            EXPECT_EQ(e.data2, tickets ? 18 : 2);
        }
        EXPECT_EQ(sentSince(from, {stack, ret}), 0) << "nothing stacked or handed back for the item that left";
        EXPECT_EQ(events.Count(returnedEvent), 1);
        EXPECT_EQ(events.Count(in.EventStacked) + events.Count(in.EventTicketStacked), 0);
    }
}

// An acceptor that answers "holding" (0x19, no escrow code) once the driver
// holds an item.  Right after the driver's own holds, read without a gap
// longer than the acceptor's hold time since the item's code was shown, the
// holding status is that item: it is stacked once.  When a gap longer than
// the hold time comes (the terminal stopped) right as a hold goes out, the
// acceptor may have handed the item back and taken the next one, which the
// hold then holds: the driver cannot tell, hands back what is held and
// reports the item as returned; nothing is stacked.
TEST(Ebadrv, HoldingStatusIsTheHeldItemOnlyWithoutAGapInTheReads) {
    struct Case {
        const char* name;
        uint32_t gapMs;  // ticks that pass right as the first hold goes out (0: none)
    };
    const Case cases[] = {{"holds followed without a gap", 0}, {"stopped 22 s at the first hold", 22000}};
    const std::vector<uint8_t> hold = TId003Sim::Frame(0x44), stack = TId003Sim::Frame(0x41),
                               ret = TId003Sim::Frame(0x43);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JumpClock clock;
        TEventLog events;
        TId003Sim sim;
        ASSERT_TRUE(sim.Start());
        sim.SetReportsHolding(true);
        std::atomic<bool> armed{c.gapMs > 0};
        sim.SetCommandHook([&](uint8_t command) {
            if (command == 0x44 && armed.exchange(false))
                clock.Jump(c.gapMs);
        });
        ebadrv::TInitData in;
        TDriver driver = StartIdleDriver(sim, in);
        void* h = driver.get();
        ASSERT_NE(h, nullptr) << "started and idle";
        if (c.gapMs > 0)
            sim.SwapOnNextHold({0x61});  // handed back during the gap, a 5.00 note taken
        sim.InsertNote(3);
        TEvent e;
        ASSERT_TRUE(events.Wait(in.EventEscrow, kWait, 1, &e));
        ASSERT_EQ(e.data2, 1);
        ASSERT_GE(sim.WaitFrame(hold, kWait), 0);
        if (c.gapMs == 0) {
            for (int i = 0; i < 1000 && sim.Status() != 0x19; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_EQ(sim.Status(), 0x19) << "the acceptor reports its hold";
            // Holds go on while the decision is under way: the status read
            // before the stack shows "holding", not the note's code.
            const size_t from = sim.Frames().size();
            ASSERT_GE(sim.WaitFrame(hold, kWait, from), 0);
        }
        ASSERT_EQ(ebadrv::BillStack1For(h, 1), 0);  // the module's decision for the note reported
        if (c.gapMs == 0) {
            ASSERT_TRUE(events.Wait(in.EventStacked, kWait, 1, &e)) << "the held note is stacked";
            EXPECT_EQ(e.data1, 2004);
            EXPECT_EQ(e.data2, 1);
            ASSERT_EQ(sim.StackedItems(), std::vector<std::vector<uint8_t>>{{0x63}});
            EXPECT_EQ(sim.CountFrames(ret), 0);
            EXPECT_EQ(events.Count(in.EventReturned), 0);
            continue;
        }
        ASSERT_TRUE(events.Wait(in.EventReturned, kWait, 1, &e)) << "the note is reported as returned";
        EXPECT_EQ(e.data1, 2004);
        EXPECT_EQ(e.data2, 1);
        EXPECT_EQ(sim.ReturnedByCommand(), 1) << "what the acceptor held is handed back";
        EXPECT_EQ(sim.CountFrames(ret), 1);
        const size_t after = sim.Frames().size();
        ASSERT_GE(sim.WaitFrame({0xFC, 0x05, 0x11}, kWait, after + 2), 0);  // idle again
        EXPECT_EQ(sim.CountFrames(stack), 0) << "nothing stacked for the 20.00 note";
        EXPECT_TRUE(sim.StackedItems().empty());
        EXPECT_EQ(events.Count(in.EventStacked), 0);
        EXPECT_EQ(events.Count(in.EventReturned), 1);
    }
}

// Started while the acceptor holds a note (the terminal stopped in the middle
// of a decision): the reset hands the note back, so a booking left pending
// for it is settled as not credited, not left unresolved.
TEST_F(EbaTest, StartedWhileTheAcceptorHoldsANote) {
    sim.SetStatus(0x19);
    StartIdle();
    EXPECT_EQ(ebadrv::GetPowerUpItem(h), ebadrv::POWER_UP_IN_ACCEPTOR);
}

// A reset while a reported note waits for the module's decision hands the
// note back: it is reported as returned (once, with its number), so that a
// booking made for it is settled as not credited.  An acceptor whose status
// before the reset shows no note (a jam) cannot tell where the note went:
// nothing is reported for it, and it counts as lost in the middle of the run
// with no place known (the module settles its booking as at a power-up with
// no note, for the operator).
TEST(Ebadrv, ResetWhileANoteIsReportedSettlesIt) {
    struct Case {
        const char* name;
        bool holding;  // the acceptor answers "holding" to the held note
        bool jam;      // it reports a jam in the acceptor from the reset on
    };
    const Case cases[] = {{"escrow", false, false}, {"holding", true, false}, {"jam", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TEventLog events;
        TId003Sim sim;
        ASSERT_TRUE(sim.Start());
        sim.SetReportsHolding(c.holding);
        ebadrv::TInitData in;
        TDriver driver = StartIdleDriver(sim, in);
        void* h = driver.get();
        ASSERT_NE(h, nullptr) << "started and idle";
        sim.InsertNote(3);
        TEvent e;
        ASSERT_TRUE(events.Wait(in.EventEscrow, kWait, 1, &e));
        ASSERT_EQ(e.data2, 1);
        ASSERT_GE(sim.WaitFrame(TId003Sim::Frame(0x44), kWait), 0) << "held";
        if (c.holding) {
            for (int i = 0; i < 1000 && sim.Status() != 0x19; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_EQ(sim.Status(), 0x19);
        }
        if (c.jam)
            sim.SetError(0x45);  // the driver holds without reading the status until its next command
        const size_t from = sim.Frames().size();
        ASSERT_EQ(ebadrv::ResetDevice(h), 0);
        ASSERT_GE(sim.WaitFrame(TId003Sim::Frame(0x40), kWait, from), 0) << "the reset goes out";
        if (c.jam) {
            for (int i = 0; i < 2000 && ebadrv::GetMidRunPowerUps(h) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(ebadrv::GetMidRunPowerUps(h), 1);
            EXPECT_EQ(ebadrv::GetPowerUpItem(h), ebadrv::POWER_UP_NO_ITEM);
            sim.ClearError();
            const size_t after = sim.Frames().size();
            ASSERT_GE(sim.WaitFrame({0xFC, 0x06, 0xC7}, 30000, after), 0) << "set up again once it answers";
            EXPECT_EQ(events.Count(in.EventReturned), 0) << "nothing reported that the acceptor did not tell";
        } else {
            ASSERT_TRUE(events.Wait(in.EventReturned, kWait, 1, &e)) << "the note is reported as returned";
            EXPECT_EQ(e.data1, 2004);
            EXPECT_EQ(e.data2, 1);
            const size_t after = sim.Frames().size();
            ASSERT_GE(sim.WaitFrame({0xFC, 0x05, 0x11}, kWait, after + 2), 0);  // idle again
            EXPECT_EQ(events.Count(in.EventReturned), 1);
            EXPECT_EQ(ebadrv::GetMidRunPowerUps(h), 0);
        }
        EXPECT_EQ(ebadrv::IsEscrowHeld(h, 1), 0);
        EXPECT_TRUE(sim.StackedItems().empty());
        EXPECT_EQ(events.Count(in.EventStacked), 0);
    }
}

// The keyboard, panel and key-reader drivers against their simulators: the
// frames on the line, key events with their table rows, key in and key out,
// damaged answers and communication errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "DeviceEvents.h"
#include "devices/drivers/RFID_drv.h"
#include "devices/drivers/ds2401drv.h"
#include "devices/drivers/key_elbet_drv.h"
#include "devices/drivers/keyboard_drv.h"
#include "devices/drivers/quborfid_drv.h"
#include "devices/wire/owos_wire.h"
#include "framework/Seams.h"
#include "sim/devices/KeySims.h"
#include "sim/devices/Pty.h"

namespace {

using Bytes = std::vector<uint8_t>;

// True when needle occurs as one contiguous run anywhere in hay; each frame below is searched for
// on its own, so the order of the frames and the bytes around them do not matter.
bool Contains(const Bytes& hay, const Bytes& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// ---------------------------------------------------------------- player keyboard

void* StartTkp1(simdev::TKeyboardSim& sim) {
    // Opens the driver on the simulator's pseudo-terminal with the player keyboard's key table.
    // The third code repeats the press code, which is why the damaged-answers test waits for
    // 0x21001 to see the communication error.
    return keyboard_drv::Init(sim.Path().c_str(), keyboard_drv::KeyboardKeyCodes, 0x21001, 0x21002, 0x21001, 0x102002,
                              0x102004, nullptr);
}

TEST(KeyboardDriver, FramesOnTheLineAndKeyRows) {
    devtest::Recorder rec;
    simdev::TKeyboardSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartTkp1(sim);
    ASSERT_NE(h, nullptr);
    keyboard_drv::Beep(h, 2);
    // Waiting for at least two polls and a recorded beep means the start-up and beep frames have
    // reached the simulator before the captured bytes are searched.
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Polls() >= 2 && !sim.BeepKinds().empty(); }));
    const Bytes wire = sim.Received();
    EXPECT_TRUE(Contains(wire, {0xFC, 0x05, 0xC0, 0xC3, 0x30}));
    EXPECT_TRUE(Contains(wire, {0xFC, 0x05, 0x11, 0x03, 0x6C}));
    EXPECT_TRUE(Contains(wire, {0xFC, 0x06, 0xB0, 0x02, 0x24, 0x50}));
    // The key table test gives key 212 the row (3, 7); the first key event must carry those two
    // numbers as data1 and data2.
    sim.Key(212, true, false);
    // With the third flag set, the press and the release come in one answer, and they appear below
    // as events 1 and 2 with row (218, 218).
    sim.Key(221, true, true);
    sim.Key(248, true, false);  // a row of (0, 0) still posts
    // Three presses (keys 212, 221 and 248) and one release, from key 221, must have been posted
    // before the driver is destroyed.
    ASSERT_TRUE(rec.WaitFor(0x21001, 3));
    ASSERT_TRUE(rec.WaitFor(0x21002, 1));
    keyboard_drv::Destroy(h);
    // Only press and release codes are kept, so any other event the recorder holds cannot shift
    // the indices checked below.
    std::vector<devtest::Event> keys;
    for (const auto& e : rec.Events())
        if (e.code == 0x21001 || e.code == 0x21002)
            keys.push_back(e);
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0].data1, 3);
    EXPECT_EQ(keys[0].data2, 7);
    EXPECT_EQ(keys[1].code, 0x21001);  // press before release in one answer
    EXPECT_EQ(keys[1].data1, 218);
    EXPECT_EQ(keys[2].code, 0x21002);
    EXPECT_EQ(keys[2].data2, 218);
    EXPECT_EQ(keys[3].data1, 0);
    EXPECT_EQ(keys[3].data2, 0);
}

TEST(KeyboardDriver, ReaderKeyInOnceAndOut) {
    devtest::Recorder rec;
    simdev::TKeyboardSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartTkp1(sim);
    // With no key in, GetKeyCode returns 1 and leaves the index as it was, here 5.
    short index = 5;
    EXPECT_EQ(keyboard_drv::GetKeyCode(h, &index, nullptr), 1);
    EXPECT_EQ(index, 5);
    sim.InsertKey({1, 2, 3, 4, 5, 6, 0xF7});
    ASSERT_TRUE(rec.WaitFor(0x102002));
    const int polls = sim.Polls();
    // More than five further polls with the key still in must not post a second key-in.
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Polls() > polls + 5; }));
    EXPECT_EQ(rec.Count(0x102002), 1);  // a key that stays is reported once
    unsigned char code[7];
    ASSERT_EQ(keyboard_drv::GetKeyCode(h, &index, code), 0);
    EXPECT_EQ(index, 0);
    // The code comes back with its bytes reversed: {1, 2, 3, 4, 5, 6, 0xF7} reads as {0xF7, 6, 5,
    // 4, 3, 2, 1}.
    EXPECT_EQ(Bytes(code, code + 7), Bytes({0xF7, 6, 5, 4, 3, 2, 1}));
    // A null index pointer is refused with -1, even though a key is in.
    EXPECT_EQ(keyboard_drv::GetKeyCode(h, nullptr, nullptr), -1);
    sim.RemoveKey();
    ASSERT_TRUE(rec.WaitFor(0x102004));
    // After the key-out, GetKeyCode reports no key again (1).
    EXPECT_EQ(keyboard_drv::GetKeyCode(h, &index, code), 1);
    keyboard_drv::Destroy(h);
}

TEST(KeyboardDriver, DamagedAndShortAnswersPostNothingAndEndInACommunicationError) {
    devtest::Recorder rec;
    simdev::TKeyboardSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartTkp1(sim);
    // The driver must have polled once before the answers go bad, so the damage hits a running
    // exchange.
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Polls() >= 1; }));
    sim.ShortStatus = true;
    // This key and press arrive only in short answers; the assertions at the end require that
    // neither posts an event.
    sim.InsertKey({1, 2, 3, 4, 5, 6, 7});
    sim.Key(9, true, false);
    const int polls = sim.Polls();
    // More than three polls answered short must pass before the answers switch from short to
    // bad-CRC.
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Polls() > polls + 3; }));
    sim.ShortStatus = false;
    sim.BadCrc = true;
    ASSERT_TRUE(rec.WaitFor(0x21001, 1, 8000));  // the communication error (same code as a press)
    // Key 9's row is (1, 0), so its press would carry data1 1. A first event with data1 0 is the
    // communication error, and no press came before it.
    EXPECT_EQ(rec.Events().front().data1, 0);
    EXPECT_EQ(rec.Count(0x102002), 0);
    keyboard_drv::Destroy(h);
}

TEST(KeyboardDriver, NullArguments) {
    EXPECT_EQ(keyboard_drv::Init(nullptr, keyboard_drv::KeyboardKeyCodes, 1, 2, 3, 4, 5, nullptr), nullptr);
    // Even with an openable path, a null key table makes Init return nullptr.
    EXPECT_EQ(keyboard_drv::Init("/dev/null", nullptr, 1, 2, 3, 4, 5, nullptr), nullptr);
    EXPECT_EQ(keyboard_drv::Reset(nullptr), -1);
    EXPECT_EQ(keyboard_drv::Beep(nullptr, 1), -1);
}

// ---------------------------------------------------------------- ELBET

TEST(ElbetDriver, StartFramesCommandsAndKeys) {
    devtest::Recorder rec;
    simdev::TElbetSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = key_elbet_drv::Init(sim.Path().c_str(), 0x20801, 0x20802, 0x20801);
    ASSERT_NE(h, nullptr);
    // The expected start-up bytes: 0x0F, 32 zeros, 0x0F, then three more bytes, 37 in all.
    Bytes start = {0x0F};
    start.insert(start.end(), 32, 0);
    start.push_back(0x0F);
    start.insert(start.end(), {0x8F, 0xA8, 0xB7});
    // Once at least 37 bytes have arrived, the whole buffer must equal them exactly, so any extra
    // byte fails the check.
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Received().size() >= start.size(); }));
    EXPECT_EQ(sim.Received(), start);
    // Cleared so that the next comparison sees only the bytes of the calls that follow.
    sim.ClearReceived();
    EXPECT_EQ(key_elbet_drv::Motor1Command(h), 0);
    EXPECT_EQ(key_elbet_drv::Motor2Command(h), 0);
    EXPECT_EQ(key_elbet_drv::Led1Command(h), 0);
    // Out-of-range arguments (progress 101, chip 4) are refused with -1.
    EXPECT_EQ(key_elbet_drv::ProgressBarUpdate(h, 101), -1);
    EXPECT_EQ(key_elbet_drv::SetSelectedChip(h, 4), -1);
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Received().size() >= 8; }));
    // Only the three accepted commands send bytes, eight in all; a byte from either refused call
    // would make this comparison fail.
    EXPECT_EQ(sim.Received(), Bytes({0x4F, 0x49, 0x58, 0x4F, 0x4A, 0x59, 0x4F, 0x4C}));
    sim.ClearReceived();
    ASSERT_EQ(key_elbet_drv::SetSelectedChip(h, 0), 0);
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Received().size() >= 34; }));
    const Bytes leds = sim.Received();
    // Two bytes of the answer to selecting chip 0 are pinned, at offsets 29 and 33.
    EXPECT_EQ(leds[1 + 28], 0x18);
    EXPECT_EQ(leds[33], 0x27);
    // Per the key table test, key 156 maps to (218, 218) and key 155 to (0, 3); both arrive as the
    // press code, in this order.
    sim.Key(156);
    sim.Key(155);
    ASSERT_TRUE(rec.WaitFor(0x20801, 2));
    key_elbet_drv::Destroy(h);
    const auto ev = rec.Events();
    EXPECT_EQ(ev[0].data1, 218);
    EXPECT_EQ(ev[0].data2, 218);
    EXPECT_EQ(ev[1].data1, 0);
    EXPECT_EQ(ev[1].data2, 3);
}

// ---------------------------------------------------------------- QUBO

TEST(QuboDriver, CardInOnceOutOnEmptyAndItsCode) {
    devtest::Recorder rec;
    simdev::TQuboSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = quborfid_drv::Init(sim.Path().c_str(), 0x108002, 0x108004, 0x108001);
    ASSERT_NE(h, nullptr);
    // A condition that is never true makes Eventually a plain 300 ms wait.
    devtest::Eventually([] { return false; }, 300);
    EXPECT_EQ(rec.Events().size(), 0u);  // empty frames while no card was in
    sim.SetCard({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(rec.WaitFor(0x108002));
    // 500 ms with the card still in must not bring a second key-in.
    devtest::Eventually([] { return false; }, 500);
    EXPECT_EQ(rec.Count(0x108002), 1);
    // Starts at -1 so that the index written by GetKeyCode could be told from the start value; its
    // value is not checked here.
    short index = -1;
    unsigned char code[7];
    ASSERT_EQ(quborfid_drv::GetKeyCode(h, &index, code), 0);
    EXPECT_EQ(Bytes(code, code + 7), Bytes({8, 7, 6, 1, 3, 2, 1}));
    sim.SetCard({1, 0xFF, 3, 4, 5, 6, 7, 8});  // ignored: no change
    devtest::Eventually([] { return false; }, 300);
    EXPECT_EQ(rec.Count(0x108004), 0);
    // Removing the card must post the key-out, which carries data1 -1.
    sim.NoCard();
    ASSERT_TRUE(rec.WaitFor(0x108004));
    for (const auto& e : rec.Events()) {
        if (e.code == 0x108004) {
            EXPECT_EQ(e.data1, -1);
        }
    }
    // With no card, GetKeyCode returns 1 again.
    EXPECT_EQ(quborfid_drv::GetKeyCode(h, &index, code), 1);
    quborfid_drv::Destroy(h);
}

TEST(QuboDriver, OtherCommandsAreSilenceThenFramesEndTheError) {
    devtest::Recorder rec;
    simdev::TQuboSim sim;
    ASSERT_TRUE(sim.Start());
    // The simulator answers with command 2 from the start, so the driver must reach its
    // communication error, posted as 0x108001 within 5 s.
    sim.SetCommand(2);
    void* h = quborfid_drv::Init(sim.Path().c_str(), 0x108002, 0x108004, 0x108001);
    ASSERT_TRUE(rec.WaitFor(0x108001, 1, 5000));
    sim.SetCommand(0);
    sim.SetCard({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(rec.WaitFor(0x108002, 1, 5000));  // receiving again
    // Frames from the normal command end the error and bring the card's key-in, and the error has
    // been posted only once.
    EXPECT_EQ(rec.Count(0x108001), 1);
    quborfid_drv::Destroy(h);
}

TEST(QuboDriver, ACutFrameDoesNotHoldTheReader) {
    devtest::Recorder rec;
    simdev::TQuboSim sim;
    ASSERT_TRUE(sim.Start());
    sim.SetSilent(true);
    void* h = quborfid_drv::Init(sim.Path().c_str(), 0x108002, 0x108004, 0x108001);
    // Only the start of a frame arrives. The key-in within 6 s after the simulator speaks again
    // shows the driver dropped the partial frame rather than waiting on it.
    sim.Send({0xFC, 0x0D, 0x00, 0x01, 0x02});  // the rest never comes
    devtest::Eventually([] { return false; }, 1500);
    sim.SetCard({1, 2, 3, 4, 5, 6, 7, 8});
    sim.SetSilent(false);
    ASSERT_TRUE(rec.WaitFor(0x108002, 1, 6000));
    quborfid_drv::Destroy(h);
}

TEST(QuboDriver, EventQueue) {
    simdev::TQuboSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = quborfid_drv::Init(sim.Path().c_str(), 1, 2, 3);
    unsigned long d1 = 0, d2 = 0;
    // An empty queue pops as 0.
    EXPECT_EQ(quborfid_drv::PopEvent(h, &d1, &d2), 0);
    // Code 0 is refused with -1, which keeps 0 free to mean an empty queue.
    EXPECT_EQ(quborfid_drv::PushEvent(h, 0, 1, 2), -1);
    EXPECT_EQ(quborfid_drv::PushEvent(h, 7, 1, 2), 0);
    EXPECT_EQ(quborfid_drv::PushEvent(h, 8, 3, 4), 0);
    // Events come out in push order: 7 with (1, 2), then 8 with (3, 4).
    EXPECT_EQ(quborfid_drv::PopEvent(h, &d1, &d2), 7);
    EXPECT_EQ(d1, 1u);
    EXPECT_EQ(quborfid_drv::PopEvent(h, &d1, &d2), 8);
    EXPECT_EQ(d2, 4u);
    EXPECT_EQ(quborfid_drv::PopEvent(nullptr, &d1, &d2), -1);
    quborfid_drv::Destroy(h);
}

// The lines of a text, in order.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    if (from < text.size())
        lines.push_back(text.substr(from));
    return lines;
}

// A reader that never answers: the port is opened again every turn of the
// communication error (10 + 100 ms in the turn and the 120 ms pause), for as
// long as the silence lasts, and each change of state is printed once, however
// many turns it lasts. The driver runs on the test's clock: no waiting.
TEST(QuboDriver, ASilentReaderIsReopenedEveryTurnAndPrintedOncePerChange) {
    struct Case {
        const char* what;
        bool portThere;
        int errorLines;  // what standard error says of the port
    };
    // The first case keeps the pseudo-terminal open but silent; the second names a path that does
    // not exist, which adds one line on standard error.
    const Case cases[] = {{"a reader that sends nothing", true, 0}, {"a port that is not there", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        devtest::Recorder rec;
        simdev::TQuboSim sim;
        ASSERT_TRUE(sim.Start());
        sim.SetSilent(true);
        const std::string port = c.portThere ? sim.Path() : "/nonexistent/ttyQUBO";
        // The fake clock is installed before Init, so every wait of the driver thread is recorded
        // in Delays instead of taking real time.
        velmo::FakeClock clock;
        clock.Install();
        // Capture starts before Init so that the thread's first line is caught.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        void* h = quborfid_drv::Init(port.c_str(), 0x108002, 0x108004, 0x108001);
        const size_t kCycles = 60;
        // A reopen starts with the 10 ms wait after the close.
        auto reopens = [&] {
            // Collects the positions of every 10 ms delay in the recorded list; each one marks the
            // start of a reopen.
            std::vector<size_t> at;
            const std::vector<uint32_t> d = clock.Delays();
            for (size_t i = 0; i < d.size(); i++)
                if (d[i] == 10)
                    at.push_back(i);
            return at;
        };
        // Waits up to 20 s of real time for at least 61 reopens, which gives 60 full gaps to
        // check.
        const bool cycled = devtest::Eventually([&] { return reopens().size() > kCycles; }, 20000);
        // The driver is destroyed before the output is read, so the waiting and terminated lines
        // are included. The clock is removed only after the driver stops.
        quborfid_drv::Destroy(h);
        const std::vector<std::string> out = Lines(testing::internal::GetCapturedStdout());
        const std::vector<std::string> err = Lines(testing::internal::GetCapturedStderr());
        clock.Uninstall();
        // These assertions come after the clean-up, so a failure here cannot leave the capture or
        // the fake clock installed.
        ASSERT_NE(h, nullptr);
        ASSERT_TRUE(cycled);
        // Every turn of the silence reopens the port, 230 ms apart.
        const std::vector<uint32_t> delays = clock.Delays();
        const std::vector<size_t> at = reopens();
        for (size_t k = 1; k <= kCycles; k++) {
            uint32_t ms = 0;
            // Adds the delays from one reopen up to, but not including, the next: 10 + 100 + 120 =
            // 230 ms.
            for (size_t i = at[k - 1]; i < at[k]; i++)
                ms += delays[i];
            ASSERT_EQ(230u, ms) << "reopen " << k;
        }
        // Sixty turns of silence post the communication error only once.
        EXPECT_EQ(1, rec.Count(0x108001));
        // (The thread's first line may come before the start line.)
        std::vector<std::string> sorted = out;
        std::sort(sorted.begin(), sorted.end());
        // After sorting, five lines are expected, each exactly once, so a state repeated on every
        // turn would fail.
        EXPECT_EQ((std::vector<std::string>{"quborfid_drv: Thread started.", "quborfid_drv: Thread terminated.",
                                            "quborfid_drv: Waiting for thread to finish.",
                                            "quborfid_drv: communication error", "quborfid_drv: receiving"}),
                  sorted);
        ASSERT_EQ(static_cast<size_t>(c.errorLines), err.size());
        if (c.errorLines) {
            // The port cannot be opened, and standard error names it together with the system
            // message.
            EXPECT_EQ(port + ": No such file or directory", err[0]);
        }
    }
}

// ---------------------------------------------------------------- ACORN

TEST(AcornDriver, CardInWithItsIndexAndOut) {
    devtest::Recorder rec;
    simdev::TAcornSim sim;
    ASSERT_TRUE(sim.Start());
    // Ten zeroed rows of 8 bytes each; the card is copied into row 2.
    unsigned char table[10][8] = {};
    const unsigned char card[7] = {0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED};
    std::memcpy(table[2], card, 7);
    void* h = RFID_drv::Init(sim.Path().c_str(), 0x104002, 0x104004, 0x104001, table);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Polls() >= 2; }));
    EXPECT_EQ(rec.Events().size(), 0u);  // status '0' all the time: nothing
    sim.SetCard({0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED});
    ASSERT_TRUE(rec.WaitFor(0x104002));
    // Table row 2 is reported as index 3, so indices count from 1.
    EXPECT_EQ(rec.Events().back().data1, 3);
    short index = 0;
    unsigned char code[8];
    ASSERT_EQ(RFID_drv::GetKeyCode(h, &index, code), 0);
    EXPECT_EQ(index, 3);
    // Unlike the other readers, the seven card bytes come back in their own order, followed by a
    // zero eighth byte.
    EXPECT_EQ(Bytes(code, code + 8), Bytes({0x21, 0x43, 0x65, 0x87, 0xA9, 0xCB, 0xED, 0}));
    const int polls = sim.Polls();
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Polls() > polls + 2; }));
    EXPECT_EQ(rec.Count(0x104002), 1);
    sim.NoCard();
    ASSERT_TRUE(rec.WaitFor(0x104004));
    // The key-out carries the same index, 3, as the key-in.
    EXPECT_EQ(rec.Events().back().data1, 3);
    RFID_drv::Destroy(h);
}

TEST(AcornDriver, WithoutATableEveryCardIsIndexZero) {
    devtest::Recorder rec;
    simdev::TAcornSim sim;
    ASSERT_TRUE(sim.Start());
    // The card is in before Init, so it is seen on the first polls.
    sim.SetCard({1, 2, 3, 4, 5, 6, 7});
    void* h = RFID_drv::Init(sim.Path().c_str(), 0x104002, 0x104004, 0x104001, nullptr);
    ASSERT_TRUE(rec.WaitFor(0x104002));
    EXPECT_EQ(rec.Events().back().data1, 0);
    RFID_drv::Destroy(h);
}

// ---------------------------------------------------------------- DS2401

std::array<uint8_t, 8> Rom(std::array<uint8_t, 7> b, bool goodCrc = true) {
    // Seven bytes followed by their Crc8. With goodCrc false the low bit of the CRC is flipped, so
    // the check fails.
    std::array<uint8_t, 8> r;
    std::copy(b.begin(), b.end(), r.begin());
    r[7] = static_cast<uint8_t>(ds2401drv::Crc8(r.data(), 7) ^ (goodCrc ? 0 : 1));
    return r;
}

void* StartDs(simdev::TOneWireSim& sim) {
    ds2401drv::TDS2401InitData init;
    // Zeroing leaves every field not set below at 0. snprintf cuts the path to the size of
    // PortName.
    std::memset(&init, 0, sizeof init);
    std::snprintf(init.PortName, sizeof init.PortName, "%s", sim.Path().c_str());
    init.EventKeyIn = 0x101002;
    init.EventKeyOut = 0x101004;
    void* h = nullptr;
    // The handle is returned only when Init reports 0.
    return ds2401drv::Init(&h, &init) == 0 ? h : nullptr;
}

TEST(Ds2401Driver, KeyReadOnceNamedMostSignificantFirstAndOut) {
    devtest::Recorder rec;
    simdev::TOneWireSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartDs(sim);
    ASSERT_NE(h, nullptr);
    short index = 9;
    unsigned char code[7];
    devtest::Eventually([] { return false; }, 200);
    // With no key, GetKeyCode returns 1 and the recorder holds nothing.
    EXPECT_EQ(ds2401drv::GetKeyCode(h, &index, code), 1);  // no key: nothing posted
    EXPECT_EQ(rec.Events().size(), 0u);
    sim.SetKey(Rom({1, 2, 3, 4, 5, 6, 7}));
    ASSERT_TRUE(rec.WaitFor(0x101002));
    devtest::Eventually([] { return false; }, 400);
    EXPECT_EQ(rec.Count(0x101002), 1);
    // The key stays in for 400 ms but its ROM is read only once.
    EXPECT_EQ(sim.Reads(), 1);
    ASSERT_EQ(ds2401drv::GetKeyCode(h, &index, code), 0);
    EXPECT_EQ(index, 0);
    // The seven data bytes come back in reverse order, without the CRC byte: {1, ..., 7} gives {7,
    // ..., 1}.
    EXPECT_EQ(Bytes(code, code + 7), Bytes({7, 6, 5, 4, 3, 2, 1}));
    // A null code buffer still returns 0 while a key is in; a null index returns -1.
    EXPECT_EQ(ds2401drv::GetKeyCode(h, &index, nullptr), 0);
    EXPECT_EQ(ds2401drv::GetKeyCode(h, nullptr, nullptr), -1);
    sim.NoKey();
    ASSERT_TRUE(rec.WaitFor(0x101004));
    EXPECT_EQ(rec.Events().back().data1, 0);
    ds2401drv::Destroy(h);
}

TEST(Ds2401Driver, BadCrcAndZerosAreReadAgainWithoutEvents) {
    devtest::Recorder rec;
    simdev::TOneWireSim sim;
    ASSERT_TRUE(sim.Start());
    // The key with the bad CRC is already present when the driver starts, and it must be read at
    // least three times with no event.
    sim.SetKey(Rom({1, 2, 3, 4, 5, 6, 7}, false));
    void* h = StartDs(sim);
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Reads() >= 3; }));
    // Eight zero bytes are also read again and posted nothing.
    sim.SetKey({0, 0, 0, 0, 0, 0, 0, 0});
    const int reads = sim.Reads();
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Reads() >= reads + 2; }));
    EXPECT_EQ(rec.Events().size(), 0u);
    // A valid ROM whose middle bytes are zero is accepted and brings the key-in.
    sim.SetKey(Rom({0x01, 0xAA, 0, 0, 0, 0, 0x10}));
    ASSERT_TRUE(rec.WaitFor(0x101002));
    ds2401drv::Destroy(h);
    void* none = nullptr;
    // Null init data returns 1. A port that cannot be opened returns -1 and leaves the handle
    // null.
    EXPECT_EQ(ds2401drv::Init(&none, nullptr), 1);
    ds2401drv::TDS2401InitData bad = {};
    std::snprintf(bad.PortName, sizeof bad.PortName, "/nonexistent/tty");
    EXPECT_EQ(ds2401drv::Init(&none, &bad), -1);
    EXPECT_EQ(none, nullptr);
}

}  // namespace

// Framed exchange over a port: resync, frames in pieces, bytes after a frame, damaged frames, deadlines.
#include "serial/Wire.h"

#include <gtest/gtest.h>

#include <thread>

#include "framework/Seams.h"
#include "sim/devices/Pty.h"

using namespace serial;
using simdev::FromHex;

namespace {

// A small framing for the tests: 02, total length, command, data, XOR of the bytes before it.
int ToyFrame(const TMessage& m, uint8_t* out, int cap) {
    int n = m.length + 4;
    if (n > cap || n > 255)
        return -1;
    out[0] = 0x02;
    out[1] = static_cast<uint8_t>(n);
    out[2] = m.command;
    std::memcpy(out + 3, m.data, m.length);
    uint8_t x = 0;
    for (int i = 0; i < n - 1; ++i)
        x ^= out[i];
    out[n - 1] = x;
    return n;
}
int ToyComplete(const uint8_t* in, int len) {
    if (in[0] != 0x02)
        return -1;
    if (len < 2)
        return 0;
    if (in[1] < 4)
        return 2;  // cannot hold its fields: handed on as damaged
    return len >= in[1] ? in[1] : 0;
}
int ToyCheck(const uint8_t* f, int len) {
    if (len < 4)
        return -3;
    uint8_t x = 0;
    for (int i = 0; i < len - 1; ++i)
        x ^= f[i];
    return x == f[len - 1] ? 0 : -3;
}
int ToyUnframe(const uint8_t* f, int len, TMessage& m) {
    return m.Set(f[2], f + 3, len - 4) == 0 ? 0 : -3;
}

const TWire kToy = {"toy", TPortSettings{}, 500, ToyFrame, ToyComplete, ToyCheck, ToyUnframe};

struct WireTest : ::testing::Test {
    simdev::TPty pty;
    TSerialPort port;
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_EQ(port.Open(pty.SlavePath(), kToy.settings), 0);
    }
};

}  // namespace

TEST_F(WireTest, SendFramesTheMessage) {
    TMessage m;
    const uint8_t d[] = {0xAA, 0x55};
    m.Set(0x11, d, 2);
    EXPECT_EQ(Send(port, kToy, m), 6);
    EXPECT_EQ(simdev::Hex(pty.ReadN(6, 1000)), "02 06 11 AA 55 EA");
}

TEST_F(WireTest, SendRefusesAMessageThatDoesNotFit) {
    TMessage m;
    m.length = 300;  // above what the toy's length byte can carry
    EXPECT_EQ(Send(port, kToy, m), -1);
    EXPECT_TRUE(pty.Read(50).empty());
}

TEST_F(WireTest, ReceiveSkipsNoiseAndKeepsBytesAfterTheFrame) {
    // Noise, a frame, and the first bytes of the next frame.
    pty.Write(FromHex("FF 00 13 02 05 21 7F 59 02 04"));
    TMessage m;
    EXPECT_EQ(Receive(port, kToy, m, 1000), 5);
    EXPECT_EQ(m.command, 0x21);
    ASSERT_EQ(m.length, 1);
    EXPECT_EQ(m.data[0], 0x7F);
    // The rest of the second frame arrives later.
    pty.Write(FromHex("30 36"));
    EXPECT_EQ(Receive(port, kToy, m, 1000), 4);
    EXPECT_EQ(m.command, 0x30);
    EXPECT_EQ(m.length, 0);
}

TEST_F(WireTest, ReceiveAssemblesAFrameArrivingInPieces) {
    std::thread dev([this] {
        pty.Write(FromHex("02 07"));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.Write(FromHex("40 01"));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        pty.Write(FromHex("02 03 45"));
    });
    TMessage m;
    int r = Receive(port, kToy, m, 1000);
    dev.join();
    EXPECT_EQ(r, 7);
    EXPECT_EQ(m.command, 0x40);
    EXPECT_EQ(m.length, 3);
}

TEST_F(WireTest, DamagedFramesLeaveTheMessageUnchanged) {
    struct Case {
        const char* what;
        const char* bytes;
    } cases[] = {
        {"bad checksum", "02 05 21 7F 00"},
        {"length too short for its fields", "02 01 21"},
    };
    for (const auto& c : cases) {
        port.Flush();
        pty.Write(FromHex(c.bytes));
        TMessage m;
        m.Set(0x99);
        EXPECT_EQ(Receive(port, kToy, m, 1000), -3) << c.what;
        EXPECT_EQ(m.command, 0x99) << c.what;
        EXPECT_EQ(m.length, 0) << c.what;
    }
}

TEST_F(WireTest, SilenceAndUnfinishedFramesEndAtTheDeadline) {
    velmo::FakeClock clock(500);
    clock.Install();
    TMessage m;
    m.Set(0x11);
    EXPECT_EQ(Receive(port, kToy, m, 1000), -2);
    EXPECT_GE(clock.Now(), 1500u);
    pty.Write(FromHex("02 09 11"));  // promises nine bytes, sends three
    EXPECT_EQ(Receive(port, kToy, m, 1000), -2);
    EXPECT_EQ(m.command, 0x11);
    // The unfinished frame was dropped: a good frame is read next.
    pty.Write(FromHex("02 04 12 14"));
    clock.Uninstall();
    EXPECT_EQ(Receive(port, kToy, m, 1000), 4);
    EXPECT_EQ(m.command, 0x12);
}

TEST_F(WireTest, ExchangeDropsStaleInputBeforeAsking) {
    pty.Write(FromHex("02 04 55 53"));  // an old answer still waiting
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::thread dev([this] {
        auto req = pty.ReadN(4, 1000);
        if (simdev::Hex(req) == "02 04 11 17")
            pty.Write(FromHex("02 04 1A 1C"));
    });
    TMessage m;
    m.Set(0x11);
    EXPECT_EQ(Exchange(port, kToy, m, 1000), 4);
    dev.join();
    EXPECT_EQ(m.command, 0x1A);
}

TEST(Wire, ClosedPortIsRefused) {
    TSerialPort port;
    TMessage m;
    EXPECT_EQ(Send(port, kToy, m), -1);
    EXPECT_EQ(Receive(port, kToy, m, 10), -1);
    EXPECT_EQ(Exchange(port, kToy, m, 10), -1);
}

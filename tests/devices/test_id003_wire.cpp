// ID003 framing: golden frames, frame boundaries and damaged frames.
#include "devices/wire/Id003Wire.h"

#include <gtest/gtest.h>

#include "sim/devices/Pty.h"

using simdev::FromHex;
using simdev::Hex;

namespace {

// Builds a message from cmd and data and frames it into a 300-byte buffer, which holds 250 data
// bytes plus the five frame bytes. It returns the frame as hex, or "refused" when Frame returns a
// negative count.
std::string FrameHex(uint8_t cmd, const std::vector<uint8_t>& data) {
    serial::TMessage m;
    m.Set(cmd, data.data(), static_cast<int>(data.size()));
    uint8_t out[300];
    int n = id003::Frame(m, out, sizeof out);
    if (n < 0)
        return "refused";
    return Hex(std::vector<uint8_t>(out, out + n));
}

}  // namespace

TEST(Id003Wire, GoldenFrames) {
    struct Case {
        uint8_t cmd;
        std::vector<uint8_t> data;
        const char* bytes;
    } cases[] = {
        {0x11, {}, "FC 05 11 27 56"},         // status request
        {0x40, {}, "FC 05 40 2B 15"},         // reset
        {0xC3, {0x00}, "FC 06 C3 00 04 D6"},  // inhibit off
    };
    // Each frame is the sync FC, a length byte counting the whole frame, the command, the data and
    // two CRC bytes, so one data byte makes the length 06.
    for (const auto& c : cases)
        EXPECT_EQ(FrameHex(c.cmd, c.data), c.bytes);
}

TEST(Id003Wire, CrcCheckValue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(id003::calc_crc(digits, 9), 0x2189);
}

TEST(Id003Wire, SendAbove250DataBytesIsRefused) {
    // 250 data bytes give a 255-byte frame, the most one length byte can count; 251 would need a
    // length of 256.
    EXPECT_NE(FrameHex(0x88, std::vector<uint8_t>(250, 0x20)), "refused");
    EXPECT_EQ(FrameHex(0x88, std::vector<uint8_t>(251, 0x20)), "refused");
    serial::TMessage m;
    m.Set(0x11);
    uint8_t small[4];
    EXPECT_EQ(id003::Frame(m, small, sizeof small), -1);  // no room for the five bytes
}

TEST(Id003Wire, FrameBoundaries) {
    struct Case {
        const char* what;
        const char* bytes;
        int complete;
    } cases[] = {
        {"not a sync byte", "13 FC 05", -1},
        {"sync alone", "FC", 0},
        {"length missing the rest", "FC 06 C3 00", 0},
        {"whole frame", "FC 05 11 27 56", 5},
        {"whole frame and more", "FC 05 11 27 56 FC", 5},
        {"length below five", "FC 04 11 27", 2},
        {"length zero", "FC 00", 2},
    };
    // Complete returns -1 when the first byte is not the sync and 0 while bytes are still missing.
    // Once the frame is all there it returns the frame length and ignores any trailing bytes. It
    // returns 2 when the length byte is below five.
    for (const auto& c : cases) {
        auto b = FromHex(c.bytes);
        EXPECT_EQ(id003::Complete(b.data(), static_cast<int>(b.size())), c.complete) << c.what;
    }
}

TEST(Id003Wire, DamagedFramesAreRefused) {
    struct Case {
        const char* what;
        const char* bytes;
        int check;
    } cases[] = {
        {"good", "FC 05 11 27 56", 0},
        {"good with data", "FC 06 C3 00 04 D6", 0},
        {"CRC swapped", "FC 05 11 56 27", -3},
        {"data changed", "FC 06 C3 01 04 D6", -3},
        {"length below five", "FC 04 11 27", -3},
        {"length byte not the frame's", "FC 07 11 27 56", -3},
    };
    // Check returns -3 for a wrong CRC, for a length below five, and for a length byte that
    // differs from the buffer size: "FC 07 ..." has only five bytes.
    for (const auto& c : cases) {
        auto b = FromHex(c.bytes);
        EXPECT_EQ(id003::Check(b.data(), static_cast<int>(b.size())), c.check) << c.what;
    }
}

TEST(Id003Wire, UnframeGivesCodeAndData) {
    auto b = FromHex("FC 06 C3 00 04 D6");
    serial::TMessage m;
    // The data length is the length byte minus five, so 06 gives one data byte, here 00.
    ASSERT_EQ(id003::Unframe(b.data(), 6, m), 0);
    EXPECT_EQ(m.command, 0xC3);
    ASSERT_EQ(m.length, 1);
    EXPECT_EQ(m.data[0], 0);
    b = FromHex("FC 05 11 27 56");
    ASSERT_EQ(id003::Unframe(b.data(), 5, m), 0);
    EXPECT_EQ(m.length, 0);  // an answer of length 5 has no data
}

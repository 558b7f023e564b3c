// The device framings: golden frames, CRCs, refusals of damaged or cut frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devices/wire/elbet_wire.h"
#include "devices/wire/etsc.h"
#include "devices/wire/gtsc.h"
#include "devices/wire/keasyserial.h"
#include "devices/wire/mtsc.h"
#include "devices/wire/owos_wire.h"
#include "devices/wire/quborfidserial.h"
#include "devices/wire/rfid_wire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Turns each int into a byte by keeping its low eight bits, so golden frames can be written as
// brace lists of hex values and compared with whole-vector equality.
Bytes B(std::initializer_list<int> v) {
    Bytes b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

// The nine ASCII digits are the common check input for every CRC below, and the three letters are
// a second input, so a slip that happens to match one input still fails the other.
const uint8_t kDigits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
const uint8_t kAbc[] = {'a', 'b', 'c'};

// Every CRC takes its start value as the first argument, here 0. A zero-length call returns that
// start value untouched (0x1234). The RFID reader's Crc_16 gives the keyboard Crc_16 result on the
// digits, so the two produce the same value for this input.
TEST(KeyboardCrc, PublishedCheckValues) {
    EXPECT_EQ(keasyserial::Crc_16(0, kDigits, 9), 0xBB3D);
    EXPECT_EQ(keasyserial::Crc_CCITT(0, kDigits, 9), 0x31C3);
    EXPECT_EQ(keasyserial::Crc_CCITT_jcm(0, kDigits, 9), 0x2189);
    EXPECT_EQ(keasyserial::Crc_32(0, kDigits, 9), 0xCBF43926u);
    EXPECT_EQ(keasyserial::Crc_16(0, kAbc, 3), 0x9738);
    EXPECT_EQ(keasyserial::Crc_CCITT(0, kAbc, 3), 0x9DD6);
    EXPECT_EQ(keasyserial::Crc_CCITT_jcm(0, kAbc, 3), 0x58E9);
    EXPECT_EQ(keasyserial::Crc_32(0, kAbc, 3), 0x352441C2u);
    EXPECT_EQ(keasyserial::Crc_16(0x1234, kAbc, 0), 0x1234);
    EXPECT_EQ(quborfidserial::Crc_16(0, kDigits, 9), 0xBB3D);
}

// Builds with start byte 0xFC into a 64-byte buffer. A negative return from BuildFrame becomes an
// empty vector, so a refused build fails the equality checks instead of copying a bogus length.
Bytes KeyFrame(int flags, uint8_t cmd, Bytes data) {
    uint8_t out[64];
    const int n = keasyserial::BuildFrame(0xFC, flags, cmd, data.data(), static_cast<int>(data.size()), out, 64);
    return n < 0 ? Bytes{} : Bytes(out, out + n);
}

// With flags 0x04 a frame is start byte, length, command, any data, then two CRC bytes, and the
// length byte counts the whole frame: 5 with no data, 6 with one data byte. Flags 0x02 drop the
// CRC pair, giving a length of 3.
TEST(KeyboardFrame, GoldenFrames) {
    EXPECT_EQ(KeyFrame(0x04, 0x11, {}), B({0xFC, 0x05, 0x11, 0x03, 0x6C}));
    EXPECT_EQ(KeyFrame(0x04, 0xC0, {}), B({0xFC, 0x05, 0xC0, 0xC3, 0x30}));
    EXPECT_EQ(KeyFrame(0x04, 0xB0, {2}), B({0xFC, 0x06, 0xB0, 0x02, 0x24, 0x50}));
    EXPECT_EQ(KeyFrame(0x02, 0x11, {}), B({0xFC, 0x03, 0x11}));
    // No CRC flag: two zero bytes where the CRC goes.
    EXPECT_EQ(KeyFrame(0x00, 0x11, {}), B({0xFC, 0x05, 0x11, 0x00, 0x00}));
}

TEST(KeyboardFrame, CrcChecked) {
    const Bytes good = B({0xFC, 0x05, 0x11, 0x03, 0x6C});
    const Bytes swapped = B({0xFC, 0x05, 0x11, 0x6C, 0x03});
    // Check returns the frame length on success and -3 when the CRC bytes disagree. Swapping the
    // two bytes is enough to be caught, while adding 0x01 to the flags lets the same swapped frame
    // pass.
    EXPECT_EQ(keasyserial::Check(0x04, good.data(), 5), 5);
    EXPECT_EQ(keasyserial::Check(0x04, swapped.data(), 5), -3);
    EXPECT_EQ(keasyserial::Check(0x04 | 0x01, swapped.data(), 5), 5);
}

// Complete looks for the start byte and writes into *skip how many bytes come before it. It
// returns the frame length when the frame is whole, 0 when more bytes are needed, and -3 when the
// length byte is below the fixed part for these flags. For example, noise 0x00 0x33 gives skip 2
// and result 5, while length 4 under 0x04 (fixed part 5) and length 2 under 0x02 (fixed part 3)
// are refused.
TEST(KeyboardFrame, CompleteSkipsNoiseAndRefusesImpossibleLengths) {
    struct Case {
        Bytes in;
        int flags, result, skip;
    } cases[] = {
        {B({0x00, 0x33, 0xFC, 0x05, 0x11, 0x03, 0x6C}), 0x04, 5, 2},
        {B({0xFC, 0x05, 0x11}), 0x04, 0, 0},         // cut: more needed
        {B({0xFC, 0x04, 0x11, 0x00}), 0x04, -3, 0},  // shorter than its fixed part
        {B({0xFC, 0x02, 0x11}), 0x02, -3, 0},
        {B({0xFC, 0x03, 0x11}), 0x02, 3, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 makes a Complete that never writes skip fail, since every case expects a
        // written value.
        int skip = -1;
        EXPECT_EQ(keasyserial::Complete(0xFC, c.flags, c.in.data(), static_cast<int>(c.in.size()), &skip), c.result);
        EXPECT_EQ(skip, c.skip);
    }
    const Bytes shortOne = B({0xFC, 0x04, 0x11, 0x00});
    // Check refuses the same under-length frame with -3 too, so both entry points keep the minimum
    // length.
    EXPECT_EQ(keasyserial::Check(0x04, shortOne.data(), 4), -3);
}

TEST(ElbetFrame, GoldenFrames) {
    uint8_t f[40];
    // Motor frames are three bytes and the lamp frame two. The return value is the byte count the
    // caller must send from f.
    ASSERT_EQ(key_elbet_drv::BuildMotorFrame(1, f), 3);
    EXPECT_EQ(Bytes(f, f + 3), B({0x4F, 0x49, 0x58}));
    ASSERT_EQ(key_elbet_drv::BuildMotorFrame(2, f), 3);
    EXPECT_EQ(Bytes(f, f + 3), B({0x4F, 0x4A, 0x59}));
    ASSERT_EQ(key_elbet_drv::BuildLampFrame(f), 2);
    EXPECT_EQ(Bytes(f, f + 2), B({0x4F, 0x4C}));
    const struct {
        int percent;
        Bytes frame;
    } bars[] = {{100, B({0x8F, 0xA8, 0xB7})},
                {50, B({0x8F, 0x94, 0xA3})},
                {0, B({0x8F, 0x80, 0x8F})},
                {99, B({0x8F, 0xA7, 0xB6})}};
    for (const auto& b : bars) {
        ASSERT_EQ(key_elbet_drv::BuildProgressFrame(b.percent, f), 3);
        EXPECT_EQ(Bytes(f, f + 3), b.frame) << b.percent;
    }
    // The progress range is 0 to 100 inclusive, and anything outside is refused with -1 without
    // writing a frame.
    EXPECT_EQ(key_elbet_drv::BuildProgressFrame(101, f), -1);
    EXPECT_EQ(key_elbet_drv::BuildProgressFrame(-1, f), -1);
}

TEST(ElbetFrame, LedsOfTheSelectedChip) {
    // SetLedBits takes an LED number and three values, and two LEDs share each byte. LED 58 with
    // (1, 1, 0) sets 0x18 in byte 28 and nothing else.
    uint8_t leds[32] = {};
    key_elbet_drv::SetLedBits(leds, 58, 1, 1, 0);
    uint8_t f[40];
    // The LED frame is 34 bytes: a 0x0F head, the 32 LED bytes copied in order from f[1], and one
    // final byte.
    ASSERT_EQ(key_elbet_drv::BuildLedFrame(leds, f), 34);
    EXPECT_EQ(f[0], 0x0F);
    for (int i = 0; i < 32; i++)
        EXPECT_EQ(f[1 + i], i == 28 ? 0x18 : 0x00) << i;
    EXPECT_EQ(f[33], 0x27);
    // Values other than 0 and 1 leave the bit; odd LEDs use the low bits.
    key_elbet_drv::SetLedBits(leds, 58, 0, 7, -1);
    // The first value 0 cleared 0x08, while 7 and -1 left the other bits alone, so 0x10 remains.
    EXPECT_EQ(leds[28], 0x10);
    key_elbet_drv::SetLedBits(leds, 1, 1, 0, 1);
    EXPECT_EQ(leds[0], 0x05);
    // LED 65 lies beyond the bytes of the table and is refused with -1.
    EXPECT_EQ(key_elbet_drv::SetLedBits(leds, 65, 1, 1, 1), -1);
    // NumberToLedIndex is not monotonic: 37 maps to 4 and 0 to 3, while 36 maps to 38 and 40 to
    // itself.
    EXPECT_EQ(key_elbet_drv::NumberToLedIndex(37), 4);
    EXPECT_EQ(key_elbet_drv::NumberToLedIndex(0), 3);
    EXPECT_EQ(key_elbet_drv::NumberToLedIndex(36), 38);
    EXPECT_EQ(key_elbet_drv::NumberToLedIndex(40), 40);
}

TEST(EloFrame, ResetPacketAndChecksum) {
    // The packet is ten bytes: a 0x55 lead byte, the eight message bytes, and a closing checksum
    // byte.
    etsc::TMessage m = {{'R', 0, 0, 0, 0, 0, 0, 0}};
    uint8_t f[10];
    ASSERT_EQ(etsc::BuildPacket(m, f, 10), 10);
    EXPECT_EQ(Bytes(f, f + 10), B({0x55, 0x52, 0, 0, 0, 0, 0, 0, 0, 0x51}));
    etsc::TMessage in;
    EXPECT_EQ(etsc::Unframe(f, 10, in, false), 10);
    // Changing only the checksum byte is enough for Unframe to refuse the packet with -3.
    f[9]++;
    EXPECT_EQ(etsc::Unframe(f, 10, in, false), -3);
}

TEST(EloFrame, SwapExchangesThePairs) {
    // Bytes 2 and 3 carry 0x1234 low byte first, and bytes 4 and 5 carry 0x0578. With swap set,
    // Unframe exchanges the two pairs, so RawX reads 0x0578 and RawY reads 0x1234.
    etsc::TMessage m = {{'T', 1, 0x34, 0x12, 0x78, 0x05, 0, 0}};
    uint8_t f[10];
    etsc::BuildPacket(m, f, 10);
    etsc::TMessage in;
    ASSERT_EQ(etsc::Unframe(f, 10, in, true), 10);
    EXPECT_EQ(etsc::RawX(in), 0x0578);
    EXPECT_EQ(etsc::RawY(in), 0x1234);
}

TEST(MicroTouchFrame, CommandsRepliesAndReports) {
    mtsc::TMessage m = {{'F', 'T', 0, 0, 0, 0, 0, 0}};
    uint8_t f[16];
    // The command is 0x01, the message's 'F','T', then 0x0D. The zero tail of the message is not
    // sent.
    ASSERT_EQ(mtsc::BuildCommand(m, f, 16), 4);
    EXPECT_EQ(Bytes(f, f + 4), B({0x01, 'F', 'T', 0x0D}));
    int skip = 0;
    const Bytes reply = B({0x44, 0x01, '0', 0x0D});
    // The stray 0x44 before 0x01 is skipped, and the reply's three bytes are 0x01, '0' and 0x0D.
    EXPECT_EQ(mtsc::Complete(reply.data(), 4, &skip), 3);
    EXPECT_EQ(skip, 1);
    const Bytes report = B({0xD8, 0x05, 0x10, 0x7F, 0x01});
    mtsc::TMessage r;
    ASSERT_EQ(mtsc::Unframe(report.data(), 5, r, true), 5);
    // Raw(low, high) is low + 128 * high. After the swap, Bytes[1..2] hold 0x7F, 0x01 and
    // Bytes[3..4] hold 0x05, 0x10.
    EXPECT_EQ(mtsc::Raw(r.Bytes[1], r.Bytes[2]), 0x7F + 128);
    EXPECT_EQ(mtsc::Raw(r.Bytes[3], r.Bytes[4]), 5 + 128 * 16);
}

TEST(MicroTouchFrame, ReplyWithoutEndWithinTheBufferIsDropped) {
    Bytes longReply(200, 'A');
    longReply[0] = 0x01;
    int skip = 0;
    // A reply with no 0x0D within 200 bytes is given up with -1, while 60 bytes without an end
    // still return 0 to wait for more.
    EXPECT_EQ(mtsc::Complete(longReply.data(), 200, &skip), -1);
    EXPECT_EQ(mtsc::Complete(longReply.data(), 60, &skip), 0);  // may still end: wait
}

TEST(GalaxFrame, GoldenCommandsAndReportLengths) {
    uint8_t f[8];
    // A command is 0x0A, a length of 1, then the command letter.
    ASSERT_EQ(gtsc::BuildCommand('A', nullptr, 0, f, 8), 3);
    EXPECT_EQ(Bytes(f, f + 3), B({0x0A, 0x01, 0x41}));
    ASSERT_EQ(gtsc::BuildCommand('D', nullptr, 0, f, 8), 3);
    EXPECT_EQ(Bytes(f, f + 3), B({0x0A, 0x01, 0x44}));
    // The report length follows from the head byte: 5 for 0x81 and 6 for 0xA1.
    EXPECT_EQ(gtsc::ReportLength(0x81), 5);
    EXPECT_EQ(gtsc::ReportLength(0xA1), 6);
    int skip = 0;
    const Bytes stream = B({0x01, 0x02, 0xA1, 1, 2, 3, 4, 5});
    // The two bytes before the 0xA1 head are skipped, and the six bytes from the head form the
    // report.
    EXPECT_EQ(gtsc::CompleteReport(stream.data(), 8, &skip), 6);
    EXPECT_EQ(skip, 2);
}

TEST(GalaxFrame, EmptyAndOverlongFrames) {
    gtsc::TgalaxMessage m;
    const Bytes empty = B({0x0A, 0x00});
    int skip = 0;
    // A frame with length byte 0 is complete at two bytes and unframes with Bytes[1] equal to 0.
    EXPECT_EQ(gtsc::CompleteFrame(empty.data(), 2, &skip), 2);
    EXPECT_EQ(gtsc::UnframeFrame(empty.data(), 2, m), 2);
    EXPECT_EQ(m.Bytes[1], 0);
    const Bytes overlong = B({0x0A, 200, 'D'});
    // A length byte of 200 is refused at once even though only three bytes have arrived, so the
    // stream is not stalled waiting for it.
    EXPECT_EQ(gtsc::CompleteFrame(overlong.data(), 3, &skip), -1);
}

TEST(GalaxFrame, EveryResolutionComesToElevenBits) {
    // The same touch, the middle of the panel, in each resolution.
    for (int bits = 11; bits <= 14; bits++) {
        const int full = (1 << bits) - 1;
        const int raw = full / 2;
        gtsc::TgalaxMessage m = {};
        // The resolution code is bits - 11 shifted into bits 1 and 2 of the head, and Bits reads
        // it back. Each coordinate is sent as its high 7 bits and then its low 7 bits.
        m.Bytes[0] = static_cast<uint8_t>(0x81 | ((bits - 11) << 1));
        m.Bytes[2] = static_cast<uint8_t>(raw >> 7);
        m.Bytes[3] = static_cast<uint8_t>(raw & 0x7F);
        m.Bytes[4] = m.Bytes[2];
        m.Bytes[5] = m.Bytes[3];
        EXPECT_EQ(gtsc::Bits(m.Bytes[0]), bits);
        // RawX and RawY scale every resolution down to 11 bits. For example, at 14 bits full is
        // 16383, raw is 8191, and 8191 >> 3 is 1023, which matches the 11-bit case where raw is
        // 1023 unscaled.
        EXPECT_EQ(gtsc::RawX(m), 1023) << bits;
        EXPECT_EQ(gtsc::RawY(m), 1023) << bits;
    }
}

TEST(QuboFrame, CardsEmptyAndIgnoredFrames) {
    uint8_t code[7];
    const uint8_t card[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight readable bytes give a seven-byte code in the order checked below. All 0xFF bytes mean
    // no card. A 0xFF at position 0 or 2, or fewer than eight bytes, makes the frame ignored.
    ASSERT_EQ(quborfidserial::DecodeCard(card, 8, code), quborfidserial::kCardPresent);
    EXPECT_EQ(Bytes(code, code + 7), B({8, 7, 6, 1, 3, 2, 1}));
    const uint8_t empty[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(quborfidserial::DecodeCard(empty, 8, code), quborfidserial::kCardEmpty);
    const uint8_t holey[8] = {1, 2, 0xFF, 4, 5, 6, 7, 8};
    EXPECT_EQ(quborfidserial::DecodeCard(holey, 8, code), quborfidserial::kCardIgnored);
    const uint8_t headless[8] = {0xFF, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(quborfidserial::DecodeCard(headless, 8, code), quborfidserial::kCardIgnored);
    EXPECT_EQ(quborfidserial::DecodeCard(card, 7, code), quborfidserial::kCardIgnored);
}

TEST(QuboFrame, CrcAndLength) {
    uint8_t f[32];
    // Eight data bytes give a 13-byte frame. Flipping one bit in the body makes Check refuse it
    // with -3, and Complete refuses a length byte of 4 with -3.
    const int n = quborfidserial::BuildFrame(0, B({1, 2, 3, 4, 5, 6, 7, 8}).data(), 8, f, 32);
    ASSERT_EQ(n, 13);
    EXPECT_EQ(quborfidserial::Check(f, n), 13);
    f[5] ^= 1;
    EXPECT_EQ(quborfidserial::Check(f, n), -3);
    const Bytes tooShort = B({0xFC, 0x04, 0x00, 0x00});
    int skip = 0;
    EXPECT_EQ(quborfidserial::Complete(tooShort.data(), 4, &skip), -3);
}

TEST(AcornAnswer, CodeCharactersAndEighthByte) {
    // Each pair of characters gives one byte as (second - '0') << 4 | (first - '0'). For example
    // '?' and ':' give 15 and 10, so 0xAF. A character below '0' makes the whole byte 0.
    EXPECT_EQ(RFID_drv::AsciiToHex('1', '2'), 0x21);
    EXPECT_EQ(RFID_drv::AsciiToHex('?', ':'), 0xAF);
    EXPECT_EQ(RFID_drv::AsciiToHex('/', '2'), 0x00);
    // The answer is 0x02, a character that DecodeAnswer returns, seven character pairs, and one
    // lone character, 17 bytes in all. The code therefore holds '0','1' as 0x10 through '6','7' as
    // 0x76, and the half-sent eighth byte is left 0.
    Bytes answer = B({0x02, '1'});
    for (int j = 0; j < 7; j++) {
        answer.push_back('0' + j);
        answer.push_back('0' + j + 1);
    }
    answer.push_back('9');  // first character of the eighth byte only
    uint8_t code[8];
    ASSERT_EQ(RFID_drv::DecodeAnswer(answer.data(), 17, code), '1');
    EXPECT_EQ(code[0], 0x10);
    EXPECT_EQ(code[6], 0x76);
    EXPECT_EQ(code[7], 0x00);
    uint8_t table[10][8] = {};
    std::memcpy(table[2], code, 7);
    table[2][7] = 0x55;  // the half-sent byte does not take part in the match
    // Only the first seven bytes are compared. The match in row 2 is reported as 3, and a null
    // table gives 0.
    EXPECT_EQ(RFID_drv::CardIndex(table, code), 3);
    EXPECT_EQ(RFID_drv::CardIndex(nullptr, code), 0);
    answer[0] = 0x03;
    // Without 0x02 in front, DecodeAnswer returns 0 in place of the answer's character.
    EXPECT_EQ(RFID_drv::DecodeAnswer(answer.data(), 17, code), 0);
}

TEST(OneWire, CrcAndRomChecks) {
    // Storing Crc8 of the first seven ROM bytes in the eighth makes CheckRom return 0, and
    // flipping a bit of it gives -3. KeyCodeFromRom yields the first seven bytes in reverse order,
    // and Reverse mirrors the bit order within a byte.
    EXPECT_EQ(ds2401drv::Crc8(kDigits, 9), 0xA1);
    uint8_t rom[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    rom[7] = ds2401drv::Crc8(rom, 7);
    EXPECT_EQ(ds2401drv::CheckRom(rom), 0);
    uint8_t out[7];
    ds2401drv::KeyCodeFromRom(rom, out);
    EXPECT_EQ(Bytes(out, out + 7), B({7, 6, 5, 4, 3, 2, 1}));
    rom[7] ^= 0x01;
    EXPECT_EQ(ds2401drv::CheckRom(rom), -3);
    const uint8_t zeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // An all-zero ROM is refused with -1, a code distinct from the CRC mismatch's -3.
    EXPECT_EQ(ds2401drv::CheckRom(zeros), -1);
    EXPECT_EQ(ds2401drv::Reverse(0x01), 0x80);
    EXPECT_EQ(ds2401drv::Reverse(0x0F), 0xF0);
    // 0x10 and 0xE0 count as presence echoes, while 0xF0, 0x0F and 0xE1 do not.
    EXPECT_TRUE(owos::IsPresenceEcho(0x10));
    EXPECT_TRUE(owos::IsPresenceEcho(0xE0));
    EXPECT_FALSE(owos::IsPresenceEcho(0xF0));
    EXPECT_FALSE(owos::IsPresenceEcho(0x0F));
    EXPECT_FALSE(owos::IsPresenceEcho(0xE1));
}

}  // namespace

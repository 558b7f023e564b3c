// SAS messages: limits, reads, BCD, the CRC, classification, framing by the
// long-poll table and the golden bytes of built answers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sas/SASChannel.h"
#include "sas/SASLongPolls.h"
#include "sas/SASMeters.h"
#include "sas/SASModule.h"
#include "sas/SASPoll.h"

namespace {
// Builds a message with no module attached (Init gets nullptr), empties it with Clear, then
// appends each byte through AppendChar, so every test message passes the same append bounds tested
// below.
TSASPoll msg(const std::vector<uint8_t>& bytes) {
    TSASPoll p;
    p.Init(nullptr);
    p.Clear();
    for (uint8_t b : bytes)
        p.AppendChar(b);
    return p;
}
// Copies only the first length bytes of data, so comparisons see the message as built and nothing
// past its end.
std::vector<uint8_t> bytesOf(const TSASPoll& p) {
    return std::vector<uint8_t>(p.data, p.data + p.length);
}

// channel is built from &module, which works because members are constructed in declaration order
// and module comes first; with the two fields swapped the channel would get a module not yet
// constructed.
struct Fixture : ::testing::Test {
    TSASModule module;
    TSASChannel channel{&module};
};
}  // namespace

TEST(SASMessage, AppendLimits) {
    TSASPoll p = msg({});
    // The second argument is a repeat count: 255 copies fit and return 1. At that length the
    // buffer, int and short appends each return 0 and add nothing, as the length check after them
    // shows.
    EXPECT_EQ(p.AppendChar(0x41, 255), 1);
    unsigned char one = 1;
    EXPECT_EQ(p.AppendBuf(&one, 1), 0);
    EXPECT_EQ(p.AppendInt(5, 1), 0);
    EXPECT_EQ(p.AppendShort(5), 0);
    EXPECT_EQ(p.length, 255);
    // Asking for three more copies still returns 0 but adds one byte, taking the message to 256;
    // reading at index 256 then gives 0.
    EXPECT_EQ(p.AppendChar(0x41, 3), 0);
    EXPECT_EQ(p.length, 256);
    EXPECT_EQ(p.GetByte(256), 0);
    // On a two-byte message, index 2 (equal to length) reads as 0 and can be set, while index 3
    // reads as -1 and SetByte refuses it.
    TSASPoll q = msg({1, 2});
    EXPECT_EQ(q.GetByte(2), 0);
    EXPECT_EQ(q.GetByte(3), -1);
    EXPECT_EQ(q.SetByte(2, 9), 1);
    EXPECT_EQ(q.SetByte(3, 9), 0);
}

TEST(SASMessage, ReadsAndBCD) {
    TSASPoll p = msg({0x01, 0x72, 0x02, 0x01});
    unsigned int v = 7;
    // GetInt takes the low byte first: 0x02 0x01 at offset 2 gives 0x02 + 0x01 * 256 = 258.
    // Reading five bytes from a four-byte message fails and sets the output to 0.
    EXPECT_EQ(p.GetInt(2, 2, &v), 1);
    EXPECT_EQ(v, 258u);
    EXPECT_EQ(p.GetInt(0, 5, &v), 0);
    EXPECT_EQ(v, 0u);

    TSASPoll b = msg({});
    // Only the lowest digits that fit are kept, two per byte with the higher digit in the high
    // nibble: 1234567 in two bytes becomes 0x45 0x67.
    b.AppendBCD(1234567ULL, 2);
    b.AppendBCD(0ULL, 4);
    EXPECT_EQ(bytesOf(b), (std::vector<uint8_t>{0x45, 0x67, 0, 0, 0, 0}));
    TSASPoll t = msg({});
    // From text, "987" in one byte keeps 87 and "123" in two bytes is padded in front to 0x01
    // 0x23; text with a non-digit returns 0.
    EXPECT_EQ(t.AppendBCD(TString("987"), 1), 1);
    EXPECT_EQ(t.AppendBCD(TString("123"), 2), 1);
    EXPECT_EQ(t.AppendBCD(TString("12a4"), 2), 0);
    EXPECT_EQ(bytesOf(t), (std::vector<uint8_t>{0x87, 0x01, 0x23, 0x12, 0x00}));
    TString digits("1234");
    TSASPoll s = msg({});
    // Each two characters become one byte, so four digits give 0x12 0x34.
    s.AppendStrAsBin(&digits, 4);
    EXPECT_EQ(bytesOf(s), (std::vector<uint8_t>{0x12, 0x34}));

    TSASPoll z = msg({0x00, 0x12});
    TString out;
    // Leading zero digits are kept. A four-byte buffer cannot hold four digits and the terminator,
    // so that call returns 0 and leaves the buffer as it was.
    EXPECT_EQ(z.GetBCDAsStr(0, 2, &out), 1);
    EXPECT_STREQ(out, "0012");
    char small[4] = "abc";
    EXPECT_EQ(z.GetBCDAsStr(0, 2, small, 4), 0);
    EXPECT_STREQ(small, "abc");
    char big[8];
    EXPECT_EQ(z.GetBCDAsStr(0, 2, big, 8), 1);
    EXPECT_STREQ(big, "0012");
}

TEST(SASMessage, CrcVectorsAndCheck) {
    const unsigned char digits[] = "123456789";
    // The nine-digit check string from seed 0 gives 0x2189; a zero length returns the seed
    // unchanged.
    EXPECT_EQ(TSASPoll::CcittCrc(digits, 9, 0), 0x2189);
    EXPECT_EQ(TSASPoll::CcittCrc(digits, 0, 0x1234), 0x1234);
    TSASPoll p = msg({});
    p.AppendBuf(digits, 9);
    p.AppendCrc();
    // AppendCrc puts the low byte of the CRC first: 0x89, then 0x21.
    EXPECT_EQ(p.data[9], 0x89);
    EXPECT_EQ(p.data[10], 0x21);
    EXPECT_EQ(p.IsCrcOK(), 1);
    // Trading the two CRC bytes makes the check fail; a single byte is too short and fails as
    // well.
    std::swap(p.data[9], p.data[10]);
    EXPECT_EQ(p.IsCrcOK(), 0);
    EXPECT_EQ(msg({0x01}).IsCrcOK(), 0);
}

// Only the bytes decide equality: a different timer stamp or marker does not matter, a different
// last byte does, and two empty messages are equal.
TEST(SASMessage, EqualityIgnoresTimerAndMarker) {
    TSASPoll a = msg({1, 0x1F}), b = msg({1, 0x1F});
    a.rxTimer.stamp = 5;
    b.marker = 0;
    EXPECT_EQ(a == b, 1);
    EXPECT_EQ(a == msg({1, 0x20}), 0);
    EXPECT_EQ(msg({}) == msg({}), 1);
}

TEST(SASMessage, TextForm) {
    // Each byte is lowercase hex without a leading zero, followed by a space; a marker of 0 puts a
    // '|' in front, which a message from msg does not get.
    TSASPoll rx = msg({0x01, 0x1F});
    rx.marker = 0;
    EXPECT_STREQ(rx.GetAsStr(), "|1 1f ");
    EXPECT_STREQ(msg({0x00}).GetAsStr(), "0 ");
    EXPECT_STREQ(msg({}).GetAsStr(), "");
}

// With address 1, 0x81 (0x80 plus the address) passes IsGeneralPoll with 0 and 1, while 0x85, for
// another address, passes 1 and 2; 0x80 passes only IsSync80. A lone address byte is neither kind.
TEST_F(Fixture, ClassificationRelativeToAddress) {
    channel.address = 1;
    struct {
        std::vector<uint8_t> bytes;
        int gp0, gp1, gp2, lp0, lp1, lp2, lp3, sync;
    } cases[] = {
        {{0x81}, 1, 1, 0, 0, 0, 0, 0, 0},
        {{0x85}, 0, 1, 1, 0, 0, 0, 0, 0},
        {{0x80}, 0, 0, 0, 0, 0, 0, 0, 1},
        {{0x01, 0x1F}, 0, 0, 0, 1, 1, 0, 0, 0},
        {{0x00, 0x72, 0x00}, 0, 0, 0, 0, 1, 1, 1, 0},
        {{0x01}, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (auto& c : cases) {
        TSASPoll p = msg(c.bytes);
        SCOPED_TRACE(p.GetAsStr());
        EXPECT_EQ(p.IsGeneralPoll(0, &channel), c.gp0);
        EXPECT_EQ(p.IsGeneralPoll(1, &channel), c.gp1);
        EXPECT_EQ(p.IsGeneralPoll(2, &channel), c.gp2);
        EXPECT_EQ(p.IsLongPoll(0, &channel), c.lp0);
        EXPECT_EQ(p.IsLongPoll(1, &channel), c.lp1);
        EXPECT_EQ(p.IsLongPoll(2, &channel), c.lp2);
        EXPECT_EQ(p.IsLongPoll(3, &channel), c.lp3);
        EXPECT_EQ(p.IsSync80(), c.sync);
    }
}

TEST_F(Fixture, CompletenessByTheTable) {
    // Completeness and type are both read from the long-poll table, so it is filled first.
    sas_PopulateLongPollsDesc();
    EXPECT_EQ(msg({0x01, 0x1F}).IsComplete(&channel), 1);
    EXPECT_EQ(msg({0x01, 0x1F}).GetType(&channel), 'R');
    // Code 0x01 is listed with length 4, so address and code alone are short and the two CRC bytes
    // complete it.
    TSASPoll s = msg({0x01, 0x01});
    EXPECT_EQ(s.IsComplete(&channel), 0);
    s.AppendCrc();
    EXPECT_EQ(s.IsComplete(&channel), 1);
    EXPECT_EQ(s.GetType(&channel), 'S');
    // Code 0x72 has a variable length: its third byte, 0x20 = 32, counts the bytes after it, so
    // the message is complete at 3 + 32 + 2 CRC = 37 bytes and at no shorter length.
    TSASPoll aft = msg({0x01, 0x72, 0x20});
    for (int n = 3; n < 37; n++) {
        EXPECT_EQ(aft.IsComplete(&channel), 0) << n;
        aft.AppendChar(0);
    }
    EXPECT_EQ(aft.length, 37);
    EXPECT_EQ(aft.IsComplete(&channel), 1);
    // Code 0x1D has no row (type ' '), so no length up to twelve bytes completes it; a general
    // poll is complete as its single byte.
    TSASPoll unknown = msg({0x01, 0x1D});
    for (int n = 0; n < 10; n++, unknown.AppendChar(0))
        EXPECT_EQ(unknown.IsComplete(&channel), 0);
    EXPECT_EQ(msg({0x01, 0x1D}).GetType(&channel), ' ');
    EXPECT_EQ(msg({0x01}).IsComplete(&channel), 0);
    EXPECT_EQ(msg({0x85}).IsComplete(&channel), 1);
}

TEST(SASLongPollTable, RowsAsGivenAndRefillIsStable) {
    sas_PopulateLongPollsDesc();
    int rows = 0;
    for (const TLongPollDesc& d : locLongPolls)
        rows += d.type != ' ';
    EXPECT_EQ(rows, 93);
    struct {
        uint8_t code;
        char type;
        int length;
    } cases[] = {{0x01, 'S', 4},  {0x0E, 'S', 5},  {0x21, 'S', 6},  {0x74, 'S', 8},  {0x08, 'S', 9},
                 {0x4C, 'S', 10}, {0x7F, 'S', 11}, {0x58, 'S', 13}, {0x72, 'S', -1}, {0x0F, 'R', 2},
                 {0x1C, 'R', 2},  {0x46, 'R', 2},  {0xB3, 'R', 2},  {0x56, 'R', 3},  {0x09, 'M', 4},
                 {0xA0, 'M', 6},  {0xAF, 'M', -1}, {0x1D, ' ', 0},  {0x30, ' ', 0},  {0xFF, ' ', 0}};
    // Rows carry the type letter and length; -1 marks a length read from the message, and codes
    // without a row keep type ' ' and length 0.
    for (auto& c : cases) {
        EXPECT_EQ(locLongPolls[c.code].type, c.type) << std::hex << int(c.code);
        EXPECT_EQ(locLongPolls[c.code].length, c.length) << std::hex << int(c.code);
    }
    // A second fill must leave every entry byte for byte as the first did.
    TLongPollDesc before[256];
    memcpy(before, locLongPolls, sizeof before);
    sas_PopulateLongPollsDesc();
    EXPECT_EQ(memcmp(before, locLongPolls, sizeof before), 0);
}

TEST_F(Fixture, RealTimeEventGoldenBytes) {
    // Each answer is the address, 0xFF, the event code, the fields of the '#'-separated text and
    // two CRC bytes: for 0x88 the field "17" goes out as 0x11, and an empty text for 0x51 gives no
    // field bytes.
    channel.address = 1;
    struct {
        uint8_t code;
        const char* data;
        std::vector<uint8_t> want;
    } cases[] = {
        {0x88, "01#17", {0x01, 0xFF, 0x88, 0x01, 0x11, 0x68, 0x1C}},
        {0x7E, "5#12345#0", {0x01, 0xFF, 0x7E, 0x00, 0x05, 0x00, 0x01, 0x23, 0x45, 0x00, 0x00, 0x8E, 0x2E}},
        {0x51, "", {0x01, 0xFF, 0x51, 0x10, 0xE6}},
    };
    for (auto& c : cases) {
        TSASPoll a;
        a.Init(&module);
        a.BuildRealTimeEventResponse(c.code, TString(c.data), &channel);
        EXPECT_EQ(bytesOf(a), c.want) << std::hex << int(c.code);
    }
    TSASPoll win;
    win.Init(&module);
    win.BuildRealTimeEventResponse(0x7F, TString(""), &channel);
    ASSERT_EQ(win.length, 9);
    EXPECT_EQ(std::vector<uint8_t>(win.data + 3, win.data + 7), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(win.IsCrcOK(), 1);
}

TEST_F(Fixture, MultiPartMeterAnswers) {
    channel.address = 1;
    module.MeterCacheSet(METER_TOTAL_IN, 12345678);
    module.TheoreticalPaybackSet(9550);
    sas_PopulateLongPollsDesc();
    TSASPoll a;
    a.Init(&module);

    TSASPoll other = msg({0x01, 0x52, 0x00, 0x01});
    other.AppendCrc();
    a.BuildMLongPollResponse(&other, &channel);
    EXPECT_EQ(a.length, 0);

    TSASPoll game = msg({0x01, 0x52, 0x00, 0x00});
    game.AppendCrc();
    a.BuildMLongPollResponse(&game, &channel);
    // For game 0: address and code, two game bytes, sixteen meter bytes and the CRC, 22 in all,
    // the first meter being total in as BCD 0x12 0x34 0x56 0x78.
    ASSERT_EQ(a.length, 2 + 2 + 16 + 2);
    EXPECT_EQ(std::vector<uint8_t>(a.data, a.data + 8),
              (std::vector<uint8_t>{0x01, 0x52, 0, 0, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(a.IsCrcOK(), 1);

    TSASPoll sel = msg({0x01, 0x2F, 0x05, 0x00, 0x00, 0x00, 0x7F, 0xFE});
    sel.AppendCrc();
    a.BuildMLongPollResponse(&sel, &channel);
    // The request's length 5 covers the game and codes 0x00, 0x7F and 0xFE. Only the first two are
    // answered, each as code plus four BCD bytes (payback 9550 as 0x00 0x00 0x95 0x50): length
    // byte 2 + 5 + 5 = 12, and 3 + 12 + 2 CRC = 17 bytes.
    EXPECT_EQ(bytesOf(a).size(), 3u + 12 + 2);
    EXPECT_EQ(std::vector<uint8_t>(a.data, a.data + 15),
              (std::vector<uint8_t>{0x01, 0x2F, 12, 0, 0, 0x00, 0x12, 0x34, 0x56, 0x78, 0x7F, 0x00, 0x00, 0x95, 0x50}));

    // Length 30 covers the two game bytes and fourteen two-byte codes, sent low byte first: 0x000D
    // once, then 0x001C thirteen times.
    std::vector<uint8_t> ext{0x01, 0x6F, 30, 0x00, 0x00};
    for (int i = 0; i < 14; i++) {
        ext.push_back(i == 0 ? 0x0D : 0x1C);
        ext.push_back(0x00);
    }
    TSASPoll e = msg(ext);
    e.AppendCrc();
    a.BuildMLongPollResponse(&e, &channel);
    // 12 codes answered: one known (size 6), eleven unknown.
    EXPECT_EQ(a.data[2], 2 + 9 + 11 * 3);
    // The answered code keeps the low-byte-first order at offsets 5 and 6, and its size byte
    // follows at offset 7.
    EXPECT_EQ(a.data[5], 0x0D);
    EXPECT_EQ(a.data[7], 0x06);
    EXPECT_EQ(a.IsCrcOK(), 1);
}

TEST(SASMeterTable, CodesAndIds) {
    EXPECT_EQ(METER_TOTAL_IN, 900);
    EXPECT_EQ(METER_BILL_DROP, 914);
    EXPECT_EQ(METER_CREDIT, 915);
    EXPECT_EQ(METER_TOTAL_BILLS_1, 919);
    EXPECT_EQ(METER_IN_HOUSE_CASHABLE_TO_GM_CENTS, 944);
    EXPECT_EQ(METER_CASHABLE_TICKET_IN_CENTS, 968);
    EXPECT_EQ(METER_HANDPAY_RECEIPT_CENTS, 989);
    EXPECT_EQ(METER_HANDPAY_RECEIPT_QTY, 991);
    EXPECT_EQ(METER_CASHABLE_AND_NONRESTRICTED_TICKET_IN_CREDITS, 998);
    unsigned short id = 0;
    unsigned char size = 0;
    // GetMeterID maps a meter code to its meter ID and byte size: 0x22 gives total out in 4 bytes,
    // 0x90 one in 5 bytes.
    EXPECT_EQ(GetMeterID(0x22, &id, &size), 1);
    EXPECT_EQ(id, METER_TOTAL_OUT);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(GetMeterID(0x90, &id, &size), 1);
    EXPECT_EQ(id, METER_HANDPAY_FROM_CASHOUT_NORECEIPT);
    EXPECT_EQ(size, 5);
    // For an unknown code such as 0x1C it returns 0 and leaves both outputs as they were.
    id = 77;
    size = 9;
    EXPECT_EQ(GetMeterID(0x1C, &id, &size), 0);
    EXPECT_EQ(id, 77);
    EXPECT_EQ(size, 9);
    // METER_CREDIT is assignable and the lookup for 0x0C returns its value at the time of the
    // call; it is put back so later tests see the usual number.
    uint16_t saved = METER_CREDIT;
    METER_CREDIT = 12;
    EXPECT_EQ(GetMeterID(0x0C, &id, &size), 1);
    EXPECT_EQ(id, 12);
    METER_CREDIT = saved;
}

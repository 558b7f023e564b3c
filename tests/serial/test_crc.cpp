// CRC routines against the published check values.
#include "serial/Crc.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace serial;

namespace {

// Bytes only reinterprets the pointer, so the CRC routines read the caller's characters in place.
const uint8_t* Bytes(const char* s) {
    return reinterpret_cast<const uint8_t*>(s);
}
// Len narrows strlen to int because the routines take an int length; the terminating NUL is never
// part of the checked data.
int Len(const char* s) {
    return static_cast<int>(std::strlen(s));
}

}  // namespace

// Each case pairs a text and its expected value with a captureless lambda, which converts to the
// plain function pointer fn; the three 16-bit routines start from a register of 0, while Crc_32
// takes no start value.
TEST(Crc, PublishedCheckValues) {
    struct Case {
        const char* name;
        const char* text;
        uint32_t expected;
        uint32_t (*fn)(const char*);
    } cases[] = {
        {"ARC 123456789", "123456789", 0xBB3D, [](const char* s) -> uint32_t { return Crc_16(0, Bytes(s), Len(s)); }},
        {"XMODEM 123456789", "123456789", 0x31C3,
         [](const char* s) -> uint32_t { return Crc_CCITT(0, Bytes(s), Len(s)); }},
        {"KERMIT 123456789", "123456789", 0x2189,
         [](const char* s) -> uint32_t { return Crc_CCITT_jcm(0, Bytes(s), Len(s)); }},
        {"CRC-32 123456789", "123456789", 0xCBF43926u,
         [](const char* s) -> uint32_t { return Crc_32(Bytes(s), Len(s)); }},
        {"ARC abc", "abc", 0x9738, [](const char* s) -> uint32_t { return Crc_16(0, Bytes(s), Len(s)); }},
        {"XMODEM abc", "abc", 0x9DD6, [](const char* s) -> uint32_t { return Crc_CCITT(0, Bytes(s), Len(s)); }},
        {"KERMIT abc", "abc", 0x58E9, [](const char* s) -> uint32_t { return Crc_CCITT_jcm(0, Bytes(s), Len(s)); }},
        {"CRC-32 abc", "abc", 0x352441C2u, [](const char* s) -> uint32_t { return Crc_32(Bytes(s), Len(s)); }},
    };
    // The case name goes into the failure message, so a mismatch shows which routine and text
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.fn(c.text), c.expected) << c.name;
}

// A zero length, a negative length and a null buffer each leave the start value unchanged.
TEST(Crc, EmptyOrNegativeLengthGivesTheStartValue) {
    const uint8_t b[] = {1, 2, 3};
    EXPECT_EQ(Crc_16(0x1234, b, 0), 0x1234);
    EXPECT_EQ(Crc_CCITT(0x1234, b, -5), 0x1234);
    EXPECT_EQ(Crc_CCITT_jcm(0x1234, nullptr, 3), 0x1234);
}

TEST(Crc, StartValueContinuesTheRegister) {
    // Running the register over two halves equals one run over the whole.
    const uint8_t* all = Bytes("123456789");
    EXPECT_EQ(Crc_CCITT_jcm(Crc_CCITT_jcm(0, all, 4), all + 4, 5), 0x2189);
    EXPECT_EQ(Crc_16(Crc_16(0, all, 3), all + 3, 6), 0xBB3D);
    EXPECT_EQ(Crc_CCITT(Crc_CCITT(0, all, 7), all + 7, 2), 0x31C3);
}

// The low byte goes first: 0x2189 is written as 0x89 then 0x21, and GetCrcLowFirst rebuilds the
// same value from those two bytes.
TEST(Crc, LowByteFirstOnTheWire) {
    uint8_t out[2];
    PutCrcLowFirst(0x2189, out);
    EXPECT_EQ(out[0], 0x89);
    EXPECT_EQ(out[1], 0x21);
    EXPECT_EQ(GetCrcLowFirst(out), 0x2189);
}

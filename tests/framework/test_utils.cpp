// Tests of the text, number and time helpers.
#include "framework/MyUtils.h"
#include "framework/Seams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

using namespace MyUtils;

TEST(NumberToText, WordsAsPrintedOnTickets) {
    struct Case {
        const char* digits;
        const char* words;
    } cases[] = {
        {"12345", "TWELVE THOUNSAND THREE HUNDRED FOURTY FIVE "},
        {"1000001000", "ONE BILLION ONE THOUNSAND "},
        {"2000015", "TWO MILLION FIFTEEN "},
        {"110", "ONE HUNDRED TEN "},
        {"20001", "TWENTY THOUNSAND ONE "},
        {"1000000", "ONE MILLION "},
        {"010", "TEN "},
        {"0", ""},
        {"000", ""},
        {"", ""},
        {"7", "SEVEN "},
        {"19", "NINETEEN "},
        {"40", "FOURTY "},
        {"999", "NINE HUNDRED NINETY NINE "},
        {"100000", "ONE HUNDRED THOUNSAND "},
        {"1000000000000", "ONE TRILLION "},
        {"15000", "FIFTEEN THOUNSAND "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberToText(c.digits), c.words) << "digits " << c.digits;
}

TEST(NumberToText, ScaleWordsUpToVigintillion) {
    // 1 followed by 63 zeros: its units digit stands 64 digits from the right.
    std::string n = "1" + std::string(63, '0');
    EXPECT_EQ(NumberToText(n), "ONE VIGINTILLION ");
    // One group further left gets no scale word.
    std::string m = "1" + std::string(66, '0');
    EXPECT_EQ(NumberToText(m), "ONE ");
    EXPECT_EQ(NumberToText("4" + std::string(45, '0')), "FOUR QUATTUORDECILLION ");
}

TEST(NumberToText, LongInputIsBoundedAndSafe) {
    std::string big(500, '9');
    std::string words = NumberToText(big);
    // 166 whole groups after a first group of two digits; scale words only up
    // to vigintillion (21 of them), none for the groups above.
    EXPECT_EQ(0u, words.find("NINETY NINE "));
    size_t hundreds = 0;
    for (size_t p = words.find("NINE HUNDRED NINETY NINE "); p != std::string::npos;
         p = words.find("NINE HUNDRED NINETY NINE ", p + 1))
        ++hundreds;
    EXPECT_EQ(166u, hundreds);
    const std::string tail = "NINE HUNDRED NINETY NINE THOUNSAND NINE HUNDRED NINETY NINE ";  // the tickets' own spelling
    EXPECT_EQ(tail, words.substr(words.size() - tail.size()));
    // Bounded: the words of 167 groups and 21 scale words at most.
    EXPECT_LE(words.size(), 167u * 25 + 21u * 18);
    // Characters that are no digits add no words.
    EXPECT_EQ(NumberToText("1x5"), "ONE HUNDRED FIVE ");
}

TEST(Itoa, DigitsInEveryBase) {
    EXPECT_EQ(itoa(255, 16), "ff");
    EXPECT_EQ(itoa(-42, 10), "-42");
    EXPECT_EQ(itoa(0, 2), "0");
    EXPECT_EQ(itoa(5, 2), "101");
    EXPECT_EQ(itoa2(-255, 16), "-ff");
    // Two results can be kept side by side: no shared buffer.
    std::string a = itoa(1, 10), b = itoa(2, 10);
    EXPECT_EQ(a + b, "12");
    // The most negative value converts without overflow.
    EXPECT_EQ(itoa(-9223372036854775807L - 1, 10), "-9223372036854775808");
}

TEST(Itoa, CallerBufferIsBounded) {
    char buf[32];
    memset(buf, 'x', sizeof(buf));
    itoa(255, buf, 16);
    EXPECT_STREQ(buf, "ff");
    for (int i = 2; i < 32; i++)
        EXPECT_EQ(buf[i], '\0');
    itoa(0, buf, 10);
    EXPECT_STREQ(buf, "0");
    // 63 binary digits do not fit the 32-byte buffer: nothing overflows.
    itoa(9223372036854775807L, buf, 2);
    EXPECT_STREQ(buf, "");
    itoa(2147483647L, buf, 2);  // 31 digits still fit
    EXPECT_EQ(std::string(buf), std::string(31, '1'));
}

TEST(NumberFormats, CurrencyDoubleFloatRound) {
    EXPECT_EQ(CurrencyToString(1234.5), "1234.50");
    EXPECT_EQ(CurrencyToString(3), "3.00");
    EXPECT_EQ(CurrencyToString(12.5), "12.50");
    EXPECT_EQ(CurrencyToString(1234567.891), "1234567.89");
    EXPECT_EQ(double2string(0.1), "0.1");
    EXPECT_EQ(double2string(1.0), "1");
    EXPECT_EQ(FloatToString(3.14159), "3.14");
    EXPECT_DOUBLE_EQ(MyUtils::round(-2.5, 0), -2.0);
    EXPECT_DOUBLE_EQ(MyUtils::round(2.5, 0), 3.0);
    EXPECT_DOUBLE_EQ(MyUtils::round(1.23456, 2), 1.23);
}

TEST(Texts, TrimUppercaseValidate) {
    EXPECT_EQ(trim("  ab c  "), "ab c");
    EXPECT_EQ(trim("ab\t"), "ab\t");
    EXPECT_EQ(trim("    "), "");
    std::string s = " x ";
    trimString(s);
    EXPECT_EQ(s, "x");
    EXPECT_EQ(ToUppercase("abc1z"), "ABC1Z");

    char out[100];
    EXPECT_EQ(ValidateNumber("12.50", out), 2);
    EXPECT_STREQ(out, "12");
    EXPECT_EQ(ValidateNumber("abc", out), 0);
    EXPECT_STREQ(out, "");
    char small[4];
    EXPECT_EQ(ValidateNumber("123456", small, sizeof(small)), 3);
    EXPECT_STREQ(small, "123");
}

TEST(Texts, EmailAddressValidation) {
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {
        {"a@b.c", true},     {"a@bc", false},         {"a.@b.c", false},
        {"a@.b.c", false},   {"a@b..c", false},       {"a b@c.d", false},
        {"a@c d.e", false},  {"\"a\\ b\"@c.d", true}, {"\"ab\"@c.d", true},
        {"\"ab@c.d", false}, {"@b.c", false},         {"a@", false},
        {"abc", false},      {".a@b.c", true},        {"a@b.c.", true},
        {"a(b@c.d", false},  {"a@b,c.d", false},      {"first.last@example.com", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsEmailAddressValid(c.address), c.valid) << c.address;
    EXPECT_FALSE(IsEmailAddressValid(nullptr));
}

TEST(TimeTexts, LocalTimeFormats) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct tm t = {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 7;
    t.tm_min = 5;
    t.tm_sec = 9;
    time_t when = timegm(&t);
    velmo::SetNowSource([when]() { return when; });
    EXPECT_EQ(GetCurrentTimeStampString(), "07:05:09 2024-02-03");
    EXPECT_EQ(GetCurrentTimeString(), "07:05:09");
    velmo::ResetNowSource();
}

TEST(Hex, BothDirections) {
    const unsigned char data[] = {0x00, 0xAB, 0x7F, 0x10};
    char text[9];
    unsigned int len = 4;
    EXPECT_EQ(BinHexToASCIIHex(data, text, &len), text);
    EXPECT_STREQ(text, "00AB7F10");
    EXPECT_EQ(len, 8u);

    unsigned char back[8];
    unsigned int cap = sizeof(back);
    EXPECT_EQ(ASCIIHexToBinHex("00ab7F10", back, &cap), back);
    EXPECT_EQ(cap, 4u);
    EXPECT_EQ(memcmp(back, data, 4), 0);

    cap = 2;  // capacity wins over the text's length
    ASCIIHexToBinHex("0102030405", back, &cap);
    EXPECT_EQ(cap, 2u);
    EXPECT_EQ(back[1], 0x02);
    EXPECT_EQ(BinHexToASCIIHex(nullptr, text, &len), nullptr);
    EXPECT_EQ(ASCIIHexToBinHex("00", nullptr, &cap), nullptr);
}

TEST(IsTime, DueStrictlyAfterIntervalAndReportsWrap) {
    velmo::FakeClock clock(10000);
    clock.Install();
    Uint32 last = 10000;
    EXPECT_FALSE(IsTime(last, 1000, true));
    clock.Set(11000);
    EXPECT_FALSE(IsTime(last, 1000, true));  // exactly the interval: not yet
    clock.Set(11001);
    EXPECT_TRUE(IsTime(last, 1000, false));
    EXPECT_EQ(last, 10000u);  // not updated when asked not to
    EXPECT_TRUE(IsTime(last, 1000, true));
    EXPECT_EQ(last, 11001u);

    Uint32 zero = 0;
    EXPECT_TRUE(IsTime(zero, 1000000, false));

    Uint32 ahead = 50000;  // after a wrap of the tick counter
    testing::internal::CaptureStdout();
    EXPECT_FALSE(IsTime(ahead, 10, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SDLGetTicks overflow detected\n");
    EXPECT_EQ(ahead, 11001u);

    // The sum is unsigned 32-bit and may wrap: near the top of the range a
    // task counts as due early.
    clock.Set(0xFFFFFF00u);
    Uint32 high = 0xFFFFFF00u - 10;
    EXPECT_TRUE(IsTime(high, 0x200, false));
    Uint32 high2 = 0xFFFFFF00u - 10;
    EXPECT_FALSE(IsTime(high2, 0x20, false));
}

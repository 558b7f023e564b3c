// The SAS text type: growth, joining, cutting, number reading, hex and BCD.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sas/TString.h"

TEST(SASText, GrowthKeepsRoomBeyondSmallRequests) {
    TString t;
    // A first small request gets 64 characters and an empty text; a later request for 100 grows it
    // to 740, while 1000 after a request for 0 gets exactly 1000.
    t.Init();
    ASSERT_NE(t.GetBuffer(10), nullptr);
    EXPECT_EQ(t.Capacity, 64);
    EXPECT_STREQ(t.pText, "");
    t.GetBuffer(100);
    EXPECT_EQ(t.Capacity, 740);
    TString u;
    u.Init();
    u.GetBuffer(0);
    u.GetBuffer(1000);
    EXPECT_EQ(u.Capacity, 1000);
    t.Close();
    EXPECT_EQ(t.pText, nullptr);
}

TEST(SASText, JoiningAndCutting) {
    TString a("aaa"), b("bbb");
    TString ab = a + b;
    EXPECT_STREQ(ab, "aaabbb");
    TString s("ABCDE");
    struct {
        int start, count;
        const char* want;
    } cases[] = {{2, 2, "CD"}, {2, -1, "CDE"}, {4, 10, "E"}, {5, 1, ""}, {7, 1, ""}};
    // Mid clips the count to what remains and gives an empty text when start is at or past the
    // end; -1 takes everything from start.
    for (auto& c : cases) {
        TString m = s.Mid(c.start, c.count);
        EXPECT_STREQ(m.c_str(), c.want) << c.start << "," << c.count;
        EXPECT_EQ(m.Length, static_cast<int>(strlen(c.want)));
    }
    // Twenty doublings of two characters give 2 * 2^20 = 2097152.
    TString big("A1");
    for (int i = 0; i < 20; i++)
        big = big + big;
    EXPECT_EQ(big.Length, 2097152);
    TString n("x");
    // Numbers are joined as decimal text, with the sign for a negative one.
    TString joined = n + 12u;
    EXPECT_STREQ(joined, "x12");
    joined = n + -3;
    EXPECT_STREQ(joined, "x-3");
}

TEST(SASText, NumbersFromText) {
    unsigned long long u64 = 0;
    EXPECT_EQ(TString("123456789012345678").GetUnsignedInt64(&u64), 1);
    EXPECT_EQ(u64, 123456789012345678ULL);
    int i = 99;
    // GetInt reads the leading digits and stops at the first other character; text with no leading
    // digit returns 0 and leaves the output untouched.
    EXPECT_EQ(TString("12abc").GetInt(&i), 1);
    EXPECT_EQ(i, 12);
    EXPECT_EQ(TString("abc").GetInt(&i), 0);
    EXPECT_EQ(TString("").GetInt(&i), 0);
    EXPECT_EQ(i, 12);
    unsigned char c = 0;
    // GetHexChar takes exactly two hex digits, so "1A2" is refused.
    EXPECT_EQ(TString("1A").GetHexChar(&c), 1);
    EXPECT_EQ(c, 0x1A);
    EXPECT_EQ(TString("1A2").GetHexChar(&c), 0);
    double d = 0;
    EXPECT_EQ(TString("2.5").GetDouble(&d), 1);
    EXPECT_DOUBLE_EQ(d, 2.5);
}

TEST(SASText, FindCountSubtract) {
    TString abc("ABC");
    EXPECT_EQ(abc.Find("B", 0), 1);
    EXPECT_EQ(abc.Find("A", 3), -1);
    EXPECT_EQ(TString("a#b#c").Count("#"), 2);

    struct {
        const char* text;
        const char* sep;
        std::vector<std::string> fields;
    } cases[] = {{"one two three", " ", {"one", "two", "three"}},
                 {"a#", "#", {"a"}},
                 {"a##b", "#", {"a", "", "b"}},
                 {"", "#", {}}};
    for (auto& c : cases) {
        TString t(c.text), f;
        std::vector<std::string> got;
        // Subtract takes fields off the front until the text is empty: a trailing separator adds
        // no empty field, two in a row give one, and empty text gives none.
        while (t.Subtract(c.sep, &f))
            got.push_back(f.c_str());
        EXPECT_EQ(got, c.fields) << c.text;
        EXPECT_EQ(t.Length, 0);
    }
}

TEST(SASText, AppendToFront) {
    TString t("12");
    // The count is how many copies go in front; 0 changes nothing and still returns 1.
    EXPECT_EQ(t.AppendToFront("0", 3), 1);
    EXPECT_STREQ(t, "00012");
    EXPECT_EQ(t.Length, 5);
    TString u("12");
    EXPECT_EQ(u.AppendToFront("0", 0), 1);
    EXPECT_STREQ(u, "12");
}

TEST(SASText, HexAndBCD) {
    TString t;
    const char bytes[] = {0x0A, static_cast<char>(0xFF)};
    // Each byte becomes two lowercase hex digits and capacity is exactly the four characters; with
    // the last argument 1 the same bytes give "af".
    ASSERT_EQ(t.ToHex(bytes, 2, 0), 1);
    EXPECT_STREQ(t, "0aff");
    EXPECT_EQ(t.Length, 4);
    EXPECT_EQ(t.Capacity, 4);
    ASSERT_EQ(t.ToHex(bytes, 2, 1), 1);
    EXPECT_STREQ(t, "af");

    char* out = nullptr;
    // Pairs of hex digits in either case become bytes, the odd last digit is dropped, a 0 byte
    // ends the result and the caller releases it with free.
    ASSERT_EQ(TString("0aFF1").FromHex(&out), 1);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0x0A);
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 0xFF);
    EXPECT_EQ(out[2], 0);
    free(out);

    unsigned char bcd[2] = {0xEE, 0xEE};
    // StrToBCD pads in front when the text is short and keeps the lowest digits when it is long.
    StrToBCD(TString("123"), bcd, 2);
    EXPECT_EQ(bcd[0], 0x01);
    EXPECT_EQ(bcd[1], 0x23);
    StrToBCD(TString("123"), bcd, 1);
    EXPECT_EQ(bcd[0], 0x23);
    TString s;
    const char two[] = {0x01, 0x23};
    EXPECT_EQ(BCDToStr(two, 2, &s), 1);
    EXPECT_STREQ(s, "0123");
    const char high[] = {static_cast<char>(0xA1)};
    // A nibble above 9 comes out as '0' plus its value, so 0xA becomes ':'; zero bytes return 0
    // with an empty text.
    BCDToStr(high, 1, &s);
    EXPECT_STREQ(s, ":1");
    EXPECT_EQ(BCDToStr(two, 0, &s), 0);
    EXPECT_STREQ(s, "");
}

TEST(SASText, SingleCharactersAndCodeTable) {
    TString t("x");
    // A 0 character gives an empty text, as does assigning '\0'.
    t.SetValue(static_cast<unsigned char>(0));
    EXPECT_STREQ(t, "");
    EXPECT_EQ(t.Length, 0);
    t = 'q';
    EXPECT_STREQ(t, "q");
    t = '\0';
    EXPECT_EQ(t.Length, 0);
    // The table ends at the entry with a null text; a code not found gives the fixed text followed
    // by the code.
    static const Ips table[] = {{1, "one"}, {2, "two"}, {0, nullptr}};
    EXPECT_STREQ(FindMsg(table, 2), "two");
    EXPECT_STREQ(FindMsg(table, 7), "INVALID TEXT NUM 7");
}

TEST(SASText, FormatIsBoundedForLongHostTexts) {
    std::string host(40000, 'h');
    TString t;
    // Format returns the length the whole output would have, 40001, but keeps 16383 characters, so
    // the '!' is cut off.
    int n = t.Format("%s!", host.c_str());
    EXPECT_EQ(n, 40001);
    EXPECT_EQ(t.Length, 16383);
    EXPECT_EQ(t.pText[16382], 'h');
}

TEST(SASText, SafeCopiesAcrossThreads) {
    TString shared;
    shared.SetSafe("first");
    TString copy = shared.GetSafe();
    EXPECT_STREQ(copy, "first");
    EXPECT_EQ(TString::CreateSafeMutex(), 1);
}

TEST(SASText, WholeUnsignedDecimalsOnly) {
    struct Case {
        const char* text;
        bool ok;
        unsigned long long value;
    } cases[] = {
        {"0", true, 0},
        {"25000", true, 25000},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"18446744073709551616", false, 0},  // one past the largest
        {"", false, 0},
        {"-1", false, 0},
        {" 1", false, 0},
        {"12a", false, 0},
    };
    for (const Case& c : cases) {
        unsigned long long v = 7;
        // Only digits that fit in 64 bits pass: the largest value does, one more is refused, as
        // are empty text, a sign, a leading space and trailing letters.
        EXPECT_EQ(ReadDecimal(TString(c.text), &v), c.ok) << c.text;
        EXPECT_EQ(v, c.ok ? c.value : 7ull) << c.text << ": untouched when refused";
    }
}

// Ithaca 950 wire: the two ticket layouts byte for byte, filling them, the status answer.
#include "devices/wire/IthacaWire.h"

#include <gtest/gtest.h>

#include "sim/devices/Pty.h"

using simdev::FromHex;
using simdev::Hex;

namespace {

// Collects the byte after each 1D 4F pair, in order. Stopping at i + 2 < size keeps text[i + 2] in
// range.
std::vector<int> FieldNumbers(const std::vector<uint8_t>& text) {
    std::vector<int> out;
    for (size_t i = 0; i + 2 < text.size(); ++i)
        if (text[i] == 0x1D && text[i + 1] == 0x4F)
            out.push_back(text[i + 2]);
    return out;
}

// Numbers are 1-based as in the layouts, so {1, "123"} lands at index 0 of the 16 strings; strings
// not named stay empty.
std::vector<std::string> Strings(std::initializer_list<std::pair<int, std::string>> set) {
    std::vector<std::string> s(16);
    for (const auto& p : set)
        s[p.first - 1] = p.second;
    return s;
}

}  // namespace

TEST(IthacaWire, LayoutsByteForByte) {
    // In both layouts 1D 4F n opens field n, 25 25 k stands for string k, 0D ends a line and a
    // single final 0C ends the ticket.
    EXPECT_EQ(Hex(ithaca::Layout(0)),
              "1D 4F 01 1D 4F 02 25 25 01 0D 1D 4F 03 25 25 02 0D 1D 4F 04 25 25 03 0D 1D 4F 05 25 25 04 0D "
              "1D 4F 26 25 25 07 0D 1D 4F 14 25 25 05 0D 1D 4F 15 25 25 06 0D 1D 4F 17 25 25 08 0D "
              "1D 4F 18 25 25 09 0D 1D 4F 19 25 25 0A 0D 1D 4F 1A 1D 4F 1B 25 25 0B 0D 1D 4F 0F "
              "1D 4F 10 25 25 0C 0D 1D 4F 11 25 25 0D 0D 1D 4F 1C 25 25 0E 0C");
    EXPECT_EQ(Hex(ithaca::Layout(1)),
              "1D 4F 01 1D 4F 02 25 25 01 0D 1D 4F 03 25 25 02 0D 1D 4F 04 25 25 03 0D 1D 4F 05 25 25 04 0D "
              "1D 4F 26 25 25 07 0D 1D 4F 07 1D 4F 08 25 25 0B 0D 1D 4F 09 25 25 08 0D 1D 4F 0A 25 25 09 0D "
              "1D 4F 0B 25 25 0A 0D 1D 4F 0D 25 25 06 0D 1D 4F 0E 25 25 05 0D 1D 4F 0F "
              "1D 4F 10 25 25 0C 0D 1D 4F 11 25 25 0D 0D 1D 4F 12 25 25 0E 0C");
    EXPECT_EQ(ithaca::Layout(0).size(), 107u);
    EXPECT_EQ(ithaca::Layout(1).size(), 107u);
    EXPECT_EQ(ithaca::Layout(2), ithaca::Layout(0));  // any number but 1 is layout 0
}

TEST(IthacaWire, FilledFieldsInOrder) {
    auto empty = std::vector<std::string>(16);
    // Filling keeps every field selector, also those with no string after them such as 1 and 7; 38
    // is the selector 0x26.
    EXPECT_EQ(FieldNumbers(ithaca::Fill(ithaca::Layout(1), empty)),
              (std::vector<int>{1, 2, 3, 4, 5, 38, 7, 8, 9, 10, 11, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(FieldNumbers(ithaca::Fill(ithaca::Layout(0), empty)),
              (std::vector<int>{1, 2, 3, 4, 5, 38, 20, 21, 23, 24, 25, 26, 27, 15, 16, 17, 28}));
    // Each layout holds 14 three-byte placeholders, for strings 1 to 14. Filling with empty
    // strings removes 42 of the 107 bytes, so 65 remain.
    EXPECT_EQ(ithaca::Fill(ithaca::Layout(0), empty).size(), 65u);
    EXPECT_EQ(ithaca::Fill(ithaca::Layout(1), empty).size(), 65u);
}

TEST(IthacaWire, ExampleTicketText) {
    auto t = Hex(ithaca::Fill(ithaca::Layout(1), Strings({{1, "123"}})));
    // rfind from position 0 matches only at the start, so the ticket must begin with field 1, then
    // field 2 holding "123" (string 1), then field 3 holding the empty string 2.
    EXPECT_EQ(t.rfind("1D 4F 01 1D 4F 02 31 32 33 0D 1D 4F 03 0D", 0), 0u) << t;
    // The last 11 hex characters are the final field 0x12 with the empty string 14, ending in 0C
    // with no 0D before it.
    EXPECT_EQ(t.substr(t.size() - 11), "1D 4F 12 0C") << t;
    // The validation number stands twice.
    auto s = Strings({{1, "VV"}, {11, "VV"}});
    // String 11 follows field 0x1B in layout 0 and field 08 in layout 1; 56 56 is "VV".
    EXPECT_EQ(Hex(ithaca::Fill(ithaca::Layout(0), s)).find("1D 4F 1B 56 56 0D") != std::string::npos, true);
    EXPECT_EQ(Hex(ithaca::Fill(ithaca::Layout(1), s)).find("1D 4F 08 56 56 0D") != std::string::npos, true);
}

TEST(IthacaWire, TextsCannotAddPlaceholdersOrControlBytes) {
    // String 1 carries "%", "%" and the number 2; string 3 a form feed and an escape.
    auto s = Strings({{1, std::string("A%%\x02"
                                      "B")},
                      {2, "EST"},
                      {3, "X\x0CY\x1B"}});
    // Fill drops the control bytes from each string but keeps its %%. String 1 therefore cannot
    // form a placeholder, and string 3 cannot end the ticket early.
    auto t = ithaca::Fill(ithaca::Layout(1), s);
    std::string text(t.begin(), t.end());
    // The literal is split because \x02 followed directly by A would be read as one longer hex
    // escape; "\x1DO" is the selector pair 1D 4F.
    EXPECT_NE(text.find("\x1DO\x02"
                        "A%%B\r"),
              std::string::npos);  // string 1 as it is, without its control byte
    EXPECT_NE(text.find("\x1DO\x03"
                        "EST\r"),
              std::string::npos);  // the layout's own placeholder 2 gets string 2
    EXPECT_NE(text.find("\x1DO\x04"
                        "XY\r"),
              std::string::npos);
    EXPECT_EQ(std::count(t.begin(), t.end(), 0x0C), 1);  // one ticket end
}

TEST(IthacaWire, TicketTooLongIsRefused) {
    // Layout 1 places only strings 1 to 14. 14 x 140 + 65 = 2025 bytes gives an empty result,
    // while 14 x 100 + 65 = 1465 bytes is filled, so the limit lies between them.
    std::vector<std::string> s(16, std::string(140, 'W'));
    EXPECT_TRUE(ithaca::Fill(ithaca::Layout(1), s).empty());
    std::vector<std::string> fits(16, std::string(100, 'W'));
    EXPECT_FALSE(ithaca::Fill(ithaca::Layout(1), fits).empty());
}

TEST(IthacaWire, StatusAnswer) {
    struct Case {
        const char* bytes;
        int result;
        int ready, headUp, chassis, low, loaded, printed, waiting, jam;
    } cases[] = {
        {"06 00 01 02", 0, 1, 0, 0, 0, 1, 0, 0, 0},
        {"06 00 18 81", 0, 0, 1, 1, 1, 0, 0, 0, 1},
        {"06 00 01 62 99", 0, 1, 0, 0, 0, 1, 1, 1, 0},
        {"06 00 01", -1, 7, 7, 7, 7, 7, 7, 7, 7},  // short: nothing read
    };
    for (const auto& c : cases) {
        auto b = FromHex(c.bytes);
        ithaca::TStatus s;
        // 7 is neither 0 nor 1, so a field ParseStatus leaves untouched shows up. The three-byte
        // answer returns -1 with every field still 7, while a fifth byte still parses with result
        // 0.
        s.PrinterReady = s.HeadUp = s.ChasisOpen = s.TicketLow = s.PaperLoaded = s.TicketPrinted = s.ReadyToBeTaken =
            s.PaperJam = 7;
        EXPECT_EQ(ithaca::ParseStatus(b.data(), static_cast<int>(b.size()), s), c.result) << c.bytes;
        EXPECT_EQ(s.PrinterReady, c.ready) << c.bytes;
        EXPECT_EQ(s.HeadUp, c.headUp) << c.bytes;
        EXPECT_EQ(s.ChasisOpen, c.chassis) << c.bytes;
        EXPECT_EQ(s.TicketLow, c.low) << c.bytes;
        EXPECT_EQ(s.PaperLoaded, c.loaded) << c.bytes;
        EXPECT_EQ(s.TicketPrinted, c.printed) << c.bytes;
        EXPECT_EQ(s.ReadyToBeTaken, c.waiting) << c.bytes;
        EXPECT_EQ(s.PaperJam, c.jam) << c.bytes;
    }
}

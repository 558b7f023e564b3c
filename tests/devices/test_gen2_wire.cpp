// GEN2 wire: print commands, the status answer, the serial settings command and the template definitions.
#include "devices/wire/Gen2Wire.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

// Builds the sixteen input strings in the order PrintCommand takes them; index 6 is the ticket
// type, which the tests show picks the template: "CASHOUT TICKET" and "PLAYABLE ONLY" give 9,
// "HANDPAY RECEIPT" gives A.
std::vector<std::string> Ticket(const std::string& type) {
    return {"001122334455667788",
            "CASINO",
            "HALL",
            "CITY",
            "12.50",
            "TWELVE 50",
            type,
            "2026-12-12",
            "21:00",
            "42",
            "001122334455667788",
            "30 days",
            "T07",
            "001122334455667788",
            "VOID",
            "VALIDATION"};
}

// Cuts at every '|' and keeps empty pieces, so "a||b" gives three strings, a trailing '|' gives a
// final empty one, and an empty input gives one empty piece.
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == '|')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

}  // namespace

// The expected commands show each template takes the inputs in its own order: the amount (index 4)
// comes after the amount in words in template 9 but before it in A, and each has one empty field
// after the words.
TEST(Gen2Wire, PrintCommandPerTemplate) {
    EXPECT_EQ(gen2::PrintCommand(Ticket("CASHOUT TICKET")),
              "^P|9|1|001122334455667788|CASINO|HALL|CITY|CASHOUT TICKET|VALIDATION|001122334455667788|2026-12-12|"
              "21:00|42|TWELVE 50||12.50|VOID 30 days|T07|001122334455667788|^");
    EXPECT_EQ(gen2::PrintCommand(Ticket("HANDPAY RECEIPT")),
              "^P|A|1|001122334455667788|CASINO|HALL|CITY|HANDPAY RECEIPT|12.50|TWELVE 50||2026-12-12|21:00|42|"
              "VALIDATION|001122334455667788|VOID 30 days|T07|001122334455667788|^");
    EXPECT_EQ(gen2::PrintCommand(Ticket("PLAYABLE ONLY")).substr(0, 6), "^P|9|1");
}

// With both the void text (index 14) and the expiry (index 11) empty, the joined fourteenth ticket
// field (offset 3 + 13) still holds the single space between them, and the field count does not
// shrink.
TEST(Gen2Wire, FieldFourteenIsVoidTextSpaceExpiry) {
    auto t = Ticket("CASHOUT TICKET");
    t[14] = "";
    t[11] = "";
    auto f = Split(gen2::PrintCommand(t));
    ASSERT_EQ(f.size(), 3u + 16u + 1u);  // "^P", template, "1", sixteen fields, "^"
    EXPECT_EQ(f[3 + 13], " ");
}

// The expected results show that '|' and '^' are dropped from texts, as are ESC, CR and LF, so
// "CAS|NO^|P|X" becomes "CASNOPX" and the command keeps its 20 pieces.
TEST(Gen2Wire, TextsCannotAddFieldsOrEndTheCommand) {
    auto t = Ticket("CASHOUT TICKET");
    t[1] = "CAS|NO^|P|X";
    t[2] = "HA\x1BLL\r\n";
    std::string cmd = gen2::PrintCommand(t);
    auto f = Split(cmd);
    ASSERT_EQ(f.size(), 20u);
    EXPECT_EQ(f[4], "CASNOPX");
    EXPECT_EQ(f[5], "HALL");
    // The search starts at 1 to step over the '^' that opens the command.
    EXPECT_EQ(cmd.find('^', 1), cmd.size() - 1);  // the only other "^" ends the command
}

// An empty string means refused: 900 characters in one field is too long, 500 still fits.
TEST(Gen2Wire, CommandLongerThanItsBufferIsRefused) {
    auto t = Ticket("CASHOUT TICKET");
    t[5] = std::string(900, 'X');
    EXPECT_TRUE(gen2::PrintCommand(t).empty());
    t[5] = std::string(500, 'X');
    EXPECT_FALSE(gen2::PrintCommand(t).empty());
}

// Only 9600, 19200, 38400 and 57600 get their own codes (8 to 11); every other rate tried, 115200
// and 0 included, gets the code of 9600.
TEST(Gen2Wire, SerialSettingsCommand) {
    struct Case {
        int baud;
        const char* cmd;
    } cases[] = {{9600, "^A|8|N|8|X|^"},   {19200, "^A|9|N|8|X|^"},  {38400, "^A|10|N|8|X|^"},
                 {57600, "^A|11|N|8|X|^"}, {115200, "^A|8|N|8|X|^"}, {0, "^A|8|N|8|X|^"}};
    for (const auto& c : cases)
        EXPECT_EQ(gen2::SerialSettings(c.baud), c.cmd) << c.baud;
}

TEST(Gen2Wire, StatusAnswer) {
    // Hands the text over as bytes with its length; ParseStatus returns 1 for a full answer, 0 for
    // an incomplete one and -1 for no answer.
    auto parse = [](const std::string& text, gen2::TStatus& s) {
        return gen2::ParseStatus(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), s);
    };
    gen2::TStatus s;
    // '@' in all five status places sets no flag, and PaperLoaded reads 1.
    EXPECT_EQ(parse("*S|00|P1|@|@|@|@|@|*", s), 1);
    EXPECT_EQ(s.Busy + s.Fault + s.HeadUp + s.TicketPrinted + s.ChasisOpen, 0);
    EXPECT_EQ(s.PaperLoaded, 1);
    // Head up and paper out (character 1), a ticket waiting (3), paper low (4), printed (5).
    EXPECT_EQ(parse("*S|00|P1|L|@|H|A|`|*", s), 1);
    EXPECT_EQ(s.HeadUp, 1);
    EXPECT_EQ(s.PaperLoaded, 0);
    EXPECT_EQ(s.ReadyToBeTaken, 1);
    EXPECT_EQ(s.TicketLow, 1);
    EXPECT_EQ(s.TicketPrinted, 1);
    EXPECT_EQ(s.Busy, 0);
    EXPECT_EQ(s.Fault, 1);  // bit 2 of character 1 lies in the fault mask
    // The separator as the last byte: no flag changes.
    gen2::TStatus before = s;
    EXPECT_EQ(parse("*S|00|P1234|", s), 0);
    EXPECT_EQ(parse("*S|00|P1|@|@|@|", s), 0);  // characters 4 and 5 missing
    EXPECT_EQ(s.HeadUp, before.HeadUp);
    EXPECT_EQ(s.TicketPrinted, before.TicketPrinted);
    EXPECT_EQ(parse("*S|00|P1|@", s), -1);  // ten bytes: no answer
}

// Each flag of a single bit comes from its own character and bit, and from no other.
TEST(Gen2Wire, EachSingleBitFlagReadsItsOwnBit) {
    // Each case puts one letter other than '@' in one of the five places, and exactly one of the
    // ten flags must then be non-zero.
    struct Case {
        const char* chars;  // status characters 1 to 5
        const char* flag;
    } cases[] = {
        {"H@@@@", "HeadUp"},           {"@@H@@", "ReadyToBeTaken"}, {"@@@B@", "PaperJam"},
        {"@@@A@", "TicketLow"},        {"@@@@D", "ChasisOpen"},     {"@@@@A", "PowerReset"},
        {"@A@@@", "OutOfJobMemory"},   {"@B@@@", "BufferOverflow"}, {"@H@@@", "RegionTruncated"},
        {"@D@@@", "LibraryLoadError"},
    };
    for (const Case& c : cases) {
        std::string text = "*S|00|P1|";
        for (int i = 0; i < 5; ++i)
            text += std::string(1, c.chars[i]) + "|";
        text += "*";
        // Zeroes every flag so a flag left over from another case cannot pass the check.
        gen2::TStatus s{};
        ASSERT_EQ(gen2::ParseStatus(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), s),
                  1);
        const std::pair<const char*, int> flags[] = {
            {"HeadUp", s.HeadUp},
            {"ReadyToBeTaken", s.ReadyToBeTaken},
            {"PaperJam", s.PaperJam},
            {"TicketLow", s.TicketLow},
            {"ChasisOpen", s.ChasisOpen},
            {"PowerReset", s.PowerReset},
            {"OutOfJobMemory", s.OutOfJobMemory},
            {"BufferOverflow", s.BufferOverflow},
            {"RegionTruncated", s.RegionTruncated},
            {"LibraryLoadError", s.LibraryLoadError},
        };
        for (const auto& f : flags)
            EXPECT_EQ(f.second != 0, std::string(f.first) == c.flag) << text << ": " << f.first;
    }
}

// The list holds 61 definition commands; the first and the last two are fixed texts, the third is
// 81 characters long, and none may exceed 99.
TEST(Gen2Wire, TemplateDefinitions) {
    const auto& t = gen2::Templates();
    ASSERT_EQ(t.size(), 61u);
    EXPECT_EQ(t[0], "^R|$|DR|^");
    EXPECT_EQ(t[2].size(), 81u);
    EXPECT_EQ(t[59], "^z|V|P|ROULETTE-LAYOUT_3.4|^");
    EXPECT_EQ(t[60], "^z|$|^");
    // Every region the two printing templates name is defined before them.
    std::set<std::string> regions;
    bool seen9 = false, seenA = false;
    for (const auto& text : t) {
        EXPECT_LE(text.size(), 99u);
        // Collects the one-character name after every "^R|" in each text, repeats within one text
        // included, so that later "^T" lines can be checked against regions defined before them.
        for (size_t p = text.find("^R|"); p != std::string::npos; p = text.find("^R|", p + 1))
            regions.insert(text.substr(p + 3, 1));
        // rfind with position 0 is a prefix test; in a split "^T|9|" or "^T|A|" line the pieces
        // from index 5 up to the closing "^" are region names.
        if (text.rfind("^T|9|", 0) == 0 || text.rfind("^T|A|", 0) == 0) {
            (text[3] == '9' ? seen9 : seenA) = true;
            auto f = Split(text);
            for (size_t i = 5; i + 1 < f.size(); ++i)
                EXPECT_EQ(regions.count(f[i]), 1u) << text << " region " << f[i];
            EXPECT_EQ(f.size(), 5u + 16u + 1u) << text;  // sixteen regions
        }
    }
    // Both printing templates must appear in the list.
    EXPECT_TRUE(seen9);
    EXPECT_TRUE(seenA);
}

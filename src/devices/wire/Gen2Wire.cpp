// GEN2 printer wire: status answer, print command, template definitions.
#include "devices/wire/Gen2Wire.h"

#include "devices/wire/TicketText.h"

namespace gen2 {

int ParseStatus(const uint8_t* a, int len, TStatus& s) {
    // The header check on the length comes before the search, so any answer of 10 bytes or fewer
    // is rejected even if it holds a "|".
    if (a == nullptr || len <= 10)
        return -1;
    int start = 0;
    for (int i = 7; i < len; ++i)
        if (a[i] == '|') {
            start = i + 1;
            break;
        }
    // Example: a "|" at index 9 gives start 10, so the fifth character is at index 18 and the
    // answer must be at least 19 bytes long.
    if (start + 8 >= len)
        return 0;  // the five characters are not all there
    // The bytes between the five characters are never read.
    uint8_t c1 = a[start], c2 = a[start + 2], c3 = a[start + 4], c4 = a[start + 6], c5 = a[start + 8];
    // Each flag is either one bit of a character or a nonzero test of a mask on it, so every field
    // ends up 0 or 1.
    s.Busy = (c1 & 0x32) != 0;
    s.Fault = (c1 & 0x16) != 0;
    s.HeadUp = (c1 >> 3) & 1;
    // PaperLoaded is inverted: it is 1 when bit 0x04 of the first character is clear.
    s.PaperLoaded = (c1 & 0x04) == 0;
    s.ReadyToBeTaken = (c3 >> 3) & 1;
    s.PaperJam = (c4 >> 1) & 1;
    s.TicketLow = c4 & 1;
    s.TicketPrinted = (c5 & 0x32) != 0;
    s.TicketPrinted2 = (c5 & 0x16) != 0;
    s.ChasisOpen = (c5 >> 2) & 1;
    s.PowerReset = c5 & 1;
    s.UnsupportedCommand = (c3 & 0x16) != 0;
    // The second character carries the job and memory errors; the third carries ready-to-be-taken
    // and unsupported-command; the fourth carries jam and low-ticket; the fifth carries the
    // printed, chassis and power-reset flags.
    s.OutOfJobMemory = c2 & 1;
    s.BufferOverflow = (c2 >> 1) & 1;
    s.ObjectNotDefined = (c2 & 0x16) != 0;
    s.RegionTruncated = (c2 >> 3) & 1;
    s.LibraryLoadError = (c2 >> 2) & 1;
    return 1;
}

std::string SerialSettings(int baud) {
    // Any rate not listed, including 9600, zero or a value the printer cannot use, falls to the
    // default code.
    switch (baud) {
        case 19200:
            return "^A|9|N|8|X|^";
        case 38400:
            return "^A|10|N|8|X|^";
        case 57600:
            return "^A|11|N|8|X|^";
        default:
            return "^A|8|N|8|X|^";
    }
}

std::string PrintCommand(const std::vector<std::string>& strings) {
    // Slot 0 stays unused so that s[k] is string k. Strings past the sixteenth are ignored, and
    // missing strings stay empty.
    std::string s[17];
    for (int k = 1; k <= 16; ++k)
        if (static_cast<size_t>(k) <= strings.size())
            s[k] = tickettext::Clean(strings[k - 1], "|^");
    std::vector<std::string> fields;
    std::string tmpl;
    // The test is made on the cleaned text, so a "HANDPAY RECEIPT" with control bytes in it still
    // selects template "A".
    if (s[7] == "HANDPAY RECEIPT") {
        tmpl = "A";
        // Both templates take sixteen fields with string 7 in the fifth. Each has one always-empty
        // field: the eighth here, the twelfth in template "9". The fourteenth field joins strings
        // 15 and 12 with a space, so it is a single space when both are empty.
        fields = {s[1],  s[2], s[3], s[4], s[7], s[5], s[6], "", s[8], s[9], s[10], s[16], s[11], s[15] + " " + s[12],
                  s[13], s[14]};
    } else {
        tmpl = "9";
        fields = {s[1],  s[2], s[3], s[4], s[7], s[16], s[11], s[8], s[9], s[10], s[6], "", s[5], s[15] + " " + s[12],
                  s[13], s[14]};
    }
    // Example: with every string empty, template "9" gives "^P|9|1|", fifteen separators and the
    // one space, then "|^": 25 bytes.
    std::string cmd = "^P|" + tmpl + "|1|";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            cmd += "|";
        cmd += fields[i];
    }
    cmd += "|^";
    // The limit applies to the whole command, framing included.
    if (cmd.size() > static_cast<size_t>(kMaxCommand))
        return std::string();
    return cmd;
}

const std::vector<std::string>& Templates() {
    // Built once, on the first call, as a function-local static. The returned reference stays
    // valid for the rest of the program.
    static const std::vector<std::string> t = {
        "^R|$|DR|^",
        "^R|1|R|104|1027|65|1020|0|3|1|8|2|2|0|0||^",
        "^R|2|R|122|1027|31|502|0|3|1|8|1|1|0|0||^^R|3|R|122|520|31|520|0|3|0|8|1|1|0|0||^",
        "^R|4|R|208|1027|89|1020|0|3|1|3|2|2|0|1|CASHOUT TICKET|^",
        "^R|5|R|208|1027|89|1020|0|3|1|3|2|2|0|1|JACKPOT TICKET|^",
        "^R|6|R|208|1027|89|1020|0|3|1|3|2|2|0|1|DEMO TICKET|^",
        "^R|7|R|208|1027|89|1020|0|3|1|3|2|2|0|1|VOID TICKET VOID|^",
        "^R|8|R|208|1027|89|1020|0|3|1|3|2|2|0|1|JACKPOT RECEIPT|^",
        "^R|h|R|208|1027|89|1020|0|3|1|3|2|2|0|1|CASHOUT RECEIPT|^",
        "^R|9|R|208|1027|89|1020|0|3|1|3|2|2|0|1|VOID DEMO VOID|^",
        "^R|A|R|358|822|31|210|0|3|0|8|1|1|0|1|VALIDATION|^",
        "^R|B|R|358|607|31|607|0|3|0|8|1|1|0|0||^",
        "^R|C|R|383|841|31|220|0|3|1|8|1|1|0|0||^",
        "^R|D|R|383|616|31|180|0|3|1|8|1|1|0|0||^",
        "^R|E|R|383|435|31|434|0|3|0|8|1|1|0|0||^",
        "^R|F|R|398|1027|24|1020|0|3|1|7|1|1|0|0||^",
        "^R|G|R|419|1027|24|1020|0|3|1|7|1|1|0|0||^",
        "^R|I|R|491|1027|69|1020|0|3|1|5|2|2|0|0||^",
        "^R|J|R|500|987|24|327|0|3|2|7|1|1|0|1|Ticket Void after|^",
        "^R|K|R|500|650|24|193|0|3|0|7|1|1|0|0||^",
        "^R|L|R|500|452|24|366|0|3|0|7|1|1|0|0||^",
        "^R|N|R|268|1027|69|1020|0|3|1|5|2|2|0|0||^",
        "^R|O|R|279|1027|24|1020|0|3|1|7|1|1|0|0||^",
        "^R|P|R|303|1027|24|1020|0|3|1|7|1|1|0|0||^",
        "^R|Q|R|331|841|31|220|0|3|1|8|1|1|0|0||^",
        "^R|R|R|331|615|31|180|0|3|1|8|1|1|0|0||^",
        "^R|S|R|331|430|31|425|0|3|0|8|1|1|0|0||^",
        "^R|T|R|361|822|31|210|0|3|0|5|1|1|0|1|VALIDATION|^",
        "^R|U|R|361|607|31|607|0|3|0|5|1|1|0|0||^",
        "^R|Z|R|202|263|108|624|0|3|1|l|4|8|108|0||^",
        "^R|X|R|362|263|108|624|0|3|1|l|4|8|108|0||^",
        "^R|a|R|18|10|490|35|0|0|1|5|1|1|0|1|VOID VOID VOID VOID|^",
        "^R|b|R|18|55|490|35|0|0|1|5|1|1|0|1|VOID VOID VOID VOID|^",
        "^R|c|R|18|105|490|35|0|0|1|5|1|1|0|1|VOID VOID VOID VOID|^",
        "^R|d|R|18|160|490|35|0|0|1|5|1|1|0|1|VOID VOID VOID VOID|^",
        "^R|e|R|18|210|490|35|0|0|1|5|1|1|0|1|VOID VOID VOID VOID|^",
        "^R|f|R|18|275|490|35|0|0|1|5|1|1|0|1|VOID VOID VOID VOID|^",
        "^R|g|R|427|1155|265|744|0|3|1|3|6|6|0|1|VOID|^",
        "^R|i|R|125|8|370|31|0|0|0|8|1|1|0|0||^",
        "^R|j|R|208|1027|89|1020|0|3|1|3|2|2|0|0||^",
        "^R|k|R|358|822|31|210|0|3|0|8|1|1|0|0||^",
        "^R|l|R|500|987|24|327|0|3|2|7|1|1|0|0||^",
        "^R|m|R|361|822|31|210|0|3|0|5|1|1|0|0||^",
        "^R|n|R|18|10|490|35|0|0|1|5|1|1|0|0||^",
        "^R|o|R|18|55|490|35|0|0|1|5|1|1|0|0||^",
        "^R|p|R|427|1155|265|744|0|3|1|3|6|6|0|0||^",
        "^R|q|R|500|987|24|405|0|3|2|7|1|1|0|0||^",
        "^T|0|R|500|1240|i|1|2|3|4|A|B|C|D|E|F|G|I|J|K|L|Z|^",
        "^T|1|R|500|1240|i|1|2|3|5|A|B|C|D|E|F|G|I|J|K|L|Z|^",
        "^T|2|R|500|1240|i|1|2|3|6|A|B|C|D|E|F|G|I|J|K|L|Z|^",
        "^T|3|R|500|1240|1|2|3|7|N|O|P|Q|R|S|T|U|J|K|L|X|^",
        "^T|4|R|500|1240|i|1|2|3|8|N|O|P|Q|R|S|T|U|J|K|L|X|^",
        "^T|5|R|500|1240|i|1|2|3|9|N|O|P|Q|R|S|T|U|J|K|L|X|^",
        "^T|6|R|500|1240|a|b|c|d|e|f|g|^",
        "^T|7|R|500|1240|i|1|2|3|h|A|B|C|D|E|F|G|I|J|K|L|Z|^",
        "^T|8|R|500|1240|i|1|2|3|h|N|O|P|Q|R|S|T|U|J|K|L|X|^",
        "^T|9|R|500|1240|i|1|2|3|j|k|B|C|D|E|F|G|I|q|L|Z|^",
        "^T|A|R|500|1240|i|1|2|3|j|N|O|P|Q|R|S|m|U|q|L|X|^",
        "^T|B|R|500|1240|n|o|p|^",
        "^z|V|P|ROULETTE-LAYOUT_3.4|^",
        "^z|$|^",
    };
    return t;
}

}  // namespace gen2

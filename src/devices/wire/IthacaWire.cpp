// Ithaca 950 printer wire: status answer and ticket layouts.
#include "devices/wire/IthacaWire.h"

#include "devices/wire/TicketText.h"

namespace ithaca {

int ParseStatus(const uint8_t* a, int len, TStatus& s) {
    // The first two bytes are never read. Once four bytes are present the result is always 0 and
    // every flag is overwritten.
    if (a == nullptr || len < 4)
        return -1;
    uint8_t b3 = a[2], b4 = a[3];
    s.PrinterReady = b3 & 0x01;
    s.HeadUp = (b3 >> 3) & 1;
    s.ChasisOpen = (b3 >> 4) & 1;
    s.TicketLow = b4 & 0x01;
    s.PaperLoaded = (b4 >> 1) & 1;
    s.BarcodePrinted = (b4 >> 4) & 1;
    s.TicketPrinted = (b4 >> 5) & 1;
    s.ReadyToBeTaken = (b4 >> 6) & 1;
    s.PaperJam = (b4 >> 7) & 1;
    return 0;
}

namespace {

// Layout elements: field select 1D 4F n, placeholder 25 25 k, field end 0D, ticket end 0C.
std::vector<uint8_t> Build(const int (*rows)[2], int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) {
        int field = rows[i][0], text = rows[i][1];
        out.insert(out.end(), {0x1D, 0x4F, static_cast<uint8_t>(field)});
        // Elements with string 0 get only the field select. A 0x0D follows a placeholder only when
        // another element comes after it, so the last text runs straight into 0x0C.
        if (text > 0) {
            out.insert(out.end(), {0x25, 0x25, static_cast<uint8_t>(text)});
            if (i + 1 < count)
                out.push_back(0x0D);
        }
    }
    out.push_back(0x0C);
    return out;
}

// {field, string} per element; string 0: the field carries no text.
const int kLayout0[][2] = {{1, 0},  {2, 1},   {3, 2},  {4, 3},   {5, 4},  {38, 7},  {20, 5},  {21, 6}, {23, 8},
                           {24, 9}, {25, 10}, {26, 0}, {27, 11}, {15, 0}, {16, 12}, {17, 13}, {28, 14}};
// Both tables have 14 texted elements out of 17: 17×3 + 14×3 + 13 + 1 gives the 107 bytes.
const int kLayout1[][2] = {{1, 0},  {2, 1},   {3, 2},  {4, 3},  {5, 4},  {38, 7},  {7, 0},   {8, 11}, {9, 8},
                           {10, 9}, {11, 10}, {13, 6}, {14, 5}, {15, 0}, {16, 12}, {17, 13}, {18, 14}};

}  // namespace

const std::vector<uint8_t>& Layout(int number) {
    static const std::vector<uint8_t> l0 = Build(kLayout0, 17);
    static const std::vector<uint8_t> l1 = Build(kLayout1, 17);
    // Any number other than 1, negatives included, gives layout 0.
    return number == 1 ? l1 : l0;
}

std::vector<uint8_t> Fill(const std::vector<uint8_t>& layout, const std::vector<std::string>& strings) {
    std::vector<uint8_t> out;
    out.reserve(layout.size() + 256);
    bool done[17] = {};
    size_t i = 0;
    while (i < layout.size()) {
        // A placeholder needs all three bytes in range and an unused number. A second placeholder
        // with the same number is copied byte by byte as literal text.
        if (i + 2 < layout.size() && layout[i] == 0x25 && layout[i + 1] == 0x25 && layout[i + 2] >= 1 &&
            layout[i + 2] <= 16 && !done[layout[i + 2]]) {
            int k = layout[i + 2];
            done[k] = true;
            if (static_cast<size_t>(k) <= strings.size()) {
                std::string text = tickettext::Clean(strings[k - 1]);
                out.insert(out.end(), text.begin(), text.end());
            }
            i += 3;
        } else {
            out.push_back(layout[i++]);
        }
        // Checked after every step, so layout bytes count toward the limit along with inserted
        // text.
        if (out.size() > static_cast<size_t>(kMaxTicket))
            return {};
    }
    return out;
}

}  // namespace ithaca

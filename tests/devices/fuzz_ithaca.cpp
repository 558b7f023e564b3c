// Fuzz target of the Ithaca wire: status answers of any length, and tickets filled from any texts.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/wire/IthacaWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ithaca::TStatus s;
    int r = ithaca::ParseStatus(data, static_cast<int>(size), s);
    if ((size < 4) != (r != 0))
        __builtin_trap();
    // Texts separated by 0xFF; the first byte chooses the layout.
    std::vector<std::string> strings(1);
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == 0xFF && strings.size() < 16)
            strings.emplace_back();
        else
            strings.back() += static_cast<char>(data[i]);
    }
    int layout = size > 0 ? data[0] & 1 : 0;
    auto t = ithaca::Fill(ithaca::Layout(layout), strings);
    if (t.empty())
        return 0;
    // The printer's control bytes (field selects, field ends, ticket end) are
    // the layout's own, in its order: the texts add none.
    const auto& l = ithaca::Layout(layout);
    std::vector<uint8_t> expected, got;
    for (size_t i = 0; i < l.size(); ++i) {
        if (i + 2 < l.size() && l[i] == 0x25 && l[i + 1] == 0x25 && l[i + 2] <= 16) {
            i += 2;
            continue;
        }
        if (l[i] < 0x20)
            expected.push_back(l[i]);
    }
    for (uint8_t b : t)
        if (b < 0x20)
            got.push_back(b);
    if (t.size() > static_cast<size_t>(ithaca::kMaxTicket) || t.back() != 0x0C || got != expected)
        __builtin_trap();  // a text added or ended a field or the ticket
    return 0;
}

// Ticket texts made safe for the printers.
#include "devices/wire/TicketText.h"

#include <cstring>

namespace tickettext {

std::string Clean(const std::string& text, const char* alsoDrop) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        // Bytes 0x80 and above are kept unchanged, so multi-byte UTF-8 text passes through whole.
        if (c < 0x20 || c == 0x7F)
            continue;
        // strchr would also match the terminating NUL, so zero is kept out of that lookup.
        if (c != 0 && alsoDrop != nullptr && std::strchr(alsoDrop, ch) != nullptr)
            continue;
        out += ch;
    }
    return out;
}

}  // namespace tickettext

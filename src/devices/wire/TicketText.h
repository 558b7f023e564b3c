// Ticket texts as the printers get them: texts from outside made safe for the printer's own command bytes.
#pragma once

#include <string>

namespace tickettext {

// The text without control bytes (below 0x20 and 0x7F) and without the given extra bytes.
std::string Clean(const std::string& text, const char* alsoDrop = "");

}  // namespace tickettext

// Ithaca 950 printer wire: its commands, status answer and ticket layouts filled with the ticket's texts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ithaca {

constexpr uint8_t kStatusRequest[] = {0x05};
constexpr uint8_t kClearError[] = {0x1B, 0x2A};
constexpr uint8_t kResetExchange[] = {0x1B, 0x2A, 0x1B, 0x56};
constexpr uint8_t kErrorProbe[] = {0x1B, 0x57, 0x1B, 0x33};
constexpr int kMaxTicket = 2024;  // bytes the printer message can carry
constexpr int kMaxAnswer = 1024;  // bytes a reception keeps

struct TStatus {
    uint8_t PrinterReady = 0, HeadUp = 0, ChasisOpen = 0;
    uint8_t TicketLow = 0, PaperLoaded = 0, BarcodePrinted = 0, TicketPrinted = 0, ReadyToBeTaken = 0, PaperJam = 0;
};

// Reads the two status bytes (third and fourth byte) of an answer.  0, or -1
// for an answer shorter than four bytes (nothing is read from it).
int ParseStatus(const uint8_t* answer, int len, TStatus& out);

// The two layouts: 0 for hand-pay receipts, 1 for all other tickets (107 bytes each).
const std::vector<uint8_t>& Layout(int number);

// Fills the layout's placeholders ("%", "%", k for k 1..16) with the ticket's
// strings (strings[k-1]; missing ones are empty) in one pass: each number's
// first placeholder is replaced, inserted texts are never searched again, and
// control bytes are dropped from the texts.  The ticket's bytes, or an empty
// result when it would exceed kMaxTicket bytes.
std::vector<uint8_t> Fill(const std::vector<uint8_t>& layout, const std::vector<std::string>& strings);

}  // namespace ithaca

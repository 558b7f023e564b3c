// GEN2 printer wire: its ASCII commands, status answer, print command and the template definitions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gen2 {

constexpr char kStatusRequest[] = "\x05";
constexpr char kClearError[] = "^C|^";
constexpr char kReset[] = "^r|^";
constexpr int kMaxCommand = 1000;  // bytes a print command may have

struct TStatus {
    uint8_t Busy = 0, Fault = 0, HeadUp = 0, PaperLoaded = 1, ReadyToBeTaken = 0, PaperJam = 0, TicketLow = 0;
    uint8_t TicketPrinted = 0, TicketPrinted2 = 0, ChasisOpen = 0, PowerReset = 0;
    uint8_t UnsupportedCommand = 0, OutOfJobMemory = 0, BufferOverflow = 0, ObjectNotDefined = 0, RegionTruncated = 0,
            LibraryLoadError = 0;
};

// Reads the five status characters: they follow the first "|" at or after
// index 7 (or start the answer when there is none), one every second byte.
// 1 when the flags were set; 0 when the answer is too short to hold all five
// (no flag changes); -1 for an answer of 10 bytes or fewer (no answer).
int ParseStatus(const uint8_t* answer, int len, TStatus& out);

// The serial settings command for a baud rate ("^A|9|N|8|X|^" for 19200 ...).
std::string SerialSettings(int baud);

// The print command for the ticket's strings (strings[k-1] is string k, 1 to
// 16; missing ones are empty): template "A" for "HANDPAY RECEIPT", "9" for
// every other ticket.  The strings are cleaned of "|", "^" and control bytes
// first.  Empty when the command would exceed kMaxCommand bytes.
std::string PrintCommand(const std::vector<std::string>& strings);

// The 61 definition texts loaded into the printer at a reset.
const std::vector<std::string>& Templates();

}  // namespace gen2

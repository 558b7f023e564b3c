// ACORN RFID reader line: a fixed 6-byte poll and a 17-byte answer (0x02,
// status '1' card / '0' none, code characters).  Pure functions.
#pragma once

#include <cstdint>

namespace RFID_drv {

constexpr uint8_t kPoll[6] = {0x80, 0x02, 0x2C, 0x52, 0x03, 0x7D};
constexpr int kAnswerLength = 17;
constexpr uint8_t kAnswerStart = 0x02;
// Code bytes that the answer carries whole: bytes 0 to 6 (byte 7 has only
// its first character in the answer).
constexpr int kWholeCodeBytes = 7;

// (high << 4 | low & 0x0F) & 0xFF, or 0 when either character is below 0x30.
uint8_t AsciiToHex(uint8_t low, uint8_t high);

// From a received answer of `len` bytes (positions not received count as 0):
// the status character, or 0 when the answer is not complete or does not
// start with 0x02.  code[8]: byte j from positions 2 + 2j and 3 + 2j; the
// eighth byte is 0 because its second character is never sent.
uint8_t DecodeAnswer(const uint8_t* answer, int len, uint8_t code[8]);

// Index of the first card-table entry (1 to 10) whose whole code bytes equal
// the card's, else 0; no table: 0.
int CardIndex(const uint8_t (*table)[8], const uint8_t code[8]);

}  // namespace RFID_drv

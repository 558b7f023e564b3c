// QUBO RFID reader line: frames 0xFC, length, command, data, CRC-16/ARC (low
// byte first) over the bytes before it; card frames carry 8 data bytes.
// Pure functions.
#pragma once

#include <cstdint>

#include "serial/Wire.h"

namespace quborfidserial {

constexpr uint8_t kStart = 0xFC;
constexpr int kMinLength = 5;

// CRC-16/ARC from `initial` over the bytes.
uint16_t Crc_16(uint16_t initial, const uint8_t* data, uint16_t length);

// A frame from a command and data (what a reader sends; used by the
// simulator and the tests).  Frame length, -1 when it does not fit.
int BuildFrame(uint8_t command, const uint8_t* data, int count, uint8_t* out, int cap);

// Bytes before a 0xFC are dropped (*skip); 0 more needed, L a complete frame,
// -3 a length byte below 5 (drop *skip + 1 bytes and look again).
int Complete(const uint8_t* in, int len, int* skip);
// Checks a complete frame: L when good, -3 damaged (length or CRC).
int Check(const uint8_t* frame, int len);

// What a frame of command 0 or 1 says about the reader.
enum TCardFrame { kCardIgnored = 0, kCardEmpty = 1, kCardPresent = 2 };
// For 8 data bytes d0..d7: empty (all 0xFF), a card (d0 not 0xFF and no 0xFF
// among d1..d7; its key code d7, d6, d5, d3^d4, d2, d1, d0 into code[7]) or
// ignored.  Fewer than 8 data bytes: ignored.
TCardFrame DecodeCard(const uint8_t* data, int count, uint8_t code[7]);

// The framing table (38400 baud; a frame must be in within 1000 ms).
extern const serial::TWire kWire;

}  // namespace quborfidserial

// Player-keyboard framing: start byte, length of the whole frame, command,
// data and (unless flag 0x02) a 16-bit CRC low byte first, the CRC routine
// chosen by the flags.  The frame functions are pure; the port side lives in
// keasyserial_port.cpp.
#pragma once

#include <cstdint>

#include "serial/Wire.h"

namespace keasyserial {

enum TFlags {
    kNoCrcCheck = 0x01,  // CRC bytes present on received frames, not verified
    kNoCrc = 0x02,       // no CRC bytes at all
    kCrc16 = 0x04,       // Crc_16
    kCrcCcitt = 0x08,    // Crc_CCITT
    kCrcJcm = 0x20,      // Crc_CCITT_jcm (wins over 0x04 and 0x08; 0x04 wins over 0x08)
};

// The published CRCs (start value 0): CRC-16/ARC, CRC-16/XMODEM,
// CRC-16/KERMIT, and CRC-32 (whose start argument is ignored).  A length of
// 0 or less returns the start value.
uint16_t Crc_16(uint16_t start, const uint8_t* data, short length);
uint16_t Crc_CCITT(uint16_t start, const uint8_t* data, short length);
uint16_t Crc_CCITT_jcm(uint16_t start, const uint8_t* data, short length);
uint32_t Crc_32(uint32_t start, const uint8_t* data, short length);

// The CRC the flags choose over the bytes; 0 when they choose none.
uint16_t FrameCrc(int flags, const uint8_t* data, int length);
// Bytes of a frame besides its data: 5, or 3 with kNoCrc.
inline int FixedPart(int flags) {
    return (flags & kNoCrc) ? 3 : 5;
}

// Builds a frame; its length, -1 when it does not fit `cap` or 255 bytes.
int BuildFrame(uint8_t start, int flags, uint8_t command, const uint8_t* data, int count, uint8_t* out, int cap);
// Received bytes: bytes before the start byte are dropped (*skip); 0 more
// needed, n a complete frame, -3 a length byte below the fixed part (drop
// *skip + 1 bytes and look again).
int Complete(uint8_t start, int flags, const uint8_t* in, int len, int* skip);
// A complete frame: n when good, -3 for a CRC mismatch or a length that does
// not fit the frame.
int Check(int flags, const uint8_t* frame, int len);
// Command and data of a checked frame (data points into the frame).
int DataCount(int flags, int len);

// The player keyboards' framing table: start byte 0xFC, flag 0x04, 115200 baud.
constexpr uint8_t kKeyboardStart = 0xFC;
constexpr int kKeyboardFlags = kCrc16;
extern const serial::TWire kKeyboardWire;

}  // namespace keasyserial

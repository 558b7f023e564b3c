// CRC routines of the serial devices: CRC-16/ARC, CRC-16/XMODEM, CRC-16/KERMIT and CRC-32.
#pragma once

#include <cstdint>

namespace serial {

// Each 16-bit routine runs its register from the start value over len bytes;
// a length of 0 or less gives the start value.  Started from 0 they give the
// published CRCs (check value over the ASCII digits "123456789" in brackets).
uint16_t Crc_16(uint16_t start, const uint8_t* data, int len);         // CRC-16/ARC (0xBB3D)
uint16_t Crc_CCITT(uint16_t start, const uint8_t* data, int len);      // CRC-16/XMODEM (0x31C3)
uint16_t Crc_CCITT_jcm(uint16_t start, const uint8_t* data, int len);  // CRC-16/KERMIT (0x2189), four bits at a time
// CRC-32 (0xCBF43926): start 0xFFFFFFFF and final inversion built in.
uint32_t Crc_32(const uint8_t* data, int len);
inline uint32_t Crc_32(uint32_t /*ignoredStart*/, const uint8_t* data, int len) {
    return Crc_32(data, len);
}

// The KERMIT CRC is sent low byte first (bill acceptor and SAS frames).
inline void PutCrcLowFirst(uint16_t crc, uint8_t* out) {
    out[0] = static_cast<uint8_t>(crc & 0xFF);
    out[1] = static_cast<uint8_t>(crc >> 8);
}
inline uint16_t GetCrcLowFirst(const uint8_t* in) {
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

}  // namespace serial

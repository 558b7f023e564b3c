// CRC routines: tables built at compile time from the polynomials.
#include "serial/Crc.h"

#include <array>

namespace serial {

namespace {

// Builds the table of a right-shifting (low bit first) CRC: entry i is byte i shifted right eight
// times, XORed with poly whenever the bit shifted out is 1, so the register then needs one lookup
// per byte.
constexpr std::array<uint16_t, 256> ReflectedTable16(uint16_t poly) {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ poly) : static_cast<uint16_t>(c >> 1);
        t[i] = c;
    }
    return t;
}

// Builds the table of a left-shifting (high bit first) CRC: the byte starts in the top eight bits
// and each shift XORs poly when bit 15 was set; entry 0 stays 0.
constexpr std::array<uint16_t, 256> NormalTable16(uint16_t poly) {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t c = static_cast<uint16_t>(i << 8);
        for (int k = 0; k < 8; ++k)
            c = (c & 0x8000) ? static_cast<uint16_t>((c << 1) ^ poly) : static_cast<uint16_t>(c << 1);
        t[i] = c;
    }
    return t;
}

constexpr std::array<uint32_t, 256> ReflectedTable32(uint32_t poly) {
    std::array<uint32_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
        t[i] = c;
    }
    return t;
}

// All three tables are constant-initialised, so they are ready before any code that runs at
// start-up calls the routines.
constexpr auto kCrc16Tab = ReflectedTable16(0xA001);
constexpr auto kCcittTab = NormalTable16(0x1021);
constexpr auto kCrc32Tab = ReflectedTable32(0xEDB88320u);

}  // namespace

// Null data returns the start value unchanged; a len of 0 or less skips the loop.
uint16_t Crc_16(uint16_t crc, const uint8_t* p, int len) {
    if (p == nullptr)
        return crc;
    for (int i = 0; i < len; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16Tab[(crc ^ p[i]) & 0xFF]);
    return crc;
}

uint16_t Crc_CCITT(uint16_t crc, const uint8_t* p, int len) {
    if (p == nullptr)
        return crc;
    for (int i = 0; i < len; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCcittTab[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

// Uses no table: each byte is taken as two nibbles, low nibble first, and each step shifts the
// register right by four and XORs in 0x1081 times the low four bits of register and nibble.
uint16_t Crc_CCITT_jcm(uint16_t crc, const uint8_t* p, int len) {
    if (p == nullptr)
        return crc;
    for (int i = 0; i < len; ++i) {
        unsigned b = p[i];
        unsigned c = crc;
        c = (c >> 4) ^ (((c ^ b) & 0x0F) * 0x1081);
        c = (c >> 4) ^ (((c ^ (b >> 4)) & 0x0F) * 0x1081);
        crc = static_cast<uint16_t>(c);
    }
    return crc;
}

// Unlike the 16-bit routines there is no start argument; null data gives the CRC of no bytes,
// 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
uint32_t Crc_32(const uint8_t* p, int len) {
    uint32_t c = 0xFFFFFFFFu;
    if (p != nullptr)
        for (int i = 0; i < len; ++i)
            c = (c >> 8) ^ kCrc32Tab[(c ^ p[i]) & 0xFF];
    return c ^ 0xFFFFFFFFu;
}

}  // namespace serial

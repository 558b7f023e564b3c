// 1-Wire CRC-8 and DS2401 ROM checks.
#include "devices/wire/owos_wire.h"

namespace ds2401drv {

uint8_t calc_crc(uint8_t data, uint8_t crc) {
    static const uint8_t kBit[8] = {0x5E, 0xBC, 0x61, 0xC2, 0x9D, 0x23, 0x46, 0x8C};
    const uint8_t x = data ^ crc;
    uint8_t r = 0;
    // XORs one table entry into r for each set bit of data ^ crc, handling a whole byte without
    // bit shifting.
    for (int i = 0; i < 8; i++)
        if (x & (1u << i))
            r ^= kBit[i];
    return r;
}

uint8_t Crc8(const uint8_t* data, int n) {
    uint8_t crc = 0;
    for (int i = 0; i < n; i++)
        crc = calc_crc(data[i], crc);
    return crc;
}

uint8_t Reverse(uint8_t b) {
    uint8_t r = 0;
    for (int j = 0; j < 8; j++)
        if (b & (1u << j))
            r |= static_cast<uint8_t>(1u << (7 - j));
    return r;
}

int CheckRom(const uint8_t rom[8]) {
    bool zero = true;
    // Only bytes 0-6 are tested: seven zero bytes have a CRC of 0, so an all-zero read would
    // otherwise pass.
    for (int i = 0; i < 7; i++)
        if (rom[i])
            zero = false;
    if (zero)
        return -1;
    return Crc8(rom, 7) == rom[7] ? 0 : -3;
}

void KeyCodeFromRom(const uint8_t keyCode[7], uint8_t out[7]) {
    for (int i = 0; i < 6; i++)
        out[i] = keyCode[6 - i];
    // The family code from byte 0 goes last.
    out[6] = keyCode[0];
}

}  // namespace ds2401drv

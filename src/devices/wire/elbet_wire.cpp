// ELBET panel frame builders.
#include "devices/wire/elbet_wire.h"

namespace key_elbet_drv {

uint8_t Checksum(const uint8_t* p, int n) {
    unsigned s = 0;
    for (int i = 0; i < n; i++)
        s += p[i];
    return static_cast<uint8_t>(s & 0xFF);
}

int BuildLedFrame(const uint8_t leds[kLedBytes], uint8_t* out) {
    out[0] = 0x0F;
    for (int i = 0; i < kLedBytes; i++)
        out[1 + i] = leds[i] & 0x3F;
    // The checksum runs over the 0x0F marker and the 32 masked LED bytes (out[0..32]) and is
    // masked to 0x3F as well, so no byte after the marker has bit 6 or 7 set.
    out[33] = Checksum(out, 33) & 0x3F;
    return 34;
}

int BuildProgressFrame(int percent, uint8_t* out) {
    if (percent < 0 || percent > 100)
        return -1;
    out[0] = 0x8F;
    // Scales 0..100 onto 0..40 by integer division: 50 gives 20, 99 gives 39, and only 100 reaches
    // 40.
    out[1] = static_cast<uint8_t>((percent * 40 / 100) | 0x80);
    out[2] = Checksum(out, 2) | 0x80;
    return 3;
}

int BuildMotorFrame(int motor, uint8_t* out) {
    out[0] = 0x4F;
    // Any motor number other than 2 selects 0x49.
    out[1] = motor == 2 ? 0x4A : 0x49;
    out[2] = (Checksum(out, 2) & 0x3F) | 0x40;
    return 3;
}

int BuildLampFrame(uint8_t* out) {
    out[0] = 0x4F;
    out[1] = 0x4C;
    return 2;
}

int SetLedBits(uint8_t leds[kLedBytes], int n, int v1, int v2, int v3) {
    if (n < 1 || n > 64)
        return -1;
    uint8_t& b = leds[(n - 1) / 2];
    // LED 1 takes byte 0 bits 0-2, LED 2 byte 0 bits 3-5, LED 3 byte 1 bits 0-2, and LED 64 byte
    // 31 bits 3-5.
    const int shift = (n % 2) ? 0 : 3;
    const int v[3] = {v1, v2, v3};
    for (int i = 0; i < 3; i++) {
        const uint8_t bit = static_cast<uint8_t>(1u << (shift + i));
        if (v[i] == 1)
            b |= bit;
        else if (v[i] == 0)
            b &= static_cast<uint8_t>(~bit);
    }
    return 0;
}

int NumberToLedIndex(int number) {
    if (number == 37)
        return 4;
    if (number == 0)
        return 3;
    if (number >= 1 && number <= 36)
        return number + 2;
    return number;
}

}  // namespace key_elbet_drv

// ELBET button panel frames: LED state, progress bar, door motors and lamp;
// each byte after the first keeps the frame's marker in its top bits.  Pure
// functions.
#pragma once

#include <cstdint>

namespace key_elbet_drv {

constexpr int kLedBytes = 32;
constexpr int kMaxFrame = 36;

uint8_t Checksum(const uint8_t* p, int n);  // sum of the bytes modulo 256

// 0x0F, the 32 LED bytes AND 0x3F, checksum AND 0x3F: 34.
int BuildLedFrame(const uint8_t leds[kLedBytes], uint8_t* out);
// 0x8F, (percent * 40 / 100) | 0x80, checksum | 0x80: 3; -1 outside 0..100.
int BuildProgressFrame(int percent, uint8_t* out);
// 0x4F, 0x49 (motor 1) or 0x4A (motor 2), (checksum & 0x3F) | 0x40: 3.
int BuildMotorFrame(int motor, uint8_t* out);
// 0x4F, 0x4C: 2.
int BuildLampFrame(uint8_t* out);

// Sets the three bits of LED n (1 to 64): odd n bits 0-2, even n bits 3-5; a
// value other than 0 or 1 leaves its bit.  -1 for n outside 1..64.
int SetLedBits(uint8_t leds[kLedBytes], int n, int v1, int v2, int v3);

// 37 gives 4, 0 gives 3, 1 to 36 the number + 2, others unchanged.
int NumberToLedIndex(int number);

}  // namespace key_elbet_drv

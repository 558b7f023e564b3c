// 1-Wire bus over a serial line, as bytes: a reset at 9600 baud (0xF0 and its
// echo), write and read slots at 115200 baud (0x00 / 0xFF and their echoes),
// and the DS2401 ROM with its CRC-8.  Pure functions.
#pragma once

#include <cstdint>

namespace owos {

constexpr uint8_t kResetByte = 0xF0;
constexpr uint8_t kZeroSlot = 0x00;  // a 0 written (true argument of WriteBit)
constexpr uint8_t kOneSlot = 0xFF;   // a 1 written, or a read slot
constexpr uint8_t kReadRom = 0xF0;   // WriteByte argument of the Read ROM command

// A presence answer pulls later bits of the reset echo low.
inline bool IsPresenceEcho(uint8_t echo) {
    return echo >= 0x10 && echo <= 0xE0;
}
// The byte sent for one write slot.
inline uint8_t WriteSlotByte(bool value) {
    return value ? kZeroSlot : kOneSlot;
}
// A read slot reads 1 when the bus stayed high.
inline int ReadSlotBit(uint8_t echo) {
    return echo == 0xFF ? 1 : 0;
}

}  // namespace owos

namespace ds2401drv {

// One byte step of the 1-Wire CRC-8 (CRC-8/MAXIM).
uint8_t calc_crc(uint8_t data, uint8_t crc);
uint8_t Crc8(const uint8_t* data, int n);
// bit j to bit 7 - j.
uint8_t Reverse(uint8_t b);

// Checks a ROM as read (family, six serial bytes, CRC): 0 good; -1 all of
// bytes 0..6 zero ("ShortCircuit"); -3 the CRC byte does not match.
int CheckRom(const uint8_t rom[8]);
// The key code as GetKeyCode gives it, most significant byte first: serial
// bytes 6 down to 1, then the family code.
void KeyCodeFromRom(const uint8_t keyCode[7], uint8_t out[7]);

}  // namespace ds2401drv

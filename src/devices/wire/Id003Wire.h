// ID003 bill acceptor framing: FC, length, command, data, CRC-16/KERMIT low byte first.
#pragma once

#include "serial/Wire.h"

namespace id003 {

constexpr uint8_t kSync = 0xFC;
constexpr int kMaxData = 250;  // a frame is at most 255 bytes

int Frame(const serial::TMessage& msg, uint8_t* out, int cap);
int Complete(const uint8_t* in, int len);
int Check(const uint8_t* frame, int len);
int Unframe(const uint8_t* frame, int len, serial::TMessage& msg);
// CRC of the frame's bytes (sync to the last data byte).
uint16_t calc_crc(const uint8_t* data, int len, uint16_t start = 0);

// 9600 baud, 8 data bits, even parity, 1 stop bit.
extern const serial::TWire kWire;

}  // namespace id003

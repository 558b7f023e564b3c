// Elo controller line: 10-byte packets "U", type, status, X, Y, Z (low byte
// first), checksum 0xAA + bytes 0..8.  Pure functions.
#pragma once

#include <cstdint>

#include "serial/Wire.h"

namespace etsc {

constexpr uint8_t kLeadIn = 0x55;  // "U"
constexpr int kPacket = 10;
// Status bits of a touch report.
constexpr uint8_t kFirstTouch = 0x01, kTouchContinues = 0x02, kUntouch = 0x04;

// The 8 data bytes of one packet: type, status, X lo/hi, Y lo/hi, Z lo/hi.
struct TMessage {
    uint8_t Bytes[8];
};

uint8_t Checksum(const uint8_t* p, int n);  // 0xAA + bytes, modulo 256
// "U", the 8 message bytes, the checksum: 10.
int BuildPacket(const TMessage& msg, uint8_t* out, int cap);
// Bytes before a "U" are dropped (*skip); 0 more needed, 10 a packet.
int Complete(const uint8_t* in, int len, int* skip);
// 10 for a good packet (copied, X and Y pairs swapped when `swap`), -3 for
// a checksum error, -1 for anything else.
int Unframe(const uint8_t* frame, int len, TMessage& msg, bool swap);

inline int RawX(const TMessage& m) {
    return m.Bytes[2] | (m.Bytes[3] << 8);
}
inline int RawY(const TMessage& m) {
    return m.Bytes[4] | (m.Bytes[5] << 8);
}

struct TConvert {
    int Calib1X, Calib1Y, Calib2X, Calib2Y;
    int MaxX, MaxY, ScreenW, ScreenH;
    bool Rotate180;
};
// The stored points are carried to 3584 (point 1) and 512 (point 2) of the
// controller frame; X runs mirrored, Y straight.  False when the calibration
// is unusable or the point lies off the screen.
bool Convert(const TConvert& c, int rawX, int rawY, int& X, int& Y);

// The framing table: the message data are the 8 packet bytes.
extern const serial::TWire kWire;

}  // namespace etsc

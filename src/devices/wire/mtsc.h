// MicroTouch controller line: ASCII commands inside SOH ... CR, replies in the
// same framing, and 5-byte format-tablet touch reports (status 0xD8 touching,
// 0x98 lift-off).  Pure functions: the driver owns the port and the clock.
#pragma once

#include <cstdint>

#include "serial/Wire.h"

namespace mtsc {

constexpr uint8_t SOH = 0x01;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t kTouchDown = 0xD8;
constexpr uint8_t kLiftOff = 0x98;
// The receive buffer: a reply whose CR does not come within it is dropped.
constexpr int kBufferSize = 128;

// The 8-byte message record: command letters out; reply characters or a
// report (status, X pair, Y pair) in.
struct TMessage {
    uint8_t Bytes[8];
};

// SOH, the non-zero bytes of message bytes 0 to 4, CR.  Frame length.
int BuildCommand(const TMessage& msg, uint8_t* out, int cap);

// Looks at received bytes.  Bytes before a SOH, 0xD8 or 0x98 are to be
// dropped (*skip says how many).  Result: 0 more bytes needed, >0 the length
// of a complete frame starting at in[*skip], -1 a reply too long for the
// buffer (drop *skip + 1 bytes and look again).
int Complete(const uint8_t* in, int len, int* skip);

// Unpacks a complete frame.  A reply: its characters (at most 8) into the
// message; result = the frame length counting SOH and CR.  A report: the
// status into byte 0 and the two pairs into 1-2 and 3-4, swapped when
// `swap`; result 5.  -1 for anything else.
int Unframe(const uint8_t* frame, int len, TMessage& msg, bool swap);

// The raw coordinate of a report pair: low + 128 * high.
inline int Raw(uint8_t lo, uint8_t hi) {
    return (lo & 0x7F) + 128 * (hi & 0x7F);
}

struct TConvert {
    int Calib1X, Calib1Y, Calib2X, Calib2Y;
    int MaxX, MaxY, ScreenW, ScreenH;
    bool Rotate180;
};
// Screen point of a raw report position; false when the calibration is
// unusable or the point lies off the screen (X, Y of 1 .. size).
bool Convert(const TConvert& c, int rawX, int rawY, int& X, int& Y);

// The framing table: a command's letters in the message data; a reply comes
// back as command 0 with its characters as data, a report as its status
// byte with the four coordinate bytes as data.
extern const serial::TWire kWire;

}  // namespace mtsc

// eGalax controller line: touch reports of 5 or 6 bytes (status with bit 7
// set) and command frames 0x0A, length, command, data.  Pure functions.
#pragma once

#include <cstdint>

namespace gtsc {

constexpr uint8_t kFrameStart = 0x0A;
constexpr int kBufferSize = 128;
// The longest command frame that fits the receive buffer: 0x0A, the length
// byte and at most 126 more bytes.
constexpr int kMaxFrameLength = kBufferSize - 2;

// Byte 0 command or status; byte 1 number of data bytes; bytes 2.. data.
struct TgalaxMessage {
    uint8_t Bytes[252];
};

// 0x0A, data count + 1, command, data.  Frame length, -1 when it does not fit.
int BuildCommand(uint8_t command, const uint8_t* data, int count, uint8_t* out, int cap);

// Length of the report that a status byte announces: 6 when bit 5 or 6 is
// set, else 5.
inline int ReportLength(uint8_t status) {
    return (status & 0x60) ? 6 : 5;
}

// Touch report: bytes without bit 7 before it are dropped (*skip); 0 more
// needed, 5 or 6 a complete report.
int CompleteReport(const uint8_t* in, int len, int* skip);
// Unpacks a report: status, count of bytes after it, X high/low, Y high/low
// (pairs swapped when `swap`), the sixth byte.  The report length, or -1.
int UnframeReport(const uint8_t* frame, int len, TgalaxMessage& msg, bool swap);

// Command frame: bytes before a 0x0A are dropped (*skip); 0 more needed, n
// the frame length, -1 a length byte too large for the buffer (drop *skip + 1
// bytes and look again).
int CompleteFrame(const uint8_t* in, int len, int* skip);
// Command into byte 0, number of data bytes into byte 1, data from byte 2.
// A length of 0 is an empty frame (command 0, no data).  Frame length or -1.
int UnframeFrame(const uint8_t* frame, int len, TgalaxMessage& msg);

// Raw coordinates of a report message, brought to the 11-bit frame (0 to
// 2047) whatever resolution its status announces.
int RawX(const TgalaxMessage& m);
int RawY(const TgalaxMessage& m);
// Resolution of a report in bits (11 to 14), from status bits 1 and 2.
inline int Bits(uint8_t status) {
    return 11 + ((status & 6) >> 1);
}

struct TConvert {
    int Calib1X, Calib1Y, Calib2X, Calib2Y;
    int ScreenW, ScreenH;
    bool Rotate180;
};
// 11-bit raw point to screen point; false when the calibration is unusable or
// the point is off the screen (X 1 .. W-1, Y 1 .. H-1).
bool Convert(const TConvert& c, int rawX, int rawY, int& X, int& Y);

}  // namespace gtsc

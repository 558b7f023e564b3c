// Player-keyboard frame building and checking.
#include "devices/wire/keasyserial.h"

#include <cstring>

namespace keasyserial {

uint16_t FrameCrc(int flags, const uint8_t* data, int length) {
    // The routines take a short length, so longer buffers are cut to 32767 bytes instead of
    // turning negative.
    const short n = static_cast<short>(length > 0x7FFF ? 0x7FFF : length);
    if (flags & kCrcJcm)
        return Crc_CCITT_jcm(0, data, n);
    if (flags & kCrc16)
        return Crc_16(0, data, n);
    if (flags & kCrcCcitt)
        return Crc_CCITT(0, data, n);
    // With no CRC flag the result is 0, so a frame without kNoCrc still gets two CRC bytes, both
    // zero.
    return 0;
}

int BuildFrame(uint8_t start, int flags, uint8_t command, const uint8_t* data, int count, uint8_t* out, int cap) {
    // The length byte counts the whole frame: 4 data bytes with a CRC give 9, and without one give
    // 7.
    const int n = count + FixedPart(flags);
    if (!out || count < 0 || n > 255 || n > cap)
        return -1;
    // Zeroing first leaves zero data when data is null but count is positive.
    std::memset(out, 0, n);
    out[0] = start;
    out[1] = static_cast<uint8_t>(n);
    out[2] = command;
    if (count > 0 && data)
        std::memcpy(out + 3, data, count);
    if (!(flags & kNoCrc)) {
        // The CRC covers start, length, command and data, and is stored low byte first in the
        // frame's last two bytes.
        const uint16_t crc = FrameCrc(flags, out, count + 3);
        out[n - 2] = static_cast<uint8_t>(crc & 0xFF);
        out[n - 1] = static_cast<uint8_t>(crc >> 8);
    }
    return n;
}

int Complete(uint8_t start, int flags, const uint8_t* in, int len, int* skip) {
    int s = 0;
    while (s < len && in[s] != start)
        s++;
    *skip = s;
    if (len - s < 2)
        return 0;
    const int n = in[s + 1];
    // A length below the fixed part cannot hold start, length, command and CRC, so it is refused
    // instead of waited for.
    if (n < FixedPart(flags))
        return -3;
    return len - s >= n ? n : 0;
}

int Check(int flags, const uint8_t* frame, int len) {
    if (!frame || len < FixedPart(flags) || frame[1] != len)
        return -3;
    // kNoCrcCheck accepts the frame without reading its CRC bytes.
    if (flags & (kNoCrc | kNoCrcCheck))
        return len;
    const uint16_t crc = FrameCrc(flags, frame, len - 2);
    // The stored CRC is read as high * 256 + low: bytes 0x34, 0x12 make 0x1234.
    if (frame[len - 1] * 256 + frame[len - 2] != crc)
        return -3;
    return len;
}

int DataCount(int flags, int len) {
    return len - FixedPart(flags);
}

namespace {
int WireFrame(const serial::TMessage& msg, uint8_t* out, int cap) {
    return BuildFrame(kKeyboardStart, kKeyboardFlags, msg.command, msg.data, msg.length, out, cap);
}
int WireComplete(const uint8_t* in, int len) {
    int skip = 0;
    const int n = Complete(kKeyboardStart, kKeyboardFlags, in, len, &skip);
    // A negative result covers both junk before the start byte and a length byte that is too
    // small.
    return (skip > 0 || n < 0) ? -1 : n;
}
int WireCheck(const uint8_t* frame, int len) {
    return Check(kKeyboardFlags, frame, len) == len ? 0 : -3;
}
int WireUnframe(const uint8_t* frame, int len, serial::TMessage& msg) {
    // The data count is the frame length less 5, and a failure from Set becomes -3.
    return msg.Set(frame[2], frame + 3, DataCount(kKeyboardFlags, len)) == 0 ? 0 : -3;
}
serial::TPortSettings KeyboardSettings() {
    serial::TPortSettings s;
    s.baud = 115200;
    return s;
}
}  // namespace

const serial::TWire kKeyboardWire = {"keasyserial", KeyboardSettings(), 100,        WireFrame,
                                     WireComplete,  WireCheck,          WireUnframe};

}  // namespace keasyserial

// eGalax report and command-frame codec and report conversion.
#include "devices/wire/gtsc.h"

#include <cstring>

#include "devices/wire/TouchMath.h"

namespace gtsc {

int BuildCommand(uint8_t command, const uint8_t* data, int count, uint8_t* out, int cap) {
    // count + 1 must fit the one-byte length, and cap needs room for 0x0A, the length byte and the
    // command besides the data.
    if (!out || count < 0 || count + 1 > 255 || cap < count + 3)
        return -1;
    out[0] = kFrameStart;
    out[1] = static_cast<uint8_t>(count + 1);
    out[2] = command;
    // Without a data pointer the count data bytes are zero-filled, so the length byte still
    // matches the frame.
    if (count > 0 && data)
        std::memcpy(out + 3, data, count);
    else if (count > 0)
        std::memset(out + 3, 0, count);
    return count + 3;
}

int CompleteReport(const uint8_t* in, int len, int* skip) {
    int s = 0;
    // Only a byte with bit 7 set can start a report; everything before it is counted into *skip.
    while (s < len && !(in[s] & 0x80))
        s++;
    *skip = s;
    if (s >= len)
        return 0;
    // The status sets the length: 0x80 asks for 5 bytes, while 0xA0 or 0xC0 ask for 6.
    const int n = ReportLength(in[s]);
    return len - s >= n ? n : 0;
}

int UnframeReport(const uint8_t* frame, int len, TgalaxMessage& msg, bool swap) {
    if (!frame || len < 5 || !(frame[0] & 0x80) || len != ReportLength(frame[0]))
        return -1;
    std::memset(msg.Bytes, 0, 8);
    msg.Bytes[0] = frame[0];
    // Byte 1 holds the number of bytes after the status: 4 or 5.
    msg.Bytes[1] = static_cast<uint8_t>(len - 1);
    if (swap) {
        msg.Bytes[2] = frame[3];
        msg.Bytes[3] = frame[4];
        msg.Bytes[4] = frame[1];
        msg.Bytes[5] = frame[2];
    } else {
        std::memcpy(msg.Bytes + 2, frame + 1, 4);
    }
    // The sixth byte is kept only for a 6-byte report; otherwise Bytes[6] stays zero from the
    // memset.
    if (len == 6)
        msg.Bytes[6] = frame[5];
    return len;
}

int CompleteFrame(const uint8_t* in, int len, int* skip) {
    int s = 0;
    while (s < len && in[s] != kFrameStart)
        s++;
    *skip = s;
    if (len - s < 2)
        return 0;
    // A length byte of 0 gives a 2-byte frame; 126 gives 128, the most allowed; 127 gives 129 and
    // is refused with -1.
    const int n = 2 + in[s + 1];
    if (n > kMaxFrameLength + 2)
        return -1;
    return len - s >= n ? n : 0;
}

int UnframeFrame(const uint8_t* frame, int len, TgalaxMessage& msg) {
    if (!frame || len < 2 || frame[0] != kFrameStart || len != 2 + frame[1])
        return -1;
    // Only bytes 0 and 1 are cleared, which is enough for the empty frame returned next.
    std::memset(msg.Bytes, 0, 2);
    if (frame[1] == 0)
        return len;
    msg.Bytes[0] = frame[2];
    msg.Bytes[1] = static_cast<uint8_t>(frame[1] - 1);
    std::memcpy(msg.Bytes + 2, frame + 3, frame[1] - 1);
    return len;
}

namespace {
int Eleven(const TgalaxMessage& m, int hi, int lo) {
    const int bits = Bits(m.Bytes[0]);
    // Bits above the announced resolution are not part of the value.
    const int raw = ((m.Bytes[hi] & 0x7F) * 128 + (m.Bytes[lo] & 0x7F)) & ((1 << bits) - 1);
    // Example at 12 bits (status bits 1-2 = 01): hi 0x7F and lo 0x7F give 16383, masked to 4095,
    // then shifted right by 1 to 2047.
    return raw >> (bits - 11);
}
}  // namespace

int RawX(const TgalaxMessage& m) {
    return Eleven(m, 2, 3);
}
int RawY(const TgalaxMessage& m) {
    return Eleven(m, 4, 5);
}

bool Convert(const TConvert& c, int rawX, int rawY, int& X, int& Y) {
    const double F = 2047.0;
    int x1 = 0, y1 = 0;
    // Calib1 is carried to 256 and Calib2 to 1791 (256 + 1535) of the 11-bit frame.
    if (!touchmath::Carry(rawX, c.Calib1X, c.Calib2X, 1535, 256, x1) ||
        !touchmath::Carry(rawY, c.Calib1Y, c.Calib2Y, 1535, 256, y1))
        return false;
    // The frame is taken as 0..2047 across the screen: x1 = 1024 on a 1920-wide screen gives
    // ceil(960.47) = 961.
    int x = touchmath::CeilU16(x1 * (c.ScreenW / F));
    // The frame's Y runs opposite to the screen's, so the scaled value is taken from the screen
    // height.
    int y = c.ScreenH - touchmath::CeilU16(y1 * (c.ScreenH / F));
    if (c.Rotate180) {
        x = c.ScreenW - x;
        y = c.ScreenH - y;
    }
    // Besides 0, a point on the last column or row (x == W or y == H) also counts as off the
    // screen.
    if (y < 1 || y >= c.ScreenH || x < 1 || x >= c.ScreenW)
        return false;
    X = x;
    Y = y;
    return true;
}

}  // namespace gtsc

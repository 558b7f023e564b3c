// MicroTouch framing and report conversion.
#include "devices/wire/mtsc.h"

#include <cstring>

#include "devices/wire/TouchMath.h"

namespace mtsc {

int BuildCommand(const TMessage& msg, uint8_t* out, int cap) {
    int n = 0;
    // Seven bytes is the most a command can take: SOH, five letters and CR.
    if (cap < 7 || !out)
        return -1;
    out[n++] = SOH;
    // Zero bytes are skipped rather than sent, so "Z" followed by four zeros becomes SOH, 'Z', CR.
    for (int i = 0; i < 5; i++)
        if (msg.Bytes[i])
            out[n++] = msg.Bytes[i];
    out[n++] = CR;
    return n;
}

int Complete(const uint8_t* in, int len, int* skip) {
    int s = 0;
    // A frame starts with SOH (a reply) or a report status byte; anything before it is counted
    // into *skip.
    while (s < len && in[s] != SOH && in[s] != kTouchDown && in[s] != kLiftOff)
        s++;
    *skip = s;
    if (s >= len)
        return 0;
    const uint8_t* f = in + s;
    const int n = len - s;
    if (f[0] == SOH) {
        // A reply ends at its first CR: SOH, '0', CR gives 3.
        for (int i = 1; i < n; i++) {
            if (f[i] == CR)
                return i + 1;
            // A reply that reaches 128 bytes without a CR is refused instead of waited on.
            if (i + 1 >= kBufferSize)
                return -1;
        }
        return n >= kBufferSize ? -1 : 0;
    }
    // Reports have no terminator, so exactly five bytes from the status byte make one.
    return n >= 5 ? 5 : 0;
}

int Unframe(const uint8_t* frame, int len, TMessage& msg, bool swap) {
    if (!frame || len < 2)
        return -1;
    if (frame[0] == SOH) {
        if (frame[len - 1] != CR)
            return -1;
        std::memset(msg.Bytes, 0, sizeof msg.Bytes);
        // These are the characters between SOH and CR; more than 8 are cut, and fewer leave the
        // rest zero.
        const int chars = len - 2;
        for (int i = 0; i < chars && i < 8; i++)
            msg.Bytes[i] = frame[1 + i];
        return len;
    }
    if ((frame[0] == kTouchDown || frame[0] == kLiftOff) && len == 5) {
        std::memset(msg.Bytes, 0, sizeof msg.Bytes);
        msg.Bytes[0] = frame[0];
        if (swap) {
            msg.Bytes[1] = frame[3];
            msg.Bytes[2] = frame[4];
            msg.Bytes[3] = frame[1];
            msg.Bytes[4] = frame[2];
        } else {
            std::memcpy(msg.Bytes + 1, frame + 1, 4);
        }
        return 5;
    }
    return -1;
}

bool Convert(const TConvert& c, int rawX, int rawY, int& X, int& Y) {
    int x1 = 0, y1 = 0;
    if (c.MaxX <= 0 || c.MaxY <= 0)
        return false;
    // Point 1 lands at (2048, 14335) and point 2 at (14335, 2048), because Y's span is negative:
    // 14335 - 12287 = 2048.
    if (!touchmath::Carry(rawX, c.Calib1X, c.Calib2X, 12287, 2048, x1) ||
        !touchmath::Carry(rawY, c.Calib1Y, c.Calib2Y, -12287, 14335, y1))
        return false;
    return touchmath::FrameToScreen(x1, y1, c.MaxX, c.MaxY, c.ScreenW, c.ScreenH, false, c.Rotate180, X, Y);
}

namespace {
int WireFrame(const serial::TMessage& msg, uint8_t* out, int cap) {
    TMessage m = {};
    for (int i = 0; i < msg.length && i < 5; i++)
        m.Bytes[i] = msg.data[i];
    return BuildCommand(m, out, cap);
}
int WireComplete(const uint8_t* in, int len) {
    int skip = 0;
    const int n = Complete(in, len, &skip);
    if (skip > 0 || n < 0)
        return -1;
    return n;
}
// This framing has no checksum; Unframe's CR and length tests are the only checks.
int WireCheck(const uint8_t*, int) {
    return 0;
}
int WireUnframe(const uint8_t* frame, int len, serial::TMessage& msg) {
    TMessage m;
    const int r = Unframe(frame, len, m, false);
    if (r < 0)
        return -3;
    if (frame[0] == SOH) {
        // A reply keeps command 0, while a report's command is its nonzero status byte.
        const int chars = len - 2 < 8 ? len - 2 : 8;
        msg.Set(0, m.Bytes, chars);
    } else {
        // A report carries its status as the command and the four raw coordinate bytes as data.
        msg.Set(m.Bytes[0], m.Bytes + 1, 4);
    }
    return 0;
}
}  // namespace

const serial::TWire kWire = {"mtsc", serial::TPortSettings{}, 1000, WireFrame, WireComplete, WireCheck, WireUnframe};

}  // namespace mtsc

// Elo packet framing and report conversion.
#include "devices/wire/etsc.h"

#include <cstring>

#include "devices/wire/TouchMath.h"

namespace etsc {

uint8_t Checksum(const uint8_t* p, int n) {
    // Because the sum starts at 0xAA, a packet of "U" and eight zero bytes checks to 0xAA + 0x55 =
    // 0xFF.
    unsigned sum = 0xAA;
    for (int i = 0; i < n; i++)
        sum += p[i];
    return static_cast<uint8_t>(sum & 0xFF);
}

int BuildPacket(const TMessage& msg, uint8_t* out, int cap) {
    if (!out || cap < kPacket)
        return -1;
    out[0] = kLeadIn;
    std::memcpy(out + 1, msg.Bytes, 8);
    // The checksum covers the lead-in as well as the 8 message bytes, out[0..8].
    out[9] = Checksum(out, 9);
    return kPacket;
}

int Complete(const uint8_t* in, int len, int* skip) {
    int s = 0;
    while (s < len && in[s] != kLeadIn)
        s++;
    *skip = s;
    // Reports 10 as soon as ten bytes follow the lead-in, without looking at them; Unframe does
    // the checksum test, and bytes past the first packet stay for a later call.
    return len - s >= kPacket ? kPacket : 0;
}

int Unframe(const uint8_t* frame, int len, TMessage& msg, bool swap) {
    if (!frame || len != kPacket || frame[0] != kLeadIn)
        return -1;
    if (Checksum(frame, 9) != frame[9])
        return -3;
    std::memcpy(msg.Bytes, frame + 1, 8);
    // With swap, Bytes 2-3 take frame bytes 5-6 and Bytes 4-5 take frame bytes 3-4, so RawX reads
    // the controller's Y pair; type, status and Z stay as copied.
    if (swap) {
        msg.Bytes[2] = frame[5];
        msg.Bytes[3] = frame[6];
        msg.Bytes[4] = frame[3];
        msg.Bytes[5] = frame[4];
    }
    return kPacket;
}

bool Convert(const TConvert& c, int rawX, int rawY, int& X, int& Y) {
    int x1 = 0, y1 = 0;
    // Frame sizes must be positive because FrameToScreen scales by them; carrying then maps raw =
    // Calib1X to 3584, raw = Calib2X to 512, and the raw value halfway between them to 3584 - 1536
    // = 2048.
    if (c.MaxX <= 0 || c.MaxY <= 0)
        return false;
    // Point 1 to 3584, point 2 to 512: the line through both stored points.
    if (!touchmath::Carry(rawX, c.Calib1X, c.Calib2X, 512 - 3584, 3584, x1) ||
        !touchmath::Carry(rawY, c.Calib1Y, c.Calib2Y, 512 - 3584, 3584, y1))
        return false;
    // mirrorX is true, so a larger frame x lands further left on the screen.
    return touchmath::FrameToScreen(x1, y1, c.MaxX, c.MaxY, c.ScreenW, c.ScreenH, true, c.Rotate180, X, Y);
}

namespace {
int WireFrame(const serial::TMessage& msg, uint8_t* out, int cap) {
    TMessage m = {};
    // Message data beyond 8 bytes is dropped, and shorter data leaves the remaining bytes zero.
    for (int i = 0; i < msg.length && i < 8; i++)
        m.Bytes[i] = msg.data[i];
    return BuildPacket(m, out, cap);
}
int WireComplete(const uint8_t* in, int len) {
    int skip = 0;
    const int n = Complete(in, len, &skip);
    // Bytes before the lead-in are reported as -1 instead of as a skip count.
    return skip > 0 ? -1 : n;
}
int WireCheck(const uint8_t* frame, int len) {
    TMessage m;
    // Both of Unframe's failures, -1 and -3, become -3, and the wire path never swaps.
    return Unframe(frame, len, m, false) == kPacket ? 0 : -3;
}
int WireUnframe(const uint8_t* frame, int len, serial::TMessage& msg) {
    TMessage m;
    if (Unframe(frame, len, m, false) != kPacket)
        return -3;
    // The packet's type byte serves as the message command, and all 8 bytes, type included, are
    // the data.
    msg.Set(m.Bytes[0], m.Bytes, 8);
    return 0;
}
}  // namespace

// RTS/CTS flow control is not part of the floor's settings; a pseudo-terminal
// has no such lines either.
const serial::TWire kWire = {"etsc", serial::TPortSettings{}, 1000, WireFrame, WireComplete, WireCheck, WireUnframe};

}  // namespace etsc

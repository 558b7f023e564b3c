// Sending, receiving and exchanging framed messages over a serial port.
#include "serial/Wire.h"

#include "framework/Seams.h"

namespace serial {

int Send(TSerialPort& port, const TWire& wire, const TMessage& msg, unsigned deadlineMs) {
    if (!port.IsOpen() || wire.frame == nullptr)
        return -1;
    uint8_t buf[kMaxFrame];
    int n = wire.frame(msg, buf, sizeof buf);
    if (n <= 0 || n > kMaxFrame)
        return -1;
    int w = port.Write(buf, n, deadlineMs);
    return w == n ? n : (w == -1 ? -1 : -2);
}

int Receive(TSerialPort& port, const TWire& wire, TMessage& msg, unsigned deadlineMs) {
    if (!port.IsOpen() || wire.complete == nullptr || wire.check == nullptr || wire.unframe == nullptr)
        return -1;
    uint8_t buf[kMaxFrame];
    int len = 0;
    uint32_t start = velmo::GetTicks();
    bool fake = false;
    for (;;) {
        // Look for a frame in what has arrived.
        while (len > 0) {
            int c = wire.complete(buf, len);
            if (c == 0 && len >= kMaxFrame)
                c = -1;  // no frame this long exists: give up on this start
            if (c < 0) {
                std::memmove(buf, buf + 1, len - 1);
                --len;
                continue;
            }
            if (c == 0)
                break;
            if (c > len)  // a framing table promising more than it has seen: treat as damaged
                c = len;
            if (c < len)
                port.Unread(buf + c, len - c);
            if (wire.check(buf, c) != 0)
                return -3;
            TMessage tmp;
            if (wire.unframe(buf, c, tmp) != 0)
                return -3;
            msg.command = tmp.command;
            msg.length = tmp.length;
            std::memcpy(msg.data, tmp.data, tmp.length);
            return c;
        }
        int r = port.Read(buf + len, kMaxFrame - len);
        if (r < 0)
            return -2;
        if (r > 0) {
            len += r;
            continue;
        }
        if (velmo::GetTicks() - start >= deadlineMs)
            return -2;  // an unfinished frame is dropped
        port.WaitInput(fake);
    }
}

int Exchange(TSerialPort& port, const TWire& wire, TMessage& msg, unsigned deadlineMs) {
    if (!port.IsOpen())
        return -1;
    port.Flush(true, false);
    int s = Send(port, wire, msg, deadlineMs);
    if (s < 0)
        return s;
    return Receive(port, wire, msg, deadlineMs);
}

}  // namespace serial

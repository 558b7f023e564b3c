// ICT bill acceptor framing.
#include "devices/wire/IctWire.h"

namespace ict {

int Frame(const serial::TMessage& msg, uint8_t* out, int cap) {
    // Only messages without data can be sent, because the command byte is the whole frame.
    if (out == nullptr || cap < 1 || msg.length != 0)
        return -1;
    out[0] = msg.command;
    return 1;
}

// Any single byte completes a frame, so the bytes themselves are never examined.
int Complete(const uint8_t*, int len) {
    return len >= 1 ? 1 : 0;
}

int Check(const uint8_t* frame, int len) {
    return frame != nullptr && len == 1 ? 0 : -3;
}

int Unframe(const uint8_t* frame, int len, serial::TMessage& msg) {
    if (frame == nullptr || len != 1)
        return -3;
    // A failure from msg.Set is turned into the same -3 as a bad frame.
    return msg.Set(frame[0]) == 0 ? 0 : -3;
}

namespace {
serial::TPortSettings Settings() {
    // Only the parity is set here; every other field keeps the TPortSettings default.
    serial::TPortSettings s;
    s.parity = serial::TParity::Even;
    return s;
}
}  // namespace

const serial::TWire kWire = {"ict", Settings(), 50, Frame, Complete, Check, Unframe};

}  // namespace ict

// Wire protocols as data: a framing table of four pure functions per protocol, and one exchange over a port.
#pragma once

#include <cstdint>
#include <cstring>

#include "serial/SerialPort.h"

namespace serial {

// One message of a wire protocol: a command (or status / answer) code and
// its data.  Text protocols without a command byte leave `command` 0.
struct TMessage {
    static constexpr int kDataCap = 1024;
    uint8_t command = 0;
    int length = 0;  // data bytes, 0 .. kDataCap
    uint8_t data[kDataCap] = {};

    // Sets command and data; -1 (message unchanged) when n does not fit.
    int Set(uint8_t cmd, const uint8_t* bytes = nullptr, int n = 0) {
        if (n < 0 || n > kDataCap || (bytes == nullptr && n > 0))
            return -1;
        command = cmd;
        if (n > 0)
            std::memmove(data, bytes, n);
        length = n;
        return 0;
    }
};

// The largest frame any wire protocol of this system puts on the line.
constexpr int kMaxFrame = TMessage::kDataCap + 64;

// One table per wire protocol.
struct TWire {
    const char* name;
    TPortSettings settings;
    unsigned receiveMs;  // receive deadline of one answer
    // Builds the frame (sync, length, CRC ...) into out; its length, or -1 when it does not fit or the message is bad.
    int (*frame)(const TMessage& msg, uint8_t* out, int cap);
    // Given the bytes received so far: 0 more bytes needed, n > 0 the first n
    // bytes are one frame (to be checked), -1 the first byte cannot start a
    // frame (drop it and look again).
    int (*complete)(const uint8_t* in, int len);
    // 0 good, -3 damaged (checksum, impossible length).
    int (*check)(const uint8_t* frame, int len);
    // Fills msg from a checked frame; 0, or -3 when the frame cannot be read.
    int (*unframe)(const uint8_t* frame, int len, TMessage& msg);
};

// Frames and writes msg.  Frame length, -1 bad argument / does not fit / port closed, -2 write error or time-out.
int Send(TSerialPort& port, const TWire& wire, const TMessage& msg, unsigned deadlineMs = 1000);
// Reads one frame within the deadline (bytes before a frame start are
// dropped; bytes after the frame stay for the next receive) and fills msg.
// Frame length; -1 bad argument or port closed; -2 time-out or read error;
// -3 damaged frame (msg unchanged).
int Receive(TSerialPort& port, const TWire& wire, TMessage& msg, unsigned deadlineMs);
// Discards stale input, sends msg and receives the answer into msg (the
// request stays in msg when no good answer came).  Results as Receive.
int Exchange(TSerialPort& port, const TWire& wire, TMessage& msg, unsigned deadlineMs);

}  // namespace serial

// QUBO RFID frame codec.
#include "devices/wire/quborfidserial.h"

#include <cstring>

#include "devices/wire/keasyserial.h"

namespace quborfidserial {

uint16_t Crc_16(uint16_t initial, const uint8_t* data, uint16_t length) {
    // Lengths above 32767 are held at that value, because the shared routine takes a short.
    return keasyserial::Crc_16(initial, data, static_cast<short>(length > 0x7FFF ? 0x7FFF : length));
}

int BuildFrame(uint8_t command, const uint8_t* data, int count, uint8_t* out, int cap) {
    // The length byte counts the whole frame, and kMinLength covers start, length, command and two
    // CRC bytes, so 8 card data bytes give 13.
    const int L = count + kMinLength;
    if (!out || count < 0 || L > 255 || cap < L)
        return -1;
    out[0] = kStart;
    out[1] = static_cast<uint8_t>(L);
    out[2] = command;
    if (count > 0)
        std::memcpy(out + 3, data, count);
    // The CRC covers every byte before it, the start byte included, and is written low byte first.
    const uint16_t crc = Crc_16(0, out, static_cast<uint16_t>(L - 2));
    out[L - 2] = static_cast<uint8_t>(crc & 0xFF);
    out[L - 1] = static_cast<uint8_t>(crc >> 8);
    return L;
}

int Complete(const uint8_t* in, int len, int* skip) {
    int s = 0;
    while (s < len && in[s] != kStart)
        s++;
    *skip = s;
    if (len - s < 2)
        return 0;
    const int L = in[s + 1];
    // Lengths 0 to 4 cannot hold a frame, so they return -3 instead of waiting for more bytes.
    if (L < kMinLength)
        return -3;
    return len - s >= L ? L : 0;
}

int Check(const uint8_t* frame, int len) {
    if (!frame || len < kMinLength || frame[0] != kStart || frame[1] != len)
        return -3;
    const uint16_t crc = Crc_16(0, frame, static_cast<uint16_t>(len - 2));
    if (frame[len - 2] != (crc & 0xFF) || frame[len - 1] != (crc >> 8))
        return -3;
    return len;
}

TCardFrame DecodeCard(const uint8_t* d, int count, uint8_t code[7]) {
    if (!d || count < 8)
        return kCardIgnored;
    bool allFF = true, anyFFAfterFirst = false;
    // One pass finds both cases: all eight bytes 0xFF, or a 0xFF somewhere in d1..d7.
    for (int i = 0; i < 8; i++) {
        if (d[i] != 0xFF)
            allFF = false;
        else if (i > 0)
            anyFFAfterFirst = true;
    }
    if (allFF)
        return kCardEmpty;
    // A frame only partly 0xFF, such as FF 01 ... or 01 FF ..., counts as neither empty nor a
    // card.
    if (d[0] == 0xFF || anyFFAfterFirst)
        return kCardIgnored;
    // code may be null when only the classification is wanted.
    if (code) {
        code[0] = d[7];
        code[1] = d[6];
        code[2] = d[5];
        // d3 and d4 merge into one byte by XOR, so eight data bytes give seven code bytes,
        // otherwise in reverse order.
        code[3] = d[3] ^ d[4];
        code[4] = d[2];
        code[5] = d[1];
        code[6] = d[0];
    }
    return kCardPresent;
}

namespace {
int WireFrame(const serial::TMessage& msg, uint8_t* out, int cap) {
    return BuildFrame(msg.command, msg.data, msg.length, out, cap);
}
int WireComplete(const uint8_t* in, int len) {
    int skip = 0;
    const int n = Complete(in, len, &skip);
    return (skip > 0 || n < 0) ? -1 : n;
}
int WireCheck(const uint8_t* frame, int len) {
    return Check(frame, len) == len ? 0 : -3;
}
int WireUnframe(const uint8_t* frame, int len, serial::TMessage& msg) {
    // The command is byte 2, and the data are the len - 5 bytes between it and the CRC.
    return msg.Set(frame[2], frame + 3, len - kMinLength) == 0 ? 0 : -3;
}
serial::TPortSettings Settings() {
    serial::TPortSettings s;
    s.baud = 38400;
    return s;
}
}  // namespace

const serial::TWire kWire = {"quborfidserial", Settings(), 1000, WireFrame, WireComplete, WireCheck, WireUnframe};

}  // namespace quborfidserial

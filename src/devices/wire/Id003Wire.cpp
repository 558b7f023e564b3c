// ID003 bill acceptor framing.
#include "devices/wire/Id003Wire.h"

#include "serial/Crc.h"

namespace id003 {

uint16_t calc_crc(const uint8_t* data, int len, uint16_t start) {
    return serial::Crc_CCITT_jcm(start, data, len);
}

// The frame is n+5 bytes: sync, length, command, n data bytes and two CRC bytes. The CRC covers
// the first n+3 bytes. Example: a message with no data gives 5 bytes, with a length byte of 5.
int Frame(const serial::TMessage& msg, uint8_t* out, int cap) {
    int n = msg.length;
    if (out == nullptr || n < 0 || n > kMaxData || n + 5 > cap)
        return -1;
    out[0] = kSync;
    out[1] = static_cast<uint8_t>(n + 5);
    out[2] = msg.command;
    for (int i = 0; i < n; ++i)
        out[3 + i] = msg.data[i];
    serial::PutCrcLowFirst(calc_crc(out, n + 3), out + n + 3);
    return n + 5;
}

int Complete(const uint8_t* in, int len) {
    if (len < 1)
        return 0;
    // -1 marks a first byte that cannot start a frame.
    if (in[0] != kSync)
        return -1;
    if (len < 2)
        return 0;
    int total = in[1];
    // A length byte below 5 returns two bytes so that Check rejects them. This prevents waiting
    // for a frame that cannot exist.
    if (total < 5)
        return 2;  // no room for command and CRC: handed on as a damaged frame
    return len >= total ? total : 0;
}

int Check(const uint8_t* f, int len) {
    // The length byte must equal the received length, so a frame with extra bytes fails too.
    if (f == nullptr || len < 5 || f[0] != kSync || f[1] != len)
        return -3;
    return calc_crc(f, len - 2) == serial::GetCrcLowFirst(f + len - 2) ? 0 : -3;
}

int Unframe(const uint8_t* f, int len, serial::TMessage& msg) {
    if (f == nullptr || len < 5)
        return -3;
    // The data are the bytes between the command and the CRC.
    return msg.Set(f[2], f + 3, len - 5) == 0 ? 0 : -3;
}

namespace {
serial::TPortSettings Settings() {
    serial::TPortSettings s;
    s.baud = 9600;
    s.dataBits = 8;
    s.parity = serial::TParity::Even;
    s.stopBits = 1;
    return s;
}
}  // namespace

const serial::TWire kWire = {"id003", Settings(), 1000, Frame, Complete, Check, Unframe};

}  // namespace id003

// Fuzz target of the key-reader framings: QUBO frames (length below the
// fixed part, CRC), ACORN answers and DS2401 ROM checks never read past
// their bytes, and a QUBO frame built from any data is accepted back.
#include <cstdint>
#include <cstring>

#include "devices/wire/owos_wire.h"
#include "devices/wire/quborfidserial.h"
#include "devices/wire/rfid_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int len = static_cast<int>(size > 4096 ? 4096 : size);
    int skip = 0;
    const int n = quborfidserial::Complete(data, len, &skip);
    if (skip > len)
        __builtin_trap();
    if (n > 0) {
        if (skip + n > len || n < quborfidserial::kMinLength)
            __builtin_trap();
        if (quborfidserial::Check(data + skip, n) == n) {
            uint8_t code[7];
            quborfidserial::DecodeCard(data + skip + 3, n - quborfidserial::kMinLength, code);
        }
    }
    uint8_t frame[300];
    const int count = len > 250 ? 250 : len;
    const int built = quborfidserial::BuildFrame(0, data, count, frame, sizeof frame);
    if (built != count + quborfidserial::kMinLength || quborfidserial::Check(frame, built) != built)
        __builtin_trap();
    uint8_t code[8];
    const uint8_t status = RFID_drv::DecodeAnswer(data, len, code);
    if (status != 0 && (len < RFID_drv::kAnswerLength || code[7] != 0))
        __builtin_trap();
    if (len >= 8) {
        const int r = ds2401drv::CheckRom(data);
        if (r == 0 && ds2401drv::Crc8(data, 7) != data[7])
            __builtin_trap();
    }
    return 0;
}

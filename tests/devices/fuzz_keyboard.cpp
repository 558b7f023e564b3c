// Fuzz target of the player-keyboard framing: any bytes are scanned, checked
// and unpacked without reading past them; every frame built is accepted back.
#include <cstdint>
#include <cstring>

#include "devices/wire/keasyserial.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int flagsChoice[] = {0x04, 0x02, 0x01 | 0x04, 0x08, 0x20};
    const int flags = flagsChoice[data[0] % 5];
    const uint8_t* in = data + 1;
    const int len = static_cast<int>(size - 1 > 4096 ? 4096 : size - 1);
    int skip = -1;
    const int n = keasyserial::Complete(0xFC, flags, in, len, &skip);
    if (skip < 0 || skip > len)
        __builtin_trap();
    if (n > 0) {
        if (skip + n > len || n < keasyserial::FixedPart(flags))
            __builtin_trap();
        if (keasyserial::Check(flags, in + skip, n) == n && keasyserial::DataCount(flags, n) < 0)
            __builtin_trap();
    }
    // Round trip: the data as a frame's payload.
    uint8_t frame[300];
    const int count = len > 250 ? 250 : len;
    const int built = keasyserial::BuildFrame(0xFC, flags, 0x12, in, count, frame, sizeof frame);
    if (built > 0) {
        if (keasyserial::Check(flags, frame, built) != built)
            __builtin_trap();
        int s = 0;
        if (keasyserial::Complete(0xFC, flags, frame, built, &s) != built || s != 0)
            __builtin_trap();
        if (std::memcmp(frame + 3, in, count) != 0)
            __builtin_trap();
    }
    return 0;
}

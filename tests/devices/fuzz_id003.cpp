// Fuzz target of the ID003 framing: any byte stream is cut into frames without overrun, and every good frame re-frames
// to itself.
#include <cstdint>
#include <cstring>

#include "devices/wire/Id003Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int len = static_cast<int>(size > 4096 ? 4096 : size);
    int pos = 0;
    while (pos < len) {
        int c = id003::Complete(data + pos, len - pos);
        if (c == 0)
            break;
        if (c < 0) {
            ++pos;
            continue;
        }
        if (c > len - pos)
            __builtin_trap();  // a frame longer than the bytes seen
        if (id003::Check(data + pos, c) == 0) {
            serial::TMessage m;
            if (id003::Unframe(data + pos, c, m) != 0)
                __builtin_trap();
            uint8_t out[300];
            int n = id003::Frame(m, out, sizeof out);
            if (n != c || std::memcmp(out, data + pos, c) != 0)
                __builtin_trap();
        }
        pos += c;
    }
    // Any message either frames within 255 bytes or is refused.
    serial::TMessage m;
    m.Set(size > 0 ? data[0] : 0, data, len > 300 ? 300 : len);
    uint8_t out[300];
    int n = id003::Frame(m, out, sizeof out);
    if (n > 255 || (n < 0 && m.length <= id003::kMaxData))
        __builtin_trap();
    return 0;
}

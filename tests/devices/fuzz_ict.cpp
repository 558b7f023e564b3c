// Fuzz target of the ICT framing: one byte per message, both ways.
#include <cstdint>

#include "devices/wire/IctWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size && i < 1024; ++i) {
        int c = ict::Complete(data + i, static_cast<int>(size - i));
        if (c != 1 || ict::Check(data + i, c) != 0)
            __builtin_trap();
        serial::TMessage m;
        if (ict::Unframe(data + i, 1, m) != 0 || m.command != data[i])
            __builtin_trap();
        uint8_t out[1];
        if (ict::Frame(m, out, 1) != 1 || out[0] != data[i])
            __builtin_trap();
    }
    return 0;
}

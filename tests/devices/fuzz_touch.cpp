// Fuzz target of the touch controller framings and conversions: MicroTouch,
// Elo and eGalax streams are scanned and unpacked within their bytes, and the
// conversions stay defined for any calibration (no division by zero, no
// overflow) and only answer points on the screen.
#include <cstdint>
#include <cstring>

#include "devices/wire/etsc.h"
#include "devices/wire/gtsc.h"
#include "devices/wire/mtsc.h"

namespace {
// Reads two bytes as a little-endian signed 16-bit value, so a calibration or point can be
// anything from -32768 to 32767; bytes 0xFF, 0xFF give -1.
int Int(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int len = static_cast<int>(size > 4096 ? 4096 : size);
    int skip = 0;
    const int m = mtsc::Complete(data, len, &skip);
    // Complete reports where a frame starts (skip) and how long it is; both must stay within the
    // bytes seen.
    if (skip > len || (m > 0 && skip + m > len))
        __builtin_trap();
    if (m > 0) {
        mtsc::TMessage msg;
        // The low bit of the input's length sets the last argument, so both settings get
        // exercised.
        mtsc::Unframe(data + skip, m, msg, (len & 1) != 0);
    }
    // skip carries over from the MicroTouch scan; it is read here only when a frame is found.
    const int e = etsc::Complete(data, len, &skip);
    if (e > 0) {
        if (skip + e > len)
            __builtin_trap();
        etsc::TMessage msg;
        etsc::Unframe(data + skip, e, msg, true);
    }
    const int r = gtsc::CompleteReport(data, len, &skip);
    if (r > 0) {
        if (skip + r > len)
            __builtin_trap();
        gtsc::TgalaxMessage msg;
        // Only a report unframed whole, with the call answering its length, is held to the 0..2047
        // range.
        if (gtsc::UnframeReport(data + skip, r, msg, false) == r && (gtsc::RawX(msg) > 2047 || gtsc::RawY(msg) > 2047))
            __builtin_trap();
    }
    const int f = gtsc::CompleteFrame(data, len, &skip);
    if (f > 0) {
        if (skip + f > len)
            __builtin_trap();
        gtsc::TgalaxMessage msg;
        gtsc::UnframeFrame(data + skip, f, msg);
    }
    // Bytes 0-7 give four calibration values, byte 8 the flags, and bytes 10-13 the raw point.
    if (size >= 16) {
        const int W = 1280, H = 1024;
        int X = 0, Y = 0;
        // All three converters get the same calibration bytes; bits 0, 1 and 2 of byte 8 set each
        // one's flag.
        mtsc::TConvert mc = {Int(data), Int(data + 2),     Int(data + 4), Int(data + 6), 0x3FFF, 0x3FFF, W,
                             H,         (data[8] & 1) != 0};
        if (mtsc::Convert(mc, Int(data + 10), Int(data + 12), X, Y) && (X < 1 || X > W || Y < 1 || Y > H))
            __builtin_trap();
        etsc::TConvert ec = {Int(data), Int(data + 2),     Int(data + 4), Int(data + 6), 0x1000, 0x1000, W,
                             H,         (data[8] & 2) != 0};
        if (etsc::Convert(ec, Int(data + 10), Int(data + 12), X, Y) && (X < 1 || X > W || Y < 1 || Y > H))
            __builtin_trap();
        gtsc::TConvert gc = {Int(data), Int(data + 2), Int(data + 4), Int(data + 6), W, H, (data[8] & 4) != 0};
        // Points from this converter must stay strictly below W and H (1..1279 across), while the
        // other two may reach 1280.
        if (gtsc::Convert(gc, Int(data + 10), Int(data + 12), X, Y) && (X < 1 || X >= W || Y < 1 || Y >= H))
            __builtin_trap();
    }
    return 0;
}

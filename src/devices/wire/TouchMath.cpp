// Two-point touch calibration arithmetic of the serial touch drivers.
#include "devices/wire/TouchMath.h"

#include <cmath>

namespace touchmath {

namespace {
// Keeps a value inside the range of a 32-bit integer before it is converted.
double Bound(double v) {
    // A NaN is the only value not equal to itself.
    if (!(v == v))  // NaN
        return 0;
    if (v > 2.0e9)
        return 2.0e9;
    if (v < -2.0e9)
        return -2.0e9;
    return v;
}
}  // namespace

// Maps raw linearly so that c1 gives base and c2 gives base+span, truncating toward zero. Example:
// raw 150, c1 100, c2 300, span 1000, base 0 gives 50·1000/200 = 250. When c1 equals c2, out is
// left unchanged.
bool Carry(int raw, int c1, int c2, int span, int base, int& out) {
    if (c1 == c2)
        return false;
    const double t = Bound(static_cast<double>(raw - c1) * span / static_cast<double>(c2 - c1));
    out = static_cast<int>(std::trunc(t)) + base;
    return true;
}

uint16_t RoundU16(double v) {
    const float f = static_cast<float>(Bound(v));
    // The conversion to 16 bits wraps modulo 65536, so -1 becomes 65535.
    return static_cast<uint16_t>(static_cast<int32_t>(std::roundf(f)));
}

uint16_t CeilU16(double v) {
    return static_cast<uint16_t>(static_cast<int32_t>(std::ceil(Bound(v))));
}

bool FrameToScreen(int x1, int y1, int maxX, int maxY, int screenW, int screenH, bool mirrorX, bool rotate180, int& X,
                   int& Y) {
    const float sx = static_cast<float>(static_cast<double>(screenW) / maxX);
    const float sy = static_cast<float>(static_cast<double>(screenH) / maxY);
    // Example: maxX 4096 and screenW 1024 give sx 0.25, so x1 2048 becomes 512.
    int x = RoundU16(static_cast<double>(x1 * sx));
    if (mirrorX)
        x = screenW - x;
    int y = RoundU16(static_cast<double>(y1 * sy));
    // With mirrorX also set, the two reflections cancel on x.
    if (rotate180) {
        x = screenW - x;
        y = screenH - y;
    }
    // Valid coordinates run from 1 to the screen size, so a result of 0 is rejected.
    if (y < 1 || y > screenH || x < 1 || x > screenW)
        return false;
    X = x;
    Y = y;
    return true;
}

}  // namespace touchmath

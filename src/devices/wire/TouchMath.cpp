// Two-point touch calibration arithmetic of the serial touch drivers.
#include "devices/wire/TouchMath.h"

#include <cmath>

namespace touchmath {

namespace {
// Keeps a value inside the range of a 32-bit integer before it is converted.
double Bound(double v) {
    if (!(v == v))  // NaN
        return 0;
    if (v > 2.0e9)
        return 2.0e9;
    if (v < -2.0e9)
        return -2.0e9;
    return v;
}
}  // namespace

bool Carry(int raw, int c1, int c2, int span, int base, int& out) {
    if (c1 == c2)
        return false;
    const double t = Bound(static_cast<double>(raw - c1) * span / static_cast<double>(c2 - c1));
    out = static_cast<int>(std::trunc(t)) + base;
    return true;
}

uint16_t RoundU16(double v) {
    const float f = static_cast<float>(Bound(v));
    return static_cast<uint16_t>(static_cast<int32_t>(std::roundf(f)));
}

uint16_t CeilU16(double v) {
    return static_cast<uint16_t>(static_cast<int32_t>(std::ceil(Bound(v))));
}

}  // namespace touchmath

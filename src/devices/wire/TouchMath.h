// Two-point touch calibration shared by the serial touch drivers: raw
// controller coordinates carried linearly so that the two stored points land
// on two fixed values of the driver's own frame.
#pragma once

#include <cstdint>

namespace touchmath {

// t = (raw - c1) / (c2 - c1) * span, truncated toward zero, + base.
// False when c1 == c2 (no line passes through one point twice).
bool Carry(int raw, int c1, int c2, int span, int base, int& out);

// Rounds v (float rounding, as roundf) or takes its ceiling, and keeps the
// low 16 bits as an unsigned number (values outside 0..65535 wrap, so a
// negative coordinate becomes a large one and is dropped by the bounds test).
uint16_t RoundU16(double v);
uint16_t CeilU16(double v);

// The driver frame's point (x1 of maxX, y1 of maxY) on the screen, rounded;
// mirrorX counts x from the right edge; turned by 180 degrees when rotate180.
// False when the point falls outside 1..screenW, 1..screenH.
bool FrameToScreen(int x1, int y1, int maxX, int maxY, int screenW, int screenH, bool mirrorX, bool rotate180, int& X,
                   int& Y);

// A calibration pair per axis may not be equal.
inline bool Usable(int x1, int y1, int x2, int y2) {
    return x1 != x2 && y1 != y2;
}

}  // namespace touchmath

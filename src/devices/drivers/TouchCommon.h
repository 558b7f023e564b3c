// What the serial touch drivers share: the touches they push as left-button
// mouse events, and the driver-side two-point calibration walk.
#pragma once

#include <cstdint>
#include <functional>

#include "serial/DevCore.h"

namespace touchcommon {

// Pushes a left-button press (down) or release at the screen point.
void PushMouse(bool down, int x, int y);

// Installs a receiver for the pushed touches instead of SDL's queue (tests).
void SetMouseHook(std::function<void(bool down, int x, int y)> hook);
void ResetMouseHook();

// One receive of a touch driver during the calibration.
struct TSample {
    bool report = false;   // a touch report came
    bool liftOff = false;  // it is the lift-off
    int x = 0, y = 0;      // raw coordinates (after the swap)
};
using TReceive = std::function<TSample(devcore::TDriverCore&)>;

// Collects point 1 and point 2 as the averages of every report up to each
// lift-off; between receives that brought no lift-off it pauses pauseMs.
// evSecondPoint is posted after point 1.  0 with both points; -1 when a
// point's lift-off did not come within limitMs of its start; -2 when the
// driver is being stopped; -3 when the two points share an X or a Y (no
// calibration can be made of them).
int CollectTwoPoints(devcore::TDriverCore& core, const TReceive& receive, unsigned pauseMs, uint32_t limitMs,
                     int evSecondPoint, int p[4]);

}  // namespace touchcommon

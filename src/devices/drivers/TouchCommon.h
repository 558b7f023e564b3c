// What the serial touch drivers share: the touches they push as left-button
// mouse events, and the driver-side two-point calibration walk.
#pragma once

#include <cstdint>
#include <functional>

#include "serial/DevCore.h"

namespace touchcommon {

// What a touch driver is given at Init; fixed for the driver's life.
struct TTouchSettings {
    int MaxX = 0, MaxY = 0, ScreenW = 0, ScreenH = 0;
    bool Rotate180 = false, Rotate90 = false;
    int ReportDivider = 1;
    int EvFirst = 0, EvSecond = 0, EvCalOK = 0, EvCalErr = 0, EvCmdOK = 0, EvCmdErr = 0, EvInit = 0, EvOpMode = 0,
        EvCommErr = 0;
};

// The record every touch driver builds on: its settings, the request waiting
// for the worker and the two-point calibration (under DataMutex).
struct TTouchCore : devcore::TDriverCore, TTouchSettings {
    TTouchCore(const TTouchSettings& s, const int defaults[4]);
    devcore::TState pfPendingState = nullptr;
    int Calib[4];
    int Defaults[4];
    // Runs the waiting request next; false when none waits.
    bool TakePending();
};

// Asks the worker to run state next: 0, -1 for a bad handle, -2 while another
// request waits.
int Request(void* h, devcore::TState state);
// Stores a calibration (zeros take the driver's defaults) and resets the
// device through resetState; -1 when two points share an X or a Y.
int SetCalibrationData(void* h, int x1, int y1, int x2, int y2, devcore::TState resetState);
int GetCalibrationData(void* h, int* x1, int* y1, int* x2, int* y2);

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
// Ends a calibration walk on CollectTwoPoints' result r: keeps the points p and posts EvCalOK for 0, posts EvCalErr
// for a failure, then goes to next after a pause of a second.  Nothing for -2 (the driver is being stopped).
void EndCalibration(TTouchCore& d, int r, const int p[4], devcore::TState next);

}  // namespace touchcommon

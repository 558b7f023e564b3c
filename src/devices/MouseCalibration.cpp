// The mouse-type touch screen's calibrator.
#include "devices/MouseCalibration.h"

#include <cmath>
#include <cstdlib>

#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"
#include "framework/TaskMan.h"

// Calibration targets for each axis: the corrected coordinate that raw reference point 1 and raw
// reference point 2 map to. These defaults match the non-1280 branch of Load.
int CalibPoint1X = 128, CalibPoint1Y = 672, CalibPoint2X = 896, CalibPoint2Y = 96;

int TMouseCalibration::Load(void* pInitData) {
    // Without an application the width is 0, which selects the default targets.
    const long w = pApplication ? pApplication->GetParam("ScreenW", false)->AsInteger() : 0;
    // At width 1280 the X targets are the defaults times 5/4 (128→160, 896→1120) and the Y targets
    // are the defaults times 4/3 (672→896, 96→128).
    if (w == 1280) {
        CalibPoint1X = 160, CalibPoint1Y = 896, CalibPoint2X = 1120, CalibPoint2Y = 128;
    } else {
        CalibPoint1X = 128, CalibPoint1Y = 672, CalibPoint2X = 896, CalibPoint2Y = 96;
    }
    if (pInitData)
        InitData = *static_cast<TMouseCalibrationInitData*>(pInitData);
    // AddDelayedEventListner runs once, 1000 ms after Load, and registers this module for events
    // only then.
    if (pApplication)
        pApplication->AddTimedTask(new velmo::TtthMember<TMouseCalibration>(
            this, &TMouseCalibration::AddDelayedEventListner, 1000, velmo::EXECUTE_ONCE));
    // The raw position starts at 10000 on both axes and is changed only by the relative deltas of
    // motion events, so every raw value is measured from this start.
    PosX = PosY = 10000;
    return 0;
}

int TMouseCalibration::AddDelayedEventListner() {
    if (pApplication)
        pApplication->AddEventListener(this, true);
    return 0;
}

void TMouseCalibration::CalibrateDevice() {
    // Clears both sums and both counts so that samples from an earlier run are not averaged in.
    // The posted first-point event then marks the start of collection.
    CalibState = POINT_1;
    Sum1X = Sum1Y = Sum2X = Sum2Y = 0;
    Count1 = Count2 = 0;
    Post(InitData.EventFirstPoint);
}

// A null pointer skips that output, so a caller can read any subset of the four values.
void TMouseCalibration::GetCalibrationData(int* x1, int* y1, int* x2, int* y2) {
    if (x1)
        *x1 = Calib1X;
    if (y1)
        *y1 = Calib1Y;
    if (x2)
        *x2 = Calib2X;
    if (y2)
        *y2 = Calib2Y;
}

// New reference points take effect from the next event handled in NORMAL state.
void TMouseCalibration::SetCalibrationData(int x1, int y1, int x2, int y2) {
    Calib1X = x1;
    Calib1Y = y1;
    Calib2X = x2;
    Calib2Y = y2;
}

// The pushed user event carries only the code; the result of SDL_PushEvent is not checked.
void TMouseCalibration::Post(int code) {
    SDL_Event e;
    e.type = SDL_USEREVENT;
    e.user.code = code;
    e.user.data1 = nullptr;
    e.user.data2 = nullptr;
    SDL_PushEvent(&e);
}

// Maps linearly so that c1 gives target1 and c2 gives target2. For example, pos 512 with c1 128,
// c2 896, target1 128 and target2 896 gives t = 384/768*768 = 384, so the result is 512.
int TMouseCalibration::Correct(int32_t pos, int c1, int c2, int target1, int target2) {
    // Only the low 16 bits of pos are used, read as unsigned: 10000 stays 10000, and -1 becomes
    // 65535.
    const uint16_t r = static_cast<uint16_t>(pos);
    // Equal reference points would divide by zero, so every position then maps to target1.
    if (c1 == c2)
        return target1;
    const long double t = static_cast<long double>(static_cast<int>(r) - c1) / (c2 - c1) * (target2 - target1);
    // The offset is truncated toward zero and clamped to ±1e9, which keeps the int cast in range.
    long double v = std::trunc(t);
    if (v > 1e9L)
        v = 1e9L;
    if (v < -1e9L)
        v = -1e9L;
    return target1 + static_cast<int>(v);
}

int TMouseCalibration::Collect(bool isPress, bool isRelease, int xrel, int yrel, int64_t& sumX, int64_t& sumY,
                               uint32_t& count) {
    const uint32_t now = velmo::GetTicks();
    // Only a small-move press (each delta at most 29) adds the current raw position to the sums.
    // The first sample counted starts the StateTicks clock.
    if (isPress && std::abs(xrel) <= 29 && std::abs(yrel) <= 29) {
        sumX += PosX;
        sumY += PosY;
        count++;
        if (StateTicks == 0)
            StateTicks = now;
    }
    // Until more than 5 samples are counted or a release arrives, the event returns 1 and
    // collection goes on.
    if (count <= 5 && !isRelease)
        return 1;
    // MyUtils::IsTime on a copy of the first sample's tick, with 500 ms, decides whether
    // collection may finish. Until it does, the event returns 1.
    if (StateTicks != 0) {
        Uint32 t = StateTicks;
        if (!MyUtils::IsTime(t, 500, false))
            return 1;
    }
    // A finish with no samples posts the error event and returns to NORMAL, leaving Calib1/Calib2
    // unchanged.
    if (count == 0) {
        Post(InitData.EventCalibrationError);
        CalibState = NORMAL;
        return 1;
    }
    // Average of the samples: for example, 6 samples summing to 61200 in X give 10200.
    const int32_t ax = static_cast<int32_t>(sumX / static_cast<int64_t>(count));
    const int32_t ay = static_cast<int32_t>(sumY / static_cast<int64_t>(count));
    count = 0;
    // After point 1, PAUSE starts timed from now, and Ioctl's PAUSE case later moves on to
    // POINT_2. The sums are not cleared here; CalibrateDevice clears them.
    if (CalibState == POINT_1) {
        Point1X = ax;
        Point1Y = ay;
        Post(InitData.EventSecondPoint);
        CalibState = PAUSE;
        StateTicks = now;
    } else {
        if (pApplication)
            pApplication->WriteLog(0x701, 0, "BEFORE CALIBRATION: CalibPoint1(%d,%d) CalibPoint2(%d,%d)\n", Calib1X,
                                   Calib1Y, Calib2X, Calib2Y);
        // Both reference points are replaced together, only after point 2 succeeds, so a failed
        // point 2 keeps the previous calibration.
        Calib1X = Point1X;
        Calib1Y = Point1Y;
        Calib2X = ax;
        Calib2Y = ay;
        if (pApplication)
            pApplication->WriteLog(0x701, 0, "AFTER CALIBRATION: CalibPoint1(%d,%d) CalibPoint2(%d,%d)\n", Calib1X,
                                   Calib1Y, Calib2X, Calib2Y);
        Post(InitData.EventCalibrationOK);
        CalibState = NORMAL;
    }
    return 1;
}

int TMouseCalibration::Ioctl(unsigned int Id, unsigned long Param) {
    // Handles only Id 1, where Param holds an SDL_Event pointer. It returns 0 for events it does
    // not take or only rewrites, and 1 otherwise.
    if (Id != 1 || !Param)
        return 0;
    SDL_Event* e = reinterpret_cast<SDL_Event*>(Param);
    if (e->type != SDL_MOUSEMOTION && e->type != SDL_MOUSEBUTTONDOWN && e->type != SDL_MOUSEBUTTONUP)
        return 0;
    // A real button-down returns 1 at once, without changing position or state.
    if (e->type == SDL_MOUSEBUTTONDOWN)
        return 1;  // the device's own presses are not used
    const bool isRelease = e->type == SDL_MOUSEBUTTONUP;
    bool isPress = false;
    int xrel = 0, yrel = 0;
    if (e->type == SDL_MOUSEMOTION) {
        xrel = e->motion.xrel;
        yrel = e->motion.yrel;
        // The raw position accumulates every motion delta, large ones included.
        PosX += xrel;
        PosY += yrel;
        // The motion fields are saved before the button fields are written, because both share the
        // SDL_Event union.
        if (std::abs(xrel) <= 126 && std::abs(yrel) <= 126) {
            // A small move is a touch: turned in place into a left-button press.
            const Uint8 which = e->motion.which;
            const Uint16 x = e->motion.x, y = e->motion.y;
            e->button.type = SDL_MOUSEBUTTONDOWN;
            e->button.which = which;
            e->button.button = SDL_BUTTON_LEFT;
            e->button.state = SDL_PRESSED;
            e->button.x = x;
            e->button.y = y;
            isPress = true;
        }
    }
    switch (CalibState) {
        case NORMAL: {
            // Clearing StateTicks lets the next collection start its timing afresh.
            StateTicks = 0;
            // Corrected coordinates are truncated to Uint16 and written back into the event.
            const Uint16 x = static_cast<Uint16>(Correct(PosX, Calib1X, Calib2X, CalibPoint1X, CalibPoint2X));
            const Uint16 y = static_cast<Uint16>(Correct(PosY, Calib1Y, Calib2Y, CalibPoint1Y, CalibPoint2Y));
            // A small motion has already been rewritten as a button-down, so it takes the button
            // branch; only large motions keep motion coordinates.
            if (e->type == SDL_MOUSEMOTION) {
                e->motion.x = x;
                e->motion.y = y;
            } else {
                e->button.x = x;
                e->button.y = y;
            }
            return 0;
        }
        case POINT_1:
            return Collect(isPress, isRelease, xrel, yrel, Sum1X, Sum1Y, Count1);
        case POINT_2:
            return Collect(isPress, isRelease, xrel, yrel, Sum2X, Sum2Y, Count2);
        // A gap of more than 700 ms since the previous event moves on to POINT_2. Each nearer
        // event restarts the wait, and every event here returns 1.
        case PAUSE: {
            const uint32_t now = velmo::GetTicks();
            if (StateTicks == 0 || now - StateTicks > 700) {
                CalibState = POINT_2;
                StateTicks = 0;
            } else {
                StateTicks = now;
            }
            return 1;
        }
        default:
            return 1;
    }
}

// "MOUSECALIBRATOR1": the calibration of a touch screen read as a mouse.  It
// stands first among the input listeners, turns small relative motions into
// left-button presses at the corrected place, and runs the two-point
// procedure itself.
#pragma once

#include <SDL.h>

#include <cstdint>

#include "framework/AppModule.h"

struct TMouseCalibrationInitData {
    int32_t EventFirstPoint;
    int32_t EventSecondPoint;
    int32_t EventCalibrationError;
    int32_t EventCalibrationOK;
    int32_t ResX;
    int32_t ResY;
    int32_t ScreenW;
    int32_t ScreenH;
};

// The calibration targets, set by TMouseCalibration::Load from ScreenW.
extern int CalibPoint1X, CalibPoint1Y, CalibPoint2X, CalibPoint2Y;

class TMouseCalibration : public velmo::TAppModule {
public:
    int32_t Calib1X = 128, Calib1Y = 672, Calib2X = 896, Calib2Y = 96;
    int32_t PosX = 0, PosY = 0;
    uint32_t StateTicks = 0;
    int64_t Sum1X = 0, Sum1Y = 0, Sum2X = 0, Sum2Y = 0;
    uint32_t Count1 = 0, Count2 = 0;
    int32_t CalibState = 0;
    TMouseCalibrationInitData InitData{};

    enum { NORMAL = 0, POINT_1 = 1, PAUSE = 20, POINT_2 = 2 };

    int Load(void* pInitData) override;
    int Unload() override { return 0; }
    int Ioctl(unsigned int Id, unsigned long Param) override;

    void CalibrateDevice();
    void GetCalibrationData(int* x1, int* y1, int* x2, int* y2);
    void SetCalibrationData(int x1, int y1, int x2, int y2);
    int AddDelayedEventListner();

    // The corrected screen coordinate of a raw position on one axis.
    static int Correct(int32_t pos, int c1, int c2, int target1, int target2);

private:
    int32_t Point1X = 0, Point1Y = 0;  // point 1 once taken
    int Collect(bool isPress, bool isRelease, int xrel, int yrel, int64_t& sumX, int64_t& sumY, uint32_t& count);
    static void Post(int code);
};

// Elo touch-screen driver (10-byte packets): pushes calibrated touches as
// left-button mouse events, resets and calibrates, reports its state.
#pragma once

namespace etdrv {
extern bool TouchRotate90;
void* Init(const char* port, int maxX, int maxY, int screenW, int screenH, bool rotate180, bool rotate90,
           int reportDivider, int evFirstPoint, int evSecondPoint, int evCalibrationOK, int evCalibrationError,
           int evCommandSuccess, int evCommandError, int evInitializing, int evOperationMode, int evCommError);
void Destroy(void* handle);
int ResetDevice(void* handle);
int CalibrateDevice(void* handle);
int SetCalibrationData(void* handle, int x1, int y1, int x2, int y2);
int GetCalibrationData(void* handle, int* x1, int* y1, int* x2, int* y2);
}  // namespace etdrv

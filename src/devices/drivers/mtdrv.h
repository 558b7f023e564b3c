// MicroTouch touch-screen driver: keeps the controller in format-tablet mode,
// pushes calibrated touches as left-button mouse events, resets and
// calibrates the controller, and reports its state by SDL user events.
#pragma once

namespace mtdrv {
void* Init(const char* port, int maxX, int maxY, int screenW, int screenH, bool rotate180, bool rotate90,
           int reportDivider, int evFirstPoint, int evSecondPoint, int evCalibrationOK, int evCalibrationError,
           int evCommandSuccess, int evCommandError, int evInitializing, int evOperationMode, int evCommError);
void Destroy(void* handle);
int ResetDevice(void* handle);
int RestoreDeviceDefaults(void* handle);
int CalibrateDevice(void* handle);    // driver-side two-point calibration
int CalibrateOnDevice(void* handle);  // the controller's own "CX" calibration
int SetCalibrationData(void* handle, int x1, int y1, int x2, int y2);
int GetCalibrationData(void* handle, int* x1, int* y1, int* x2, int* y2);
int GetDeviceData(void* handle, char* type, char* version);
}  // namespace mtdrv

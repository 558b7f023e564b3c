// eGalax touch-screen driver: touch reports of every resolution become
// calibrated left-button mouse events; keep-alive, reset with the firmware
// version, calibration and state events.
#pragma once

namespace galaxtouchdrv {
void* Init(const char* port, int screenW, int screenH, bool rotate180, bool rotate90, int reportDivider,
           int evOperationMode, int evInitializing, int evFirstPoint, int evSecondPoint, int evCalibrationOK,
           int evCalibrationError, int evCommError);
void Destroy(void* handle);
int ResetDevice(void* handle);
int CalibrateDevice(void* handle);
int SetCalibrationData(void* handle, int x1, int y1, int x2, int y2);
int GetCalibrationData(void* handle, int* x1, int* y1, int* x2, int* y2);
int GetDeviceData(void* handle, char* text);
}  // namespace galaxtouchdrv

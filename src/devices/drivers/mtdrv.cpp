// MicroTouch touch-screen driver.
#include "devices/drivers/mtdrv.h"

#include <cstdio>
#include <cstring>

#include "devices/drivers/TouchCommon.h"
#include "devices/wire/mtsc.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace mtdrv {

namespace {

constexpr int kDefaults[4] = {0x800, 0x37FF, 0x37FF, 0x800};

struct TMyData : touchcommon::TTouchCore {
    explicit TMyData(const touchcommon::TTouchSettings& s) : TTouchCore(s, kDefaults) {}
    // These hold 'x' until a reset's OI answer fills them. GetDeviceData copies them raw, as 2 and
    // 4 bytes, with no terminator.
    char DeviceType[2] = {'x', 'x'};
    char FirmwareVersion[4] = {'x', 'x', 'x', 'x'};
    std::mutex DeviceMutex;
    // state records
    uint32_t KeepAliveTicks = 0;
    uint16_t ReportCount = 0;
    // Calibration and screen geometry are copied under DataMutex on entry to operation mode. Later
    // changes take effect only after the state is entered again.
    mtsc::TConvert Conv{};
    uint32_t StartTicks = 0;
    // These mark which step of the controller calibration is waiting for its answer.
    bool WaitStart = false, WaitP1 = false, WaitP2 = false;
};

TMyData& My(devcore::TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

// Sends the letters and looks for an answer: up to 3 attempts, 500 ms after
// each send.  0 with the answer in Msg; -1 (Msg cleared) when none came.
int SendReceive(devcore::TDriverCore& c, const char* letters) {
    // Each string is sent as a frame with command 0. A stop request ends the attempts early. When
    // no answer comes, the call can take about 3 × (500 + 1000) ms = 4.5 s.
    for (int attempt = 0; attempt < 3; attempt++) {
        if (c.StopRequested())
            break;
        c.Msg.Set(0, reinterpret_cast<const uint8_t*>(letters), static_cast<int>(std::strlen(letters)));
        if (c.Send() <= 0) {
            velmo::Delay(500);
            continue;
        }
        velmo::Delay(500);
        if (c.Receive(1000) > 0)
            return 0;
    }
    c.Msg.Set(0);
    return -1;
}

bool AnswerIs(const devcore::TDriverCore& c, char ch) {
    return c.Msg.command == 0 && c.Msg.length >= 1 && c.Msg.data[0] == ch;
}

bool IsReport(const devcore::TDriverCore& c) {
    // Callers also require a receive length of 5, which is the command plus these 4 data bytes.
    return (c.Msg.command == mtsc::kTouchDown || c.Msg.command == mtsc::kLiftOff) && c.Msg.length == 4;
}

// The report's raw coordinates, X and Y pairs swapped when rotated by 90.
void RawPoint(const TMyData& d, int& x, int& y) {
    const uint8_t* b = d.Msg.data;
    x = mtsc::Raw(b[0], b[1]);
    y = mtsc::Raw(b[2], b[3]);
    if (d.Rotate90)
        std::swap(x, y);
}

void stateOperationMode(devcore::TDriverCore& c);
void stateCommunicationError(devcore::TDriverCore& c);

void stateOperationMode(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    // A pending request from the API is taken before anything else. On entry, FT is sent and its
    // answer is not checked.
    if (d.TakePending())
        return;
    if (d.FirstTurn()) {
        d.SetStatus("microtouchdrv: operation mode");
        SendReceive(d, "FT");
        d.KeepAliveTicks = velmo::GetTicks();
        d.ReportCount = 0;
        std::lock_guard<std::mutex> g(d.DataMutex);
        d.Conv = {d.Calib[0], d.Calib[1], d.Calib[2], d.Calib[3], d.MaxX, d.MaxY, d.ScreenW, d.ScreenH, d.Rotate180};
        d.Post(d.EvOpMode);
        return;
    }
    const int r = d.Receive(1000);
    if (r == 5 && IsReport(d)) {
        d.ReportCount++;
        const uint8_t status = d.Msg.command;
        // Only every ReportDivider-th report is used, and Init keeps the divider at 1 or more.
        // Lift-offs always pass, so a release is never dropped. With a divider of 3, reports 1 and
        // 2 are skipped, report 3 is used, and a lift-off is used wherever it falls.
        if (d.ReportCount % d.ReportDivider != 0 && status != mtsc::kLiftOff)
            return;
        int x = 0, y = 0, X = 0, Y = 0;
        RawPoint(d, x, y);
        // An off-screen point is dropped without refreshing KeepAliveTicks.
        if (!mtsc::Convert(d.Conv, x, y, X, Y)) {
            std::printf("OffScreen  ");
            std::fflush(stdout);
            return;
        }
        touchcommon::PushMouse(status == mtsc::kTouchDown, X, Y);
        d.KeepAliveTicks = velmo::GetTicks();
    } else {
        // Without a report within 1 s, a Z probe answered with '0' counts as alive. After 10000 ms
        // without a used report or a good probe, the driver moves to the communication error
        // state.
        if (SendReceive(d, "Z") == 0 && AnswerIs(d, '0'))
            d.KeepAliveTicks = velmo::GetTicks();
    }
    if (velmo::GetTicks() - d.KeepAliveTicks > 10000)
        d.SetNextState(stateCommunicationError);
}

void stateCustomCalibrateDevice(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    // Runs once per entry. CollectTwoPoints gathers the two raw points through the lambda, and
    // EndCalibration then chooses the next state from its result.
    d.FirstTurn();
    d.SetStatus("microtouchdrv: calibrating");
    d.Post(d.EvFirst);
    int p[4] = {0, 0, 0, 0};
    // When no report arrives, the sample keeps report false.
    auto receive = [](devcore::TDriverCore& core) {
        touchcommon::TSample s;
        TMyData& m = My(core);
        if (m.Receive(1000) == 5 && IsReport(m)) {
            s.report = true;
            s.liftOff = m.Msg.command == mtsc::kLiftOff;
            RawPoint(m, s.x, s.y);
        }
        return s;
    };
    const int r = touchcommon::CollectTwoPoints(d, receive, 10, 60000, d.EvSecond, p);
    touchcommon::EndCalibration(d, r, p, stateOperationMode);
}

void stateCalibrateDevice(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    // Sends CX once and then expects three one-letter answers: '0' accepts the start, '1' confirms
    // point 1 and '1' confirms point 2. The other letter at any step ends the calibration with
    // EvCalErr, as does 10000 ms counted from CX.
    if (d.FirstTurn()) {
        d.SetStatus("microtouchdrv: controller calibration");
        d.StartTicks = 0;
    }
    if (d.StartTicks == 0) {
        d.StartTicks = velmo::GetTicks();
        d.Msg.Set(0, reinterpret_cast<const uint8_t*>("CX"), 2);
        d.Send();
        d.WaitStart = true;
        d.WaitP1 = d.WaitP2 = false;
        return;
    }
    const int r = d.Receive(1000);
    // Answers that are not single-letter frames are ignored and do not end any step.
    if (r == 3 && d.Msg.command == 0 && d.Msg.length == 1) {
        const char a = static_cast<char>(d.Msg.data[0]);
        int outcome = 0;  // 1 leave OK, -1 leave with an error
        if (d.WaitStart) {
            if (a == '0') {
                std::printf("prejeli smo potrditev začetka kalibracije\n");
                d.Post(d.EvFirst);
                d.WaitStart = false;
                d.WaitP1 = true;
            } else if (a == '1') {
                std::printf("prejeli smo zavrnitev začetka kalibracije\n");
                outcome = -1;
            }
        } else if (d.WaitP1) {
            if (a == '1') {
                std::printf("prejeli smo potrditev prve točke\n");
                d.Post(d.EvSecond);
                d.WaitP1 = false;
                d.WaitP2 = true;
            } else if (a == '0') {
                std::printf("prejeli smo zavrnitev prve točke\n");
                outcome = -1;
            }
        } else if (d.WaitP2) {
            if (a == '1') {
                std::printf("prejeli smo potrditev druge točke\n");
                outcome = 1;
            } else if (a == '0') {
                std::printf("prejeli smo zavrnitev druge točke\n");
                outcome = -1;
            }
        }
        if (outcome != 0) {
            d.Post(outcome > 0 ? d.EvCalOK : d.EvCalErr);
            d.SetNextState(stateOperationMode);
            return;
        }
    }
    if (velmo::GetTicks() - d.StartTicks > 10000) {
        d.Post(d.EvCalErr);
        d.SetNextState(stateOperationMode);
    }
}

void stateResetDevice(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("microtouchdrv: reset");
        d.StartTicks = 0;
        d.Post(d.EvInit);
    } else {
        velmo::Delay(1000);
    }
    // R is sent only on the first turn, and that turn checks the answer at once. Later turns wait
    // 1 s and recheck the same Msg. If no '0' or '1' came, the state ends with EvCmdErr once 10000
    // ms have passed.
    if (d.StartTicks == 0) {
        d.StartTicks = velmo::GetTicks();
        SendReceive(d, "R");
    }
    if (AnswerIs(d, '0')) {
        // An OI answer shorter than 6 bytes leaves the old type and version, and EvCmdOK is still
        // posted.
        if (SendReceive(d, "OI") == 0 && d.Msg.command == 0 && d.Msg.length >= 6) {
            std::lock_guard<std::mutex> g(d.DeviceMutex);
            std::memcpy(d.DeviceType, d.Msg.data, 2);
            std::memcpy(d.FirmwareVersion, d.Msg.data + 2, 4);
        }
        d.Post(d.EvCmdOK);
        d.SetNextState(stateOperationMode);
    } else if (AnswerIs(d, '1') || velmo::GetTicks() - d.StartTicks > 10000) {
        d.Post(d.EvCmdErr);
        d.SetNextState(stateOperationMode);
    }
}

void stateRestoreDeviceDefaults(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    d.FirstTurn();
    d.SetStatus("microtouchdrv: restore defaults");
    // This state sends nothing itself; it decides from the answer already in Msg. While undecided,
    // it waits 100 ms per turn.
    if (AnswerIs(d, '0')) {
        d.Post(d.EvCmdOK);
    } else if (AnswerIs(d, '1') || velmo::GetTicks() > 10000) {
        d.Post(d.EvCmdErr);
    } else {
        velmo::Delay(100);
        return;
    }
    d.SetNextState(stateOperationMode);
}

void stateCommunicationError(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("microtouchdrv: communication error");
        d.Post(d.EvCommErr);
    }
    // Each turn sends one Z probe, and one probe can take up to 4.5 s when no answer comes.
    if (SendReceive(d, "Z") == 0 && AnswerIs(d, '0')) {
        d.Post(d.EvCmdOK);
        d.SetNextState(stateOperationMode);
        return;
    }
    velmo::Delay(100);
}

// The driver starts in operation mode, without a reset first.
const devcore::TDriverSpec kSpec = {"microtouchdrv", &mtsc::kWire, stateOperationMode, 0};

}  // namespace

void* Init(const char* port, int maxX, int maxY, int screenW, int screenH, bool rotate180, bool rotate90,
           int reportDivider, int evFirstPoint, int evSecondPoint, int evCalibrationOK, int evCalibrationError,
           int evCommandSuccess, int evCommandError, int evInitializing, int evOperationMode, int evCommError) {
    if (!port)
        return nullptr;
    touchcommon::TTouchSettings st;
    // A size of zero or less falls back to 0x3FFF, and a report divider of zero or less falls back
    // to 1, so the modulo in operation mode never divides by zero.
    st.MaxX = maxX > 0 ? maxX : 0x3FFF;
    st.MaxY = maxY > 0 ? maxY : 0x3FFF;
    st.ScreenW = screenW;
    st.ScreenH = screenH;
    st.Rotate180 = rotate180;
    st.Rotate90 = rotate90;
    st.ReportDivider = reportDivider > 0 ? reportDivider : 1;
    st.EvFirst = evFirstPoint;
    st.EvSecond = evSecondPoint;
    st.EvCalOK = evCalibrationOK;
    st.EvCalErr = evCalibrationError;
    st.EvCmdOK = evCommandSuccess;
    st.EvCmdErr = evCommandError;
    st.EvInit = evInitializing;
    st.EvOpMode = evOperationMode;
    st.EvCommErr = evCommError;
    void* h = devcore::Start<TMyData>(kSpec, port, st);
    // When Start fails, null is returned before the start message is printed.
    if (!h)
        return nullptr;
    std::printf("microtouchdrv: Thread started on %s.\n", port);
    return h;
}

void Destroy(void* handle) {
    devcore::Destroy(handle);
}

int ResetDevice(void* h) {
    return touchcommon::Request(h, stateResetDevice);
}
int RestoreDeviceDefaults(void* h) {
    return touchcommon::Request(h, stateRestoreDeviceDefaults);
}
int CalibrateDevice(void* h) {
    return touchcommon::Request(h, stateCustomCalibrateDevice);
}
int CalibrateOnDevice(void* h) {
    return touchcommon::Request(h, stateCalibrateDevice);
}

int SetCalibrationData(void* h, int x1, int y1, int x2, int y2) {
    return touchcommon::SetCalibrationData(h, x1, y1, x2, y2, stateResetDevice);
}

int GetCalibrationData(void* h, int* x1, int* y1, int* x2, int* y2) {
    return touchcommon::GetCalibrationData(h, x1, y1, x2, y2);
}

int GetDeviceData(void* h, char* type, char* version) {
    TMyData* d = devcore::Handle<TMyData>(h);
    if (!d)
        return -1;
    // The copies are raw bytes with no terminator, so type needs room for 2 bytes and version for
    // 4. Either output may be null.
    std::lock_guard<std::mutex> g(d->DeviceMutex);
    if (type)
        std::memcpy(type, d->DeviceType, 2);
    if (version)
        std::memcpy(version, d->FirmwareVersion, 4);
    return 0;
}

}  // namespace mtdrv

// Elo touch-screen driver.
#include "devices/drivers/etdrv.h"

#include <cstdio>
#include <cstring>

#include "devices/drivers/TouchCommon.h"
#include "devices/wire/etsc.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace etdrv {

// Shared by every Elo driver of the process, as the line's wiring is.
bool TouchRotate90 = false;

namespace {

// Four values handed to TTouchCore together with the settings; which fields they fill is decided
// in TTouchCore.
constexpr int kDefaults[4] = {0x200, 0x200, 0xE00, 0xE00};

struct TMyData : touchcommon::TTouchCore {
    explicit TMyData(const touchcommon::TTouchSettings& s) : TTouchCore(s, kDefaults) {}
    // Counts the 8-byte packets since operation mode was entered, for thinning. With ReportDivider
    // 3, packets 1 and 2 are dropped and packet 3 is converted, but a lift-off in packet 4 still
    // passes.
    uint16_t ReportCount = 0;
    // A copy of the calibration and screen geometry taken under DataMutex on entry to operation
    // mode. Conversion keeps using this copy until the state is entered again.
    etsc::TConvert Conv{};
};

TMyData& My(devcore::TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

// Raw X and Y come from the first 8 received bytes. With TouchRotate90 they are swapped before
// calibration, and the calibration lambda calls this too, so its points lie in the same swapped
// space.
void RawPoint(const TMyData& d, int& x, int& y) {
    etsc::TMessage m;
    std::memcpy(m.Bytes, d.Msg.data, 8);
    x = etsc::RawX(m);
    y = etsc::RawY(m);
    if (TouchRotate90)
        std::swap(x, y);
}

void stateOperationMode(devcore::TDriverCore& c);
void stateResetDevice(devcore::TDriverCore& c);

void stateOperationMode(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    // When TakePending reports true, the turn ends without reading the line.
    if (d.TakePending())
        return;
    if (d.FirstTurn()) {
        d.SetStatus("etdrv: operation mode");
        d.ReportCount = 0;
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            d.Conv = {d.Calib[0], d.Calib[1], d.Calib[2], d.Calib[3], d.MaxX,
                      d.MaxY,     d.ScreenW,  d.ScreenH,  d.Rotate180};
        }
        d.Post(d.EvOpMode);
    }
    // Receive waits up to 1000 ms. Anything but an 8-byte packet is ignored, and the state simply
    // runs again.
    if (d.Receive(1000) != etsc::kPacket || d.Msg.length != 8)
        return;
    d.ReportCount++;
    const uint8_t status = d.Msg.data[1];
    // Touch and move reports are thinned by ReportDivider, but a report with the untouch bit
    // always passes, so a release is never dropped.
    if (d.ReportCount % d.ReportDivider != 0 && !(status & etsc::kUntouch))
        return;
    int x = 0, y = 0, X = 0, Y = 0;
    RawPoint(d, x, y);
    // A point that Convert rejects produces no mouse event.
    if (!etsc::Convert(d.Conv, x, y, X, Y))
        return;
    // First-touch or continued-touch pushes a pressed button and untouch pushes a release. A
    // status with none of these bits pushes nothing.
    if (status & (etsc::kFirstTouch | etsc::kTouchContinues))
        touchcommon::PushMouse(true, X, Y);
    else if (status & etsc::kUntouch)
        touchcommon::PushMouse(false, X, Y);
}

void stateCalibrateDevice(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    // FirstTurn's result is not used here: the status and the first-point event are set on every
    // call.
    d.FirstTurn();
    d.SetStatus("etdrv: calibrating");
    d.Post(d.EvFirst);
    int p[4] = {0, 0, 0, 0};
    // Gives an empty sample when no 8-byte packet comes within 1000 ms. Otherwise it returns the
    // raw, uncalibrated point with lift-off taken from the untouch bit.
    auto receive = [](devcore::TDriverCore& core) {
        touchcommon::TSample s;
        TMyData& m = My(core);
        if (m.Receive(1000) == etsc::kPacket && m.Msg.length == 8) {
            s.report = true;
            s.liftOff = (m.Msg.data[1] & etsc::kUntouch) != 0;
            RawPoint(m, s.x, s.y);
        }
        return s;
    };
    const int r = touchcommon::CollectTwoPoints(d, receive, 10, 60000, d.EvSecond, p);
    touchcommon::EndCalibration(d, r, p, stateOperationMode);
}

// Sends the reset packet; true when all of it went out.
bool SendReset(TMyData& d) {
    // 'R' is passed both as the command to Msg.Set and as the first of the eight data bytes.
    const uint8_t reset[8] = {'R', 0, 0, 0, 0, 0, 0, 0};
    d.Msg.Set(reset[0], reset, 8);
    return d.Send() == etsc::kPacket;
}

void stateCommunicationError(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("etdrv: communication error");
        d.Post(d.EvCommErr);
    }
    // The line is probed with the reset packet (the port opened again
    // first): once it takes the packet the reset state runs again.
    velmo::Delay(100);
    // The code treats ReopenPort returning 0 as an open port. Only then is the reset packet tried.
    if (d.ReopenPort() == 0 && SendReset(d))
        d.SetNextState(stateResetDevice);
}

void stateResetDevice(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("etdrv: reset");
        d.Post(d.EvInit);
    }
    if (SendReset(d)) {
        // After a sent reset, 2000 ms pass before EvCmdOK is posted and operation mode is chosen.
        velmo::Delay(2000);
        d.Post(d.EvCmdOK);
        d.SetNextState(stateOperationMode);
        return;
    }
    // On a failed send both buffers are flushed and the send is retried about every 10 ms. Once
    // Elapsed passes 5000 ms, EvCmdErr is posted and the communication-error state takes over.
    d.Port.Flush(true, true);
    velmo::Delay(10);
    if (d.Elapsed() > 5000) {
        d.Post(d.EvCmdErr);
        d.SetNextState(stateCommunicationError);
    }
}

const devcore::TDriverSpec kSpec = {"etdrv", &etsc::kWire, stateResetDevice, 100};

}  // namespace

void* Init(const char* port, int maxX, int maxY, int screenW, int screenH, bool rotate180, bool rotate90,
           int reportDivider, int evFirstPoint, int evSecondPoint, int evCalibrationOK, int evCalibrationError,
           int evCommandSuccess, int evCommandError, int evInitializing, int evOperationMode, int evCommError) {
    if (!port)
        return nullptr;
    touchcommon::TTouchSettings st;
    // A zero or negative maximum falls back to 0x1000.
    st.MaxX = maxX > 0 ? maxX : 0x1000;
    st.MaxY = maxY > 0 ? maxY : 0x1000;
    st.ScreenW = screenW;
    st.ScreenH = screenH;
    st.Rotate180 = rotate180;
    // A divider below 1 becomes 1, so the modulo in operation mode never divides by zero.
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
    // TouchRotate90 is a single global. The last Init sets it for every Elo driver in the process,
    // and running drivers see the change because RawPoint reads it on each packet.
    TouchRotate90 = rotate90;
    void* h = devcore::Start<TMyData>(kSpec, port, st);
    if (h)
        std::printf("elotouchdrv: Thread started on %s.\n", port);
    return h;
}

void Destroy(void* handle) {
    devcore::Destroy(handle);
}

int ResetDevice(void* h) {
    return touchcommon::Request(h, stateResetDevice);
}
int CalibrateDevice(void* h) {
    return touchcommon::Request(h, stateCalibrateDevice);
}

int SetCalibrationData(void* h, int x1, int y1, int x2, int y2) {
    return touchcommon::SetCalibrationData(h, x1, y1, x2, y2, stateResetDevice);
}

int GetCalibrationData(void* h, int* x1, int* y1, int* x2, int* y2) {
    return touchcommon::GetCalibrationData(h, x1, y1, x2, y2);
}

}  // namespace etdrv

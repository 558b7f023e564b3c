// eGalax touch-screen driver.
#include "devices/drivers/galaxtouchdrv.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "devices/drivers/TouchCommon.h"
#include "devices/wire/gtsc.h"
#include "framework/Seams.h"
#include "serial/DevCore.h"

namespace galaxtouchdrv {

namespace {

constexpr int kDefaults[4] = {0x100, 0x100, 0x6FF, 0x6FF};

struct TMyData : touchcommon::TTouchCore {
    explicit TMyData(const touchcommon::TTouchSettings& s) : TTouchCore(s, kDefaults) {}
    // Filled by a successful reset from the answer to 'D'; GetDeviceData reads it.
    std::string FirmwareVersion;  // under DataMutex
    gtsc::TgalaxMessage Message{};
    // LastReportTicks marks the last touch report or keep-alive probe. KeepAliveTicks marks the
    // last answered probe, or the entry to operation mode.
    uint32_t LastReportTicks = 0, KeepAliveTicks = 0;
    gtsc::TConvert Conv{};
};

TMyData& My(devcore::TDriverCore& c) {
    return static_cast<TMyData&>(c);
}

// One byte if one is waiting: 1, else 0 (or <0 for a closed port).
int ReadByte(TMyData& d, uint8_t& b) {
    return d.Port.Read(&b, 1);
}

// Reads until `have` holds `want` bytes or the deadline (from start) passes.
bool ReadRest(TMyData& d, uint8_t* buf, int have, int want, uint32_t start, uint32_t limitMs) {
    while (have < want) {
        const int r = d.Port.Read(buf + have, want - have);
        if (r < 0)
            return false;
        have += r;
        if (have >= want)
            break;
        if (velmo::GetTicks() - start > limitMs)
            return false;
        velmo::Delay(1);
    }
    return true;
}

// One touch report into d.Message: its length, or -2 when none is waiting or
// it stays incomplete for 500 ms.
int ReceiveReport(TMyData& d, bool swap) {
    // Bytes without bit 7 set are skipped until a report start. If the line runs dry first, -2 is
    // returned and the skipped bytes are lost.
    uint8_t buf[gtsc::kBufferSize] = {};
    const uint32_t start = velmo::GetTicks();
    for (;;) {
        if (ReadByte(d, buf[0]) != 1)
            return -2;
        if (buf[0] & 0x80)
            break;
    }
    // The report length depends on its first byte. The 500 ms limit counts from the start of this
    // call, and unframing must consume exactly n bytes.
    const int n = gtsc::ReportLength(buf[0]);
    if (!ReadRest(d, buf, 1, n, start, 500))
        return -2;
    return gtsc::UnframeReport(buf, n, d.Message, swap) == n ? n : -2;
}

// One command frame into d.Message: its length, or -2 when none is waiting,
// it is too long for the buffer or it is not in within 100 ms of its length.
int ReceiveFrame(TMyData& d) {
    uint8_t buf[gtsc::kBufferSize] = {};
    for (;;) {
        if (ReadByte(d, buf[0]) != 1)
            return -2;
        if (buf[0] == gtsc::kFrameStart)
            break;
    }
    const uint32_t start = velmo::GetTicks();
    if (!ReadRest(d, buf, 1, 2, start, 100))
        return -2;
    // Two header bytes plus the count in buf[1]; for example, buf[1] = 5 gives a 7-byte frame.
    const int n = 2 + buf[1];
    if (n > gtsc::kMaxFrameLength + 2) {
        d.Port.Flush(true, false);  // a frame that cannot be held: dropped with what follows
        return -2;
    }
    // The rest of the frame gets a fresh 100 ms, counted from the arrival of the length byte.
    const uint32_t lengthTicks = velmo::GetTicks();
    if (!ReadRest(d, buf, 2, n, lengthTicks, 100))
        return -2;
    return gtsc::UnframeFrame(buf, n, d.Message) == n ? n : -2;
}

// Sends a command and waits for any answer frame: 0, or -1 after all attempts.
int SendReceive(TMyData& d, uint8_t command, int attempts, unsigned waitMs) {
    // Any frame read after the write counts as the answer, whatever its content. Each attempt
    // waits waitMs again after the read, so one attempt with a 50 ms wait takes at least about 100
    // ms.
    uint8_t frame[8];
    const int n = gtsc::BuildCommand(command, nullptr, 0, frame, sizeof frame);
    for (int i = 0; i < attempts; i++) {
        if (d.Port.Write(frame, n, 100) == n) {
            velmo::Delay(waitMs);
            if (ReceiveFrame(d) > 0)
                return 0;
        }
        velmo::Delay(waitMs);
    }
    return -1;
}

void stateOperationMode(devcore::TDriverCore& c);
void stateResetDevice(devcore::TDriverCore& c);
void stateCommunicationError(devcore::TDriverCore& c);

void stateOperationMode(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.TakePending())
        return;
    if (d.FirstTurn()) {
        d.SetStatus("gtdrv: operation mode");
        d.LastReportTicks = d.KeepAliveTicks = velmo::GetTicks();
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            d.Conv = {d.Calib[0], d.Calib[1], d.Calib[2], d.Calib[3], d.ScreenW, d.ScreenH, d.Rotate180};
        }
        d.Post(d.EvOpMode);
    }
    // Rotate90 is handed to unframing as the swap, so the axes are exchanged before conversion.
    if (ReceiveReport(d, d.Rotate90) > 0) {
        d.LastReportTicks = velmo::GetTicks();
        int X = 0, Y = 0;
        // Returning here also skips this turn's keep-alive check, though LastReportTicks is
        // already renewed.
        if (!gtsc::Convert(d.Conv, gtsc::RawX(d.Message), gtsc::RawY(d.Message), X, Y))
            return;
        // Bit 0 of the first byte is the pressed state: a report without it pushes a release.
        touchcommon::PushMouse((d.Message.Bytes[0] & 1) != 0, X, Y);
    }
    const uint32_t now = velmo::GetTicks();
    // After 1000 ms without a report, 'A' is sent once and LastReportTicks is reset, so probes
    // follow about once a second. On a silent device, the first probe more than 6000 ms after the
    // last answered one switches to the communication-error state.
    if (now - d.LastReportTicks > 1000) {
        d.LastReportTicks = now;
        if (SendReceive(d, 'A', 1, 50) == 0)
            d.KeepAliveTicks = velmo::GetTicks();
        if (velmo::GetTicks() - d.KeepAliveTicks > 6000)
            d.SetNextState(stateCommunicationError);
    }
}

void stateCalibrateDevice(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    d.FirstTurn();
    d.SetStatus("gtdrv: calibrating");
    d.Post(d.EvFirst);
    int p[4] = {0, 0, 0, 0};
    auto receive = [](devcore::TDriverCore& core) {
        touchcommon::TSample s;
        TMyData& m = My(core);
        if (ReceiveReport(m, m.Rotate90) > 0) {
            s.report = true;
            // A clear bit 0 marks lift-off, matching the pressed bit that operation mode uses.
            s.liftOff = (m.Message.Bytes[0] & 1) == 0;
            s.x = gtsc::RawX(m.Message);
            s.y = gtsc::RawY(m.Message);
        }
        return s;
    };
    const int r = touchcommon::CollectTwoPoints(d, receive, 10, 60000, d.EvSecond, p);
    touchcommon::EndCalibration(d, r, p, stateOperationMode);
}

void stateResetDevice(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("gtdrv: reset");
        d.Post(d.EvInit);
    }
    if (SendReceive(d, 'D', 1, 100) == 0) {
        // The count in Bytes[1] is capped at 99, and the version text is read from Bytes + 2.
        const int count = d.Message.Bytes[1] < 99 ? d.Message.Bytes[1] : 99;
        {
            std::lock_guard<std::mutex> g(d.DataMutex);
            d.FirmwareVersion.assign(reinterpret_cast<const char*>(d.Message.Bytes + 2), count);
        }
        d.SetNextState(stateOperationMode);
        velmo::Delay(1000);
        return;
    }
    // On no answer, the buffers are flushed and the reset is retried. After Elapsed exceeds 15000
    // ms, the communication-error state takes over.
    d.Port.Flush(true, true);
    velmo::Delay(10);
    if (d.Elapsed() > 15000)
        d.SetNextState(stateCommunicationError);
}

void stateCommunicationError(devcore::TDriverCore& c) {
    TMyData& d = My(c);
    if (d.FirstTurn()) {
        d.SetStatus("gtdrv: communication error");
        d.Post(d.EvCommErr);
    }
    // Any answer frame to 'A' within the 100 ms wait leads back to the reset; otherwise a 100 ms
    // pause follows.
    if (SendReceive(d, 'A', 1, 100) == 0) {
        d.SetNextState(stateResetDevice);
        return;
    }
    velmo::Delay(100);
}

const devcore::TDriverSpec kSpec = {"gtdrv", nullptr, stateResetDevice, 2000};

}  // namespace

void* Init(const char* port, int screenW, int screenH, bool rotate180, bool rotate90, int reportDivider,
           int evOperationMode, int evInitializing, int evFirstPoint, int evSecondPoint, int evCalibrationOK,
           int evCalibrationError, int evCommError) {
    if (!port)
        return nullptr;
    touchcommon::TTouchSettings st;
    st.ScreenW = screenW;
    st.ScreenH = screenH;
    st.Rotate180 = rotate180;
    st.Rotate90 = rotate90;
    // reportDivider is stored unchanged, with no fallback. MaxX, MaxY, EvCmdOK and EvCmdErr keep
    // the TTouchSettings defaults.
    st.ReportDivider = reportDivider;
    st.EvOpMode = evOperationMode;
    st.EvInit = evInitializing;
    st.EvFirst = evFirstPoint;
    st.EvSecond = evSecondPoint;
    st.EvCalOK = evCalibrationOK;
    st.EvCalErr = evCalibrationError;
    st.EvCommErr = evCommError;
    void* h = devcore::Start<TMyData>(kSpec, port, st);
    if (h)
        std::printf("gtdrv: Thread started on %s.\n", port);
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

// text must hold 100 bytes: snprintf writes at most 99 characters and a terminator, which is also
// the cap set at reset. A null text is skipped, and 0 is returned through Read.
int GetDeviceData(void* h, char* text) {
    return devcore::Read<TMyData>(h, [&](TMyData& d) {
        if (text)
            std::snprintf(text, 100, "%s", d.FirmwareVersion.c_str());
        return 0;
    });
}

}  // namespace galaxtouchdrv

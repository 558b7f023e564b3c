// The serial touch drivers against their controller simulators: touches to
// mouse events, report thinning, rotation, calibration end to end, the
// commands and the communication-error states.
#include <gtest/gtest.h>

#include "DeviceEvents.h"
#include "devices/drivers/etdrv.h"
#include "devices/drivers/galaxtouchdrv.h"
#include "devices/drivers/mtdrv.h"
#include "framework/Seams.h"
#include "sim/devices/TouchSims.h"

namespace {

// Event codes handed to every driver and matched by the recorder; each is 0x10000 plus one
// distinct low bit, so the counts and waits below can tell the driver's posts apart.
enum {
    COMM = 0x10001,
    FIRST = 0x10002,
    SECOND = 0x10004,
    CAL_OK = 0x10008,
    CAL_ERR = 0x10010,
    OP = 0x10020,
    INIT = 0x10040,
    CMD_OK = 0x10080,
    CMD_ERR = 0x10100
};

// Raw maximum 0x3fff on both axes and a 1280x1024 screen; the divider thins pressed reports, and
// the nine codes must follow the Init parameter order exactly, or events are posted under the
// wrong names.
void* StartMt(simdev::TMicroTouchSim& sim, bool rotate90 = false, int divider = 3) {
    return mtdrv::Init(sim.Path().c_str(), 0x3fff, 0x3fff, 1280, 1024, false, rotate90, divider, FIRST, SECOND, CAL_OK,
                       CAL_ERR, CMD_OK, CMD_ERR, INIT, OP, COMM);
}

TEST(MicroTouchDriver, ReportsBecomeTouchesEveryThirdDownAndEveryLiftOff) {
    devtest::Recorder rec;
    simdev::TMicroTouchSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartMt(sim);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(rec.WaitFor(OP));
    // The first command the driver sends at start-up is "FT", before it reports operation mode.
    EXPECT_EQ(sim.Commands().at(0), "FT");
    // With divider 3, six pressed reports give two touches; the lift-off report is never thinned,
    // which makes three.
    for (int i = 0; i < 6; i++)
        sim.Report(8192, 8192, true);
    sim.Report(8192, 8192, false);
    ASSERT_TRUE(rec.WaitTouches(3));
    mtdrv::Destroy(h);
    const auto t = rec.Touches();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(t[0].down);
    EXPECT_TRUE(t[1].down);
    EXPECT_FALSE(t[2].down);
    for (const auto& touch : t) {
        // Through the default calibration, raw 8192 maps to x = 160 + (8192-2048)*960/12287 = 640,
        // and y falls halfway between 896 and 128, giving 512.
        EXPECT_EQ(touch.x, 640);
        EXPECT_EQ(touch.y, 512);
    }
}

// Divider 1, so the single lift-off report after the bad replies must come through on its own.
TEST(MicroTouchDriver, RepliesCutOrTooLongAreDroppedAndTouchesGoOn) {
    devtest::Recorder rec;
    simdev::TMicroTouchSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartMt(sim, false, 1);
    ASSERT_TRUE(rec.WaitFor(OP));
    sim.Send({0x01, '0'});  // a reply whose CR never comes
    std::vector<uint8_t> longReply(300, 'A');
    longReply[0] = 0x01;
    sim.Send(longReply);  // a reply longer than the receive buffer
    sim.Report(8192, 8192, false);
    // The lift-off still reaches 640, so neither malformed reply left bytes that spoiled the next
    // report.
    ASSERT_TRUE(rec.WaitTouches(1, 5000));
    EXPECT_EQ(rec.Touches()[0].x, 640);
    mtdrv::Destroy(h);
}

TEST(MicroTouchDriver, RotationBy90SwapsTheAxes) {
    devtest::Recorder rec;
    simdev::TMicroTouchSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartMt(sim, true, 1);
    ASSERT_TRUE(rec.WaitFor(OP));
    // With rotate90 the axes swap: raw X 0x37FF becomes x 1120 and raw Y 0x800 becomes y 128, the
    // second calibration target.
    sim.Report(0x800, 0x37FF, true);  // X bytes carry point 1's Y and the other way round
    ASSERT_TRUE(rec.WaitTouches(1));
    mtdrv::Destroy(h);
    EXPECT_EQ(rec.Touches()[0].x, 1120);
    EXPECT_EQ(rec.Touches()[0].y, 128);
}

TEST(MicroTouchDriver, CommandsQueueOneStateAndCalibrationDataHasDefaults) {
    devtest::Recorder rec;
    simdev::TMicroTouchSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartMt(sim);
    // Zeros mean "use the defaults" and queue a reset state; this is done before operation mode is
    // awaited.
    EXPECT_EQ(mtdrv::SetCalibrationData(h, 0, 0, 0, 0), 0);
    EXPECT_EQ(mtdrv::ResetDevice(h), -2);  // one state waits already
    int v[4];
    EXPECT_EQ(mtdrv::GetCalibrationData(h, &v[0], &v[1], &v[2], &v[3]), 0);
    // Default raw points are (0x800, 0x37FF) for the first target and (0x37FF, 0x800) for the
    // second.
    EXPECT_EQ(v[0], 0x800);
    EXPECT_EQ(v[1], 0x37FF);
    EXPECT_EQ(v[2], 0x37FF);
    EXPECT_EQ(v[3], 0x800);
    // A pair that shares an X is no calibration: refused, nothing changed.
    EXPECT_EQ(mtdrv::SetCalibrationData(h, 5000, 1000, 5000, 9000), -1);
    // Only after the queued reset's commands are answered are the device type and version from the
    // simulator available.
    ASSERT_TRUE(rec.WaitFor(CMD_OK, 1, 8000));  // the reset ran: "R" then "OI"
    char type[2], version[4];
    ASSERT_EQ(mtdrv::GetDeviceData(h, type, version), 0);
    EXPECT_EQ(std::string(type, 2), "Q2");
    EXPECT_EQ(std::string(version, 4), "1234");
    mtdrv::Destroy(h);
    // A null handle is refused with -1 instead of being used.
    EXPECT_EQ(mtdrv::ResetDevice(nullptr), -1);
    EXPECT_EQ(mtdrv::GetCalibrationData(nullptr, &v[0], nullptr, nullptr, nullptr), -1);
}

TEST(MicroTouchDriver, CalibrationEndToEnd) {
    devtest::Recorder rec;
    simdev::TMicroTouchSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartMt(sim);
    ASSERT_TRUE(rec.WaitFor(OP));
    // Calibration waits for FIRST, then SECOND, with the points taken from the reports that follow
    // each event.
    ASSERT_EQ(mtdrv::CalibrateDevice(h), 0);
    ASSERT_TRUE(rec.WaitFor(FIRST));
    sim.Report(3000, 12000, true);
    sim.Report(3002, 12002, true);
    sim.Report(3004, 12004, false);
    ASSERT_TRUE(rec.WaitFor(SECOND));
    sim.Report(13000, 4000, true);
    sim.Report(13000, 4000, false);
    ASSERT_TRUE(rec.WaitFor(CAL_OK));
    int v[4];
    mtdrv::GetCalibrationData(h, &v[0], &v[1], &v[2], &v[3]);
    // The three first-point reports give 3002 and 12002, which is both their mean and their
    // middle.
    EXPECT_EQ(v[0], 3002);
    EXPECT_EQ(v[1], 12002);
    EXPECT_EQ(v[2], 13000);
    EXPECT_EQ(v[3], 4000);
    // Back in operation mode the stored points land on the targets.
    ASSERT_TRUE(rec.WaitFor(OP, 2, 5000));
    rec.Clear();
    sim.Report(3002, 12002, false);
    ASSERT_TRUE(rec.WaitTouches(1));
    // Raw (3002, 12002) is now the first point, so it maps straight to its target (160, 896), an
    // eighth in from the left and bottom.
    EXPECT_EQ(rec.Touches()[0].x, 160);
    EXPECT_EQ(rec.Touches()[0].y, 896);
    mtdrv::Destroy(h);
}

TEST(MicroTouchDriver, CalibrationOfOnePointTwiceIsAnError) {
    devtest::Recorder rec;
    simdev::TMicroTouchSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartMt(sim);
    ASSERT_TRUE(rec.WaitFor(OP));
    mtdrv::CalibrateDevice(h);
    ASSERT_TRUE(rec.WaitFor(FIRST));
    sim.Report(5000, 5000, false);
    ASSERT_TRUE(rec.WaitFor(SECOND));
    // Same X as the first point, so the pair cannot scale the X axis: CAL_ERR, and the stored data
    // keeps its default 0x800.
    sim.Report(5000, 9000, false);
    ASSERT_TRUE(rec.WaitFor(CAL_ERR));
    EXPECT_EQ(rec.Count(CAL_OK), 0);
    int x1 = 0;
    mtdrv::GetCalibrationData(h, &x1, nullptr, nullptr, nullptr);
    EXPECT_EQ(x1, 0x800);
    mtdrv::Destroy(h);
}

TEST(MicroTouchDriver, SilenceIsACommunicationErrorAndAnAnswerEndsIt) {
    devtest::Recorder rec;
    simdev::TMicroTouchSim sim;
    ASSERT_TRUE(sim.Start());
    velmo::FakeClock clock;
    // The fake clock is installed before Init, so the driver's silence timer runs on it.
    clock.Install();
    void* h = StartMt(sim);
    ASSERT_TRUE(rec.WaitFor(OP));
    sim.SetSilent(true);
    ASSERT_TRUE(rec.WaitFor(COMM, 1, 10000));
    // COMM is posted only once the fake clock has reached at least 11000.
    EXPECT_GE(clock.Now() - 1000, 10000u);
    sim.SetSilent(false);
    // Once the simulator answers again, a command succeeds and the driver returns to operation
    // mode; COMM is posted once for the whole silence.
    ASSERT_TRUE(rec.WaitFor(CMD_OK, 1, 10000));
    ASSERT_TRUE(rec.WaitFor(OP, 2, 10000));
    mtdrv::Destroy(h);
    EXPECT_EQ(rec.Count(COMM), 1);
}

TEST(MicroTouchDriver, NoPortNoDriver) {
    // Init returns null for a null path and for a port that cannot be opened.
    EXPECT_EQ(mtdrv::Init(nullptr, 1, 1, 1, 1, false, false, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9), nullptr);
    EXPECT_EQ(mtdrv::Init("/nonexistent/tty", 1, 1, 1, 1, false, false, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9), nullptr);
}

// ---------------------------------------------------------------- Elo

void* StartElo(simdev::TEloSim& sim, bool rotate180 = false) {
    // Elo raw range is 0x1000 with divider 1, so each touch report is passed on.
    return etdrv::Init(sim.Path().c_str(), 0x1000, 0x1000, 1280, 1024, rotate180, false, 1, FIRST, SECOND, CAL_OK,
                       CAL_ERR, CMD_OK, CMD_ERR, INIT, OP, COMM);
}

TEST(EloDriver, ResetThenTouchesAndLiftOff) {
    devtest::Recorder rec;
    simdev::TEloSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartElo(sim);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(rec.WaitFor(OP, 1, 6000));
    // Start-up passes through one INIT, one successful command and exactly one reset sent to the
    // simulator.
    EXPECT_EQ(rec.Count(INIT), 1);
    EXPECT_EQ(rec.Count(CMD_OK), 1);
    EXPECT_EQ(sim.ResetsReceived(), 1);
    // Status 1 gives a pressed touch, 2 a further pressed position, 4 lift-off.
    sim.Report(2048, 2048, 1);
    sim.Report(1024, 1024, 2);
    sim.Report(1024, 1024, 4);
    sim.Report(1024, 1024, 0);  // no touch bit: nothing
    ASSERT_TRUE(rec.WaitTouches(3));
    // Waits 200 ms for a stray fourth touch to show up before the count is checked.
    devtest::Eventually([&] { return false; }, 200);
    etdrv::Destroy(h);
    const auto t = rec.Touches();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_TRUE(t[0].down);
    EXPECT_EQ(t[0].x, 640);
    EXPECT_EQ(t[0].y, 512);
    // Raw 1024 on the default 0x200..0xE00 points gives x = 160 + 512*960/3072 = 320; Y runs the
    // other way, so y = 896 - 128 = 768.
    EXPECT_EQ(t[1].x, 320);
    EXPECT_EQ(t[1].y, 768);
    EXPECT_FALSE(t[2].down);
}

TEST(EloDriver, ZerosStoreTheDefaultsAndQueueAReset) {
    devtest::Recorder rec;
    simdev::TEloSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartElo(sim);
    ASSERT_TRUE(rec.WaitFor(OP, 1, 6000));
    // Zeros store the defaults and also queue a reset, hence the second OP and a second reset
    // received.
    ASSERT_EQ(etdrv::SetCalibrationData(h, 0, 0, 0, 0), 0);
    int v[4];
    etdrv::GetCalibrationData(h, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0], 0x200);
    EXPECT_EQ(v[1], 0x200);
    EXPECT_EQ(v[2], 0xE00);
    EXPECT_EQ(v[3], 0xE00);
    ASSERT_TRUE(rec.WaitFor(OP, 2, 8000));
    EXPECT_EQ(sim.ResetsReceived(), 2);
    etdrv::Destroy(h);
}

TEST(EloDriver, CalibrationEndToEnd) {
    devtest::Recorder rec;
    simdev::TEloSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartElo(sim);
    ASSERT_TRUE(rec.WaitFor(OP, 1, 6000));
    etdrv::CalibrateDevice(h);
    ASSERT_TRUE(rec.WaitFor(FIRST));
    // Each point is taken from a press followed by a lift-off with status 4.
    sim.Report(700, 900, 1);
    sim.Report(700, 900, 4);
    ASSERT_TRUE(rec.WaitFor(SECOND));
    sim.Report(3300, 3000, 1);
    sim.Report(3300, 3000, 4);
    ASSERT_TRUE(rec.WaitFor(CAL_OK));
    ASSERT_TRUE(rec.WaitFor(OP, 2, 5000));
    rec.Clear();
    sim.Report(3300, 3000, 1);
    ASSERT_TRUE(rec.WaitTouches(1));
    // The second calibration point lands on its target (1120, 128).
    EXPECT_EQ(rec.Touches()[0].x, 1120);
    EXPECT_EQ(rec.Touches()[0].y, 128);
    etdrv::Destroy(h);
}

// ---------------------------------------------------------------- eGalax

void* StartGalax(simdev::TGalaxSim& sim, bool rotate180 = false) {
    // eGalax takes no raw maximums and no command codes, and its event codes come in a different
    // order: OP and INIT first.
    return galaxtouchdrv::Init(sim.Path().c_str(), 1280, 1024, rotate180, false, 2, OP, INIT, FIRST, SECOND, CAL_OK,
                               CAL_ERR, COMM);
}

TEST(GalaxDriver, VersionAtResetAndEveryResolutionOnTheSameSpot) {
    devtest::Recorder rec;
    simdev::TGalaxSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartGalax(sim);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(rec.WaitFor(OP, 1, 5000));
    char text[100];
    ASSERT_EQ(galaxtouchdrv::GetDeviceData(h, text), 0);
    EXPECT_STREQ(text, "eGalax 5.13");
    // "D" is the first command sent at reset; the version text read then is kept for
    // GetDeviceData.
    EXPECT_EQ(sim.Commands().substr(0, 1), "D");
    // Reports at 11, 12, 14 and 13 bits scale the coordinates to match, so all four describe the
    // same spot and must give the same pixel.
    sim.Report(256, 256, true, 11);
    sim.Report(256 * 2, 256 * 2, true, 12);
    sim.Report(256 * 8, 256 * 8, true, 14, true);
    sim.Report(256 * 4, 256 * 4, false, 13);
    ASSERT_TRUE(rec.WaitTouches(4));
    galaxtouchdrv::Destroy(h);
    const auto t = rec.Touches();
    for (const auto& touch : t) {
        EXPECT_EQ(touch.x, 161);
        EXPECT_EQ(touch.y, 895);
    }
    EXPECT_TRUE(t[0].down);
    EXPECT_FALSE(t[3].down);
}

TEST(GalaxDriver, KeepAliveLossIsACommunicationErrorAndRecovers) {
    devtest::Recorder rec;
    simdev::TGalaxSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartGalax(sim);
    ASSERT_TRUE(rec.WaitFor(OP, 1, 5000));
    // Silence starts only after a keep-alive "A" has been sent, so the loss is seen as an
    // unanswered keep-alive.
    ASSERT_TRUE(devtest::Eventually([&] { return sim.Commands().find('A') != std::string::npos; }, 3000));
    sim.SetSilent(true);
    ASSERT_TRUE(rec.WaitFor(COMM, 1, 12000));
    sim.SetSilent(false);
    // Recovery runs the full start-up again: a second INIT, then a second OP.
    ASSERT_TRUE(rec.WaitFor(INIT, 2, 5000));
    ASSERT_TRUE(rec.WaitFor(OP, 2, 5000));
    galaxtouchdrv::Destroy(h);
}

TEST(GalaxDriver, CalibrationOfOneSpotIsRefused) {
    devtest::Recorder rec;
    simdev::TGalaxSim sim;
    ASSERT_TRUE(sim.Start());
    void* h = StartGalax(sim);
    ASSERT_TRUE(rec.WaitFor(OP, 1, 5000));
    // Four equal values give no span on either axis and are refused; zeros store the defaults
    // instead.
    EXPECT_EQ(galaxtouchdrv::SetCalibrationData(h, 300, 300, 300, 300), -1);
    EXPECT_EQ(galaxtouchdrv::SetCalibrationData(h, 0, 0, 0, 0), 0);
    int v[4];
    galaxtouchdrv::GetCalibrationData(h, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0], 0x100);
    EXPECT_EQ(v[3], 0x6FF);
    galaxtouchdrv::Destroy(h);
}

}  // namespace

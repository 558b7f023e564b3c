// The input module "HID1": driver start by type, event routing, the device
// operations, the calibration screen with the mouse-type calibrator driven by
// synthetic SDL events, and stopping every driver at unload.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "BoardTestSupport.h"
#include "DeviceEvents.h"
#include "FakeDBSrv.h"
#include "devices/HumanInputDevices.h"
#include "devices/MouseCalibration.h"
#include "devices/drivers/etdrv.h"
#include "framework/Seams.h"
#include "sim/devices/KeySims.h"
#include "sim/devices/TouchSims.h"

namespace {

// Fake database that answers integer settings from the inherited Params and string settings from
// Strs, ignoring the IP; a name with no row reads as 0 or "", which the tests use for "no device
// of this kind".
class DB : public boardtest::FakeDBSrv {
public:
    // String rows by name, such as TOUCH_PORT set to a simulator's path.
    std::map<std::string, std::string> Strs;
    // The stored value is narrowed to int, so a row must fit in an int to read back unchanged.
    int GetParamIntForIP(std::string, std::string Name) override {
        auto it = Params.find(Name);
        return it == Params.end() ? 0 : static_cast<int>(it->second);
    }
    std::string GetParamStrForIP(std::string, std::string Name) override {
        auto it = Strs.find(Name);
        return it == Strs.end() ? "" : it->second;
    }
};

// Module with nothing to load or unload; World registers it as "Bets1" next to the client and
// database, and without those three the load returns -1.
class Bets : public velmo::TAppModule {
public:
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

// Builds the application, its neighbours and an unloaded HID1 for one test; each test makes its
// own World so no parameter, task or driver carries over.
struct World {
    boardtest::TestApp app;
    boardtest::FakeGameClient client;
    DB db;
    Bets bets;
    // Held by pointer so the destructor can unload and delete HID1 while pApp still points at the
    // application.
    std::unique_ptr<THumanInputDevicesObject> hid{new THumanInputDevicesObject()};

    World() {
        boardtest::Screen();
        // Cleared again in the destructor, after HID1 is gone.
        velmo::pApp = &app;
        // Global parameters (empty IP); with this 1280x1024 screen the mouse test expects
        // CalibPoint1X 160 and CalibPoint2Y 128, an eighth of each side.
        for (auto kv : {std::pair<const char*, std::string>{"ImageDir", std::string(RT_ASSET_DIR) + "/OEM_SKIN2"},
                        {"ClientIP", "192.168.0.7"},
                        {"RouletteIP", "192.168.0.0"},
                        {"ScreenW", "1280"},
                        {"ScreenH", "1024"}})
            app.SetParam("", kv.first, kv.second, false);
        client.Init(&app, "GameClient1", nullptr);
        db.Init(&app, "GameDBSrv1", nullptr);
        bets.Init(&app, "Bets1", nullptr);
        // Empties SDL's queue so events left by an earlier test never reach Pump.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
    }
    ~World() {
        hid->Unload();
        hid.reset();
        velmo::pApp = nullptr;
    }
    // Init must come before Load; the result is Load's, 0 on success and -1 when a neighbour is
    // missing.
    int Load() {
        hid->Init(&app, "HID1", nullptr);
        return hid->Load(nullptr);
    }
    // The event is passed by address through command 1; the tests expect 1 when HID1 keeps the
    // event and 0 when it goes on. Any change Ioctl makes lands on the local copy only.
    int Feed(SDL_Event e) { return hid->Ioctl(1, reinterpret_cast<unsigned long>(&e)); }
    // The main loop's dispatch of SDL's queue: the calibrator first, then HID1.
    void Pump(TMouseCalibration* calibrator = nullptr) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            // A 1 from the calibrator means it took the event, so HID1 must not see it as well.
            if (calibrator && calibrator->Ioctl(1, reinterpret_cast<unsigned long>(&e)) == 1)
                continue;
            Feed(e);
        }
    }
    // Reads the value stored for the client's IP, where a saved calibration goes; the parameter
    // must exist.
    long Param(const char* name) { return app.GetParam("192.168.0.7", name, false)->AsInteger(); }
};

// Zeroing the whole event first leaves every unused field at 0, so comparisons on it are
// predictable.
SDL_Event User(int code, intptr_t d1 = 0, intptr_t d2 = 0) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_USEREVENT;
    e.user.code = code;
    e.user.data1 = reinterpret_cast<void*>(d1);
    e.user.data2 = reinterpret_cast<void*>(d2);
    return e;
}

// Coordinates are cut to Uint16, so a negative x or y wraps to a large value.
SDL_Event Button(bool down, int x, int y) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.type = e.type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<Uint16>(x);
    e.button.y = static_cast<Uint16>(y);
    return e;
}

// Only the relative fields are set; the absolute position stays 0. Values beyond the Sint16 range
// wrap.
SDL_Event Motion(int xrel, int yrel) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = static_cast<Sint16>(xrel);
    e.motion.yrel = static_cast<Sint16>(yrel);
    return e;
}

// Every setting reads 0 here, so no driver starts and each device operation answers -1.
TEST(HumanInputDevices, NothingFittedLoadsAndAnswersMinusOne) {
    World w;
    ASSERT_EQ(w.Load(), 0);
    EXPECT_EQ(w.hid->pTouchDriver, nullptr);
    EXPECT_EQ(w.hid->Visible, 0);
    ASSERT_NE(w.hid->pCalibDiscardTask, nullptr);
    EXPECT_FALSE(w.hid->pCalibDiscardTask->IsEnabled());
    EXPECT_EQ(w.app.GetTimedTaskCount(), 1u);  // the discard task only: no calibration start armed
    // The load creates exactly one missing row, the 90-degree rotation, with its default.
    EXPECT_EQ(w.db.Added, std::vector<std::string>{"TOUCH_ROTATE_90"});
    short index;
    unsigned char code[8];
    EXPECT_EQ(w.hid->GetKeyCode(&index, code), -1);
    EXPECT_EQ(w.hid->Beep(2), -1);
    EXPECT_EQ(w.hid->OpenSmallDoor(), -1);
    EXPECT_EQ(w.hid->OpenBigDoor(), -1);
    EXPECT_EQ(w.hid->ThirdChannelKeyboard(), -1);
    // Without a touch type the screen is shown with the starting text.
    EXPECT_EQ(w.hid->StartTouchCalibration(), -1);
    EXPECT_EQ(w.hid->Visible, 1);
    // No TOUCH_PORT string is set, so the text ends in "on )".
    EXPECT_EQ(w.hid->FirstLine(), "Starting Calibration... (please connect your touchscreen device on )");
}

// A driver whose settings the database did not answer for is not loaded,
// and the log says so, never a type 0 or a port read as empty; nor is a
// default stored for a setting not read.
struct TUnreadCase {
    const char* name;
    std::map<std::string, long> types;  // the rows that were read
    // Names the fake database reports as not answered, as opposed to rows that are merely absent.
    std::vector<std::string> unanswered;
    std::vector<std::string> lines;      // in the log
    std::vector<std::string> notLogged;  // never in the log
};

// The expected line is the driver's prefix, the unread names joined by ", " in reading order, then
// the reason; with nothing answering, the touch line lists four names.
TEST(HumanInputDevices, ADriverWhoseSettingsWereNotReadIsNotLoadedAndTheLogSaysWhy) {
    const std::string touch = "Touchscreen driver not loaded: its settings could not be read (";
    const std::string keyboard = "Keyboard driver not loaded: its settings could not be read (";
    const std::string reader = "UID driver not loaded: its settings could not be read (";
    const std::string why = ": the database did not answer).";
    const TUnreadCase cases[] = {
        {"touch port",
         {{"TOUCH_TYPE", hid::TOUCH_MOUSE}},
         {"TOUCH_PORT"},
         {touch + "TOUCH_PORT" + why},
         {"Loading /dev/psaux", "touchscreen driver. Type"}},
        {"touch rotation",
         {{"TOUCH_TYPE", hid::TOUCH_MOUSE}},
         {"TOUCH_ROTATE_90"},
         {touch + "TOUCH_ROTATE_90" + why},
         {"Loading /dev/psaux", "touchscreen driver. Type"}},
        {"keyboard port",
         {{"KEYBOARD_TYPE", hid::KEYBOARD_TKP1}},
         {"KEYBOARD_PORT"},
         {keyboard + "KEYBOARD_PORT" + why},
         {"Keyboard TKP1", "keyboard driver. Type"}},
        {"key reader port",
         {{"ADMIN_KEY_TYPE", hid::KEY_ACORN}},
         {"ADMIN_KEY_PORT"},
         {reader + "ADMIN_KEY_PORT" + why},
         {"ACORN_RFID", "UID driver. Type"}},
        {"nothing answers",
         {},
         {"TOUCH_TYPE", "TOUCH_ROTATE_180", "TOUCH_ROTATE_90", "TOUCH_PORT", "KEYBOARD_TYPE", "KEYBOARD_PORT",
          "ADMIN_KEY_TYPE", "ADMIN_KEY_PORT"},
         {touch + "TOUCH_TYPE, TOUCH_ROTATE_180, TOUCH_ROTATE_90, TOUCH_PORT" + why,
          keyboard + "KEYBOARD_TYPE, KEYBOARD_PORT" + why, reader + "ADMIN_KEY_TYPE, ADMIN_KEY_PORT" + why},
         {"Not loading", "Loading"}},
    };
    for (const TUnreadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh World per case, so a driver or row from one case cannot satisfy the next.
        World w;
        std::string log;
        // The callback appends each message and a newline to log; entries arrive only when Poll
        // runs, so the checks come after it.
        w.app.TLogManager::Init(
            "", [](void* all, velmo::TLogEntry* e) { *static_cast<std::string*>(all) += e->Message + "\n"; }, &log);
        for (const auto& t : c.types)
            w.db.Params[t.first] = t.second;
        w.db.Unanswered = c.unanswered;
        ASSERT_EQ(w.Load(), 0);
        w.app.TLogManager::Poll();
        for (const std::string& line : c.lines)
            EXPECT_NE(std::string::npos, log.find(line)) << log;
        for (const std::string& text : c.notLogged)
            EXPECT_EQ(std::string::npos, log.find(text)) << log;
        // Each driver here is either of no type or not read: none is loaded.
        EXPECT_EQ(nullptr, w.hid->pTouchDriver);
        // The mouse calibrator module exists only when a mouse-type touch driver starts.
        EXPECT_EQ(nullptr, w.app.GetModuleByName("MOUSECALIBRATOR1"));
        EXPECT_EQ(nullptr, w.hid->pKeyboardDriver);
        EXPECT_EQ(nullptr, w.hid->pUIDDriver);
        EXPECT_EQ(0, w.hid->TouchType);
        EXPECT_EQ(0, w.hid->GetKeyboardType());
        // The rotation's default is stored for a missing row, never for one not read.
        const bool rotationUnread =
            std::find(c.unanswered.begin(), c.unanswered.end(), "TOUCH_ROTATE_90") != c.unanswered.end();
        // For the "touch rotation" case the rotation is unread, so Added must stay empty; in every
        // other case it holds the one default.
        EXPECT_EQ(!rotationUnread, w.db.Added == std::vector<std::string>{"TOUCH_ROTATE_90"});
        // log is declared after w and so destroyed before it; the callback must be removed before
        // w's destructor unloads HID1.
        w.app.TLogManager::Destroy();
    }
}

// Only the application exists: no client, database or Bets module, and the load fails with -1.
TEST(HumanInputDevices, MissingNeighbourFailsTheLoad) {
    boardtest::Screen();
    boardtest::TestApp app;
    THumanInputDevicesObject hid;
    hid.Init(&app, "HID1", nullptr);
    EXPECT_EQ(hid.Load(nullptr), -1);
}

TEST(HumanInputDevices, RoutingOfTouchKeyboardAndOtherEvents) {
    World w;
    ASSERT_EQ(w.Load(), 0);
    // Touch-class codes are kept by HID1 even while the screen is hidden; 0x41001 always goes on.
    EXPECT_EQ(w.Feed(User(0x10020)), 1);
    EXPECT_EQ(w.Feed(User(0x10001)), 1);
    EXPECT_EQ(w.Feed(User(0x41001)), 0);
    EXPECT_EQ(w.Feed(User(0x21001, 3, 7)), 0);  // keys go on to the GUI while the screen is hidden
    EXPECT_EQ(w.Feed(User(0x102002)), 0);       // reader events on to the key system
    EXPECT_EQ(w.Feed(Button(true, 10, 10)), 0);
    // The calibration screen and its pictures exist while it is shown.
    EXPECT_EQ(nullptr, w.hid->pMySurface);
    EXPECT_EQ(nullptr, w.hid->pCalibImage);
    w.hid->StartTouchCalibration();
    EXPECT_NE(nullptr, w.hid->pMySurface);
    EXPECT_NE(nullptr, w.hid->pCalibImage);
    EXPECT_EQ(w.Feed(User(0x21001, 3, 7)), 1);
    EXPECT_EQ(w.Feed(User(0x21002, 3, 7)), 1);
    EXPECT_EQ(w.Feed(User(0x41001)), 0);
    // While the screen is shown, presses and keys are kept by HID1.
    EXPECT_EQ(w.Feed(Button(true, 10, 10)), 1);
    EXPECT_EQ(w.Feed(User(0x21001, 218, 218)), 1);  // the Clear key discards
    EXPECT_EQ(w.hid->Visible, 0);
    EXPECT_EQ(nullptr, w.hid->pMySurface);
    EXPECT_EQ(nullptr, w.hid->pCalibImage);
}

TEST(HumanInputDevices, MouseTypeCalibrationEndToEnd) {
    World w;
    // The fake clock starts at 5000 ms and moves only by Advance, so every delay below is exact.
    velmo::FakeClock clock(5000);
    clock.Install();
    // 0x18000 selects the mouse-type calibrator, which becomes pTouchDriver and the module
    // "MOUSECALIBRATOR1".
    w.db.Params["TOUCH_TYPE"] = 0x18000;
    ASSERT_EQ(w.Load(), 0);
    auto* cal = dynamic_cast<TMouseCalibration*>(w.app.GetModuleByName("MOUSECALIBRATOR1"));
    ASSERT_NE(cal, nullptr);
    EXPECT_EQ(w.hid->pTouchDriver, cal);
    EXPECT_EQ(w.hid->TouchPort, "USB via /dev/psaux - you need kernel support for this!!!");
    EXPECT_EQ(CalibPoint1X, 160);
    EXPECT_EQ(CalibPoint2Y, 128);
    // No stored calibration: the calibration starts 7000 ms after the load.
    clock.Advance(7001);
    w.app.ProcessTasks();
    ASSERT_EQ(w.hid->Visible, 1);
    // The screen posts its text changes as SDL events; Pump delivers them before the text is read.
    w.Pump(cal);
    EXPECT_EQ(w.hid->FirstLine(), "Please touch and hold Point 1");

    // Point 1 at raw (10100, 10900): a jump there, then a resting finger.
    auto feed = [&](SDL_Event e) { return cal->Ioctl(1, reinterpret_cast<unsigned long>(&e)); };
    // A raw start of 10000 plus (100, 900) gives point 1 at (10100, 10900).
    EXPECT_EQ(feed(Motion(100, 900)), 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(feed(Motion(0, 0)), 1);
    // Four samples but only 300 ms down: the lift does not take the point.
    clock.Advance(300);
    EXPECT_EQ(feed(Button(false, 0, 0)), 1);  // lifted after 300 ms: not taken yet
    EXPECT_EQ(cal->CalibState, TMouseCalibration::POINT_1);
    // 600 ms down with four samples: the lift takes the point and the pause begins.
    clock.Advance(300);
    EXPECT_EQ(feed(Motion(0, 0)), 1);
    EXPECT_EQ(cal->CalibState, TMouseCalibration::POINT_1);  // four samples, finger still down
    EXPECT_EQ(feed(Button(false, 0, 0)), 1);                 // lifted after 600 ms: taken
    EXPECT_EQ(cal->CalibState, TMouseCalibration::PAUSE);
    w.Pump(cal);
    EXPECT_EQ(w.hid->FirstLine(), "Please touch and hold Point 2");
    // The pause: a move to point 2, then a steady stream of motions keeps it waiting.
    feed(Motion(800, -800));
    // Five motions 200 ms apart keep the pause going for 1000 ms.
    for (int i = 0; i < 5; i++) {
        clock.Advance(200);
        feed(Motion(0, 0));
    }
    EXPECT_EQ(cal->CalibState, TMouseCalibration::PAUSE);
    // After a 701 ms gap the next motion ends the pause and is not counted as a sample.
    clock.Advance(701);
    feed(Motion(0, 0));  // ends the pause, not counted
    EXPECT_EQ(cal->CalibState, TMouseCalibration::POINT_2);
    // Seven samples 100 ms apart complete point 2 and return the calibrator to NORMAL.
    for (int i = 0; i < 7; i++) {
        feed(Motion(0, 0));
        clock.Advance(100);
    }
    EXPECT_EQ(cal->CalibState, TMouseCalibration::NORMAL);
    int v[4];
    // Order is point 1 x, point 1 y, point 2 x, point 2 y.
    cal->GetCalibrationData(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0], 10100);
    EXPECT_EQ(v[1], 10900);
    EXPECT_EQ(v[2], 10900);
    EXPECT_EQ(v[3], 10100);
    w.Pump(cal);
    EXPECT_TRUE(w.hid->CalibConfirmPending);
    EXPECT_EQ(w.hid->FirstLine(), "Calibration OK. Test your touchscreen and save or discard changes.");
    EXPECT_EQ(w.hid->SecondLine(), "New settings will be discarded automaticaly after 60 seconds of inactivity...");

    // Normal operation: a small move is a press at the corrected place; a
    // move of 127 stays a motion.
    SDL_Event e = Motion(-100, 100);
    EXPECT_EQ(cal->Ioctl(1, reinterpret_cast<unsigned long>(&e)), 0);
    EXPECT_EQ(e.type, SDL_MOUSEBUTTONDOWN);
    EXPECT_EQ(e.button.x, 1000);
    EXPECT_EQ(e.button.y, 224);
    e = Motion(127, 0);
    cal->Ioctl(1, reinterpret_cast<unsigned long>(&e));
    EXPECT_EQ(e.type, SDL_MOUSEMOTION);
    e = Button(true, 1, 1);
    EXPECT_EQ(cal->Ioctl(1, reinterpret_cast<unsigned long>(&e)), 1);  // the device's own press

    // The release in the Save zone stores the four values.
    EXPECT_EQ(w.Feed(Button(false, 150, 650)), 1);
    EXPECT_EQ(w.hid->Visible, 0);
    EXPECT_EQ(w.Param("TOUCH_CALIB_1X"), 10100);
    EXPECT_EQ(w.Param("TOUCH_CALIB_1Y"), 10900);
    EXPECT_EQ(w.Param("TOUCH_CALIB_2X"), 10900);
    EXPECT_EQ(w.Param("TOUCH_CALIB_2Y"), 10100);
}

TEST(HumanInputDevices, ErrorScreenDiscardsAfter1500msAndGivesTheStoredValuesBack) {
    World w;
    velmo::FakeClock clock(5000);
    clock.Install();
    w.db.Params["TOUCH_TYPE"] = 0x18000;
    // All four stored values are non-zero, so no calibration start is armed.
    for (auto kv : {std::pair<const char*, const char*>{"TOUCH_CALIB_1X", "100"},
                    {"TOUCH_CALIB_1Y", "900"},
                    {"TOUCH_CALIB_2X", "800"},
                    {"TOUCH_CALIB_2Y", "200"}})
        w.app.SetParam("192.168.0.7", kv.first, kv.second, false);
    ASSERT_EQ(w.Load(), 0);
    EXPECT_EQ(w.app.GetTimedTaskCount(), 2u);  // discard task and the listener task; no calibration start
    auto* cal = static_cast<TMouseCalibration*>(w.hid->pTouchDriver);
    EXPECT_EQ(cal->Calib1X, 100);
    w.hid->StartTouchCalibration();
    // Values set during the screen; a discard must restore the stored 100, 900, 800, 200.
    cal->SetCalibrationData(1, 2, 3, 4);
    // A release in the Save zone before the calibration is done only paints.
    EXPECT_EQ(w.Feed(Button(false, 150, 650)), 1);
    EXPECT_EQ(w.hid->Visible, 1);
    // 0x10010 shows the error screen.
    EXPECT_EQ(w.Feed(User(0x10010)), 1);
    EXPECT_EQ(w.hid->FirstLine(), "Calibration ERROR!");
    // At 1000 ms the screen is still up; at 1600 ms, past 1500, it has been discarded.
    clock.Advance(1000);
    w.app.ProcessTasks();
    EXPECT_EQ(w.hid->Visible, 1);
    clock.Advance(600);
    w.app.ProcessTasks();
    EXPECT_EQ(w.hid->Visible, 0);
    EXPECT_EQ(cal->Calib1X, 100);
    EXPECT_EQ(cal->Calib2Y, 200);
}

TEST(HumanInputDevices, DiscardZoneAndSixtySecondsOfInactivity) {
    World w;
    velmo::FakeClock clock(5000);
    clock.Install();
    w.db.Params["TOUCH_TYPE"] = 0x18000;
    for (const char* name : {"TOUCH_CALIB_1X", "TOUCH_CALIB_1Y", "TOUCH_CALIB_2X", "TOUCH_CALIB_2Y"})
        w.app.SetParam("192.168.0.7", name, "500", false);
    ASSERT_EQ(w.Load(), 0);
    w.hid->StartTouchCalibration();
    EXPECT_EQ(w.Feed(Button(false, 800, 650)), 1);  // Discard zone
    EXPECT_EQ(w.hid->Visible, 0);
    EXPECT_FALSE(w.hid->pCalibDiscardTask->IsEnabled());
    w.hid->StartTouchCalibration();
    // 0x10008 reports the calibration finished, which starts the 60 s confirmation.
    w.Feed(User(0x10008));
    clock.Advance(50000);
    w.Feed(Button(true, 500, 500));  // a press re-arms the 60 s
    // 50 s after the re-arming press: still within 60 s.
    clock.Advance(50000);
    w.app.ProcessTasks();
    EXPECT_EQ(w.hid->Visible, 1);
    // 60001 ms after the press: the screen is discarded.
    clock.Advance(10001);
    w.app.ProcessTasks();
    EXPECT_EQ(w.hid->Visible, 0);
}

TEST(HumanInputDevices, SerialTouchCalibrationSavedThenDiscardedGivesTheSavedValuesBack) {
    devtest::Recorder rec;
    simdev::TEloSim sim;
    ASSERT_TRUE(sim.Start());
    World w;
    // 0x12000 selects the serial driver the Elo simulator answers; the Recorder sees the events it
    // posts.
    w.db.Params["TOUCH_TYPE"] = 0x12000;
    w.db.Strs["TOUCH_PORT"] = sim.Path();
    ASSERT_EQ(w.Load(), 0);
    ASSERT_NE(w.hid->pTouchDriver, nullptr);
    // 0x10020 is awaited before each start, once per calibration.
    ASSERT_TRUE(rec.WaitFor(0x10020, 1, 8000));
    w.hid->StartTouchCalibration();
    ASSERT_TRUE(rec.WaitFor(0x10002, 1, 8000));
    sim.Report(700, 900, 4);
    ASSERT_TRUE(rec.WaitFor(0x10004));
    sim.Report(3300, 3000, 4);
    ASSERT_TRUE(rec.WaitFor(0x10008));
    // Nothing pumps SDL here, so the finished event is handed to HID1 by hand to reach the
    // confirmation.
    w.Feed(User(0x10008));
    ASSERT_TRUE(w.hid->CalibConfirmPending);
    w.Feed(Button(false, 150, 650));
    EXPECT_EQ(w.Param("TOUCH_CALIB_1X"), 700);
    EXPECT_EQ(w.Param("TOUCH_CALIB_2Y"), 3000);
    // A later calibration, discarded: the driver gets the saved values back.
    ASSERT_TRUE(rec.WaitFor(0x10020, 2, 8000));
    w.hid->StartTouchCalibration();
    // On failure the message lists every recorded event code.
    ASSERT_TRUE(rec.WaitFor(0x10002, 2, 8000)) << [&] {
        std::string t;
        for (auto& e : rec.Events())
            t += std::to_string(e.code) + " ";
        return t;
    }();
    sim.Report(1000, 1000, 4);
    ASSERT_TRUE(rec.WaitFor(0x10004, 2));
    sim.Report(3000, 3100, 4);
    ASSERT_TRUE(rec.WaitFor(0x10008, 2));
    // Discard zone: the driver must get back the saved 700, 900, 3300, 3000, not this run's
    // points.
    w.Feed(Button(false, 800, 650));
    EXPECT_EQ(w.hid->Visible, 0);
    int v[4] = {};
    ASSERT_EQ(etdrv::GetCalibrationData(w.hid->pTouchDriver, &v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ(v[0], 700);
    EXPECT_EQ(v[1], 900);
    EXPECT_EQ(v[2], 3300);
    EXPECT_EQ(v[3], 3000);
}

TEST(HumanInputDevices, KeyboardReadsTheKeysAndUnloadStopsEveryDriver) {
    devtest::Recorder rec;
    simdev::TKeyboardSim keyboard;
    simdev::TMicroTouchSim touch;
    ASSERT_TRUE(keyboard.Start());
    ASSERT_TRUE(touch.Start());
    World w;
    // The touch driver runs too, so unload can be checked to silence both ports.
    w.db.Params["TOUCH_TYPE"] = 0x11000;
    w.db.Strs["TOUCH_PORT"] = touch.Path();
    w.db.Params["KEYBOARD_TYPE"] = 0x21000;
    w.db.Strs["KEYBOARD_PORT"] = keyboard.Path();
    w.db.Params["ADMIN_KEY_TYPE"] = 0x102000;
    ASSERT_EQ(w.Load(), 0);
    EXPECT_NE(w.hid->pKeyboardDriver, nullptr);
    // The admin-key type with no port of its own uses the keyboard driver's object.
    EXPECT_EQ(w.hid->pUIDDriver, w.hid->pKeyboardDriver);
    // Reset, click on and the three start beeps.
    ASSERT_TRUE(devtest::Eventually([&] { return keyboard.BeepKinds().size() == 3; }));
    EXPECT_EQ(keyboard.BeepKinds(), std::vector<uint8_t>({2, 1, 2}));
    short index;
    unsigned char code[7];
    // 1 means no key has been read yet.
    EXPECT_EQ(w.hid->GetKeyCode(&index, code), 1);
    keyboard.InsertKey({9, 8, 7, 6, 5, 4, 3});
    ASSERT_TRUE(rec.WaitFor(0x102002));
    ASSERT_EQ(w.hid->GetKeyCode(&index, code), 0);
    EXPECT_EQ(code[0], 3);
    // The click goes off on "OnAdminKeyOut" only without play credit.
    auto clicksOff = [&] {
        int n = 0;
        for (uint8_t c : keyboard.Commands())
            n += c == 0xD0;
        return n;
    };
    // With play credit the action sends nothing; with none it sends one 0xD0.
    w.client.PlayCredit = 5;
    w.app.GenerateAction("OnAdminKeyOut");
    w.app.ProcessActions();
    w.client.PlayCredit = 0;
    w.app.GenerateAction("OnAdminKeyOut");
    w.app.ProcessActions();
    ASSERT_TRUE(devtest::Eventually([&] { return clicksOff() >= 1; }));
    // A 200 ms wait lets a late second 0xD0 arrive before the count.
    devtest::Eventually([] { return false; }, 200);
    EXPECT_EQ(clicksOff(), 1);
    EXPECT_EQ(w.hid->Beep(3), 0);
    // Unload: keyboard and touch drivers both stop talking.
    ASSERT_TRUE(devtest::Eventually([&] { return !touch.Commands().empty(); }));
    w.hid->Unload();
    // Unload removes HID1's handler from the action.
    EXPECT_EQ(w.app.GetAction("OnAdminKeyOut")->GetHandlersCount(), 0);
    EXPECT_EQ(w.hid->pKeyboardDriver, nullptr);
    EXPECT_EQ(w.hid->pUIDDriver, nullptr);
    EXPECT_EQ(w.hid->pTouchDriver, nullptr);
    keyboard.ClearReceived();
    touch.ClearReceived();
    devtest::Eventually([] { return false; }, 300);
    EXPECT_TRUE(keyboard.Received().empty());
    EXPECT_TRUE(touch.Received().empty());
}

TEST(HumanInputDevices, ElbetPanelLampsDoorsAndChips) {
    simdev::TElbetSim panel;
    ASSERT_TRUE(panel.Start());
    World w;
    w.db.Params["KEYBOARD_TYPE"] = 0x20800;
    w.db.Strs["KEYBOARD_PORT"] = panel.Path();
    ASSERT_EQ(w.Load(), 0);
    // Start-up sends at least 37 bytes; they are cleared so only the door commands are compared.
    ASSERT_TRUE(devtest::Eventually([&] { return panel.Received().size() >= 37; }));
    panel.ClearReceived();
    EXPECT_EQ(w.hid->OpenSmallDoor(), 0);
    EXPECT_EQ(w.hid->OpenBigDoor(), 0);
    ASSERT_TRUE(devtest::Eventually([&] { return panel.Received().size() >= 6; }));
    EXPECT_EQ(panel.Received(), std::vector<uint8_t>({0x4F, 0x49, 0x58, 0x4F, 0x4A, 0x59}));
    panel.ClearReceived();
    // A chip value of 50 sends nothing; 25 lights the panel.
    w.app.GenerateAction("ClientOnChipValueChange", reinterpret_cast<void*>(50));
    w.app.ProcessActions();
    devtest::Eventually([] { return false; }, 100);
    EXPECT_TRUE(panel.Received().empty());
    w.app.GenerateAction("ClientOnChipValueChange", reinterpret_cast<void*>(25));
    w.app.ProcessActions();
    ASSERT_TRUE(devtest::Eventually([&] { return panel.Received().size() >= 34; }));
    // Byte 31 holds the lamp of LED 61, chip 3.
    EXPECT_EQ(panel.Received()[1 + 30], 0x03);  // lamp of LED 61 (chip 3)
    // This panel type has no beep, so Beep answers -1.
    EXPECT_EQ(w.hid->Beep(1), -1);
}

}  // namespace

namespace {

TEST(HumanInputDevices, TwoKeyboardMasksStartTheFirstAndBeepsNeedTheExactType) {
    devtest::Recorder rec;
    simdev::TKeyboardSim keyboard;
    ASSERT_TRUE(keyboard.Start());
    World w;
    // Both masks set: 0x25000; the first type, TKP1, starts with its codes and table.
    w.db.Params["KEYBOARD_TYPE"] = 0x21000 | 0x24000;
    w.db.Strs["KEYBOARD_PORT"] = keyboard.Path();
    ASSERT_EQ(w.Load(), 0);
    ASSERT_TRUE(devtest::Eventually([&] { return keyboard.BeepKinds().size() == 3; }));
    keyboard.Key(9, true, false);
    ASSERT_TRUE(rec.WaitFor(0x21001));  // the TKP1 codes and table: key 9 is (1, 0)
    EXPECT_EQ(rec.Events().back().data1, 1);
    EXPECT_EQ(rec.Events().back().data2, 0);
    // Beep needs the exact type, so the combined value answers -1.
    EXPECT_EQ(w.hid->Beep(2), -1);
    w.hid->SetAutoBeep(false);
    devtest::Eventually([] { return false; }, 200);
    // Switching auto-beep off sends no further beep and no 0xD0.
    EXPECT_EQ(keyboard.BeepKinds().size(), 3u);
    for (uint8_t c : keyboard.Commands())
        EXPECT_NE(c, 0xD0);
}

// One stored 0 among the four is enough to arm the start 7000 ms after the load.
TEST(HumanInputDevices, OneStoredValueOfZeroArmsTheCalibrationStart) {
    World w;
    velmo::FakeClock clock(5000);
    clock.Install();
    w.db.Params["TOUCH_TYPE"] = 0x18000;
    for (auto kv : {std::pair<const char*, const char*>{"TOUCH_CALIB_1X", "100"},
                    {"TOUCH_CALIB_1Y", "900"},
                    {"TOUCH_CALIB_2X", "800"},
                    {"TOUCH_CALIB_2Y", "0"}})
        w.app.SetParam("192.168.0.7", kv.first, kv.second, false);
    ASSERT_EQ(w.Load(), 0);
    // At 6999 ms the start has not run; at 7001 ms the screen shows and point 1 is awaited.
    clock.Advance(6999);
    w.app.ProcessTasks();
    EXPECT_EQ(w.hid->Visible, 0);
    clock.Advance(2);
    w.app.ProcessTasks();
    EXPECT_EQ(w.hid->Visible, 1);
    EXPECT_EQ(static_cast<TMouseCalibration*>(w.hid->pTouchDriver)->CalibState, TMouseCalibration::POINT_1);
}

}  // namespace

// "HID1": starting the input drivers, routing their events, the operations
// the other modules call on the devices, and the calibration screen.
#include "devices/HumanInputDevices.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "db/GameDBSrv.h"
#include "devices/DeviceModule.h"
#include "devices/MouseCalibration.h"
#include "devices/drivers/RFID_drv.h"
#include "devices/drivers/ds2401drv.h"
#include "devices/drivers/etdrv.h"
#include "devices/drivers/galaxtouchdrv.h"
#include "devices/drivers/key_elbet_drv.h"
#include "devices/drivers/keyboard_drv.h"
#include "devices/drivers/mtdrv.h"
#include "devices/drivers/quborfid_drv.h"
#include "framework/ActionMan.h"
#include "game/GameClient.h"

// Static, so it is shared by every instance. While it is empty, KeyboardLedsUpdate shows 100
// percent.
std::function<int16_t()> THumanInputDevicesObject::TimeLeftPercentSource;

namespace {

// Same list as in the calibration code, and both must keep the order x1, y1, x2, y2.
const char* kCalibParams[4] = {"TOUCH_CALIB_1X", "TOUCH_CALIB_1Y", "TOUCH_CALIB_2X", "TOUCH_CALIB_2Y"};

// True only if every bit of mask is set in code; extra bits still match. For example, with mask
// 0x20001, code 0x20003 matches and 0x20000 does not. Where masks overlap, the first test that
// matches wins.
bool HasAll(int code, int mask) {
    return (code & mask) == mask;
}

// LogUnread searches the list for this text to choose its wording, so no setting name may contain
// it.
const char* const kRefusedMark = " (refused)";

// Names a setting that could not be read (the read's result r: -1 the
// database refused it, below -1 it did not answer).
void NoteUnread(std::string* unread, const char* name, int r) {
    // Example: "TOUCH_TYPE" refused, then "TOUCH_PORT" with r = -2, gives "TOUCH_TYPE (refused),
    // TOUCH_PORT".
    if (!unread->empty())
        *unread += ", ";
    *unread += name;
    if (r == -1)
        *unread += kRefusedMark;
}

// A device setting of the station: the row's number (0 without a row); a
// read the database refused or did not answer is named in *unread (0 is
// then no value).
int ReadSettingInt(TGameDBSrv* db, const std::string& ip, const char* name, std::string* unread) {
    long number = 0;
    // Only r == 0 returns the number. Any other result returns 0, and only negative results are
    // noted in *unread.
    const int r = db->ReadParamInt(ip, name, &number);
    if (r < 0)
        NoteUnread(unread, name, r);
    return r == 0 ? static_cast<int>(number) : 0;
}

// Same rule as ReadSettingInt for text: an empty string unless the read returned 0.
std::string ReadSettingStr(TGameDBSrv* db, const std::string& ip, const char* name, std::string* unread) {
    std::string text;
    const int r = db->ReadParamStr(ip, name, &text);
    if (r < 0)
        NoteUnread(unread, name, r);
    return r == 0 ? text : std::string();
}

}  // namespace

// Stops the drivers here as well, so an object destroyed without Unload still closes them.
THumanInputDevicesObject::~THumanInputDevicesObject() {
    StopDrivers();
}

// Cached in clientIP_. While the cache is empty, each call tries the parameter again.
std::string THumanInputDevicesObject::ClientIP() {
    return devicemodule::ClientIP(pApplication, clientIP_);
}

// One saved calibration value of this station, or 0 without an application. ArmCalibrationStart
// takes 0 as not yet calibrated.
int THumanInputDevicesObject::CalibParam(const char* name) {
    if (!pApplication)
        return 0;
    return static_cast<int>(pApplication->GetParam(ClientIP(), name, false)->AsInteger());
}

// Log type 0xD00 with game 0; the formatted text is cut at 599 characters.
void THumanInputDevicesObject::LogLoad(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    devicemodule::WriteLogV(pApplication, 0xD00, 0, fmt, ap);
    va_end(ap);
}

void THumanInputDevicesObject::LogLoadResult(const void* handle) {
    LogLoad("%s", handle ? "load OK" : "load ERROR");
}

// The wording depends on whether any name carries the refused mark. For example, "TOUCH_PORT"
// alone gives "... (TOUCH_PORT: the database did not answer)."
void THumanInputDevicesObject::LogUnread(const char* driver, const std::string& unread) {
    if (pApplication)
        pApplication->WriteLog(0xD00 | 5, 0,
                               std::string(driver) + " not loaded: its settings could not be read (" + unread +
                                   (unread.find(kRefusedMark) == std::string::npos
                                        ? ": the database did not answer)."
                                        : ": the database refused the read or did not answer)."));
}

// Steps, in order: TTF, then the three modules this one needs (any one missing returns -1), then
// each driver group from its own settings, then the discard task, the listeners, the screen size
// and the font. The drivers start before the screen checks, so a -1 from those checks comes after
// the drivers are loaded.
int THumanInputDevicesObject::Load(void*) {
    if (!TTF_WasInit() && TTF_Init() == -1) {
        printf("TTF_Init: %s\n", TTF_GetError());
        return -1;
    }
    Hide();
    if (!pApplication)
        return -1;
    pDBSrv = dynamic_cast<TGameDBSrv*>(pApplication->GetModuleByName("GameDBSrv1"));
    pClient = dynamic_cast<TGameClient*>(pApplication->GetModuleByName("GameClient1"));
    pBets = pApplication->GetModuleByName("Bets1");
    if (!pDBSrv || !pClient || !pBets)
        return -1;

    // A driver whose settings the database did not answer for is not
    // loaded (as one of no type), and the log says why.
    const std::string ip = ClientIP();
    std::string unread;
    // Every touch setting is read even after one fails, so the log names each unread one.
    TouchType = ReadSettingInt(pDBSrv, ip, "TOUCH_TYPE", &unread);
    TouchRotate180 = ReadSettingInt(pDBSrv, ip, "TOUCH_ROTATE_180", &unread);
    {
        char name[] = "TOUCH_ROTATE_90";
        char text[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
        long number = 0;
        // Unlike the other reads, this call also takes a title, a description and 14 along with
        // the name. A failed read leaves number at 0.
        const int r =
            pDBSrv->ReadOrAddParamPS(ip, name, &number, text, 0, nullptr, "Touch Rotate 90",
                                     "Ali rotiramo touch screen za 90 stopinj. 1 - rotiramo 90, 0 - brez rotacije 90",
                                     14);
        if (r < 0)
            NoteUnread(&unread, "TOUCH_ROTATE_90", r);
        TouchRotate90 = static_cast<int>(number);
    }
    TouchPort = ReadSettingStr(pDBSrv, ip, "TOUCH_PORT", &unread);

    CalibConfirmPending = false;
    // Nulled before StartTouch. The calibration that ArmCalibrationStart schedules runs 7 seconds
    // later, after the task below exists.
    pCalibDiscardTask = nullptr;
    if (unread.empty()) {
        StartTouch();
    } else {
        // Type 0 matches no touch case, so StartTouchCalibration, SetTouchCalibration and
        // StopDrivers do nothing for the touch screen.
        TouchType = 0;
        LogUnread("Touchscreen driver", unread);
    }

    // One endless 60-second task that runs CancelCalibration. It stays disabled except while
    // RearmDiscardTask has enabled it, and CancelCalibration disables it again, returning at once
    // when hidden.
    pCalibDiscardTask = pApplication->AddTimedTask(new velmo::TtthMember<THumanInputDevicesObject>(
        this, &THumanInputDevicesObject::CancelCalibration, 60000, velmo::ENDLESS));
    if (pCalibDiscardTask)
        pCalibDiscardTask->Disable();

    // The keyboard settings are collected apart from the touch settings, so a touch failure does
    // not keep the keyboard from loading.
    unread.clear();
    KeyboardType = ReadSettingInt(pDBSrv, ip, "KEYBOARD_TYPE", &unread);
    KeyboardPort = ReadSettingStr(pDBSrv, ip, "KEYBOARD_PORT", &unread);
    if (unread.empty()) {
        StartKeyboard();
    } else {
        KeyboardType = 0;
        LogUnread("Keyboard driver", unread);
    }
    unread.clear();
    // Read after the keyboard has started, because the KEY_FROM_KEYBOARD type reuses the
    // keyboard's handle.
    AdminKeyType = ReadSettingInt(pDBSrv, ip, "ADMIN_KEY_TYPE", &unread);
    AdminKeyPort = ReadSettingStr(pDBSrv, ip, "ADMIN_KEY_PORT", &unread);
    if (unread.empty()) {
        StartKeyReader();
    } else {
        AdminKeyType = 0;
        LogUnread("UID driver", unread);
    }

    // Load may run again after Unload. The flag keeps the four listeners from being added twice,
    // and Unload clears it when it removes them.
    if (!handlersAdded_) {
        using H = velmo::TahMember<THumanInputDevicesObject>;
        pApplication->AddActionListener("OnAllCreditPayOUT", new H(this, &THumanInputDevicesObject::OnAllCreditPayout));
        pApplication->AddActionListener("OnPayIN", new H(this, &THumanInputDevicesObject::OnPayin));
        pApplication->AddActionListener("OnAdminKeyOut", new H(this, &THumanInputDevicesObject::OnAdminKeyOut));
        pApplication->AddActionListener("OnAdminKeyIn", new H(this, &THumanInputDevicesObject::OnAdminKeyIn));
        handlersAdded_ = true;
    }

    // Sizes the calibration layer that OnShow creates; 0 or less, or no video surface, fails the
    // load.
    ScreenW = static_cast<int>(pApplication->GetParam("ScreenW", false)->AsInteger());
    ScreenH = static_cast<int>(pApplication->GetParam("ScreenH", false)->AsInteger());
    if (ScreenW <= 0 || ScreenH <= 0 || !SDL_GetVideoSurface())
        return -1;

    const std::string dir = pApplication->GetParam("ImageDir", false)->AsString();
    CalibImageDir = dir;
    // Without the font, the screen still shows images and touch marks but no text, since DrawText
    // skips.
    pFont = TTF_OpenFont((dir + "/AppFont.ttf").c_str(), 16);
    if (!pFont)
        printf("Can not open font: %s\n", TTF_GetError());
    TextColor = {255, 255, 255, 0};
    return 0;
}

// Loads the driver for TouchType on TouchPort with the screen size and rotation, passing the touch
// state codes it will post back. It then loads the saved calibration into the driver and schedules
// a calibration if a value is 0. An unknown type only logs.
void THumanInputDevicesObject::StartTouch() {
    const int w = static_cast<int>(pApplication->GetParam("ScreenW", false)->AsInteger());
    const int h = static_cast<int>(pApplication->GetParam("ScreenH", false)->AsInteger());
    const bool r180 = TouchRotate180 != 0, r90 = TouchRotate90 != 0;
    using namespace hid;
    switch (TouchType) {
        case TOUCH_MICROTOUCH:
            LogLoad("Loading Microtouch on \"%s\" with rotate180=%d,rotate90=%d", TouchPort.c_str(), TouchRotate180,
                    TouchRotate90);
            pTouchDriver = mtdrv::Init(TouchPort.c_str(), 0x3fff, 0x3fff, w, h, r180, r90, 3, TOUCH_FIRST_POINT,
                                       TOUCH_SECOND_POINT, TOUCH_CALIB_OK, TOUCH_CALIB_ERROR, TOUCH_COMMAND_SUCCESS,
                                       TOUCH_COMMAND_ERROR, TOUCH_INITIALIZING, TOUCH_OPERATION_MODE, TOUCH_COMM_ERROR);
            break;
        case TOUCH_ELO:
            LogLoad("Loading ELO-Touch on %s with rotate180=%d,rotate90=%d", TouchPort.c_str(), TouchRotate180,
                    TouchRotate90);
            pTouchDriver = etdrv::Init(TouchPort.c_str(), 0x1000, 0x1000, w, h, r180, r90, 1, TOUCH_FIRST_POINT,
                                       TOUCH_SECOND_POINT, TOUCH_CALIB_OK, TOUCH_CALIB_ERROR, TOUCH_COMMAND_SUCCESS,
                                       TOUCH_COMMAND_ERROR, TOUCH_INITIALIZING, TOUCH_OPERATION_MODE, TOUCH_COMM_ERROR);
            break;
        case TOUCH_EGALAX:
            LogLoad("Loading eGalax-Touch on %s with rotate180=%d,rotate90=%d", TouchPort.c_str(), TouchRotate180,
                    TouchRotate90);
            pTouchDriver = galaxtouchdrv::Init(TouchPort.c_str(), w, h, r180, r90, 2, TOUCH_OPERATION_MODE,
                                               TOUCH_INITIALIZING, TOUCH_FIRST_POINT, TOUCH_SECOND_POINT,
                                               TOUCH_CALIB_OK, TOUCH_CALIB_ERROR, TOUCH_COMM_ERROR);
            break;
        case TOUCH_MOUSE: {
            LogLoad("Loading /dev/psaux Mouse Calibrator(for touchscreens with USB)");
            // The port becomes a fixed text, which StartTouchCalibration shows in its start
            // message.
            TouchPort = "USB via /dev/psaux - you need kernel support for this!!!";
            // The resolution parameters go under the "RouletteIP" parameter's value, not ClientIP,
            // with "1280" and "1024" passed as their defaults.
            const std::string table = pApplication->GetParam("RouletteIP", false)->AsString();
            velmo::TAppParam* rx = pApplication->GetOrSetParam(
                table, "TOUCH_PSAUX_RES_X", "1280", true, "Touch(PSAUX) X Resolution",
                "Maksimalna resolucija touch ekrana za delovanje v nacinu /dev/psaux ali /dev/mouse - širina v pixlih "
                "touch-a.");
            velmo::TAppParam* ry = pApplication->GetOrSetParam(
                table, "TOUCH_PSAUX_RES_Y", "1024", true, "Touch(PSAUX) Y Resolution",
                "Maksimalna resolucija touch ekrana za delovanje v nacinu /dev/psaux ali /dev/mouse - višina v pixlih "
                "touch-a.");
            auto* calibrator = new TMouseCalibration();
            TMouseCalibrationInitData init = {TOUCH_FIRST_POINT,
                                              TOUCH_SECOND_POINT,
                                              TOUCH_CALIB_ERROR,
                                              TOUCH_CALIB_OK,
                                              static_cast<int32_t>(rx->AsInteger()),
                                              static_cast<int32_t>(ry->AsInteger()),
                                              w,
                                              h};
            calibrator->Init(pApplication, "MOUSECALIBRATOR1", &init);
            pTouchDriver = calibrator;
            // Logs "load OK" without a check, then returns early after the same calibration steps
            // as the other types.
            LogLoad("load OK");
            SetTouchCalibration(CalibParam(kCalibParams[0]), CalibParam(kCalibParams[1]), CalibParam(kCalibParams[2]),
                                CalibParam(kCalibParams[3]));
            ArmCalibrationStart();
            return;
        }
        default:
            LogLoad("Not loading touchscreen driver. Type=%d, Port=%s", TouchType, TouchPort.c_str());
            return;
    }
    LogLoadResult(pTouchDriver);
    SetTouchCalibration(CalibParam(kCalibParams[0]), CalibParam(kCalibParams[1]), CalibParam(kCalibParams[2]),
                        CalibParam(kCalibParams[3]));
    ArmCalibrationStart();
}

// If any one of the four values is 0, StartTouchCalibration is scheduled once, 7 seconds later.
// For example, 120, 80, 0, 900 schedules it; four non-zero values schedule nothing.
void THumanInputDevicesObject::ArmCalibrationStart() {
    for (const char* name : kCalibParams) {
        if (CalibParam(name) == 0) {
            pApplication->AddTimedTask(new velmo::TtthMember<THumanInputDevicesObject>(
                this, &THumanInputDevicesObject::StartTouchCalibration, 7000, velmo::EXECUTE_ONCE));
            return;
        }
    }
}

// Pushes the values into the current touch driver; type 0 or an unknown type does nothing.
void THumanInputDevicesObject::SetTouchCalibration(int x1, int y1, int x2, int y2) {
    switch (TouchType) {
        case hid::TOUCH_EGALAX:
            galaxtouchdrv::SetCalibrationData(pTouchDriver, x1, y1, x2, y2);
            break;
        case hid::TOUCH_MOUSE:
            if (pTouchDriver)
                static_cast<TMouseCalibration*>(pTouchDriver)->SetCalibrationData(x1, y1, x2, y2);
            break;
        case hid::TOUCH_MICROTOUCH:
            mtdrv::SetCalibrationData(pTouchDriver, x1, y1, x2, y2);
            break;
        case hid::TOUCH_ELO:
            etdrv::SetCalibrationData(pTouchDriver, x1, y1, x2, y2);
            break;
        default:
            break;
    }
}

void THumanInputDevicesObject::StartKeyboard() {
    const int t = KeyboardType;
    const char* port = KeyboardPort.c_str();
    // The tests run in order: TKP1 or AGT, then AIK, then ELBET, and the first match wins. When
    // both TKP1 and AGT bits are set, TKP1 is used.
    if (HasAll(t, hid::KEYBOARD_TKP1) || HasAll(t, hid::KEYBOARD_AGT)) {
        const bool tkp1 = HasAll(t, hid::KEYBOARD_TKP1);
        if (tkp1) {
            LogLoad("Loading Keyboard TKP1 on %s", port);
            pKeyboardDriver = keyboard_drv::Init(port, keyboard_drv::KeyboardKeyCodes, 0x21001, 0x21002, 0x21001,
                                                 0x102002, 0x102004, nullptr);
        } else {
            LogLoad("Loading Keyboard AGT-KEYBOARD on %s", port);
            pKeyboardDriver = keyboard_drv::Init(port, keyboard_drv::AGTPlusKeyCodes, 0x24001, 0x24002, 0x24001,
                                                 0x102002, 0x102004, nullptr);
        }
        // All serial keyboards are reset; only TKP1 and AGT also get auto beep and the three start
        // beeps.
        keyboard_drv::Reset(pKeyboardDriver);
        keyboard_drv::EnableAutoBeep(pKeyboardDriver);
        keyboard_drv::Beep(pKeyboardDriver, 2);
        keyboard_drv::Beep(pKeyboardDriver, 1);
        keyboard_drv::Beep(pKeyboardDriver, 2);
    } else if (HasAll(t, hid::KEYBOARD_AIK)) {
        LogLoad("Loading Keyboard AIK-KEYBOARD on %s", port);
        pKeyboardDriver =
            keyboard_drv::Init(port, keyboard_drv::AIKKeyCodes, 0x28001, 0x28002, 0x28001, 0x102002, 0x102004, nullptr);
        keyboard_drv::Reset(pKeyboardDriver);
    } else if (HasAll(t, hid::KEYBOARD_ELBET)) {
        LogLoad("Loading Keyboard ELBET-KEYBOARD on %s", port);
        pKeyboardDriver = key_elbet_drv::Init(port, 0x20801, 0x20802, 0x20801);
        // ELBET only: an endless 500 ms LED task and a chip listener. Unload removes both by their
        // related object.
        pApplication->AddTimedTask(new velmo::TtthMemberLarge<THumanInputDevicesObject>(
            this, &THumanInputDevicesObject::KeyboardLedsUpdate, 500, velmo::ENDLESS));
        pApplication->AddActionListener("ClientOnChipValueChange",
                                        new velmo::TahMemberLarge<THumanInputDevicesObject>(
                                            this, &THumanInputDevicesObject::OnBettingChipValueChange));
    } else {
        LogLoad("Not loading keyboard driver. Type=%d", t);
        return;
    }
    LogLoadResult(pKeyboardDriver);
}

void THumanInputDevicesObject::StartKeyReader() {
    const int t = AdminKeyType;
    const char* port = AdminKeyPort.c_str();
    // The first match wins, in the order keyboard, DS2401, ACORN, QUBO.
    if (HasAll(t, hid::KEY_FROM_KEYBOARD)) {
        LogLoad("Using UID device from keyboard on %s", port);
        // No new driver: StopDrivers compares this with the keyboard handle so the handle is
        // destroyed once. This needs StartKeyboard to have run first.
        pUIDDriver = pKeyboardDriver;
    } else if (HasAll(t, hid::KEY_DS2401)) {
        LogLoad("Loading UID device DS2401_OVER_RS232 on %s", port);
        ds2401drv::TDS2401InitData init;
        // Zeroed so unset fields are 0. snprintf cuts a long port to fit PortName and always
        // terminates it.
        std::memset(&init, 0, sizeof init);
        std::snprintf(init.PortName, sizeof init.PortName, "%s", port);
        init.EventKeyIn = 0x101002;
        init.EventKeyOut = 0x101004;
        ds2401drv::Init(&pUIDDriver, &init);
    } else if (HasAll(t, hid::KEY_ACORN)) {
        LogLoad("Loading UID device ACORN_RFID on %s", port);
        pUIDDriver = RFID_drv::Init(port, 0x104002, 0x104004, 0x104001, nullptr);
    } else if (HasAll(t, hid::KEY_QUBO)) {
        LogLoad("Loading UID device QUBO_RFID on %s", port);
        pUIDDriver = quborfid_drv::Init(port, 0x108002, 0x108004, 0x108001);
    } else {
        LogLoad("Not loading UID driver. Type=%d", t);
        return;
    }
    LogLoadResult(pUIDDriver);
}

void THumanInputDevicesObject::StopDrivers() {
    // Every driver once: the keyboard's handle may also be the key reader's.
    switch (TouchType) {
        case hid::TOUCH_ELO:
            etdrv::Destroy(pTouchDriver);
            break;
        case hid::TOUCH_EGALAX:
            galaxtouchdrv::Destroy(pTouchDriver);
            break;
        case hid::TOUCH_MICROTOUCH:
            mtdrv::Destroy(pTouchDriver);
            break;
        case hid::TOUCH_MOUSE:
            if (pTouchDriver) {
                // Its listener task must not outlive it.
                if (pApplication)
                    while (velmo::TTimedTaskHandler* t = pApplication->GetTimedTask(pTouchDriver))
                        pApplication->RemoveTimedTask(t, true);
                static_cast<TMouseCalibration*>(pTouchDriver)->Destroy();
            }
            break;
        default:
            break;
    }
    // Each handle is nulled whatever its type, so the UID and keyboard branches skip on a second
    // call, as when the destructor follows Unload.
    pTouchDriver = nullptr;
    // When it equals the keyboard handle, it is left for the keyboard branch below.
    if (pUIDDriver && pUIDDriver != pKeyboardDriver) {
        if (HasAll(AdminKeyType, hid::KEY_DS2401))
            ds2401drv::Destroy(pUIDDriver);
        else if (HasAll(AdminKeyType, hid::KEY_ACORN))
            RFID_drv::Destroy(pUIDDriver);
        else if (HasAll(AdminKeyType, hid::KEY_QUBO))
            quborfid_drv::Destroy(pUIDDriver);
    }
    pUIDDriver = nullptr;
    if (pKeyboardDriver) {
        if (HasAll(KeyboardType, hid::KEYBOARD_TKP1) || HasAll(KeyboardType, hid::KEYBOARD_AGT) ||
            HasAll(KeyboardType, hid::KEYBOARD_AIK))
            keyboard_drv::Destroy(pKeyboardDriver);
        else if (HasAll(KeyboardType, hid::KEYBOARD_ELBET))
            key_elbet_drv::Destroy(pKeyboardDriver);
    }
    pKeyboardDriver = nullptr;
}

// Frees the font, images and layer, stops the drivers, then removes every timed task and listener
// bound to this object so none calls back later. Load can then run again.
int THumanInputDevicesObject::Unload() {
    if (pFont) {
        TTF_CloseFont(pFont);
        pFont = nullptr;
    }
    if (pCalibConfirmImage)
        SDL_FreeSurface(pCalibConfirmImage);
    if (pCalibImage)
        SDL_FreeSurface(pCalibImage);
    if (pMySurface)
        SDL_FreeSurface(pMySurface);
    pCalibConfirmImage = pCalibImage = pMySurface = nullptr;
    StopDrivers();
    if (pApplication) {
        // Tasks and handlers that call back into this module go with it.
        while (velmo::TTimedTaskHandler* t = pApplication->GetTimedTask(this))
            pApplication->RemoveTimedTask(t, true);
        // That task was among those just removed.
        pCalibDiscardTask = nullptr;
        for (const char* action :
             {"OnAllCreditPayOUT", "OnPayIN", "OnAdminKeyOut", "OnAdminKeyIn", "ClientOnChipValueChange"})
            if (velmo::TAction* a = pApplication->GetAction(action))
                a->UnregisterActionHandlerByRelatedObject(this, true);
        handlersAdded_ = false;
    }
    return 0;
}

// ---------------------------------------------------------------- operations

int THumanInputDevicesObject::GetKeyCode(short* KeyIndex, unsigned char* KeyCode) {
    // Compares AdminKeyType for equality with each reader type; any other value, including 0,
    // returns -1.
    switch (AdminKeyType) {
        case hid::KEY_DS2401:
            return ds2401drv::GetKeyCode(pUIDDriver, KeyIndex, KeyCode);
        case hid::KEY_FROM_KEYBOARD:
            return keyboard_drv::GetKeyCode(pUIDDriver, KeyIndex, KeyCode);
        case hid::KEY_ACORN:
            return RFID_drv::GetKeyCode(pUIDDriver, KeyIndex, KeyCode);
        case hid::KEY_QUBO:
            return quborfid_drv::GetKeyCode(pUIDDriver, KeyIndex, KeyCode);
        default:
            return -1;
    }
}

int THumanInputDevicesObject::Beep(int BeepType) {
    // Acts only when KeyboardType equals KEYBOARD_TKP1; otherwise it returns -1 and no beep
    // sounds.
    if (KeyboardType != hid::KEYBOARD_TKP1)
        return -1;
    keyboard_drv::Beep(pKeyboardDriver, BeepType);
    return 0;
}

void THumanInputDevicesObject::SetAutoBeep(bool On) {
    if (KeyboardType != hid::KEYBOARD_TKP1)
        return;
    if (On)
        keyboard_drv::EnableAutoBeep(pKeyboardDriver);
    else
        keyboard_drv::DisableAutoBeep(pKeyboardDriver);
}

int THumanInputDevicesObject::OpenSmallDoor() {
    // The door and LED commands act only when KeyboardType equals KEYBOARD_ELBET; otherwise they
    // return -1.
    if (KeyboardType != hid::KEYBOARD_ELBET)
        return -1;
    key_elbet_drv::Motor1Command(pKeyboardDriver);
    return 0;
}

int THumanInputDevicesObject::OpenBigDoor() {
    if (KeyboardType != hid::KEYBOARD_ELBET)
        return -1;
    key_elbet_drv::Motor2Command(pKeyboardDriver);
    return 0;
}

int THumanInputDevicesObject::ThirdChannelKeyboard() {
    if (KeyboardType != hid::KEYBOARD_ELBET)
        return -1;
    key_elbet_drv::Led1Command(pKeyboardDriver);
    return 0;
}

// Auto beep turns on when money is paid in or the admin key goes in, and off on a full payout.
void THumanInputDevicesObject::OnPayin(std::string, void*) {
    SetAutoBeep(true);
}
void THumanInputDevicesObject::OnAdminKeyIn(std::string, void*) {
    SetAutoBeep(true);
}
void THumanInputDevicesObject::OnAllCreditPayout(std::string, void*) {
    SetAutoBeep(false);
}
void THumanInputDevicesObject::OnAdminKeyOut(std::string, void*) {
    // Turns it off only when no play credit is left; without a client it stays as it is.
    if (pClient && pClient->GetClientPlayCredit() == 0)
        SetAutoBeep(false);
}

void THumanInputDevicesObject::KeyboardLedsUpdate(velmo::TTimedTaskHandler*, void*) {
    if (KeyboardType != hid::KEYBOARD_ELBET)
        return;
    // Runs every 500 ms; the percent comes from the static source, or 100 when none is set.
    const int16_t percent = TimeLeftPercentSource ? TimeLeftPercentSource() : 100;
    key_elbet_drv::ProgressBarUpdate(pKeyboardDriver, static_cast<int>(percent));
}

void THumanInputDevicesObject::OnBettingChipValueChange(std::string, void* data, void*) {
    if (KeyboardType != hid::KEYBOARD_ELBET)
        return;
    // Chip values 1, 5, 10 and 25 select positions 0 to 3. For example, 10 selects 2; any other
    // value leaves the selection as it is.
    switch (reinterpret_cast<intptr_t>(data)) {
        case 1:
            key_elbet_drv::SetSelectedChip(pKeyboardDriver, 0);
            break;
        case 5:
            key_elbet_drv::SetSelectedChip(pKeyboardDriver, 1);
            break;
        case 10:
            key_elbet_drv::SetSelectedChip(pKeyboardDriver, 2);
            break;
        case 25:
            key_elbet_drv::SetSelectedChip(pKeyboardDriver, 3);
            break;
        default:
            break;
    }
}

// ---------------------------------------------------------------- event routing

int THumanInputDevicesObject::Ioctl(unsigned int Id, unsigned long Param) {
    // Only Id 1 with a non-null event is handled; anything else returns 0.
    if (Id != 1 || !Param)
        return 0;
    SDL_Event* e = reinterpret_cast<SDL_Event*>(Param);
    // While the screen shows, it sees the event first. A result of -1 lets normal routing go on.
    if (Visible) {
        const int r = HandleCalibrationInput(e);
        if (r >= 0)
            return r;
    }
    if (e->type != SDL_USEREVENT)
        return 0;
    const int code = e->user.code;
    // The first entry whose bits are all in the code is logged with the client's registered game,
    // or 0 without a client, and ends the search.
    static const struct {
        int mask;
        const char* text;
    } kTouch[] = {
        {hid::TOUCH_OPERATION_MODE, "TOUCH: Operation mode..."},
        {hid::TOUCH_INITIALIZING, "TOUCH: Initializing..."},
        {hid::TOUCH_COMMAND_SUCCESS, "TOUCH: Command Success."},
        {hid::TOUCH_COMMAND_ERROR, "TOUCH: Command Error."},
        {hid::TOUCH_FIRST_POINT, "TOUCH: Calibrating device. Touch first point."},
        {hid::TOUCH_SECOND_POINT, "TOUCH: Calibrating device. Touch second point."},
        {hid::TOUCH_CALIB_OK, "TOUCH: Calibration successful."},
        {hid::TOUCH_CALIB_ERROR, "TOUCH: Calibration error."},
        {hid::TOUCH_COMM_ERROR, "TOUCH: Communication error."},
    };
    for (const auto& t : kTouch) {
        if (HasAll(code, t.mask)) {
            if (pApplication)
                pApplication->WriteLog(0xD01, pClient ? static_cast<unsigned long>(pClient->RegisteredGameID) : 0,
                                       std::string(t.text));
            if (Visible)
                OnTouchState(t.mask);
            return 1;
        }
    }
    // While the screen shows, codes with these bits are consumed (1) instead of being returned as
    // unhandled (0).
    if (Visible && (HasAll(code, 0x20001) || HasAll(code, 0x20002) || (code & 0x10000)))
        return 1;
    return 0;
}

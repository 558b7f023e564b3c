// "HID1": the station's touch screen, player keyboard or button panel and
// admin-key reader: starts their drivers from the parameters, offers the key
// code, beeps, doors and lamps to the other modules, logs the touch state
// and runs the touch calibration screen.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <functional>
#include <string>

#include "framework/Application.h"
#include "framework/TaskMan.h"

class TGameDBSrv;
class TGameClient;
class TMouseCalibration;

class THumanInputDevices : public velmo::TAppGuiModule {
public:
    enum EBeepType { BEEP_0 = 0, BEEP_1 = 1, BEEP_2 = 2, BEEP_3 = 3 };

    virtual int GetKeyCode(short* KeyIndex, unsigned char* KeyCode) = 0;
    virtual int Beep(int BeepType) = 0;
    virtual void SetAutoBeep(bool On) = 0;
    virtual int StartTouchCalibration() = 0;
    virtual int PeriodicalTouchReset() = 0;
    virtual int SaveCalibration() = 0;
    virtual int CancelCalibration() = 0;
    virtual int OpenSmallDoor() = 0;
    virtual int OpenBigDoor() = 0;
    virtual int ThirdChannelKeyboard() = 0;
    virtual int GetKeyboardType() = 0;
};

// Device type numbers of the parameters TOUCH_TYPE, KEYBOARD_TYPE and
// ADMIN_KEY_TYPE.
namespace hid {
enum : int {
    TOUCH_MICROTOUCH = 0x11000,
    TOUCH_ELO = 0x12000,
    TOUCH_EGALAX = 0x14000,
    TOUCH_MOUSE = 0x18000,
    KEYBOARD_TKP1 = 0x21000,
    KEYBOARD_AGT = 0x24000,
    KEYBOARD_AIK = 0x28000,
    KEYBOARD_ELBET = 0x20800,
    KEY_FROM_KEYBOARD = 0x102000,
    KEY_DS2401 = 0x101000,
    KEY_ACORN = 0x104000,
    KEY_QUBO = 0x108000,
};
// Touch state codes (every touch screen posts the same).
enum : int {
    TOUCH_COMM_ERROR = 0x10001,
    TOUCH_FIRST_POINT = 0x10002,
    TOUCH_SECOND_POINT = 0x10004,
    TOUCH_CALIB_OK = 0x10008,
    TOUCH_CALIB_ERROR = 0x10010,
    TOUCH_OPERATION_MODE = 0x10020,
    TOUCH_INITIALIZING = 0x10040,
    TOUCH_COMMAND_SUCCESS = 0x10080,
    TOUCH_COMMAND_ERROR = 0x10100,
};
// The calibration screen's fixed zones.
constexpr int kZoneTop = 611, kZoneBottom = 689;
constexpr int kSaveLeft = 101, kSaveRight = 274;
constexpr int kDiscardLeft = 731, kDiscardRight = 919;
}  // namespace hid

class THumanInputDevicesObject : public THumanInputDevices {
public:
    TGameDBSrv* pDBSrv = nullptr;
    TGameClient* pClient = nullptr;
    velmo::TAppModule* pBets = nullptr;
    int TouchType = 0;
    int TouchRotate180 = 0;
    int TouchRotate90 = 0;
    std::string TouchPort = "NOT_SET";
    void* pTouchDriver = nullptr;
    int KeyboardType = 0;
    std::string KeyboardPort = "NOT_SET";
    void* pKeyboardDriver = nullptr;
    int AdminKeyType = 0;
    std::string AdminKeyPort = "NOT_SET";
    void* pUIDDriver = nullptr;
    // The calibration pictures: read when the calibration screen needs them,
    // freed when it is hidden.
    SDL_Surface* pCalibImage = nullptr;
    SDL_Surface* pCalibConfirmImage = nullptr;
    std::string CalibImageDir;
    int ScreenW = 0, ScreenH = 0;  // the calibration screen's layer is made when it is shown
    SDL_Surface* CalibPicture(bool confirm);
    void OnShow() override;
    void OnHide() override;
    bool CalibConfirmPending = false;
    velmo::TTimedTaskHandler* pCalibDiscardTask = nullptr;
    TTF_Font* pFont = nullptr;
    SDL_Color TextColor = {255, 255, 255, 0};
    SDL_Rect TextRect = {0, 0, 0, 0};
    SDL_Surface* pTextSurface = nullptr;

    // Where the ELBET progress bar reads the betting time left in percent
    // (the central-server driver's cached value); null gives 100.
    static std::function<int16_t()> TimeLeftPercentSource;

    ~THumanInputDevicesObject() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;

    int GetKeyCode(short* KeyIndex, unsigned char* KeyCode) override;
    int Beep(int BeepType) override;
    void SetAutoBeep(bool On) override;
    int StartTouchCalibration() override;
    int PeriodicalTouchReset() override { return 0; }
    int SaveCalibration() override;
    int CancelCalibration() override;
    int OpenSmallDoor() override;
    int OpenBigDoor() override;
    int ThirdChannelKeyboard() override;
    int GetKeyboardType() override { return KeyboardType; }

    // Action handlers and timed tasks.
    void OnPayin(std::string, void*);
    void OnAdminKeyIn(std::string, void*);
    void OnAllCreditPayout(std::string, void*);
    void OnAdminKeyOut(std::string, void*);
    void KeyboardLedsUpdate(velmo::TTimedTaskHandler*, void*);
    void OnBettingChipValueChange(std::string, void*, void*);

    // The calibration screen's text lines (empty when none drawn yet).
    const std::string& FirstLine() const { return firstLine_; }
    const std::string& SecondLine() const { return secondLine_; }

private:
    std::string clientIP_;
    std::string firstLine_, secondLine_;
    bool handlersAdded_ = false;

    std::string ClientIP();
    int CalibParam(const char* name);
    void StartTouch();
    void StartKeyboard();
    void StartKeyReader();
    void ArmCalibrationStart();
    void SetTouchCalibration(int x1, int y1, int x2, int y2);
    void LogLoad(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void LogLoadResult(const void* handle);
    // "<driver> not loaded: its settings could not be read (<names>: ...)."
    void LogUnread(const char* driver, const std::string& unread);
    void RearmDiscardTask();
    void DrawScreen(SDL_Surface* picture, const std::string& line1, const std::string& line2 = "");
    void DrawText(const std::string& text, int x, int y);
    void PaintPixel(int x, int y, Uint8 r, Uint8 g, Uint8 b);
    int HandleCalibrationInput(SDL_Event* e);
    void OnTouchState(int code);
    void CancelLater();
    void StopDrivers();
};

// The touch calibration screen of "HID1": start, the point and result
// screens driven by the touch state codes, the marks of the touches, the
// Save and Discard zones, saving and discarding.
#include <cstdio>

#include "devices/HumanInputDevices.h"
#include "devices/MouseCalibration.h"
#include "devices/drivers/etdrv.h"
#include "devices/drivers/galaxtouchdrv.h"
#include "devices/drivers/mtdrv.h"
#include "framework/Seams.h"

namespace {
// The four saved calibration values in the order x1, y1, x2, y2. SaveCalibration writes v[i] under
// kCalibParams[i], and CancelCalibration passes them to SetTouchCalibration in the same order, so
// the two must stay aligned.
const char* kCalibParams[4] = {"TOUCH_CALIB_1X", "TOUCH_CALIB_1Y", "TOUCH_CALIB_2X", "TOUCH_CALIB_2Y"};
}

// Restarts the discard task's period from now, so the automatic discard fires only after a full
// period with no touch. It does nothing until Load has created the task.
void THumanInputDevicesObject::RearmDiscardTask() {
    if (!pCalibDiscardTask)
        return;
    pCalibDiscardTask->Enable();
    pCalibDiscardTask->LastExecuted = velmo::GetTicks();
}

// Renders the text with TextColor and puts its top-left corner at (x, y) on the calibration layer.
// It is skipped without a font, layer or text. The rendered surface is freed at once, so
// pTextSurface is non-null only inside this call.
void THumanInputDevicesObject::DrawText(const std::string& text, int x, int y) {
    if (!pFont || !pMySurface || text.empty())
        return;
    pTextSurface = TTF_RenderUTF8_Blended(pFont, text.c_str(), TextColor);
    if (!pTextSurface)
        return;
    // SDL 1.2's SDL_Rect holds 16-bit fields, hence the narrowing casts.
    TextRect = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(pTextSurface->w),
                static_cast<Uint16>(pTextSurface->h)};
    SDL_BlitSurface(pTextSurface, nullptr, pMySurface, &TextRect);
    SDL_FreeSurface(pTextSurface);
    pTextSurface = nullptr;
}

// Loads each image on first use and keeps it until OnHide or Unload frees it. If a load fails, the
// warning is printed and each later call tries the missing image again. The result is null when
// the requested image is not loaded, and DrawScreen then skips the blit.
SDL_Surface* THumanInputDevicesObject::CalibPicture(bool confirm) {
    if (!pCalibImage || !pCalibConfirmImage) {
        if (!pCalibImage)
            pCalibImage = LoadImage((CalibImageDir + "/TouchCalib.png").c_str());
        if (!pCalibConfirmImage)
            pCalibConfirmImage = LoadImage((CalibImageDir + "/TouchCalibConfirm.png").c_str());
        if (!pCalibImage || !pCalibConfirmImage)
            printf("WARNING! Can not load touch screen calibration images!!\n");
    }
    return confirm ? pCalibConfirmImage : pCalibImage;
}

// Creates the full-screen 16-bit layer only when there is none; OnHide frees it, so each showing
// starts on a fresh layer.
void THumanInputDevicesObject::OnShow() {
    if (!pMySurface)
        pMySurface = CreateLayer(SDL_GetVideoSurface(), ScreenW, ScreenH, 0, 0, 0, 0, 16);
}

void THumanInputDevicesObject::OnHide() {
    // Frees both images and the layer, then nulls each pointer so CalibPicture reloads and OnShow
    // recreates them next time.
    for (SDL_Surface** s : {&pCalibImage, &pCalibConfirmImage, &pMySurface}) {
        if (*s)
            SDL_FreeSurface(*s);
        *s = nullptr;
    }
}

// The lines are stored even without a layer. The picture covers the whole layer first, which
// erases the previous text and touch marks. The two lines then go at x 80, 20 pixels apart.
void THumanInputDevicesObject::DrawScreen(SDL_Surface* picture, const std::string& line1, const std::string& line2) {
    firstLine_ = line1;
    secondLine_ = line2;
    if (!pMySurface)
        return;
    if (picture)
        SDL_BlitSurface(picture, nullptr, pMySurface, nullptr);
    DrawText(line1, 80, 80);
    DrawText(line2, 80, 100);
}

// Writes one pixel straight into the layer's memory. Coordinates outside the layer are ignored, so
// a touch off the layer draws nothing.
void THumanInputDevicesObject::PaintPixel(int x, int y, Uint8 r, Uint8 g, Uint8 b) {
    SDL_Surface* s = pMySurface;
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h)
        return;
    // SDL_MapRGB gives the colour in the layer's own pixel format; the switch then stores as many
    // bytes as one pixel holds.
    const Uint32 colour = SDL_MapRGB(s->format, r, g, b);
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) < 0)
        return;
    Uint8* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
        case 1:
            *p = static_cast<Uint8>(colour);
            break;
        case 2:
            *reinterpret_cast<Uint16*>(p) = static_cast<Uint16>(colour);
            break;
        case 3:
            // A 3-byte pixel has no matching integer type, so the three low bytes of the colour
            // are stored one by one, lowest first.
            p[0] = static_cast<Uint8>(colour);
            p[1] = static_cast<Uint8>(colour >> 8);
            p[2] = static_cast<Uint8>(colour >> 16);
            break;
        default:
            *reinterpret_cast<Uint32*>(p) = colour;
            break;
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
}

// Shows the screen, arms the discard task and hands the start to the driver for TouchType. The
// driver then reports progress as touch state codes, which Ioctl passes to OnTouchState. An
// unknown type returns -1 after the screen is already showing.
int THumanInputDevicesObject::StartTouchCalibration() {
    Show();
    char line[200];
    std::snprintf(line, sizeof line, "Starting Calibration... (please connect your touchscreen device on %s)",
                  TouchPort.c_str());
    DrawScreen(CalibPicture(false), line);
    RearmDiscardTask();
    // Save is ignored until the driver reports TOUCH_CALIB_OK.
    CalibConfirmPending = false;
    switch (TouchType) {
        case hid::TOUCH_MICROTOUCH:
            mtdrv::CalibrateDevice(pTouchDriver);
            return 0;
        case hid::TOUCH_ELO:
            etdrv::CalibrateDevice(pTouchDriver);
            return 0;
        case hid::TOUCH_EGALAX:
            galaxtouchdrv::CalibrateDevice(pTouchDriver);
            return 0;
        case hid::TOUCH_MOUSE:
            if (pTouchDriver)
                static_cast<TMouseCalibration*>(pTouchDriver)->CalibrateDevice();
            return 0;
        default:
            return -1;
    }
}

// Does nothing while hidden. It reads the four values from the driver of TouchType and writes them
// as the station's parameters only when that read returned 0. The screen is then hidden for every
// known type, and the result is 0 in every case.
int THumanInputDevicesObject::SaveCalibration() {
    if (!Visible)
        return 0;
    int v[4] = {0, 0, 0, 0};
    int r = -1;
    switch (TouchType) {
        case hid::TOUCH_MICROTOUCH:
            r = mtdrv::GetCalibrationData(pTouchDriver, &v[0], &v[1], &v[2], &v[3]);
            break;
        case hid::TOUCH_ELO:
            r = etdrv::GetCalibrationData(pTouchDriver, &v[0], &v[1], &v[2], &v[3]);
            break;
        case hid::TOUCH_EGALAX:
            r = galaxtouchdrv::GetCalibrationData(pTouchDriver, &v[0], &v[1], &v[2], &v[3]);
            break;
        case hid::TOUCH_MOUSE:
            if (pTouchDriver)
                static_cast<TMouseCalibration*>(pTouchDriver)->GetCalibrationData(&v[0], &v[1], &v[2], &v[3]);
            r = 0;
            break;
        default:
            return 0;
    }
    if (r == 0 && pApplication) {
        for (int i = 0; i < 4; i++)
            pApplication->SetParam(ClientIP(), kCalibParams[i], std::to_string(v[i]), true, "", "", false);
    }
    Hide();
    return 0;
}

// Disables the discard task first, even when hidden. It then loads the saved parameters back into
// the driver, replacing the values the calibration produced, and hides the screen.
int THumanInputDevicesObject::CancelCalibration() {
    if (pCalibDiscardTask)
        pCalibDiscardTask->Disable();
    if (!Visible)
        return 0;
    SetTouchCalibration(CalibParam(kCalibParams[0]), CalibParam(kCalibParams[1]), CalibParam(kCalibParams[2]),
                        CalibParam(kCalibParams[3]));
    Hide();
    return 0;
}

// Leaves the error text on screen for 1.5 seconds, then runs CancelCalibration once.
void THumanInputDevicesObject::CancelLater() {
    if (pApplication)
        pApplication->AddTimedTask(new velmo::TtthMember<THumanInputDevicesObject>(
            this, &THumanInputDevicesObject::CancelCalibration, 1500, velmo::EXECUTE_ONCE));
}

// Redraws the screen for the five codes it knows; any other code leaves the screen unchanged.
void THumanInputDevicesObject::OnTouchState(int code) {
    switch (code) {
        case hid::TOUCH_FIRST_POINT:
            DrawScreen(CalibPicture(false), "Please touch and hold Point 1");
            break;
        case hid::TOUCH_SECOND_POINT:
            DrawScreen(CalibPicture(false), "Please touch and hold Point 2");
            break;
        case hid::TOUCH_CALIB_OK:
            // From here on the Save zone works. The task is rearmed so the 60 seconds count from
            // the result screen.
            CalibConfirmPending = true;
            DrawScreen(CalibPicture(true), "Calibration OK. Test your touchscreen and save or discard changes.",
                       "New settings will be discarded automaticaly after 60 seconds of inactivity...");
            RearmDiscardTask();
            break;
        case hid::TOUCH_CALIB_ERROR:
            DrawScreen(CalibPicture(false), "Calibration ERROR!");
            CancelLater();
            break;
        case hid::TOUCH_COMM_ERROR:
            DrawScreen(CalibPicture(false), "Touchscreen Communication error");
            CancelLater();
            break;
        default:
            break;
    }
}

// -1: not a calibration-screen event (the normal routing goes on).
int THumanInputDevicesObject::HandleCalibrationInput(SDL_Event* e) {
    // Marks each touch on the layer: motion in magenta, press in black, release in red.
    switch (e->type) {
        case SDL_MOUSEMOTION:
            PaintPixel(e->motion.x, e->motion.y, 255, 0, 255);
            return 0;
        case SDL_MOUSEBUTTONDOWN:
            PaintPixel(e->button.x, e->button.y, 0, 0, 0);
            // A press counts as activity and postpones the automatic discard.
            RearmDiscardTask();
            return 1;
        case SDL_MOUSEBUTTONUP: {
            const int x = e->button.x, y = e->button.y;
            PaintPixel(x, y, 255, 0, 0);
            // Save acts only after TOUCH_CALIB_OK, while Discard works at any stage. A release
            // outside both zones is consumed and does nothing.
            if (y >= hid::kZoneTop && y <= hid::kZoneBottom) {
                if (x >= hid::kSaveLeft && x <= hid::kSaveRight && CalibConfirmPending) {
                    CalibConfirmPending = false;
                    SaveCalibration();
                } else if (x >= hid::kDiscardLeft && x <= hid::kDiscardRight) {
                    CalibConfirmPending = false;
                    CancelCalibration();
                }
            }
            return 1;
        }
        case SDL_USEREVENT: {
            const int code = e->user.code;
            // While the screen shows, a user event with all these bits is never passed on,
            // whatever its data; only the given data pair cancels.
            if ((code & 0x20001) == 0x20001) {
                if (reinterpret_cast<intptr_t>(e->user.data1) == 218 &&
                    reinterpret_cast<intptr_t>(e->user.data2) == 218)
                    CancelCalibration();
                return 1;
            }
            return -1;
        }
        default:
            return -1;
    }
}

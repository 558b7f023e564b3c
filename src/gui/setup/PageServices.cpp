// The pages' services: driver handle, key rights, credit of other stations.
#include "gui/setup/PageServices.h"

#include "db/GameDBSrv.h"
#include "devices/AdminKeySystem.h"
#include "devices/HumanInputDevices.h"
#include "framework/Application.h"
#include "game/GameClient.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/PanelBase.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleContainer.h"
#include "gui/comp/StyleLabel.h"

#include <SDL/SDL_rotozoom.h>
#include <guichan/sdl.hpp>

#include <cstdio>
#include <cstdlib>

namespace pages {

// Starts null; nothing in this file reads or sets it.
void* hClientDriver = nullptr;

// A function-local static built on first use. Each service below tries its hook first and falls
// back to the application's objects only when the hook is empty.
THooks& Hooks() {
    static THooks hooks;
    return hooks;
}

bool HasRight(short position) {
    if (Hooks().HasRight)
        return Hooks().HasRight(position);
    // Without a key system the answer is false; the position is asked with 0 as the second
    // argument.
    return TPanelBase::pAdminKeySystem && TPanelBase::pAdminKeySystem->KeyHasPermissionFor(position, 0);
}

int ClientCredit(const std::string& address, long* playable, long* cashable) {
    if (Hooks().ClientCredit)
        return Hooks().ClientCredit(address, playable, cashable);
    if (!TPanelBase::pDBSrv)
        return -1;
    // Returns -1 without the database service and leaves both credits untouched.
    return TPanelBase::pDBSrv->GetClientCredit(address, 0, playable, cashable);
}

double CreditToMoney(long credits) {
    if (Hooks().CreditToMoney)
        return Hooks().CreditToMoney(credits);
    // Without a game client every credit converts to 0.0.
    if (!TPanelBase::pClient)
        return 0.0;
    return TPanelBase::pClient->CreditToMoney(credits);
}

int KeyCounterID() {
    if (Hooks().KeyCounterID)
        return Hooks().KeyCounterID();
    return TPanelBase::pAdminKeySystem ? TPanelBase::pAdminKeySystem->GetCurrentKeyCounterID() : 0;
}

int KeyboardType() {
    if (Hooks().KeyboardType)
        return Hooks().KeyboardType();
    return TPanelBase::pHID ? TPanelBase::pHID->GetKeyboardType() : 0;
}

int OpenDoor(bool big) {
    if (Hooks().OpenDoor)
        return Hooks().OpenDoor(big);
    if (!TPanelBase::pHID)
        return -1;
    return big ? TPanelBase::pHID->OpenBigDoor() : TPanelBase::pHID->OpenSmallDoor();
}

int StartTouchCalibration() {
    if (Hooks().StartTouchCalibration)
        return Hooks().StartTouchCalibration();
    // The module is looked up by name at each call. The result is -1 when the application or the
    // module is missing, or when the module is not a THumanInputDevices.
    auto* hid = velmo::pApp ? dynamic_cast<THumanInputDevices*>(velmo::pApp->GetModuleByName("HID1")) : nullptr;
    return hid ? hid->StartTouchCalibration() : -1;
}

int LoadWinNums(int count, std::vector<int>* numbers) {
    if (Hooks().LoadWinNums)
        return Hooks().LoadWinNums(count, numbers);
    if (!TPanelBase::pDBSrv)
        return -1;
    // The list is copied from the service even when the load fails, so the caller gets the kept
    // list along with the error code.
    const int r = TPanelBase::pDBSrv->LoadWinNums(count);
    *numbers = TPanelBase::pDBSrv->WinNumbers;
    return r;
}

std::string Param(const std::string& name) {
    return guicomp::AppParam(name);
}

long ParamInt(const std::string& name) {
    // Reads the leading base-10 number: "12abc" gives 12, and an empty text gives 0.
    return std::strtol(Param(name).c_str(), nullptr, 10);
}

gcn::Font* SlimFont() {
    // Kept for the life of the program, like the pages.
    static gcn::SDLTrueTypeFont* font = nullptr;
    static std::string tried;
    const std::string file = TPanelBase::ImageDir + "AppFontSlim.ttf";
    // A path that failed to load is not tried again until ImageDir changes. A font that did load
    // is kept even if ImageDir changes later.
    if (!font && file != tried) {
        tried = file;
        try {
            font = new gcn::SDLTrueTypeFont(file, kSlimFontSize);
        } catch (const gcn::Exception& e) {
            std::printf("Error loading: %s (%s)\n", file.c_str(), e.getMessage().c_str());
            font = nullptr;
        }
    }
    return font;
}

void UseSlimFont(gcn::Container* page, gcn::Widget* except) {
    gcn::Font* font = SlimFont();
    auto* c = dynamic_cast<TStyleContainer*>(page);
    if (!font || !c)
        return;
    // Recurses into child containers, but only those that are style containers have their own
    // children changed.
    for (gcn::Widget* w : c->Children()) {
        if (w == except)
            continue;
        w->setFont(font);
        if (auto* inner = dynamic_cast<gcn::Container*>(w))
            UseSlimFont(inner, except);
    }
}

void UseSlimFontOnKeys(gcn::Container* page, gcn::Widget* except) {
    gcn::Font* font = SlimFont();
    auto* c = dynamic_cast<TStyleContainer*>(page);
    if (!font || !c)
        return;
    // Only direct children that are buttons or labels change; inner containers keep their fonts.
    for (gcn::Widget* w : c->Children())
        if (w != except && (dynamic_cast<TStyleButton2*>(w) || dynamic_cast<TStyleLabel*>(w)))
            w->setFont(font);
}

gcn::Image* FitImage(gcn::Image* image, int w, int h, bool* made) {
    *made = false;
    auto* sdl = dynamic_cast<gcn::SDLImage*>(image);
    SDL_Surface* s = sdl ? sdl->getSurface() : nullptr;
    // The picture comes back unchanged when it is not an SDL picture, has no surface or an empty
    // one, or already has the wanted size.
    if (!s || s->w <= 0 || s->h <= 0 || (s->w == w && s->h == h))
        return image;
    // Each axis gets its own factor: 280 x 108 scaled to 140 x 54 uses 0.5 on both.
    SDL_Surface* z = zoomSurface(s, static_cast<double>(w) / s->w, static_cast<double>(h) / s->h, SMOOTHING_ON);
    if (!z)
        return image;
    *made = true;
    // The second argument true makes the new picture free its surface itself.
    return new gcn::SDLImage(z, true);
}

}  // namespace pages

// "ScreenSaver1": the slide show while nobody plays.
#include "app/gui/ScreenSaver.h"

#include "db/GameDBSrv.h"
#include "db/LangMessages.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"
#include "devices/AdminKeySystem.h"
#include "game/GameClient.h"
#include "gui/menu/PanelMenu.h"
#include "app/gui/SystemGUI.h"
#include "gui/comp/GuiBridge.h"

// The base starts with a 3000 ms page turn; Load sets the same interval again.
TScreenSaver::TScreenSaver() : TSlideShowModule(3000) {}

namespace {
const std::vector<std::string> kSaverFiles = {"ScreenSaver.jpg", "ScreenSaver.bmp"};
}

TScreenSaver::~TScreenSaver() {
    Unload();
}

// Fails without GameDBSrv1 or GameClient1. SCREEN_SAVER is read in seconds for this station's IP:
// 60 gives 60000 ms, while 0 or less gives 0, which keeps the saver off in Poll.
int TScreenSaver::Load(void*) {
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (!app)
        return -1;
    auto* db = static_cast<TGameDBSrv*>(app->GetModuleByName("GameDBSrv1"));
    pGameClient = static_cast<TGameClient*>(app->GetModuleByName("GameClient1"));
    if (!db || !pGameClient)
        return -1;
    const long seconds = db->GetParamIntForIP(app->GetParam("ClientIP", false)->AsString(), "SCREEN_SAVER");
    IdleTimeout = seconds > 0 ? static_cast<unsigned>(seconds) * 1000u : 0u;
    auto* lang = static_cast<TLangMessages*>(app->GetModuleByName("LangMessages1"));
    // Without LangMessages1 the set is made for language -1.
    if (PrepareSlides(lang ? lang->CurrentLangID : -1, kSaverFiles) != 0)
        return -1;
    SlideInterval = 3000;
    // Hidden at first, with the idle time counted from the load.
    Hide();
    LastActivity = velmo::GetTicks();
    return 0;
}

int TScreenSaver::Unload() {
    ReleaseSlides();
    return 0;
}

int TScreenSaver::LoadLangScreen(int languageId) {
    return LoadSlides(languageId, kSaverFiles);
}

void TScreenSaver::Show() {
    TSlideShowModule::Show();
    if (pCurrentScreen && pCurrentScreen->SlideCount == 1)
        pCurrentScreen->Free();
}

void TScreenSaver::OnShow() {
    if (velmo::pApp)
        velmo::pApp->GenerateAction("OnScreenSaverShow", nullptr);
}

bool TScreenSaver::OperatorAtWork() {
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (!app)
        return false;
    if (auto* keys = dynamic_cast<TAdminKeySystem*>(app->GetModuleByName("AdminKeySystem1"))) {
        // An empty key code or NO_KEY means no key is in.
        const std::string code = keys->GetCurrentKeyCode();
        if (!code.empty() && code != "NO_KEY")
            return true;
    }
    if (auto* gui = dynamic_cast<TSystemGUIObject*>(app->GetModuleByName("GUI1")))
        if (gui->pAdminMenu && gui->pAdminMenu->isVisible())
            return true;
    // The game-history viewer is a page of the operator menu.
    if (auto* history = dynamic_cast<velmo::TAppGuiModule*>(app->GetModuleByName("LastGames1")))
        if (history->Visible)
            return true;
    return false;
}

int TScreenSaver::Poll() {
    // An operator at work (a key in, a menu or page open) counts as activity.
    if (OperatorAtWork())
        LastActivity = velmo::GetTicks();
    // A zero idle time turns the screen saver off (IsTime would find it due at once).
    const bool run = IdleTimeout != 0 && pGameClient && pGameClient->IsPlayerPresent() == 0 &&
                     pGameClient->GetClientPlayCredit() == 0 && MyUtils::IsTime(LastActivity, IdleTimeout, false);
    // Runs only with nobody present and no credit left; with IdleTimeout 60000 it shows 60 s after
    // the last activity and turns pages each interval, and hides on the first turn these stop
    // holding.
    if (run) {
        Show();
        TurnWhenDue();
    } else if (Visible) {
        Hide();
    }
    return 0;
}

int TScreenSaver::Ioctl(unsigned int Id, unsigned long Param) {
    // Only Id 1 with an SDL_Event pointer in Param counts; every such event, shown or not,
    // restarts the idle time.
    if (Id != 1 || Param == 0)
        return 0;
    LastActivity = velmo::GetTicks();
    const SDL_Event* event = reinterpret_cast<const SDL_Event*>(Param);
    // Mouse buttons, or user events with those code bits, count as touches; a user event is judged
    // by its code alone.
    bool device = event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP;
    if (event->type == SDL_USEREVENT) {
        const int code = event->user.code;
        device = (code & 0x20001) == 0x20001 || (code & 0x20002) == 0x20002 || (code & 0x10000) != 0;
    }
    // Checked before the visibility test: by the release, Poll may already have hidden the saver.
    if (event->type == SDL_MOUSEBUTTONUP && SwallowRelease) {
        SwallowRelease = false;
        return 1;
    }
    // Returning 1 consumes the event, so a touch on the shown saver only wakes it and plays the
    // sound.
    if (!device || !Visible)
        return 0;
    if (event->type == SDL_MOUSEBUTTONDOWN)
        SwallowRelease = true;
    guicomp::PlaySound("menu_validate.wav");
    return 1;
}

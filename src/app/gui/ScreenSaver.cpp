// "ScreenSaver1": the slide show while nobody plays.
#include "app/gui/ScreenSaver.h"

#include "db/GameDBSrv.h"
#include "db/LangMessages.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"
#include "game/GameClient.h"
#include "gui/comp/GuiBridge.h"

TScreenSaver::TScreenSaver() {
    Visible = 0;
}

TScreenSaver::~TScreenSaver() {
    Unload();
}

int TScreenSaver::Load(void*) {
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (!app)
        return -1;
    pMySurface = slideshow::MakeScreenLayer();
    if (!pMySurface)
        return -1;
    auto* db = static_cast<TGameDBSrv*>(app->GetModuleByName("GameDBSrv1"));
    pGameClient = static_cast<TGameClient*>(app->GetModuleByName("GameClient1"));
    if (!db || !pGameClient)
        return -1;
    const long seconds = db->GetParamIntForIP(app->GetParam("ClientIP", false)->AsString(), "SCREEN_SAVER");
    IdleTimeout = seconds > 0 ? static_cast<unsigned>(seconds) * 1000u : 0u;
    CurrentSlide = 0;
    pCurrentScreen = nullptr;
    auto* lang = static_cast<TLangMessages*>(app->GetModuleByName("LangMessages1"));
    const int langId = lang ? lang->CurrentLangID : -1;
    LoadLangScreen(langId);
    MyShow(langId);
    SlideInterval = 3000;
    Hide();
    LastActivity = velmo::GetTicks();
    return 0;
}

int TScreenSaver::Unload() {
    while (!Screens.empty()) {
        delete Screens.back();
        Screens.pop_back();
    }
    pCurrentScreen = nullptr;
    if (pMySurface) {
        SDL_FreeSurface(pMySurface);
        pMySurface = nullptr;
    }
    return 0;
}

int TScreenSaver::LoadLangScreen(int languageId) {
    const std::string dir = velmo::pApp ? velmo::pApp->GetParam("ImageDir", false)->AsString() : std::string();
    const std::vector<std::string> names = {"ScreenSaver.jpg", "ScreenSaver.bmp"};
    Screens.push_back(slideshow::LoadSet<TLangScreenSS>(this, languageId, pMySurface, dir, names));
    return 0;
}

int TScreenSaver::MyShow(int languageId) {
    CurrentSlide = 0;
    LastSlideChange = velmo::GetTicks();
    if (TLangScreenSS* s = slideshow::FindSet(Screens, languageId)) {
        pCurrentScreen = s;
        s->ShowFrame();
    }
    return 0;
}

void TScreenSaver::OnShow() {
    if (velmo::pApp)
        velmo::pApp->GenerateAction("OnScreenSaverShow", nullptr);
}

int TScreenSaver::Poll() {
    // A zero idle time turns the screen saver off (IsTime would find it due at once).
    const bool run = IdleTimeout != 0 && pGameClient && pGameClient->IsPlayerPresent() == 0 &&
                     pGameClient->GetClientPlayCredit() == 0 && MyUtils::IsTime(LastActivity, IdleTimeout, false);
    if (run) {
        Show();
        if (MyUtils::IsTime(LastSlideChange, SlideInterval, false)) {
            const int count = pCurrentScreen ? pCurrentScreen->SlideCount : 0;
            CurrentSlide = CurrentSlide + 1 < count ? CurrentSlide + 1 : 0;
            if (pCurrentScreen)
                pCurrentScreen->ShowFrame();
            LastSlideChange = velmo::GetTicks();
        }
    } else if (Visible) {
        Hide();
    }
    return 0;
}

int TScreenSaver::Ioctl(unsigned int Id, unsigned long Param) {
    if (Id != 1 || Param == 0)
        return 0;
    LastActivity = velmo::GetTicks();
    const SDL_Event* event = reinterpret_cast<const SDL_Event*>(Param);
    bool device = event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP;
    if (event->type == SDL_USEREVENT) {
        const int code = event->user.code;
        device = (code & 0x20001) == 0x20001 || (code & 0x20002) == 0x20002 || (code & 0x10000) != 0;
    }
    if (!device || !Visible)
        return 0;
    guicomp::PlaySound("menu_validate.wav");
    return 1;
}

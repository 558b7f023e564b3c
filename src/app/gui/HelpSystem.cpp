// "Help1": the player's help pages, their touch zones and the automatic turn.
#include "app/gui/HelpSystem.h"

#include "db/LangMessages.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"
#include "gui/comp/GuiBridge.h"

// The base module is given 10000, the same value Load writes again to SlideInterval.
THelpSystem::THelpSystem() : TSlideShowModule(10000) {}

THelpSystem::~THelpSystem() {
    // Unload also runs when Load never succeeded: it only unregisters the handlers it finds and
    // then releases the slides.
    Unload();
}

int THelpSystem::Load(void*) {
    // The module's own application pointer is preferred, with the global one as fallback; with
    // neither, Load fails with -1 before anything is registered.
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (!app)
        return -1;
    auto* lang = static_cast<TLangMessages*>(app->GetModuleByName("LangMessages1"));
    // Without a LangMessages1 module the pages are prepared for language ID -1; a failure here
    // returns before any listener is added.
    if (PrepareSlides(lang ? lang->CurrentLangID : -1, SlideFiles()) != 0)
        return -1;
    SlideInterval = 10000;
    app->AddActionListener(
        "ShowHelp", new velmo::TahMember<THelpSystem, void>(this, &THelpSystem::OnShowHelp, velmo::ahtExecuteEndless));
    app->AddActionListener("OnAdminKeyIn", new velmo::TahMember<THelpSystem, void>(this, &THelpSystem::OnAdminKeyIn,
                                                                                   velmo::ahtExecuteEndless));
    return 0;
}

int THelpSystem::Unload() {
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (app) {
        // UnregisterActionHandlerByRelatedObject is repeated while it returns 0, so every handler
        // tied to this object is removed, not only the first.
        for (const char* name : {"ShowHelp", "OnAdminKeyIn"})
            if (velmo::TAction* a = app->GetAction(name))
                while (a->UnregisterActionHandlerByRelatedObject(static_cast<void*>(this), true) == 0) {
                }
    }
    // The slides are released after the handlers are gone, so a later ShowHelp action cannot reach
    // Show on released pages.
    ReleaseSlides();
    return 0;
}

int THelpSystem::LoadLangScreen(int languageId) {
    // The same file list as Load, so a language change looks for the same picture names.
    return LoadSlides(languageId, SlideFiles());
}

// The help picture of the table ("00_" first on a double-zero table).
std::vector<std::string> THelpSystem::SlideFiles() {
    // The flag is read on each call; any nonzero integer counts, and without a global application
    // it is false.
    const bool doubleZero = velmo::pApp && velmo::pApp->GetParam("IS_DOUBLE_ZERO", false)->AsInteger() != 0;
    std::vector<std::string> names;
    // On a double-zero table the list is 00_HelpEng.jpg, 00_HelpEng.bmp, HelpEng.jpg, HelpEng.bmp;
    // otherwise only the last two.
    if (doubleZero) {
        names.push_back("00_HelpEng.jpg");
        names.push_back("00_HelpEng.bmp");
    }
    names.push_back("HelpEng.jpg");
    names.push_back("HelpEng.bmp");
    return names;
}

void THelpSystem::Draw() {
    if (pCurrentScreen)
        pCurrentScreen->ShowFrame();
}

int THelpSystem::Poll() {
    // TurnWhenDue is only called while the help is visible.
    if (Visible)
        TurnWhenDue();
    return 0;
}

void THelpSystem::OnShow() {
    // Every showing starts at the first page.
    ShowSlide(0);
}

int THelpSystem::NextHelp() {
    // Stops at the last page instead of wrapping: with 3 pages, NextHelp on index 2 shows index 2
    // again.
    ShowSlide(CurrentSlide + 1 < SlideCount() ? CurrentSlide + 1 : CurrentSlide);
    return 0;
}

int THelpSystem::PrevHelp() {
    // Stops at index 0 instead of wrapping.
    ShowSlide(CurrentSlide > 0 ? CurrentSlide - 1 : CurrentSlide);
    return 0;
}

int THelpSystem::Ioctl(unsigned int Id, unsigned long Param) {
    // Only Id 1 with a nonzero Param is read as an event pointer; anything else, or any event
    // while hidden, is left unhandled with 0.
    if (!Visible || Id != 1 || Param == 0)
        return 0;
    const SDL_Event* event = reinterpret_cast<const SDL_Event*>(Param);
    if (event->type == SDL_MOUSEBUTTONUP) {
        const unsigned x = event->button.x;
        const unsigned y = event->button.y;
        // One column, x 909 to 1023, holds three bands: y 1–30 jumps to the last page, 32–79 goes
        // back, 82–125 goes forward. A release at (950, 100) turns forward; one at y 31 or 126–130
        // does nothing but is still consumed.
        const bool column = x >= 909 && x <= 1023;
        if (column && y >= 82 && y <= 125) {
            NextHelp();
            guicomp::PlaySound("menu_select.wav");
        } else if (column && y >= 1 && y <= 30) {
            CurrentSlide = SlideCount() - 1;
            Draw();
            guicomp::PlaySound("menu_select.wav");
        } else if (column && y >= 32 && y <= 79) {
            PrevHelp();
            guicomp::PlaySound("menu_select.wav");
        } else if (y > 130) {
            guicomp::PlaySound("menu_back.wav");
            Hide();
        }
        return 1;
    }
    // Presses are consumed too, so the screen underneath sees neither half of a click.
    if (event->type == SDL_MOUSEBUTTONDOWN)
        return 1;
    if (event->type == SDL_USEREVENT) {
        const int code = event->user.code;
        // Codes with all bits of 0x20001 set carry a row and column in data1 and data2; the event
        // is consumed even when no pair matches.
        if ((code & 0x20001) == 0x20001) {
            const long row = (long)reinterpret_cast<intptr_t>(event->user.data1);
            const long col = (long)reinterpret_cast<intptr_t>(event->user.data2);
            auto is = [&](long r, long c) { return row == r && col == c; };
            if (is(214, 214) || is(226, 226) || is(11, 7))
                NextHelp();
            else if (is(212, 212) || is(210, 210) || is(15, 7))
                PrevHelp();
            else if (is(218, 218) || is(110, 110))
                Hide();
            return 1;
        }
        // Other user codes are consumed when they hold both bits of 0x20002 or the 0x10000 bit;
        // the rest pass on.
        return ((code & 0x20002) == 0x20002 || (code & 0x10000) != 0) ? 1 : 0;
    }
    return 0;
}

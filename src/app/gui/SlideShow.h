// Full-screen slide sets shared by the help and the screen saver: one
// picture holding screen-sized pages stacked top to bottom or side by side,
// cut into pages when the owner is shown (and freed when it hides) and
// copied onto the owner's surface.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "framework/AppModule.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "framework/Seams.h"

// One page: the surface is owned by its set.
struct TSlidePage {
    SDL_Surface* pSlide = nullptr;
    int Index = 0;
};

template <class TPage, class TOwner>
class TSlideSet {
public:
    int LanguageId;
    int SlideCount = 0;
    SDL_Surface* pSurface;  // the owner's surface, not owned
    std::vector<TPage*> Slides;
    TOwner* pOwner;
    std::string Dir;                 // where the picture is looked for
    std::vector<std::string> Names;  // the picture's files, the first that loads is cut

    TSlideSet(int languageId, SDL_Surface* surface, TOwner* owner)
        : LanguageId(languageId), pSurface(surface), pOwner(owner) {}
    ~TSlideSet() { Free(); }
    // The pages gone (cut again by the next Cut).
    void Free() {
        for (TPage* p : Slides) {
            if (p->pSlide)
                SDL_FreeSurface(p->pSlide);
            delete p;
        }
        Slides.clear();
        SlideCount = 0;
        IsCut = false;
    }
    // The pages cut from the picture of the set's files, unless they are.
    void Cut();
    bool IsCut = false;
    TSlideSet(const TSlideSet&) = delete;
    TSlideSet& operator=(const TSlideSet&) = delete;

    // Cuts the picture into pages of w x h (the picture stays the caller's).
    void CutFrom(SDL_Surface* picture, int w, int h) {
        if (!picture)
            return;
        for (int n = 0;; ++n) {
            SDL_Surface* page = velmo::TAppGuiModule::GetSlideFromImage(picture, w, h, n);
            if (!page)
                break;
            TPage* p = new TPage();
            p->pSlide = page;
            p->Index = n;
            Slides.push_back(p);
            ++SlideCount;
        }
    }

    // Draws the owner's CurrentSlide page; its number, or -1 when there is none.
    int ShowFrame() {
        for (TPage* p : Slides) {
            if (p->Index == pOwner->CurrentSlide) {
                if (pSurface && p->pSlide)
                    SDL_BlitSurface(p->pSlide, nullptr, pSurface, nullptr);
                return p->Index;
            }
        }
        return -1;
    }
};

namespace slideshow {
// The first of the files (image folder + name) that loads, colour key magenta; null when none.
SDL_Surface* LoadFirst(const std::string& dir, const std::vector<std::string>& names);
// Screen width and height from the application parameters (1280 x 1024 when unset).
void ScreenSize(int* w, int* h);
// A black 16-bit layer of the screen's size in the display's format.
SDL_Surface* MakeScreenLayer();

// A new set for the language, to be cut from the first of the files that loads.
template <class TSet, class TOwner>
TSet* LoadSet(TOwner* owner, int languageId, SDL_Surface* surface, const std::string& dir,
              const std::vector<std::string>& names) {
    TSet* set = new TSet(languageId, surface, owner);
    set->Dir = dir;
    set->Names = names;
    return set;
}

// The first set of the language; null when none.
template <class TSet>
TSet* FindSet(const std::vector<TSet*>& sets, int languageId) {
    for (TSet* s : sets)
        if (s->LanguageId == languageId)
            return s;
    return nullptr;
}
}  // namespace slideshow

template <class TPage, class TOwner>
void TSlideSet<TPage, TOwner>::Cut() {
    if (IsCut)
        return;
    SDL_Surface* picture = slideshow::LoadFirst(Dir, Names);
    int w = 0, h = 0;
    slideshow::ScreenSize(&w, &h);
    CutFrom(picture, w, h);
    if (picture)
        SDL_FreeSurface(picture);
    IsCut = true;
}

// What the help and the screen saver share: their screen layer, one slide set
// per language, the page on show and its automatic turn. TOwner is the module
// deriving from it (its sets read the page on show from it).
template <class TSet, class TOwner>
class TSlideShowModule : public velmo::TAppGuiModule {
public:
    int CurrentSlide = 0;
    unsigned SlideInterval;
    unsigned LastSlideChange = 0;
    TSet* pCurrentScreen = nullptr;
    std::vector<TSet*> Screens;

    explicit TSlideShowModule(unsigned interval) : SlideInterval(interval) { Visible = 0; }
    ~TSlideShowModule() override { ReleaseSlides(); }

    // The pages of the set on show (0 without one).
    int SlideCount() const { return pCurrentScreen ? pCurrentScreen->SlideCount : 0; }
    // Shows the first page of the language's set and restarts its time.
    int MyShow(int languageId) {
        CurrentSlide = 0;
        LastSlideChange = velmo::GetTicks();
        if (TSet* s = slideshow::FindSet(Screens, languageId)) {
            pCurrentScreen = s;
            if (Visible) {
                s->Cut();
                s->ShowFrame();
            }
        }
        return 0;
    }
    // The screen layer is made and the pages are cut when the slides come
    // on the screen: the page on show is drawn again from them.
    void Show() override {
        if (!pMySurface) {
            pMySurface = slideshow::MakeScreenLayer();
            for (TSet* s : Screens)
                s->pSurface = pMySurface;
        }
        if (!Visible && pCurrentScreen) {
            pCurrentScreen->Cut();
            pCurrentScreen->ShowFrame();
        }
        velmo::TAppGuiModule::Show();
    }
    // ... and freed when they leave it.
    void Hide() override {
        velmo::TAppGuiModule::Hide();
        for (TSet* s : Screens) {
            s->Free();
            s->pSurface = nullptr;
        }
        if (pMySurface) {
            SDL_FreeSurface(pMySurface);
            pMySurface = nullptr;
        }
    }
    // Adds the language's set, cut from the first of the files that loads.
    int LoadSlides(int languageId, const std::vector<std::string>& names) {
        const std::string dir = velmo::pApp ? velmo::pApp->GetParam("ImageDir", false)->AsString() : std::string();
        Screens.push_back(slideshow::LoadSet<TSet>(static_cast<TOwner*>(this), languageId, pMySurface, dir, names));
        return 0;
    }

protected:
    // Draws page n and restarts its time.
    void ShowSlide(int n) {
        CurrentSlide = n;
        if (pCurrentScreen)
            pCurrentScreen->ShowFrame();
        LastSlideChange = velmo::GetTicks();
    }
    // Once the page's time is over, the next page (after the last, the first).
    void TurnWhenDue() {
        if (MyUtils::IsTime(LastSlideChange, SlideInterval, false))
            ShowSlide(CurrentSlide + 1 < SlideCount() ? CurrentSlide + 1 : 0);
    }
    // The current language's set (the screen layer comes with Show).
    int PrepareSlides(int languageId, const std::vector<std::string>& names) {
        CurrentSlide = 0;
        pCurrentScreen = nullptr;
        LoadSlides(languageId, names);
        MyShow(languageId);
        return 0;
    }
    void ReleaseSlides() {
        while (!Screens.empty()) {
            delete Screens.back();
            Screens.pop_back();
        }
        pCurrentScreen = nullptr;
        if (pMySurface) {
            SDL_FreeSurface(pMySurface);
            pMySurface = nullptr;
        }
    }
};

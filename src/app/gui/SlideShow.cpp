// Full-screen slide sets shared by the help and the screen saver.
#include "app/gui/SlideShow.h"

#include "framework/Application.h"

namespace slideshow {

// Tries the names in order and returns the first surface that loads; the caller frees it.
SDL_Surface* LoadFirst(const std::string& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string file = dir + name;
        if (SDL_Surface* s = velmo::TAppGuiModule::LoadImage(file.c_str(), 0, 1, 255, 0, 255))
            return s;
    }
    return nullptr;
}

// A missing application, or a size of 0 or less, falls back to 1280 and 1024 separately.
void ScreenSize(int* w, int* h) {
    long sw = velmo::pApp ? velmo::pApp->GetParam("ScreenW", false)->AsInteger() : 0;
    long sh = velmo::pApp ? velmo::pApp->GetParam("ScreenH", false)->AsInteger() : 0;
    *w = sw > 0 ? (int)sw : 1280;
    *h = sh > 0 ? (int)sh : 1024;
}

SDL_Surface* MakeScreenLayer() {
    int w = 0, h = 0;
    ScreenSize(&w, &h);
    // A 16-bit layer sized like the screen; its owner frees it.
    return velmo::TAppGuiModule::CreateLayer(SDL_GetVideoSurface(), w, h, 0, 0, 0, 0, 16);
}

}  // namespace slideshow

// The shared holder of the six full-screen skins.
#include "board/Skins.h"

#include <cstdio>

#include "framework/AppModule.h"

namespace skins {
namespace {

struct TLookFile {
    const char* Kind;
    const char* Look;
};
const TLookFile kFiles[LookCount] = {
    {"Screen", "_normal.png"}, {"Screen", "_hover.png"}, {"Screen", "_disable_win.png"},
    {"Track", "_normal.png"},  {"Track", "_hover.png"},  {"Track", "_disable_win.png"},
};

SDL_Surface* gPicture[LookCount] = {};
bool gLoaded[LookCount] = {};  // loaded (and so freed) by the holder
int gUsers = 0;

}  // namespace

SDL_Surface* Get(TLook look) {
    return look >= 0 && look < LookCount ? gPicture[look] : nullptr;
}

void Set(TLook look, SDL_Surface* picture) {
    if (look < 0 || look >= LookCount)
        return;
    if (gLoaded[look] && gPicture[look])
        SDL_FreeSurface(gPicture[look]);
    gPicture[look] = picture;
    gLoaded[look] = false;
}

int Acquire(const std::string& imageDir, bool doubleZero, const std::string& width, bool keyed, bool report) {
    ++gUsers;
    const std::string prefix = imageDir + (doubleZero ? "00_" : "");
    int present = 0;
    for (int i = 0; i < LookCount; ++i) {
        if (!gPicture[i]) {
            const std::string file = prefix + kFiles[i].Kind + width + kFiles[i].Look;
            gPicture[i] = keyed ? velmo::TAppGuiModule::LoadImage(file.c_str(), 0, 1, 255, 0, 255)
                                : velmo::TAppGuiModule::LoadImage(file.c_str(), 0, 0, 0, 0, 0);
            gLoaded[i] = gPicture[i] != nullptr;
            if (!gPicture[i] && report)
                printf("Can not load image file %s\n", file.c_str());
        }
        if (gPicture[i])
            ++present;
    }
    return present;
}

void Hold() {
    ++gUsers;
}

void Release() {
    if (gUsers == 0 || --gUsers > 0)
        return;
    for (int i = 0; i < LookCount; ++i) {
        if (gLoaded[i] && gPicture[i]) {
            SDL_FreeSurface(gPicture[i]);
            gPicture[i] = nullptr;
        }
        gLoaded[i] = false;
    }
}

}  // namespace skins

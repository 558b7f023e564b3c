// Puts each screen of the terminal on the display in turn, as the main loop
// shows it, and saves what the display shows (the screens of ScreensScript.h).
// (Chips on the board and the lit winning fields: the touch proof's pictures
// of the running terminal.)
// Usage: screens_shots OUTPUT_DIR   (run by screens_shots.sh, under Xvfb)
#include <cstdio>
#include <string>

#include "ScreensScript.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const int failures = screensworld::PlayScreens([&out](screensworld::World& w, const std::string& name) {
        w.Frame();
        SDL_Surface* screen = SDL_GetVideoSurface();
        SDL_BlitSurface(w.TopSurface(), nullptr, screen, nullptr);
        SDL_Flip(screen);
        const std::string file = out + "/" + name + ".png";
        const int r = velmo::TAppGuiModule::SavePNG(screen, file.c_str());
        printf("%s %s\n", r == 0 ? "saved" : "FAILED", file.c_str());
        return r == 0 ? 0 : 1;
    });
    return failures ? 1 : 0;
}

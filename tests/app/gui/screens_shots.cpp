// Puts each screen of the terminal on the display in turn, as the main loop
// shows it, and saves what the display shows: the player screen with a lock
// banner, the help, the screen saver and the game-history viewer; then, in
// English and in German, the player screen while bets are open (last
// numbers, jackpot, chip keys), the statistics window, a message box, the
// bar's message and the denomination selector, the operator and setup pages,
// a jackpot won, and the board with chips, lights and the fade on both views.
// Usage: screens_shots OUTPUT_DIR   (run by screens_shots.sh, under Xvfb)
#include <cstdio>
#include <string>

#include "ScreenTour.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    const int failures = screentour::Run([&out](const std::string& name, SDL_Surface* display) {
        const std::string file = out + "/" + name + ".png";
        const int r = velmo::TAppGuiModule::SavePNG(display, file.c_str());
        printf("%s %s\n", r == 0 ? "saved" : "FAILED", file.c_str());
        return r == 0 ? 0 : 1;
    });
    return failures ? 1 : 0;
}

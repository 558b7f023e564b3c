// Puts each screen of the terminal on the display in turn, as the main loop
// shows it, and saves what the display shows: the player screen with a lock
// banner, the help, the screen saver and the game-history viewer.
// Usage: screens_shots OUTPUT_DIR   (run by screens_shots.sh, under Xvfb)
#include <cstdio>
#include <string>

#include "ScreensWorld.h"
#include "framework/Seams.h"

namespace {

int Put(screensworld::World& w, const std::string& file) {
    w.Frame();
    SDL_Surface* screen = SDL_GetVideoSurface();
    SDL_BlitSurface(w.TopSurface(), nullptr, screen, nullptr);
    SDL_Flip(screen);
    const int r = velmo::TAppGuiModule::SavePNG(screen, file.c_str());
    printf("%s %s\n", r == 0 ? "saved" : "FAILED", file.c_str());
    return r == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    velmo::FakeClock clock(100000);
    clock.Install();
    int failures = 0;
    {
        screensworld::World w(60);
        if (!w.gui.pMsgBox || !w.history.pMySurface) {
            fprintf(stderr, "screens_shots: the screens did not load\n");
            return 1;
        }
        // A game at the station, so that the history has a picture to show.
        w.client.RegisteredGameID = 4711;
        w.client.PlayCredit = 250;
        for (const char* step : {"ClientAfterBet", "SACalculateWinsExit"}) {
            w.app.GenerateAction(step);
            w.app.Poll();
            clock.Advance(4000);  // the delayed save
            w.app.Poll();
        }
        w.history.WaitForWrites();

        // 1. the player screen of a locked station
        w.client.Lock = 1;
        w.app.GenerateAction("OnClientLock");
        w.app.Poll();
        failures += Put(w, out + "/1_player_screen_locked.png");
        w.client.Lock = 0;
        w.app.GenerateAction("OnClientUnlock");
        w.app.Poll();
        clock.Advance(1500);
        w.Frame();

        // 2. the help, on its second page
        w.app.GenerateAction("ShowHelp");
        w.app.Poll();
        w.help.NextHelp();
        failures += Put(w, out + "/2_help.png");
        w.help.Hide();

        // 3. the screen saver: nobody plays and the idle time has passed
        w.client.PlayerPresent = 0;
        w.client.PlayCredit = 0;
        clock.Advance(61000);
        failures += Put(w, out + "/3_screen_saver.png");
        SDL_Event touch;
        touch.type = SDL_MOUSEBUTTONUP;
        w.saver.Ioctl(1, reinterpret_cast<unsigned long>(&touch));
        w.saver.Poll();

        // 4. the game-history viewer on the newest picture
        w.client.PlayerPresent = 1;
        w.history.Show();
        failures += Put(w, out + "/4_history_viewer.png");
        w.history.Hide();
    }
    return failures ? 1 : 0;
}

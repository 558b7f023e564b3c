// The terminal program with its service console open: started, run and
// stopped as the terminal's own entry does, with F12 pressed whenever the
// console is not shown (the start hides it once after ten seconds), so that
// a stop by signal meets it open. Prints "Console open" the first time it
// shows. When the loop ends, a value is set through the console and a line
// is logged, so that the stop's last log turn always has lines to hand on
// (the value's line when the database does not take it). Exit status as the
// terminal's: 0 after an orderly stop.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "app/Console.h"
#include "app/RouletteClient.h"
#include "framework/Seams.h"

namespace {

void PushF12() {
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_F12;
    SDL_PushEvent(&e);
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    auto* app = new TRouletteClientObject();
    pRouletteClient = app;
    velmo::pApp = app;
    const int started = app->Init();
    if (started != 0) {
        delete app;
        return started > 0 ? 0 : 255;
    }
    bool pressed = false, told = false;
    app->OnFrame = [&]() {
        TConsole* console = app->pConsole;
        if (!console)
            return;
        if (console->Visible) {
            pressed = false;
            if (!told)
                printf("Console open\n");
            told = true;
        } else if (!pressed) {
            PushF12();
            pressed = true;
        }
    };
    app->Run();
    app->OnFrame = nullptr;
    // The loop's last turn may have run the start's timed hide: the stop
    // meets the console open all the same.
    if (app->pConsole && !app->pConsole->Visible)
        app->pConsole->Show();
    printf("Stopping with the console %s\n", app->pConsole && app->pConsole->Visible ? "open" : "closed");
    if (app->pConsole)
        app->pConsole->ExecuteCommand("setparam CONSOLE_STOP_VALUE=7");
    app->WriteLog(3, 0, "console_terminal: the stop begins with the console open");
    app->Destroy();
    delete app;
    fflush(stdout);
    return 0;
}

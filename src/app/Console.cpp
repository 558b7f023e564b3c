// The service console "GUIConsole1": log lines on screen and its commands.
#include "app/Console.h"

#include <SDL_console.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "app/ModuleTable.h"
#include "app/RouletteClient.h"
#include "framework/Application.h"

namespace {

// The SAS module "SAS1", looked up on first use.
velmo::TAppModule* pSASModule = nullptr;
// The console whose handle SDL_console calls back with.
TConsole* pActiveConsole = nullptr;

// A plain function for the library callback. It forwards to whichever console last loaded
// successfully and ignores commands when none is active.
void ConsoleCommandHandler(ConsoleInformation*, char* command) {
    if (pActiveConsole && command)
        pActiveConsole->ExecuteCommand(command);
}

const char* const kSetUsage = "usage: setparam PARAM_NAME=VALUE[number or string]";
const char* const kGetUsage = "usage: getparam PARAM_NAME";
const char* const kTooLong = "parameter name and value are limited to 99 characters";

}  // namespace

TConsole::TConsole() {}

TConsole::~TConsole() {
    // Only a loaded console is unloaded, so destroying one that never loaded touches no library
    // state.
    if (pConsoleInfo)
        Unload();
}

// Returns -1 with no application, no display, no readable font, or a failed CON_Init. The display
// is taken from pDisplay, then the roulette client's screen, then SDL's current video surface.
int TConsole::Load(void*) {
    if (!pApplication)
        return -1;
    SDL_Surface* display = pDisplay;
    if (!display && pRouletteClient)
        display = pRouletteClient->pScreen;
    if (!display)
        display = SDL_GetVideoSurface();
    const std::string font = pApplication->GetParam("ImageDir")->AsString() + "/ConsoleFont.bmp";
    ConsoleInformation* info = nullptr;
    // The library's initialisation keeps what it allocated when it cannot load
    // its font: without the font file it is not called at all.
    const bool fontThere = access(font.c_str(), R_OK) == 0;
    if (!fontThere)
        printf("Console font %s not found\n", font.c_str());
    if (display && fontThere) {
        SDL_Rect rect;
        rect.x = 0;
        rect.y = 0;
        rect.w = (Uint16)display->w;  // the whole width of the display
        rect.h = 435;
        // The 435-pixel height is clipped to a shorter display.
        if (rect.h > display->h)
            rect.h = (Uint16)display->h;
        info = CON_Init(font.c_str(), display, 100, rect);
    }
    if (!info) {
        printf("WARNING: Can not load GUI console!\n");
        return -1;
    }
    pConsoleInfo = info;
    // Set only after a successful init, so the command callback never reaches a console without
    // library state.
    pActiveConsole = this;
    char prompt[] = ":";
    CON_SetPrompt(info, prompt);
    CON_Show(info);
    CON_Topmost(info);
    CON_Alpha(info, 255);
    CON_SetExecuteFunction(info, ConsoleCommandHandler);
    // Keys repeat after 250 ms, every 30 ms, while typing commands.
    SDL_EnableKeyRepeat(250, 30);
    Show();
    return 0;
}

int TConsole::Unload() {
    if (pConsoleInfo) {
        // The library's own clean-up keeps its two surfaces and the prompt.
        // (It also keeps its top-most console pointer: one console per
        // process, started once.)
        if (pConsoleInfo->ConsoleSurface) {
            SDL_FreeSurface(pConsoleInfo->ConsoleSurface);
            pConsoleInfo->ConsoleSurface = nullptr;
        }
        if (pConsoleInfo->InputBackground) {
            SDL_FreeSurface(pConsoleInfo->InputBackground);
            pConsoleInfo->InputBackground = nullptr;
        }
        free(pConsoleInfo->Prompt);
        pConsoleInfo->Prompt = nullptr;
        CON_Destroy(pConsoleInfo);
        pConsoleInfo = nullptr;
    }
    if (pActiveConsole == this)
        pActiveConsole = nullptr;
    // Cleared so the next "sas rxtx" command looks up SAS1 again.
    pSASModule = nullptr;
    return 0;
}

bool TConsole::Drawn() const {
    // A retired console never counts as drawn. Otherwise either this object's Visible flag or an
    // open library console is enough.
    if (retired_)
        return false;
    return Visible || (pConsoleInfo && pConsoleInfo->Visible != CON_CLOSED);
}

void TConsole::Retire() {
    Hide();
    // After this, Poll, Ioctl, OnShow and the screen part of WriteToConsole leave the library
    // alone; OnHide still hides.
    retired_ = true;
}

int TConsole::Poll() {
    if (pConsoleInfo && !retired_)
        CON_DrawConsole(pConsoleInfo);
    return 0;
}

int TConsole::Ioctl(unsigned int Id, unsigned long Param) {
    // Id 1 carries an SDL_Event pointer in Param. It is passed on only while the console is
    // visible.
    if (Id == 1 && Param && pConsoleInfo && Visible && !retired_)
        CON_Events(reinterpret_cast<SDL_Event*>(Param));
    return 0;
}

void TConsole::OnShow() {
    if (pConsoleInfo && !retired_)
        CON_Show(pConsoleInfo);
}

void TConsole::OnHide() {
    if (pConsoleInfo)
        CON_Hide(pConsoleInfo);
}

void TConsole::WriteToConsole(const std::string& text) {
    // History is kept even when unloaded or retired, trimmed to the newest kHistoryLines lines.
    history_.push_back(text);
    while (history_.size() > kHistoryLines)
        history_.pop_front();
    if (!pConsoleInfo || retired_)
        return;
    // SDL_console takes at most CON_CHARS_PER_LINE characters per call.
    const size_t chunk = CON_CHARS_PER_LINE;
    // The loop below would write nothing for empty text, so an empty line is written explicitly.
    if (text.empty()) {
        CON_Out(pConsoleInfo, "%s", "");
        return;
    }
    // Long text is split into pieces: with a chunk of 80, a 200-character line gives 80, 80 and
    // 40.
    for (size_t pos = 0; pos < text.size(); pos += chunk)
        CON_Out(pConsoleInfo, "%s", text.substr(pos, chunk).c_str());
}

// Skips the command word up to the first blank; later blanks stay in the name or value. An '='
// ends the name only once the name is non-empty, and each further '=' restarts the value.
// "setparam A=1=2" gives name "A" and value "2"; "setparam =x" gives name "=x". Returns -1 when
// there is no blank. Too-long fields are cut to kMaxField and flagged, yet 0 is returned.
int TConsole::ParseMessage(const std::string& line, std::string* first, std::string* second, bool* tooLong) {
    if (first)
        first->clear();
    if (second)
        second->clear();
    if (tooLong)
        *tooLong = false;
    if (line.empty() || (!first && !second))
        return -1;
    std::string a, b;
    int part = 0;  // 0 before the first blank, 1 name, 2 value
    for (char c : line) {
        if (part == 0) {
            if (c == ' ')
                part = 1;
            continue;
        }
        if (c == '=' && (part == 2 || !a.empty())) {
            part = 2;
            b.clear();
            continue;
        }
        if (part == 1)
            a += c;
        else
            b += c;
    }
    if (part == 0)
        return -1;
    if (a.size() > kMaxField || b.size() > kMaxField) {
        if (tooLong)
            *tooLong = true;
        a.resize(std::min(a.size(), kMaxField));
        b.resize(std::min(b.size(), kMaxField));
    }
    if (first)
        *first = a;
    if (second)
        *second = b;
    return 0;
}

bool TConsole::IsSecretParam(const std::string& name) {
    return velmo::TParamMan::IsSecretName(name);
}

void TConsole::ExecuteCommand(const std::string& line) {
    if (!pApplication)
        return;
    // Only these two exact lines switch the logging. SAS1 is looked up once and cached; if it is
    // missing, nothing is written.
    if (line == "sas rxtx 1" || line == "sas rxtx 0") {
        if (!pSASModule)
            pSASModule = pApplication->GetModuleByName("SAS1");
        if (!pSASModule)
            return;
        const bool on = line == "sas rxtx 1";
        if (rtapp::SetSasRxTxLog(pSASModule, on) == 0)
            WriteToConsole(on ? "sas rxtx enabled" : "sas rxtx disabled");
        return;
    }
    // Matches any line that begins with these eight letters. ParseMessage then needs a blank after
    // the command word.
    if (line.compare(0, 8, "setparam") == 0) {
        std::string name, value;
        bool tooLong = false;
        ParseMessage(line, &name, &value, &tooLong);
        if (tooLong) {
            WriteToConsole(kTooLong);
            return;
        }
        if (name.empty() || value.empty()) {
            WriteToConsole(kSetUsage);
            return;
        }
        // Both name and value must be non-empty to get here.
        pApplication->SetParam("", name, value, true, "", "", false);
        return;
    }
    if (line.compare(0, 8, "getparam") == 0) {
        std::string name;
        bool tooLong = false;
        ParseMessage(line, &name, nullptr, &tooLong);
        if (tooLong) {
            WriteToConsole(kTooLong);
            return;
        }
        if (name.empty()) {
            WriteToConsole(kGetUsage);
            return;
        }
        velmo::TAppParam* p = pApplication->GetParam(name);
        if (pApplication->IsVoid(p)) {
            WriteToConsole(name + " is not yet defined.");
            return;
        }
        // The value goes through TParamMan::ShownValue with the name rather than being printed
        // straight from AsString.
        WriteToConsole(name + "=" + velmo::TParamMan::ShownValue(name, p->AsString()));
        return;
    }
    if (line == "quit" || line == "exit") {
        SDL_Event e;
        memset(&e, 0, sizeof(e));
        // A zeroed SDL_QUIT event is queued, so the application's event loop handles the exit as
        // any other quit.
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        return;
    }
    if (line == "help") {
        WriteToConsole("setparam PARAM_NAME=VALUE[number or string] - sets a parameter value");
        WriteToConsole("getparam PARAM_NAME - returns a parameter value");
        WriteToConsole("sas rxtx 1 - enable sas tx/rx output");
        WriteToConsole("sas rxtx 0 - disable sas tx/rx output");
        WriteToConsole("quit - exit application / or restart");
        return;
    }
    // Any line that matched none of the commands above ends here.
    WriteToConsole("Unknown command. Try help.");
}

// The screens' world: the generated skins, a fake game client and database,
// real texts module, bet table and (unloaded) board, a temporary history
// folder, the framework's fake clock and recorded sounds and actions.
#pragma once

#include <SDL_image.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BoardTestSupport.h"
#include "FakeDBSrv.h"
#include "app/gui/HelpSystem.h"
#include "app/gui/LastGames.h"
#include "app/gui/ScreenSaver.h"
#include "app/gui/SystemGUI.h"
#include "board/TBoardGraphics.h"
#include "db/LangMessages.h"
#include "framework/Seams.h"
#include "game/Bets.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/PanelBase.h"
#include "gui/panels/BottomPanel.h"
#include "station/JackpotClient.h"

namespace screenstest {

// The skin folder, with its trailing slash; SetUp stores it as the "ImageDir" parameter before any
// module is set up.
const std::string kSkin = std::string(RT_ASSET_DIR) + "/OEM_SKIN2/";

// The game client's events kept in a queue: index 0 is the oldest, PopGameEvent drops it, and
// CountGameEvents gives the queue's length.
class Client : public boardtest::FakeGameClient {
public:
    int PlayerPresent = 1;
    std::deque<std::string> Events;
    int IsPlayerPresent() override { return PlayerPresent; }
    void PushGameEvent(std::string t, void*, int) override { Events.push_back(t); }
    // Out of range (negative or past the end), it answers 0 and leaves the outputs as they were;
    // otherwise data is always null and value always 0.
    int GetGameEvent(int i, std::string* t, void** d, int* v) override {
        if (i < 0 || i >= (int)Events.size())
            return 0;
        *t = Events[i];
        *d = nullptr;
        *v = 0;
        return 1;
    }
    int PopGameEvent() override {
        // An empty queue answers 0 and changes nothing.
        if (Events.empty())
            return 0;
        Events.pop_front();
        return 1;
    }
    int CountGameEvents() override { return (int)Events.size(); }
};

// A fake database that records every parameter write in Sets and counts integer reads per name in
// Reads, so tests can check what the screens asked for and wrote.
class DB : public boardtest::FakeDBSrv {
public:
    struct TSet {
        std::string Address, Author, Name;
        long Number;
        long Mode;
        bool LogChange;
    };
    std::vector<TSet> Sets;
    std::map<std::string, int> Reads;
    // The address is ignored; a name missing from Params reads as 0 and is still counted.
    int GetParamIntForIP(std::string, std::string Name) override {
        ++Reads[Name];
        auto it = Params.find(Name);
        return it == Params.end() ? 0 : (int)it->second;
    }
    // A null number is recorded as 0 and leaves Params as it was; the text, caption and
    // description are dropped, and every write answers 0.
    int _SetParam(std::string a, std::string au, std::string n, long* num, const char*, const char*, const char*,
                  long mode, bool log) override {
        Sets.push_back({a, au, n, num ? *num : 0, mode, log});
        if (num)
            Params[n] = *num;
        return 0;
    }
    int _SetParam(std::string a, std::string au, std::string n, long num, const char* t, const char* c, const char* d,
                  long mode, bool log) override {
        // The by-value form goes through the pointer form, so both are recorded alike.
        return _SetParam(a, au, n, &num, t, c, d, mode, log);
    }
};

// Appends the name of each action it executes to the vector it is given; that vector must outlive
// the listener.
class Recorder : public velmo::TActionHandler {
public:
    explicit Recorder(std::vector<std::string>* out) : Out(out) {}
    void execute(std::string name, void*) override { Out->push_back(name); }
    std::vector<std::string>* Out;
};

class ScreensFixture : public ::testing::Test {
protected:
    // Order matters: the clock is installed and the parameters set before the modules' Init, and
    // the bet table is given the client before its own Init.
    void SetUp() override {
        boardtest::Screen();
        pbX = 0;
        pbY = 176;
        pbW = 1280;
        pbH = 608;
        clock.Install();
        char tmpl[] = "/tmp/screenstestXXXXXX";
        tmp = mkdtemp(tmpl);
        app.TLogManager::Init(tmp + "/terminal.log");
        // Sounds are recorded instead of played; each text lookup is counted per id and then
        // answered by the real texts module; no language pictures are given.
        guicomp::Hooks().PlaySound = [this](const std::string& f) { sounds.push_back(f); };
        guicomp::Hooks().LangText = [this](int id, const std::string& text, int language) {
            ++lookups[id];
            return lang.GetMessage2(id, text, language);
        };
        guicomp::Hooks().LangImage = [](int, int) -> gcn::Image* { return nullptr; };
        // Cleared here and again in TearDown, so that panel statics from one test do not reach the
        // next.
        TPanelBase::ResetModuleStatics();
        SetParam("ImageDir", kSkin);
        SetParam("ClientIP", "192.168.0.7");
        SetParam("RouletteIP", "192.168.0.0");
        SetParam("PlaystationName", "Station7");
        SetParam("ScreenW", "1280");
        SetParam("ScreenH", "1024");
        SetParam("BILL_CURRENCY", "EUR");
        SetParam("OldGamesDir", tmp + "/history");
        client.Init(&app, "GameClient1", nullptr);
        db.Init(&app, "GameDBSrv1", nullptr);
        lang.Init(&app, "LangMessages1", nullptr);
        lang.AddDescriptor(DEF_BASE_LANGUAGE, "English");
        bets.LoadWith(&client, nullptr, nullptr);
        bets.Init(&app, "Bets1", nullptr);
        board.Init(&app, "BoardGraphics1", nullptr);
        jackpot.Init(&app, "JackpotClient1", nullptr);
        // These four actions are recorded into actions, where Count finds them.
        for (const char* name : {"OnGUIAfterGameDone", "OnScreenSaverShow", "GameHistoryShow", "GameHistoryHide"})
            app.AddActionListener(name, new Recorder(&actions));
    }

    // The screen modules are unloaded first; then the shared hooks and statics go back to their
    // defaults, and the temporary folder is removed with errors ignored.
    void TearDown() override {
        history.Unload();
        saver.Unload();
        help.Unload();
        gui.Unload();
        pBoardGraphics = nullptr;
        TPanelBase::ResetModuleStatics();
        guicomp::Hooks() = guicomp::TBridgeHooks();
        TSystemGUIObject::DBPilotConnect = nullptr;
        TSystemGUIObject::DBPilotRequired = false;
        velmo::ResetRandomSource();
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }

    void SetParam(const std::string& name, const std::string& value) { app.SetParam("", name, value, false); }

    // A failing ASSERT returns from LoadGui only, not from the test; Enable and Show are then
    // skipped.
    void LoadGui() {
        gui.Init(&app, "GUI1", nullptr);
        ASSERT_EQ(0, gui.Load(nullptr));
        gui.Enable();
        gui.Show();
    }

    // One step of time: timers that fall due within ms get their chance in the single Poll.
    void Turn(uint32_t ms) {
        clock.Advance(ms);
        app.Poll();
    }

    std::string Row(int row) {
        auto* cell = gui.pMsgBox ? gui.pMsgBox->GetCell(0, row) : nullptr;
        return cell ? cell->getCaption() : std::string("<none>");
    }

    // Polls once so that pending lines reach the history, then pops lines until an empty string
    // comes back.
    std::vector<std::string> Logs() {
        app.Poll();
        std::vector<std::string> out;
        for (std::string s = app.PopLogHistory(); !s.empty(); s = app.PopLogHistory())
            out.push_back(s);
        return out;
    }

    // A zeroed left-button event; coordinates are cut to 16 bits.
    static SDL_Event Mouse(int type, int x, int y) {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = (Uint8)type;
        e.button.type = (Uint8)type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = (Uint16)x;
        e.button.y = (Uint16)y;
        return e;
    }
    static SDL_Event User(int code, long d1 = 0, long d2 = 0) {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = SDL_USEREVENT;
        e.user.type = SDL_USEREVENT;
        e.user.code = code;
        // The two integers travel as pointer values.
        e.user.data1 = reinterpret_cast<void*>((intptr_t)d1);
        e.user.data2 = reinterpret_cast<void*>((intptr_t)d2);
        return e;
    }
    static SDL_Event Key(SDLKey key) {
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = SDL_KEYDOWN;
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = key;
        return e;
    }
    // The event's address is valid only during the call.
    static int Offer(velmo::TAppModule& m, SDL_Event e) { return m.Ioctl(1, reinterpret_cast<unsigned long>(&e)); }

    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& a : actions)
            n += a == name;
        return n;
    }

    // Declared first: destroyed last, after every module that refers to it.
    boardtest::TestApp app;
    // Starts at 100000 and moves only through Advance, so timers fire only when a test turns the
    // clock.
    velmo::FakeClock clock{100000};
    std::string tmp;
    Client client;
    DB db;
    TLangMessages lang;
    TBets bets;
    TBoardGraphics board;
    TJackpotClient jackpot;
    TSystemGUIObject gui;
    THelpSystem help;
    TScreenSaver saver;
    TLastGames history;
    std::vector<std::string> sounds;
    std::vector<std::string> actions;
    std::map<int, int> lookups;
};

// A solid picture of w x h made of horizontal (vertical when sideBySide)
// bands of the given colours, one per page, saved as BMP.
inline void WriteStrip(const std::string& file, int pageW, int pageH, const std::vector<boardtest::RGB>& pages,
                       bool sideBySide) {
    // Band i starts at pageW*i across, or pageH*i down; three 100x50 pages stacked give a 100x150
    // picture with band 1 at y 50.
    const int n = (int)pages.size();
    SDL_Surface* s = boardtest::SolidSurface(sideBySide ? pageW * n : pageW, sideBySide ? pageH : pageH * n, 0, 0, 0);
    for (int i = 0; i < n; ++i) {
        SDL_Rect r{(Sint16)(sideBySide ? pageW * i : 0), (Sint16)(sideBySide ? 0 : pageH * i), (Uint16)pageW,
                   (Uint16)pageH};
        SDL_FillRect(s, &r, SDL_MapRGB(s->format, pages[i].r, pages[i].g, pages[i].b));
    }
    SDL_SaveBMP(s, file.c_str());
    SDL_FreeSurface(s);
}

}  // namespace screenstest

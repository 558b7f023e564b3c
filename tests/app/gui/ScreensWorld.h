// The screens with the generated artwork and stand-ins for the rest of the
// terminal (game client, database, texts, bet table, board), for programs
// that are not tests: the benchmark and the screenshot program.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "BoardTestSupport.h"
#include "FakeDBSrv.h"
#include "app/gui/HelpSystem.h"
#include "app/gui/LastGames.h"
#include "app/gui/ScreenSaver.h"
#include "app/gui/SystemGUI.h"
#include "board/TBoardGraphics.h"
#include "db/LangMessages.h"
#include "game/Bets.h"
#include "gui/comp/PanelBase.h"
#include "station/JackpotClient.h"

namespace screensworld {

class Client : public boardtest::FakeGameClient {
public:
    int PlayerPresent = 1;
    int IsPlayerPresent() override { return PlayerPresent; }
    int GetGameEvent(int i, std::string* t, void** d, int* v) override {
        if (i < 0 || i >= 12)
            return 0;
        *t = "Bet " + std::to_string(i + 1) + " on " + std::to_string(i * 3);
        *d = nullptr;
        *v = 0;
        return 1;
    }
    int CountGameEvents() override { return 12; }
};

class DB : public boardtest::FakeDBSrv {
public:
    int GetParamIntForIP(std::string, std::string Name) override {
        auto it = Params.find(Name);
        return it == Params.end() ? 0 : (int)it->second;
    }
    std::string GetParamStrForIP(std::string, std::string Name) override {
        return Name == "BILL_CURRENCY" ? "EUR" : std::string();
    }
    int _SetParam(std::string, std::string, std::string n, long num, const char*, const char*, const char*, long,
                  bool) override {
        Params[n] = num;
        return 0;
    }
};

// The demo table's texts (db/seed/20_texts.sql) as "LangMessages1" holds them
// after its Load: English (11) and German (12), the currency as message 2.
inline void LoadDemoTexts(TLangMessages& lang, TGameDBSrv* db, int language) {
    lang.AddDescriptor(11, "English");
    lang.AddDescriptor(12, "Deutsch");
    std::ifstream f(std::string(RT_SOURCE_ROOT) + "/db/seed/20_texts.sql");
    static const std::regex row(R"(VALUES \((\d+), 0, (\d+), '((?:[^']|'')*)'\);)");
    std::string line;
    std::smatch m;
    while (std::getline(f, line)) {
        if (!std::regex_search(line, m, row))
            continue;
        std::string text = m[3].str();
        for (size_t i = text.find("''"); i != std::string::npos; i = text.find("''", i + 1))
            text.erase(i, 1);
        if (TLangDescriptor* d = lang.GetDescriptor(std::stoi(m[2].str())))
            d->AddLangMessage(std::stoi(m[1].str()), 0, text);
    }
    for (TLangDescriptor* d : lang.Descriptors)
        d->AddLangMessage(2, 0, "EUR");
    lang.pGameDBSrv = db;
    tmpDBSrv = db;
    lang.CurrentLangID = language;
}

struct World {
    boardtest::TestApp app;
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
    std::string tmp;
    bool boardLoaded = false;
    // The keys the box on show names in the screen being taken (for the check
    // that no box covers them).
    std::vector<gcn::Widget*> Named;

    // video: open the display with SDL's own driver choice (else the test screen).
    // language 11 or 12: the demo table's texts in that language (else none).
    explicit World(int screenSaverSeconds = 0, int language = 0) {
        boardtest::Screen();
        TPanelBase::ResetModuleStatics();  // nothing of an earlier world's modules
        // The board's area (an earlier world's board Unload cleared it).
        pbX = 0;
        pbY = 176;
        pbW = 1280;
        pbH = 608;
        char tmpl[] = "/tmp/screensworldXXXXXX";
        tmp = mkdtemp(tmpl);
        const std::string skin = std::string(RT_ASSET_DIR) + "/OEM_SKIN2/";
        for (auto kv : {std::pair<const char*, std::string>{"ImageDir", skin},
                        {"ClientIP", "192.168.0.7"},
                        {"RouletteIP", "192.168.0.0"},
                        {"PlaystationName", "Station7"},
                        {"ScreenW", "1280"},
                        {"ScreenH", "1024"},
                        {"BILL_CURRENCY", "EUR"},
                        {"OldGamesDir", tmp + "/history"}})
            app.SetParam("", kv.first, kv.second, false);
        if (screenSaverSeconds)
            db.Params["SCREEN_SAVER"] = screenSaverSeconds;
        client.Init(&app, "GameClient1", nullptr);
        db.Init(&app, "GameDBSrv1", nullptr);
        lang.Init(&app, "LangMessages1", nullptr);
        if (language)
            LoadDemoTexts(lang, &db, language);
        bets.LoadWith(&client, nullptr, nullptr);
        bets.Init(&app, "Bets1", nullptr);
        board.Init(&app, "BoardGraphics1", nullptr);
        jackpot.Init(&app, "JackpotClient1", nullptr);
        gui.Init(&app, "GUI1", nullptr);
        history.Init(&app, "LastGames1", nullptr);
        help.Init(&app, "Help1", nullptr);
        saver.Init(&app, "ScreenSaver1", nullptr);
        // The terminal's order: help and saver at once, then GUI1 and the board.
        help.Load(nullptr);
        saver.Load(nullptr);
        gui.Load(nullptr);
        boardLoaded = board.Load(nullptr) == 0;
        history.Load(nullptr);
        gui.Enable();
        gui.Show();
        client.RegisteredGameID = 100;
    }
    ~World() {
        history.Unload();
        saver.Unload();
        help.Unload();
        gui.Unload();
        if (boardLoaded)
            board.Unload();
        pBoardGraphics = nullptr;
        if (tmpDBSrv == &db)  // the demo texts' database goes with the world
            tmpDBSrv = nullptr;
        TPanelBase::ResetModuleStatics();
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }
    // One turn of the main loop's drawing: the board into the GUI surface, then the GUI.
    void Frame() {
        board.drawBoard(gui.pMySurface);
        gui.Poll();
        help.Poll();
        saver.Poll();
        history.Poll();
    }
    // The surface the main loop would put on the display.
    SDL_Surface* TopSurface() {
        if (saver.Visible)
            return saver.pMySurface;
        if (help.Visible)
            return help.pMySurface;
        if (history.Visible)
            return history.pMySurface;
        return gui.pMySurface;
    }
};

}  // namespace screensworld

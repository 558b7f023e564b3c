// What a game-history capture costs the main loop: the capture itself (board,
// player screen, caption and event lines) and the hand-off of the picture,
// against the PNG encoding that the writer thread does, and one frame of the
// player screen with and without an encoding running beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "BoardTestSupport.h"
#include "FakeDBSrv.h"
#include "app/gui/LastGames.h"
#include "app/gui/SystemGUI.h"
#include "board/TBoardGraphics.h"
#include "db/LangMessages.h"
#include "game/Bets.h"
#include "gui/comp/PanelBase.h"
#include "link/JackpotClient.h"

namespace {

class Client : public boardtest::FakeGameClient {
public:
    int IsPlayerPresent() override { return 1; }
    int GetGameEvent(int i, std::string* t, void** d, int* v) override {
        if (i < 0 || i >= 12) return 0;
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
    int _SetParam(std::string, std::string, std::string n, long num, const char*, const char*, const char*, long,
                  bool) override {
        Params[n] = num;
        return 0;
    }
};

// The screens' world, built once for the program.
struct World {
    boardtest::TestApp app;
    Client client;
    DB db;
    TLangMessages lang;
    TBets bets;
    TBoardGraphics board;
    TJackpotClient jackpot;
    TSystemGUIObject gui;
    TLastGames history;
    std::string tmp;

    World() {
        boardtest::Screen();
        char tmpl[] = "/tmp/screensbenchXXXXXX";
        tmp = mkdtemp(tmpl);
        const std::string skin = std::string(RT_ASSET_DIR) + "/OEM_SKIN2/";
        for (auto kv : {std::pair<const char*, std::string>{"ImageDir", skin}, {"ClientIP", "192.168.0.7"},
                        {"RouletteIP", "192.168.0.0"}, {"PlaystationName", "Station7"}, {"ScreenW", "1280"}, {"ScreenH", "1024"},
                        {"OldGamesDir", tmp + "/history"}})
            app.SetParam("", kv.first, kv.second, false);
        client.Init(&app, "GameClient1", nullptr);
        db.Init(&app, "GameDBSrv1", nullptr);
        lang.Init(&app, "LangMessages1", nullptr);
        bets.LoadWith(&client, nullptr, nullptr);
        bets.Init(&app, "Bets1", nullptr);
        board.Init(&app, "BoardGraphics1", nullptr);
        jackpot.Init(&app, "JackpotClient1", nullptr);
        gui.Init(&app, "GUI1", nullptr);
        gui.Load(nullptr);
        gui.Enable();
        gui.Show();
        history.Init(&app, "LastGames1", nullptr);
        history.Load(nullptr);
        client.RegisteredGameID = 100;
    }
    ~World() {
        history.Unload();
        gui.Unload();
        TPanelBase::ResetModuleStatics();
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
    }
};

World& W() {
    static World* world = new World();   // lives until the program ends
    return *world;
}

// The main loop's share of one capture: drawing, stamping and handing the
// picture to the writer (links and index included).
void BM_CaptureOnMainThread(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        w.history.SavePlayerScreenToTmp();
        w.history.AddGameEventsToTmp(false);
        w.history.SaveTmpToGameHistory(true);
        state.PauseTiming();
        w.history.WaitForWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptureOnMainThread)->Unit(benchmark::kMillisecond);

// The three steps apart: picture, event lines, hand-off.
void BM_CaptureStep(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            w.history.SavePlayerScreenToTmp();
        } else {
            state.PauseTiming();
            w.history.SavePlayerScreenToTmp();
            state.ResumeTiming();
        }
        if (state.range(0) == 1)
            w.history.AddGameEventsToTmp(false);
        if (state.range(0) == 2)
            w.history.SaveTmpToGameHistory(true);
        state.PauseTiming();
        if (state.range(0) != 2)
            w.history.SaveTmpToGameHistory(true);
        w.history.WaitForWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptureStep)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// What the writer thread does with each picture.
void BM_PngEncode1280x1024(benchmark::State& state) {
    World& w = W();
    SDL_Surface* s = velmo::TAppGuiModule::CreateLayer(w.gui.pMySurface, 1280, 1024, 0, 0, 0, 0, 16);
    w.gui.Poll();
    SDL_BlitSurface(w.gui.pMySurface, nullptr, s, nullptr);
    const std::string file = w.tmp + "/encode.png";
    for (auto _ : state)
        benchmark::DoNotOptimize(velmo::TAppGuiModule::SavePNG(s, file.c_str()));
    SDL_FreeSurface(s);
}
BENCHMARK(BM_PngEncode1280x1024)->Unit(benchmark::kMillisecond);

// One frame of the player screen; with range(0) = 1 a picture is being
// encoded beside it the whole time.
void BM_FrameBesideEncoding(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        if (state.range(0)) {
            state.PauseTiming();
            w.history.SavePlayerScreenToTmp();
            w.history.SaveTmpToGameHistory(false);
            state.ResumeTiming();
        }
        w.board.drawBoard(w.gui.pMySurface);
        w.gui.Poll();
        if (state.range(0)) {
            state.PauseTiming();
            w.history.WaitForWrites();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_FrameBesideEncoding)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

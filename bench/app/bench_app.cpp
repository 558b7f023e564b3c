// One main-loop frame with the modules of this build on the dummy display at
// 1280 x 1024 (framework turn, board, module polls, copy to the display,
// console, flip), against a bare full-screen copy of the same surface (the
// limit); start-up to the first frame with the waits shortened; resident
// memory after start-up.
//
// Needs the stand-ins' Firebird server (a fresh database is made) and the
// built game-master simulator.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/RouletteClient.h"
#include "app/ScreenCopy.h"
#include "app_system_support.h"

namespace {

apptest::StandIns* gStandIns = nullptr;

bool Ready() {
    if (gStandIns)
        return true;
    gStandIns = new apptest::StandIns();
    if (!gStandIns->Start()) {
        fprintf(stderr, "bench_app: %s\n", gStandIns->error.c_str());
        return false;
    }
    auto env = gStandIns->Environment();
    apptest::ApplyEnvironment(env);
    if (chdir(RT_TEST_ASSET_DIR) != 0)
        return false;
    return true;
}

long ResidentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A full-screen picture that stands for the player screen.
class BenchScreen : public velmo::TAppGuiModule {
public:
    explicit BenchScreen(SDL_Surface* display) {
        pMySurface = SDL_CreateRGBSurface(SDL_SWSURFACE, 1280, 1024, display->format->BitsPerPixel,
                                          display->format->Rmask, display->format->Gmask, display->format->Bmask, 0);
        for (int y = 0; y < 1024; y += 32) {
            SDL_Rect r{0, (Sint16)y, 1280, 16};
            SDL_FillRect(pMySurface, &r, SDL_MapRGB(pMySurface->format, (Uint8)y, 80, 160));
        }
        Visible = 1;
    }
    ~BenchScreen() override { SDL_FreeSurface(pMySurface); }
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

struct Terminal {
    TRouletteClientObject* app = nullptr;
    std::unique_ptr<BenchScreen> screen;
    bool Start() {
        app = new TRouletteClientObject();
        pRouletteClient = app;
        velmo::pApp = app;
        if (app->Init() != 0)
            return false;
        // Without "GUI1" in this build, a screen of our own is copied.
        if (!app->TopScreen()) {
            screen.reset(new BenchScreen(app->pScreen));
            app->pLastGames = screen.get();
        }
        return true;
    }
    void Stop() {
        if (!app)
            return;
        if (screen && app->pLastGames == screen.get())
            app->pLastGames = nullptr;
        app->Destroy();
        delete app;
        app = nullptr;
        screen.reset();
    }
};

// One terminal per process: the console library keeps global state across
// a second start-up, so every benchmark uses the one started first.
Terminal* gTerminal = nullptr;
long gResidentKiB = 0;

// Init (waits shortened) to the end of the first frame; resident memory then.
void BM_StartUpToFirstFrame(benchmark::State& state) {
    if (!Ready()) {
        state.SkipWithError("stand-ins not available");
        return;
    }
    for (auto _ : state) {
        if (gTerminal) {
            state.SkipWithError("the terminal starts once per process");
            return;
        }
        gTerminal = new Terminal();
        if (!gTerminal->Start()) {
            state.SkipWithError("Init failed");
            return;
        }
        gTerminal->app->DrawFrame();
    }
    gResidentKiB = ResidentKiB();
    state.counters["resident_KiB"] = (double)gResidentKiB;
}
BENCHMARK(BM_StartUpToFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MainLoopFrame(benchmark::State& state) {
    if (!gTerminal || !gTerminal->app) {
        state.SkipWithError("terminal not started");
        return;
    }
    TRouletteClientObject* app = gTerminal->app;
    app->FlipScreen = state.range(0) != 0;
    for (auto _ : state)
        app->DrawFrame();
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainLoopFrame)->Arg(0)->Arg(1)->ArgName("turned")->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit: the same full-screen copy and flip, nothing else.
void BM_BareFullScreenCopy(benchmark::State& state) {
    // The terminal's own display when it runs, else one made here.
    const bool own = !(gTerminal && gTerminal->app && gTerminal->app->pScreen);
    if (own) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_VIDEO);
    }
    SDL_Surface* display =
        own ? SDL_SetVideoMode(1280, 1024, 16, SDL_HWSURFACE | SDL_DOUBLEBUF) : gTerminal->app->pScreen;
    if (!display) {
        state.SkipWithError("no display");
        return;
    }
    BenchScreen screen(display);
    const bool turned = state.range(0) != 0;
    for (auto _ : state) {
        if (turned)
            rtapp::CopyRotated180(screen.pMySurface, display);
        else
            rtapp::CopyStraight(screen.pMySurface, display);
        SDL_Flip(display);
    }
    if (own)
        SDL_Quit();
}
BENCHMARK(BM_BareFullScreenCopy)->Arg(0)->Arg(1)->ArgName("turned")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (gTerminal) {
        gTerminal->Stop();
        delete gTerminal;
    }
    if (gStandIns) {
        gStandIns->Stop();
        delete gStandIns;
    }
    return 0;
}

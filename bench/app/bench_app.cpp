// One main-loop frame with the modules of this build on the dummy display at
// 1280 x 1024 and 16 bits (framework turn, board, the player screen "GUI1"
// shown as the main loop shows it, module polls, copy to the display,
// console, flip), with the frame's savings and without, against a bare
// full-screen copy of the same surface (the limit); start-up to the first
// frame with the waits shortened; resident memory after start-up; the CPU
// the paced main loop of an idle terminal takes over a measured window
// (BENCH_IDLE_SECONDS, default 10); the terminal program itself against a
// table with a short game cycle, twice: on the dummy display with nobody
// playing (BENCH_GAMES games, default 30: the screen saver comes after two
// idle minutes), and under a virtual X server at 16 bits with a player
// touching chips onto the table in every betting time (BENCH_X_GAMES,
// default 20; the screen saver shows for twelve seconds before the player's
// credit is booked): its resident memory once running, every 20 games, after
// the games, the median and the peak while the games ran and while the
// screen saver showed, beside the goal.
// Ends with `name value` lines (medians in ms, each ratio with its
// reference).
//
// Needs the stand-ins' Firebird server (a fresh database is made) and the
// built game-master simulator.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/RouletteClient.h"
#include "app/ScreenCopy.h"
#include "app_system_support.h"
#include "board/FadeBlend.h"
#include "board/TBoardGraphics.h"
#include "gui/comp/FrameGraphics.h"
#include "gui/comp/SDLTrueTypeFont.h"

namespace {

apptest::StandIns* gStandIns = nullptr;
double gFirstStartMs = -1;

double Seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

// The terminal program started once on the new database, as on a cabinet
// installed before: it stores the station's parameters it does not find
// (the first start's extra work). The time to its main loop is kept.
void StartOnceOnTheNewDatabase() {
    apptest::Child child;
    const double t0 = Seconds(CLOCK_MONOTONIC);
    if (!child.Start({TERMINAL_BIN}, gStandIns->Environment(), RT_TEST_ASSET_DIR, gStandIns->tempDir + "/first.txt"))
        return;
    if (child.WaitForOutput("Main loop running", 120000))
        gFirstStartMs = (Seconds(CLOCK_MONOTONIC) - t0) * 1000.0;
    child.Signal(SIGTERM);
    child.Wait(30000);
}

bool Ready() {
    if (gStandIns)
        return true;
    gStandIns = new apptest::StandIns();
    if (!gStandIns->Start()) {
        fprintf(stderr, "bench_app: %s\n", gStandIns->error.c_str());
        return false;
    }
    if (!std::getenv("BENCH_FIRST_START"))
        StartOnceOnTheNewDatabase();
    auto env = gStandIns->Environment();
    apptest::ApplyEnvironment(env);
    if (chdir(RT_TEST_ASSET_DIR) != 0)
        return false;
    return true;
}

long ResidentKiB(const std::string& statm = "/proc/self/statm") {
    long pages = 0, resident = 0;
    if (FILE* f = fopen(statm.c_str(), "r")) {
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
        // The player screen shown as the main loop shows it when it starts;
        // without "GUI1" in this build, a screen of our own is copied.
        if (app->pGUI) {
            app->pGUI->Enable();
            app->pGUI->Show();
        }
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
// The database holds the station's parameters (see StartOnceOnTheNewDatabase;
// BENCH_FIRST_START=1 times the first start on a new database instead).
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

// The frame's savings on or off (off: every string rendered, every layer of
// the board composed, the whole tree drawn and the display copied and
// flipped every turn, SDL's copy, SDL's fade blits; the pictures keyed at
// start-up stay run-length coded).
void Savings(TRouletteClientObject* app, bool on) {
    gcn::SDLTrueTypeFont::KeepRendered = on;
    rtapp::CopyByRows = on;
    guicomp::TFrameKeeper::DrawOnlyChanges = on;
    boardfade::OwnLoop = on;
    if (auto* board = dynamic_cast<TBoardGraphics*>(app->pBoardGraphics))
        board->ComposeCache = on;
}

void BM_MainLoopFrame(benchmark::State& state) {
    if (!gTerminal || !gTerminal->app) {
        state.SkipWithError("terminal not started");
        return;
    }
    TRouletteClientObject* app = gTerminal->app;
    app->FlipScreen = state.range(0) != 0;
    Savings(app, state.range(1) != 0);
    for (auto _ : state)
        app->DrawFrame();
    Savings(app, true);
    state.counters["fps"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MainLoopFrame)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->ArgNames({"turned", "savings"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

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

double gIdleCpu = -1, gIdleCpuWithout = -1;
double gIdleFps = 0, gIdleFpsWithout = 0;

// The main loop as it runs, paced by FRAME_RATE_LIMIT, with nobody at the
// terminal: process CPU time (every thread) over wall time.
void BM_IdleCpu(benchmark::State& state) {
    if (!gTerminal || !gTerminal->app) {
        state.SkipWithError("terminal not started");
        return;
    }
    TRouletteClientObject* app = gTerminal->app;
    app->FlipScreen = false;
    const bool savings = state.range(0) != 0;
    double& cpu = savings ? gIdleCpu : gIdleCpuWithout;
    double& fps = savings ? gIdleFps : gIdleFpsWithout;
    Savings(app, savings);
    const char* env = std::getenv("BENCH_IDLE_SECONDS");
    const double window = env ? std::max(1.0, atof(env)) : 10.0;
    long frames = 0;
    app->OnFrame = [&frames] { ++frames; };
    for (auto _ : state) {
        const double wall0 = Seconds(CLOCK_MONOTONIC), cpu0 = Seconds(CLOCK_PROCESS_CPUTIME_ID);
        while (Seconds(CLOCK_MONOTONIC) - wall0 < window)
            app->Turn();
        const double wall = Seconds(CLOCK_MONOTONIC) - wall0;
        cpu = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / wall;
        fps = (double)frames / wall;
    }
    app->OnFrame = nullptr;
    Savings(app, true);
    state.counters["cpu_of_a_core"] = cpu;
    state.counters["frames_per_s"] = fps;
}
BENCHMARK(BM_IdleCpu)->Arg(1)->Arg(0)->ArgName("savings")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The terminal program's resident memory in one run against a table of its own.
struct TerminalMemory {
    double StartMiB = -1, GamesMiB = -1;
    int Games = 0;
    // Every 20 games on the way (games, MiB), to tell growth.
    std::vector<std::pair<int, double>> OnTheWay;
    // Every sample while the games ran (half a second apart).
    std::vector<double> Playing;
    // Every sample while the screen saver showed (half a second apart).
    std::vector<double> Saver;
};
TerminalMemory gDummyRun, gXRun;

long FinishedGames(const apptest::StandIns& table) {
    return atol(table.Scalar("SELECT COUNT(*) FROM GAMES WHERE WIN_NUM IS NOT NULL").c_str());
}

// A virtual X server at the cabinet's depth (1280 x 1024, 16 bits a pixel),
// on a display number of its own (the server picks a free one).
struct VirtualDisplay {
    apptest::Child server;
    std::string display;
    bool Start(const std::string& dir) {
        const std::string out = dir + "/xvfb.out";
        if (access("/usr/bin/Xvfb", X_OK) != 0 ||
            !server.Start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x16", "-nolisten", "tcp"},
                          {}, dir, out))
            return false;
        for (int i = 0; i < 100 && display.empty(); ++i) {
            usleep(100 * 1000);
            // The number is a line of its own (the server's warnings share the file).
            const std::string text = apptest::ReadFile(out);
            size_t at = 0;
            for (size_t end; display.empty() && (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
                const std::string line = text.substr(at, end - at);
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)
                    display = ":" + line;
            }
        }
        return !display.empty();
    }
    ~VirtualDisplay() {
        if (server.Pid() > 0) {
            server.Signal(SIGTERM);
            server.Wait(10000);
        }
    }
};

// A player's touch on the screen at (x, y), as the touch screen gives it.
void Touch(const std::map<std::string, std::string>& env, const std::string& dir, int x, int y) {
    apptest::Child tool;
    if (tool.Start({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "mousedown", "1",
                    "sleep", "0.05", "mouseup", "1"},
                   env, dir, dir + "/xdotool.out"))
        tool.Wait(10000);
}

// The terminal program against a table of its own whose game master plays a
// game about every 5 s: its resident memory once the main loop runs, every
// 20 games and after the games (the program as it runs on the cabinet, at
// 16 bits a pixel).  range(0) 0: the dummy display and nobody playing (the
// screen saver comes after two idle minutes); 1: the virtual X server and a
// player with credit touching chips onto the table through every betting
// time (a full table, lost chips fading after each game).
void BM_TerminalGames(benchmark::State& state) {
    const bool x = state.range(0) != 0;
    TerminalMemory& run = x ? gXRun : gDummyRun;
    const char* env = std::getenv(x ? "BENCH_X_GAMES" : "BENCH_GAMES");
    const int games = env ? atoi(env) : (x ? 20 : 30);
    if (games <= 0) {
        state.SkipWithError("no games asked for");
        return;
    }
    apptest::StandIns table;
    table.simOptions = {"--startup-ms",    "500", "--new-game-ms",  "200",  "--bets-ms",    "1400",
                        "--first-bets-ms", "200", "--last-bets-ms", "200",  "--closed-ms",  "300",
                        "--spin-ms",       "800", "--result-ms",    "2400", "--waiting-ms", "300"};
    if (!table.Start()) {
        state.SkipWithError(("stand-ins: " + table.error).c_str());
        return;
    }
    // Under the virtual X server the screen saver comes two idle seconds
    // after start-up, before the player's credit is booked (credit keeps it off).
    if (x && !table.SetStationParam("SCREEN_SAVER", 2, "2")) {
        state.SkipWithError("the screen saver's idle time could not be set");
        table.Stop();
        return;
    }
    std::map<std::string, std::string> terminalEnv = table.Environment();
    VirtualDisplay screen;
    if (x) {
        if (access("/usr/bin/xdotool", X_OK) != 0 || !screen.Start(table.tempDir)) {
            state.SkipWithError("no virtual X server (Xvfb and xdotool needed)");
            table.Stop();
            return;
        }
        terminalEnv.erase("SDL_VIDEODRIVER");
        terminalEnv["DISPLAY"] = screen.display;
        fprintf(stderr, "bench_app: virtual display %s\n", screen.display.c_str());
    }
    const std::map<std::string, std::string> toolEnv = {{"DISPLAY", screen.display}};
    // Cells of the table a player touches in turn: the numbers around 17 in
    // three rows, splits between them, a column and red.
    std::vector<std::pair<int, int>> cells;
    for (int column = -3; column <= 3; ++column)
        for (int y : {300, 381, 460}) {
            cells.emplace_back(598 + 88 * column, y);
            cells.emplace_back(642 + 88 * column, y);
        }
    cells.emplace_back(1219, 278);
    cells.emplace_back(556, 689);
    size_t next = 0;
    for (auto _ : state) {
        apptest::Child child;
        if (!child.Start({TERMINAL_BIN}, terminalEnv, RT_TEST_ASSET_DIR, table.tempDir + "/out.txt") ||
            !child.WaitForOutput("Main loop running", 120000)) {
            state.SkipWithError("the terminal did not start");
            break;
        }
        const std::string statm = "/proc/" + std::to_string(child.Pid()) + "/statm";
        usleep(500 * 1000);  // its first frames
        run.StartMiB = ResidentKiB(statm) / 1024.0;
        if (x)  // the screen saver from two seconds on, for twelve seconds
            for (const double until = Seconds(CLOCK_MONOTONIC) + 14.0; Seconds(CLOCK_MONOTONIC) < until;) {
                usleep(500 * 1000);
                run.Saver.push_back(ResidentKiB(statm) / 1024.0);
            }
        if (x)  // the player's credit, booked as a bank note of the station
            table.Scalar("SELECT RESULT FROM C_MONEY_IN('" + terminalEnv.at("CLIENT_IP") + "', 0, 2004, 500, 1)");
        const long first = FinishedGames(table);
        const double end = Seconds(CLOCK_MONOTONIC) + 60.0 + 15.0 * games;
        long sampled = 0;
        double lastSample = 0;
        while (FinishedGames(table) - first < games && Seconds(CLOCK_MONOTONIC) < end) {
            if (x) {
                Touch(toolEnv, table.tempDir, cells[next].first, cells[next].second);
                next = (next + 1) % cells.size();
            } else {
                usleep(500 * 1000);
            }
            if (Seconds(CLOCK_MONOTONIC) - lastSample >= 0.5) {
                lastSample = Seconds(CLOCK_MONOTONIC);
                run.Playing.push_back(ResidentKiB(statm) / 1024.0);
            }
            const long played = FinishedGames(table) - first;
            if (played >= sampled + 20 && played < games) {
                sampled = played - played % 20;
                run.OnTheWay.emplace_back((int)played, ResidentKiB(statm) / 1024.0);
            }
        }
        run.Games = (int)(FinishedGames(table) - first);
        run.GamesMiB = ResidentKiB(statm) / 1024.0;
        child.Signal(SIGTERM);
        child.Wait(30000);
    }
    table.Stop();
    state.counters["resident_start_MiB"] = run.StartMiB;
    state.counters["resident_after_games_MiB"] = run.GamesMiB;
    state.counters["games"] = run.Games;
}
BENCHMARK(BM_TerminalGames)->Arg(0)->Arg(1)->ArgName("x_with_bets")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRun(const char* prefix, TerminalMemory& run) {
    if (run.StartMiB >= 0)
        printf("%s_resident_after_start_MiB %.1f\n", prefix, run.StartMiB);
    if (run.GamesMiB < 0)
        return;
    printf("%s_games_played %d\n", prefix, run.Games);
    for (const auto& g : run.OnTheWay)
        printf("%s_resident_after_%d_games_MiB %.1f\n", prefix, g.first, g.second);
    printf("%s_resident_after_%d_games_MiB %.1f\n", prefix, run.Games, run.GamesMiB);
    if (!run.Playing.empty()) {
        std::vector<double> v = run.Playing;
        std::sort(v.begin(), v.end());
        printf("%s_resident_while_playing_median_MiB %.1f\n", prefix, v[v.size() / 2]);
        printf("%s_resident_while_playing_peak_MiB %.1f\n", prefix, v.back());
    }
    if (!run.Saver.empty()) {
        std::vector<double> v = run.Saver;
        std::sort(v.begin(), v.end());
        printf("%s_resident_screen_saver_median_MiB %.1f\n", prefix, v[v.size() / 2]);
        printf("%s_resident_screen_saver_peak_MiB %.1f\n", prefix, v.back());
    }
}

// Keeps the median of every benchmark for the summary lines.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}  // no colour codes before the summary lines
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && (r.aggregate_name.empty() || r.aggregate_name == "median"))
                Median[r.benchmark_name().substr(0, r.benchmark_name().find("_median"))] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> Median;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    auto& m = collector.Median;
    for (auto& kv : m) {
        std::string name = kv.first;
        std::replace(name.begin(), name.end(), '/', '_');
        std::replace(name.begin(), name.end(), ':', '_');
        printf("%s_ms %.3f\n", name.c_str(), kv.second);
    }
    for (const char* turned : {"0", "1"})
        for (const char* savings : {"1", "0"}) {
            const std::string frame =
                std::string("BM_MainLoopFrame/turned:") + turned + "/savings:" + savings + "/real_time";
            const std::string copy = std::string("BM_BareFullScreenCopy/turned:") + turned;
            if (m.count(frame) && m.count(copy) && m[copy] > 0)
                printf("main_loop_frame%s_over_copy_turned_%s %.2f\n", *savings == '1' ? "" : "_without_savings",
                       turned, m[frame] / m[copy]);
        }
    if (m.count("BM_StartUpToFirstFrame/iterations:1/real_time"))
        printf("start_up_to_first_frame_ms %.1f\n", m["BM_StartUpToFirstFrame/iterations:1/real_time"]);
    if (gFirstStartMs >= 0)
        printf("terminal_first_start_to_main_loop_on_new_database_ms %.1f\n", gFirstStartMs);
    if (gResidentKiB > 0)
        printf("resident_after_start_MiB %.1f\n", gResidentKiB / 1024.0);
    // The goal of every state: 64 MB (61.0 MiB).
    printf("resident_goal_MiB %.1f\n", 64e6 / (1024.0 * 1024.0));
    PrintRun("terminal", gDummyRun);
    PrintRun("terminal_x_with_bets", gXRun);
    if (gIdleCpu >= 0) {
        printf("idle_cpu_of_a_core %.3f\n", gIdleCpu);
        printf("idle_frames_per_s %.1f\n", gIdleFps);
    }
    if (gIdleCpuWithout >= 0) {
        printf("idle_cpu_of_a_core_without_savings %.3f\n", gIdleCpuWithout);
        printf("idle_frames_per_s_without_savings %.1f\n", gIdleFpsWithout);
    }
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

// What a game-history capture costs the main loop: the capture itself (board,
// player screen, caption and event lines) and the hand-off of the picture,
// against the PNG encoding that the writer thread does, and one frame of the
// player screen with and without an encoding running beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ScreensWorld.h"

namespace {

using screensworld::World;

World& W() {
    static World* world = new World();  // lives until the program ends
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

// What a game-history capture costs the main loop: the capture itself (board,
// player screen, caption and event lines) and the hand-off of the picture,
// against the PNG encoding that the writer thread does, and one frame of the
// player screen with and without an encoding running beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ScreensWorld.h"

namespace {

using screensworld::World;

World& W() {
    static World* world = (boardtest::Screen(16), new World());  // at 16 bits a pixel; lives until the program ends
    return *world;
}

// Times only what `timed` does; the rest of the iteration (waiting for the
// writer thread) runs untimed without pausing the benchmark's timers, so the
// program runs the fixed number of iterations and no more.
template <typename F>
void Timed(benchmark::State& state, F timed) {
    const auto t0 = std::chrono::steady_clock::now();
    timed();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
}

constexpr int kCaptures = 20;  // each hands a picture of 55 ms of encoding to the writer

// The main loop's share of one capture: drawing, stamping and handing the
// picture to the writer (links and index included).
void BM_CaptureOnMainThread(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        Timed(state, [&] {
            w.history.SavePlayerScreenToTmp();
            w.history.AddGameEventsToTmp(false);
            w.history.SaveTmpToGameHistory(true);
        });
        w.history.WaitForWrites();
    }
}
BENCHMARK(BM_CaptureOnMainThread)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kCaptures);

// The three steps apart: picture, event lines, hand-off.
void BM_CaptureStep(benchmark::State& state) {
    World& w = W();
    const int step = (int)state.range(0);
    for (auto _ : state) {
        if (step == 0)
            Timed(state, [&] { w.history.SavePlayerScreenToTmp(); });
        else
            w.history.SavePlayerScreenToTmp();
        if (step == 1)
            Timed(state, [&] { w.history.AddGameEventsToTmp(false); });
        if (step == 2)
            Timed(state, [&] { w.history.SaveTmpToGameHistory(true); });
        else
            w.history.SaveTmpToGameHistory(true);
        w.history.WaitForWrites();
    }
}
BENCHMARK(BM_CaptureStep)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kCaptures);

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
BENCHMARK(BM_PngEncode1280x1024)->Unit(benchmark::kMillisecond)->Iterations(kCaptures);

// One frame of the player screen; with range(0) = 1 a picture is being
// encoded beside it the whole time.
void BM_FrameBesideEncoding(benchmark::State& state) {
    World& w = W();
    for (auto _ : state) {
        if (state.range(0)) {
            w.history.SavePlayerScreenToTmp();
            w.history.SaveTmpToGameHistory(false);
        }
        Timed(state, [&] {
            w.board.drawBoard(w.gui.pMySurface);
            w.gui.Poll();
        });
        if (state.range(0))
            w.history.WaitForWrites();
    }
}
BENCHMARK(BM_FrameBesideEncoding)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kCaptures);

// Keeps each benchmark's time for the summary lines.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred)
                Times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> Times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    for (auto& kv : collector.Times) {
        std::string name = kv.first.substr(0, kv.first.find("/iterations"));
        for (const char* tail : {"/manual_time"})
            if (name.size() > strlen(tail) && name.compare(name.size() - strlen(tail), strlen(tail), tail) == 0)
                name.erase(name.size() - strlen(tail));
        std::replace(name.begin(), name.end(), '/', '_');
        std::replace(name.begin(), name.end(), ':', '_');
        printf("%s_ms %.3f\n", name.c_str(), kv.second);
    }
    auto& t = collector.Times;
    const std::string capture = "BM_CaptureOnMainThread/iterations:20/manual_time";
    const std::string frame = "BM_FrameBesideEncoding/0/iterations:20/manual_time";
    if (t.count(capture) && t.count(frame) && t[frame] > 0)
        printf("capture_over_frame %.2f\n", t[capture] / t[frame]);
    return 0;
}

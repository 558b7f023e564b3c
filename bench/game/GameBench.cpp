// Time per chip of the placing routine (with the largest-possible-win update
// that every accepted chip makes) on a full table, and the win calculation.
#include <benchmark/benchmark.h>

#include "../../tests/game/GameFakes.h"

using gametest::Rig;

namespace {

// 70 cells holding bets: every racetrack split and 33 plain numbers.
void FillSeventy(Rig& r) {
    int placed = 0;
    for (int y = 9; y <= 10 && placed < 70; ++y)
        for (int x = 0; x < 26 && placed < 70; ++x)
            if (r.bets.CanWin(x, y) && r.client._AddBet(x, y, 1) == 0)
                ++placed;
    for (int n = 1; placed < 70; ++n) {
        int x, y;
        r.bets.GetNumberXY(n, &x, &y);
        if (r.client._AddBet(x, y, 1) == 0)
            ++placed;
    }
}

void BM_AddBetOnFullTable(benchmark::State& state) {
    Rig r(state.range(0) != 0, 1000000000);
    r.Load();
    r.Open();
    FillSeventy(r);
    int x = 0;
    for (auto _ : state) {
        // A further chip on one of the 70 cells: every check and the
        // largest-possible-win update over all numbers.
        benchmark::DoNotOptimize(r.client._AddBet(x, 9, 1));
        x = (x + 1) % 26;
        if (r.bets.Count() >= 1400) {
            state.PauseTiming();
            r.client.ClrBets();
            FillSeventy(r);
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddBetOnFullTable)->Arg(0)->Arg(1)->ArgNames({"double_zero"});

void BM_CalculateAllNumbers(benchmark::State& state) {
    const bool dz = state.range(0) != 0;
    Rig r(dz, 1000000000);
    r.Load();
    r.Open();
    FillSeventy(r);
    const int last = dz ? 37 : 36;
    for (auto _ : state) {
        int sum = 0;
        for (int n = 0; n <= last; ++n)
            sum += r.bets.Calculate(n);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (last + 1));
}
BENCHMARK(BM_CalculateAllNumbers)->Arg(0)->Arg(1)->ArgNames({"double_zero"});

}  // namespace

BENCHMARK_MAIN();

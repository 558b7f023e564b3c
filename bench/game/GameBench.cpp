// Time per chip of the placing routine (with the largest-possible-win update
// that every accepted chip makes) on a full table, and the win calculation;
// each beside a reference in the same run: the same sums from a flat table
// of (cell, pay factor) per number, made once from the table's own wins (the
// arithmetic alone, without the rules).  Prints `name value` lines (ns) and
// each figure over its reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// The flat table: per number, the cells it pays and their factors (win over bet).
struct TFlat {
    std::vector<int> bet;                                // per used cell
    std::vector<std::vector<std::pair<int, int>>> pays;  // per number: (cell, factor)
    bool same = true;                                    // every number's win as the table's
    explicit TFlat(Rig& r, int last) : pays(last + 1) {
        std::map<std::pair<int, int>, int> index;
        std::vector<int> wins;
        for (int n = 0; n <= last; ++n) {
            wins.push_back(r.bets.Calculate(n));
            for (int x = 0; x < TBets::GridW; ++x)
                for (int y = 0; y < TBets::GridH; ++y) {
                    const int b = r.bets.getBet(x, y), w = r.bets.getWin(x, y);
                    if (b <= 0 || w <= 0)
                        continue;
                    auto it = index.emplace(std::make_pair(x, y), static_cast<int>(bet.size())).first;
                    if (it->second == static_cast<int>(bet.size()))
                        bet.push_back(b);
                    pays[n].emplace_back(it->second, w / b);
                }
        }
        r.bets.clearWins();
        for (int n = 0; n <= last; ++n)
            same = same && Win(n) == wins[n] && wins[n] >= 0;
    }
    int Win(int n) const {
        int sum = 0;
        for (const auto& p : pays[n])
            sum += bet[p.first] * p.second;
        return sum;
    }
};

// Reference of the win calculation: every number's win from the flat table.
void BM_ReferenceFlatWins(benchmark::State& state) {
    const bool dz = state.range(0) != 0;
    Rig r(dz, 1000000000);
    r.Load();
    r.Open();
    FillSeventy(r);
    const int last = dz ? 37 : 36;
    TFlat flat(r, last);
    if (!flat.same) {
        state.SkipWithError("the flat table does not give the table's wins");
        return;
    }
    for (auto _ : state) {
        int sum = 0;
        for (int n = 0; n <= last; ++n)
            sum += flat.Win(n);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (last + 1));
}
BENCHMARK(BM_ReferenceFlatWins)->Arg(0)->Arg(1)->ArgNames({"double_zero"});

// Reference of a chip: one more credit on a cell and the largest win over
// all numbers from the flat table.
void BM_ReferenceFlatChip(benchmark::State& state) {
    const bool dz = state.range(0) != 0;
    Rig r(dz, 1000000000);
    r.Load();
    r.Open();
    FillSeventy(r);
    const int last = dz ? 37 : 36;
    TFlat flat(r, last);
    if (!flat.same || flat.bet.empty()) {
        state.SkipWithError("the flat table does not give the table's wins");
        return;
    }
    size_t c = 0;
    for (auto _ : state) {
        flat.bet[c] += 1;
        c = (c + 1) % flat.bet.size();
        int most = 0;
        for (int n = 0; n <= last; ++n)
            most = std::max(most, flat.Win(n));
        benchmark::DoNotOptimize(most);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReferenceFlatChip)->Arg(0)->Arg(1)->ArgNames({"double_zero"});

class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}  // no colour codes before the summary lines
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                Ns[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    std::map<std::string, double> Ns;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector c;
    benchmark::RunSpecifiedBenchmarks(&c);
    benchmark::Shutdown();
    // figure, its reference, the name of the printed pair
    const char* rows[][3] = {{"BM_AddBetOnFullTable", "BM_ReferenceFlatChip", "add_chip_full_table"},
                             {"BM_CalculateAllNumbers", "BM_ReferenceFlatWins", "wins_all_numbers"}};
    for (const auto& row : rows)
        for (const char* table : {"0", "1"}) {
            const std::string suffix = std::string("/double_zero:") + table;
            const std::string f = row[0] + suffix, ref = row[1] + suffix;
            const std::string name = std::string(row[2]) + (table[0] == '1' ? "_double_zero" : "");
            if (!c.Ns.count(f) || !c.Ns.count(ref))
                continue;
            printf("%s_ns %.1f\n", name.c_str(), c.Ns[f]);
            printf("%s_reference_flat_ns %.1f\n", name.c_str(), c.Ns[ref]);
            if (c.Ns[ref] > 0)
                printf("%s_over_flat %.2f\n", name.c_str(), c.Ns[f] / c.Ns[ref]);
        }
    return 0;
}

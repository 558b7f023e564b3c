// Framework throughput: named actions raised on another thread and delivered
// on the main thread, and log lines written and synced to a file.
//
// Besides Google Benchmark's own table, the program prints one figure per
// line at the end, "<name> <value>", for scripts:
//   actions_per_second, log_lines_per_second, log_line_cost_us,
//   log_writelog_cost_ns (the cost of WriteLog on the calling thread).
#include "framework/ActionMan.h"
#include "framework/LogManager.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

namespace {

struct Sink {
    std::atomic<long> n{0};
    void On(std::string, void*) { n.fetch_add(1, std::memory_order_relaxed); }
};

void BM_ActionsCrossThread(benchmark::State& state) {
    const long batch = state.range(0);
    velmo::TActionMan man;
    Sink sink;
    man.AddActionListener("Tick", new velmo::TahMember<Sink>(&sink, &Sink::On));
    long total = 0;
    for (auto _ : state) {
        sink.n = 0;
        std::thread producer([&] {
            for (long i = 0; i < batch; i++)
                man.GenerateAction("TickTock", nullptr);
        });
        while (sink.n.load(std::memory_order_relaxed) < batch)
            man.ProcessActions();
        producer.join();
        total += batch;
    }
    state.counters["actions_per_second"] = benchmark::Counter((double)total, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ActionsCrossThread)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

std::string TempLogPath() {
    char tmpl[] = "/tmp/fwbench_XXXXXX";
    char* d = mkdtemp(tmpl);
    return d ? std::string(d) + "/bench.log" : std::string("bench.log");
}

void RemoveLog(const std::string& path) {
    unlink(path.c_str());
    std::string dir = path.substr(0, path.rfind('/'));
    rmdir(dir.c_str());
}

void BM_LogLineWrittenAndSynced(benchmark::State& state) {
    std::string path = TempLogPath();
    {
        velmo::TLogManager log;
        log.Init(path);
        long lines = 0;
        for (auto _ : state) {
            log.WriteLog(0x0303, 0, "bet %d credits on %s", 25, "red");
            log.Poll();  // write + fsync, one line per turn
            lines++;
        }
        state.counters["log_lines_per_second"] = benchmark::Counter((double)lines, benchmark::Counter::kIsRate);
        log.Destroy();
    }
    RemoveLog(path);
}
BENCHMARK(BM_LogLineWrittenAndSynced)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_WriteLogCallOnly(benchmark::State& state) {
    std::string path = TempLogPath();
    {
        velmo::TLogManager log;
        log.Init(path);
        long n = 0;
        for (auto _ : state) {
            log.WriteLog(0x0303, 0, "bet %d credits on %s", 25, "red");
            if (++n % 1024 == 0) {
                state.PauseTiming();
                log.Poll();
                state.ResumeTiming();
            }
        }
        log.Destroy();
    }
    RemoveLog(path);
}
BENCHMARK(BM_WriteLogCallOnly)->Unit(benchmark::kNanosecond);

// Collects the figures while the console table is printed as usual.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> figures;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            for (const auto& c : r.counters)
                figures[c.first] = c.second.value;
            const std::string name = r.benchmark_name();
            double perIter = r.GetAdjustedRealTime();  // in the benchmark's unit
            if (name.rfind("BM_LogLineWrittenAndSynced", 0) == 0)
                figures["log_line_cost_us"] = perIter;
            if (name.rfind("BM_WriteLogCallOnly", 0) == 0)
                figures["log_writelog_cost_ns"] = perIter;
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fflush(stdout);
    for (const auto& f : reporter.figures)
        std::printf("%s %.6g\n", f.first.c_str(), f.second);
    return 0;
}

// Framework throughput: named actions raised on another thread and delivered
// on the main thread, and log lines written and synced to a file.
//
// Besides Google Benchmark's own table, the program prints one figure per
// line at the end, "<name> <value>", each beside its reference measured in
// the same run and their ratio:
//   actions_per_second       beside a bare mutex-and-queue hand-over of the
//                            same number of items between the same threads
//   log_line_cost_us         beside a bare write + fsync of the same line
//   log_writelog_cost_ns     (WriteLog on the calling thread) beside a bare
//                            format of the same text into a buffer
// Every benchmark is bounded in time (iterations or a minimum time).
#include "framework/ActionMan.h"
#include "framework/LogManager.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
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
BENCHMARK(BM_ActionsCrossThread)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

// Reference: the same number of items handed from a producer thread to the
// consumer through a plain mutex-guarded queue, taken in batches.
void BM_ReferenceBareQueueCrossThread(benchmark::State& state) {
    const long batch = state.range(0);
    std::mutex m;
    std::deque<long> q;
    long total = 0;
    for (auto _ : state) {
        std::thread producer([&] {
            for (long i = 0; i < batch; i++) {
                std::lock_guard<std::mutex> g(m);
                q.push_back(i);
            }
        });
        long got = 0;
        while (got < batch) {
            std::lock_guard<std::mutex> g(m);
            while (!q.empty()) {
                q.pop_front();
                got++;
            }
        }
        producer.join();
        total += batch;
    }
    state.counters["reference_bare_queue_items_per_second"] =
        benchmark::Counter((double)total, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceBareQueueCrossThread)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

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
BENCHMARK(BM_LogLineWrittenAndSynced)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// Reference: the same line written and synced with two bare system calls.
void BM_ReferenceWriteAndSync(benchmark::State& state) {
    std::string path = TempLogPath();
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        state.SkipWithError("no file");
        return;
    }
    const char line[] = "Sun Dec 13 07:13:01 2026: bet 25 credits on red\n";
    for (auto _ : state) {
        if (write(fd, line, sizeof line - 1) < 0)
            state.SkipWithError("write failed");
        fsync(fd);
    }
    close(fd);
    RemoveLog(path);
}
BENCHMARK(BM_ReferenceWriteAndSync)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

// The queued lines are drained (untimed) every 1024 calls into /dev/null:
// a drain to a synced file would cost a write and an fsync a line and make
// the untimed part of the run grow without bound.
void BM_WriteLogCallOnly(benchmark::State& state) {
    {
        velmo::TLogManager log;
        log.Init("/dev/null");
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
}
BENCHMARK(BM_WriteLogCallOnly)->Unit(benchmark::kNanosecond)->Iterations(1 << 20);

// Reference: the same text formatted into a buffer, as WriteLog must do.
void BM_ReferenceFormatOnly(benchmark::State& state) {
    char buf[2048];
    for (auto _ : state) {
        snprintf(buf, sizeof buf, "bet %d credits on %s", 25, "red");
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_ReferenceFormatOnly)->Unit(benchmark::kNanosecond)->Iterations(1 << 20);

// Collects the figures while the console table is printed as usual.
class FigureReporter : public benchmark::ConsoleReporter {
public:
    FigureReporter() : ConsoleReporter(OO_Tabular) {}  // no colour codes before the summary lines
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
            if (name.rfind("BM_ReferenceWriteAndSync", 0) == 0)
                figures["reference_write_fsync_us"] = perIter;
            if (name.rfind("BM_ReferenceFormatOnly", 0) == 0)
                figures["reference_format_ns"] = perIter;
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
    auto& f = reporter.figures;
    // Each figure, its reference and their ratio, one `name value` line each.
    const char* rows[][3] = {
        {"actions_per_second", "reference_bare_queue_items_per_second", "actions_rate_over_bare_queue_rate"},
        {"log_lines_per_second", nullptr, nullptr},
        {"log_line_cost_us", "reference_write_fsync_us", "log_line_over_write_fsync"},
        {"log_writelog_cost_ns", "reference_format_ns", "writelog_over_format"},
    };
    for (const auto& r : rows) {
        if (f.count(r[0]))
            std::printf("%s %.6g\n", r[0], f[r[0]]);
        if (r[1] && f.count(r[1]))
            std::printf("%s %.6g\n", r[1], f[r[1]]);
        if (r[2] && f.count(r[0]) && f.count(r[1]) && f[r[1]] > 0)
            std::printf("%s %.3g\n", r[2], f[r[0]] / f[r[1]]);
    }
    return 0;
}

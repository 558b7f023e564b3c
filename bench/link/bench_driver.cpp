// Twenty drivers polling one game-master simulator, and the round trip of one
// "GetGameState" call, each beside a reference of the same run: the drivers'
// CPU beside the simulator's CPU for answering them, the driver's bounded
// call beside the library's bare blocking call to the same simulator.
// Prints `name value` lines after the table, each figure with its reference
// and their ratio. Run: bench_link [--benchmark_filter=...].
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <xmlrpcpp/XmlRpc.h>

#include "SimProcess.h"
#include "framework/Seams.h"
#include "link/RpcCommand.h"
#include "link/zqclientdrv.h"

namespace {

// CPU seconds (user + system) of a process from /proc.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stoul(field);
        if (i == 15)
            stime = std::stoul(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double SelfCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

void Quiet(void*, int, const char*) {}
void NoAction(void*, const char*, void*) {}

// Twenty drivers at the game automaton's period (150 ms) for the given seconds;
// CPU time of the drivers (this process) and of the simulator, per minute.
void BM_TwentyDriversCpuPerMinute(benchmark::State& state) {
    velmo::InitSDLForTests(false);
    const int seconds = static_cast<int>(state.range(0));
    for (auto _ : state) {
        simtest::SimProcess sim;
        if (!sim.Start({"--quiet-polls"})) {
            state.SkipWithError("simulator did not start");
            return;
        }
        zqclientdrv::TDriverOptions o;
        o.log = &Quiet;
        o.action = &NoAction;
        std::vector<void*> drivers;
        for (int i = 0; i < 20; ++i) {
            void* h = zqclientdrv::Init("127.0.0.1", sim.Port(), o);
            zqclientdrv::SetGamePollTime(h, 150);
            drivers.push_back(h);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the 2 s init state
        const double self0 = SelfCpuSeconds(), sim0 = ProcessCpuSeconds(sim.Pid());
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double self1 = SelfCpuSeconds(), sim1 = ProcessCpuSeconds(sim.Pid());
        int up = 0;
        for (void* h : drivers)
            up += zqclientdrv::IsServerCommunicationOK(h) ? 1 : 0;
        for (void* h : drivers)
            zqclientdrv::Destroy(h);
        sim.Stop();
        state.SetIterationTime(wall);
        state.counters["drivers_cpu_s_per_min"] = (self1 - self0) * 60.0 / wall;
        state.counters["sim_cpu_s_per_min"] = (sim1 - sim0) * 60.0 / wall;
        state.counters["drivers_up"] = up;
    }
}
BENCHMARK(BM_TwentyDriversCpuPerMinute)->Arg(10)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Round trip of one "GetGameState" call through the driver's bounded call
// (range(0) 1), or through the library's bare blocking call (0).
void BM_GetGameStateRoundTrip(benchmark::State& state) {
    const bool bounded = state.range(0) != 0;
    simtest::SimProcess sim;
    if (!sim.Start({"--quiet-polls"})) {
        state.SkipWithError("simulator did not start");
        return;
    }
    XmlRpc::XmlRpcClient client("127.0.0.1", sim.Port());
    XmlRpc::setVerbosity(0);
    XmlRpc::XmlRpcValue params(0), result;
    std::vector<double> us;
    us.reserve(100000);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = bounded ? zqclientdrv::CallBounded(&client, "GetGameState", params, result, 2000)
                                : client.execute("GetGameState", params, result);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        if (!ok) {
            state.SkipWithError("call failed");
            break;
        }
    }
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        state.counters["median_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    sim.Stop();
}
BENCHMARK(BM_GetGameStateRoundTrip)->Arg(1)->Arg(0)->ArgNames({"bounded"})->MinTime(1.0)->Unit(benchmark::kMicrosecond);

class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}  // no colour codes before the summary lines
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred)
                for (const auto& c : r.counters)
                    Figures[r.benchmark_name()][c.first] = c.second.value;
    }
    std::map<std::string, std::map<std::string, double>> Figures;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector c;
    benchmark::RunSpecifiedBenchmarks(&c);
    benchmark::Shutdown();
    auto pair = [&](const char* name, double value, const char* refName, double ref) {
        printf("%s %.3f\n", name, value);
        printf("%s %.3f\n", refName, ref);
        if (ref > 0)
            printf("%s_over_reference %.2f\n", name, value / ref);
    };
    for (const auto& f : c.Figures) {
        if (f.first.rfind("BM_TwentyDriversCpuPerMinute", 0) == 0 && f.second.count("drivers_cpu_s_per_min")) {
            printf("link_drivers_up %.0f\n", f.second.at("drivers_up"));
            pair("link_twenty_drivers_cpu_s_per_min", f.second.at("drivers_cpu_s_per_min"),
                 "link_reference_sim_cpu_s_per_min", f.second.at("sim_cpu_s_per_min"));
        }
    }
    // The run names carry the argument and the time bound after the function's name.
    auto find = [&](const std::string& prefix) -> std::map<std::string, double>* {
        for (auto& f : c.Figures)
            if (f.first.rfind(prefix, 0) == 0 && f.second.count("median_us"))
                return &f.second;
        return nullptr;
    };
    auto* bounded = find("BM_GetGameStateRoundTrip/bounded:1");
    auto* bare = find("BM_GetGameStateRoundTrip/bounded:0");
    if (bounded && bare) {
        pair("link_get_game_state_median_us", (*bounded)["median_us"], "link_reference_bare_call_median_us",
             (*bare)["median_us"]);
        pair("link_get_game_state_p99_us", (*bounded)["p99_us"], "link_reference_bare_call_p99_us",
             (*bare)["p99_us"]);
    }
    return 0;
}

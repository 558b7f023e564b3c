// Device drivers against their simulators: CPU use while idle-polling and the latency from a stacked answer to the
// event, each beside the wire time of the same frames.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/drivers/PrinterCommon.h"
#include "devices/drivers/ebadrv.h"
#include "devices/drivers/gen2drv.h"
#include "devices/drivers/ictdrv.h"
#include "devices/drivers/ithacha950drv.h"
#include "serial/DevCore.h"
#include "sim/devices/Gen2Sim.h"
#include "sim/devices/IctSim.h"
#include "sim/devices/Id003Sim.h"
#include "sim/devices/IthacaSim.h"

namespace {

// Length of each idle window; the per-minute figures are scaled by the seconds actually slept, so
// a sleep that overruns does not skew them.
constexpr int kIdleSeconds = 5;

// Built on first use and filled in the order the benchmarks record their figures; main prints them
// only after every benchmark has run.
std::vector<std::pair<std::string, double>>& Figures() {
    static std::vector<std::pair<std::string, double>> f;
    return f;
}
void Figure(const std::string& name, double value) {
    Figures().emplace_back(name, value);
}

// Gives -1 when the handle resolves to no driver core; the two readings in MeasureIdle then
// cancel, so the idle CPU comes out as 0.
double CpuOf(void* h) {
    auto* core = devcore::Handle<devcore::TDriverCore>(h);
    return core != nullptr ? core->ThreadCpuSeconds() : -1;
}

// Wire time of the bytes exchanged: characters of bitsPerChar bits at the rate.
double WireMs(long long bytes, int bitsPerChar, int baud) {
    // For example, 5 characters of 11 bits at 9600 baud: 1000 × 5 × 11 / 9600 ≈ 5.729 ms.
    return 1000.0 * bytes * bitsPerChar / baud;
}

// Lets the driver settle, then measures its thread's CPU over the idle window.
template <class Wait>
void MeasureIdle(benchmark::State& state, const char* name, void* h, simdev::TSimBase& sim, int bitsPerChar,
                 Wait settled) {
    // Runs before the first readings, so the traffic and CPU of the settling wait are left out of
    // the window.
    settled();
    for (auto _ : state) {
        double cpu0 = CpuOf(h);
        long long in0 = sim.BytesIn(), out0 = sim.BytesOut();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double cpu = CpuOf(h) - cpu0;
        long long bytes = sim.BytesIn() - in0 + sim.BytesOut() - out0;
        // CPU seconds scaled to milliseconds per minute of wall time; one core gives 60000 ms a
        // minute, so dividing by 600 gives percent of a core. For example, 0.05 s of CPU over 5 s
        // is 600 ms/min, or 1%.
        double cpuMsPerMin = cpu * 1000.0 * 60.0 / secs;
        double wireMsPerMin = WireMs(bytes, bitsPerChar, 9600) * 60.0 / secs;
        state.counters["cpu_percent"] = cpuMsPerMin / 600.0;
        state.counters["wire_ms_per_min"] = wireMsPerMin;
        Figure(std::string(name) + "_idle_cpu_ms_per_min", cpuMsPerMin);
        Figure(std::string(name) + "_idle_cpu_percent_of_core", cpuMsPerMin / 600.0);
        Figure(std::string(name) + "_idle_wire_ms_per_min", wireMsPerMin);
    }
}

template <class P>
bool WaitUntil(P p, int ms) {
    // Polls every 5 ms for ms/5 rounds, then checks once more and returns that last result, so a
    // timeout gives false; below 5 ms only the final check runs.
    for (int i = 0; i < ms / 5; ++i) {
        if (p())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return p();
}

void BM_IdleEbadrv(benchmark::State& state) {
    simdev::TId003Sim sim;
    sim.Start();
    ebadrv::TInitData in;
    std::strncpy(in.PortName, sim.Path().c_str(), sizeof in.PortName - 1);
    void* h = ebadrv::Init(&in);
    // The result of WaitFrame is not checked, so the window is measured even if the frame never
    // came within 5000 ms.
    MeasureIdle(state, "ebadrv", h, sim, 11, [&] { sim.WaitFrame({0xFC, 0x06, 0xC7}, 5000); });
    ebadrv::Destroy(h);
}

void BM_IdleIctdrv(benchmark::State& state) {
    simdev::TIctSim sim;
    sim.Start();
    ictdrv::TInitData in;
    std::strncpy(in.PortName, sim.Path().c_str(), sizeof in.PortName - 1);
    void* h = ictdrv::Init(&in);
    MeasureIdle(state, "ictdrv", h, sim, 11, [&] { WaitUntil([&] { return sim.Enabled(); }, 5000); });
    ictdrv::Destroy(h);
}

void BM_IdleIthaca(benchmark::State& state) {
    // The printer host is set before the driver starts and reset only after Destroy, so the driver
    // has it for its whole life.
    printercommon::SetPrinterHost(printercommon::TPrinterHost{});
    simdev::TIthacaSim sim;
    sim.Start();
    void* h = ithacha950drv::Init(sim.Path().c_str(), 9600, 1, 2, 3, 4, 5, 6);
    MeasureIdle(state, "ithacha950drv", h, sim, 10,
                [&] { WaitUntil([&] { return ithacha950drv::IsPrinterReady(h) == 1; }, 5000); });
    ithacha950drv::Destroy(h);
    printercommon::ResetPrinterHost();
}

void BM_IdleGen2(benchmark::State& state) {
    printercommon::SetPrinterHost(printercommon::TPrinterHost{});
    simdev::TGen2Sim sim;
    sim.Start();
    void* h = gen2drv::Init(sim.Path().c_str(), 9600, false, 1, 2, 3, 4, 5, 6);
    MeasureIdle(state, "gen2drv", h, sim, 10,
                [&] { WaitUntil([&] { return gen2drv::IsPrinterReady(h) == 1; }, 8000); });
    gen2drv::Destroy(h);
    printercommon::ResetPrinterHost();
}

// From the acceptor's vend-valid answer (the note is in the stacker) to the stacked event.
void BM_StackedLatencyEbadrv(benchmark::State& state) {
    std::mutex m;
    long long eventUs = 0;
    // The hook keeps the time of the last event with this code; the mutex guards it because the
    // hook runs on another thread while the loop polls it.
    devcore::SetEventHook([&](int code, intptr_t, intptr_t) {
        if (code == 0x41004) {
            std::lock_guard<std::mutex> g(m);
            eventUs = simdev::TSimBase::NowUs();
        }
    });
    simdev::TId003Sim sim;
    sim.Start();
    ebadrv::TInitData in;
    std::strncpy(in.PortName, sim.Path().c_str(), sizeof in.PortName - 1);
    void* h = ebadrv::Init(&in);
    sim.WaitFrame({0xFC, 0x06, 0xC7}, 5000);
    double sum = 0, worst = 0;
    int n = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> g(m);
            // Cleared each round, so only an event raised after this note counts.
            eventUs = 0;
        }
        sim.InsertNote(1);
        // Taken after the note is inserted, so the waits below look only at frames that come after
        // it.
        size_t from = sim.Frames().size();
        if (sim.WaitFrame(simdev::TId003Sim::Frame(0x44), 5000, from) < 0) {
            state.SkipWithError("no escrow hold");
            break;
        }
        ebadrv::BillStack1(h);
        bool got = WaitUntil(
            [&] {
                std::lock_guard<std::mutex> g(m);
                return eventUs != 0;
            },
            5000);
        // A zero send time means the simulator never sent its answer, so no latency can be formed.
        long long sent = sim.VendValidSentUs();
        if (!got || sent == 0) {
            state.SkipWithError("no stacked event");
            break;
        }
        double ms;
        {
            std::lock_guard<std::mutex> g(m);
            // Latency from the simulator's answer to the driver's event, in milliseconds.
            ms = (eventUs - sent) / 1000.0;
        }
        // With UseManualTime the reported time is this latency in seconds, not the wall time of
        // the round.
        state.SetIterationTime(ms / 1000.0);
        sum += ms;
        worst = ms > worst ? ms : worst;
        ++n;
        // Waits for the later frame and a quiet pause, so each round starts from the same idle
        // state.
        sim.WaitFrame(simdev::TId003Sim::Frame(0x50), 5000, from);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // back to idle
    }
    ebadrv::Destroy(h);
    // The hook holds references to m and eventUs, which end with this function, so it is reset
    // before returning; Destroy runs first, so the driver is gone before the hook is.
    devcore::ResetEventHook();
    // Figures are recorded only after at least one complete round, which also keeps the mean from
    // dividing by zero.
    if (n > 0) {
        // The answer on a real line: FC 05 15 CRC CRC, 5 characters of 11 bits at 9600 baud.
        Figure("ebadrv_stacked_to_event_ms_mean", sum / n);
        Figure("ebadrv_stacked_to_event_ms_worst", worst);
        Figure("ebadrv_stacked_answer_wire_ms", WireMs(5, 11, 9600));
    }
}

// One iteration is one idle window of kIdleSeconds.
BENCHMARK(BM_IdleEbadrv)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleIctdrv)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleIthaca)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleGen2)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StackedLatencyEbadrv)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed after the table, in the order the figures were recorded.
    for (const auto& f : Figures())
        std::printf("%s %.3f\n", f.first.c_str(), f.second);
    return 0;
}

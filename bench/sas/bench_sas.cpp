// Poll-to-answer time of the SAS stack over a pseudo-terminal under a
// continuous poll stream (general polls, a long poll with CRC, a multi-part
// long poll), beside the wire time of the same frames at 19200 bit/s, the
// stack's own share (the minimum answer delay set to 0; at most 2000 polls a
// kind) and the stack's CPU time per minute of polling.  Polls per kind in the
// window phase: SAS_BENCH_POLLS (default 2000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "SASRig.h"
#include "sas/SASChannel.h"
#include "sim/devices/Pty.h"

namespace {

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int PollsPerKind() {
    const char* env = getenv("SAS_BENCH_POLLS");
    int n = env ? atoi(env) : 0;
    return n > 0 ? n : 2000;
}

struct TKind {
    const char* name;
    std::vector<uint8_t> poll;
    bool crc;
};

const TKind kKinds[] = {
    {"general", {0x81}, false},
    {"long_0E", {0x01, 0x0E, 0x00}, true},
    {"long_52", {0x01, 0x52, 0x00, 0x00}, true},
};

struct TResult {
    std::vector<double> ms;
    unsigned long outside = 0, missing = 0;
    size_t answerBytes = 0;
};

double Pct(std::vector<double> v, double p) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Polls kind after kind, round robin; one general poll in ten finds an exception.
std::vector<TResult> Run(sashost::TRig& rig, int perKind) {
    std::vector<TResult> out(3);
    sashost::THost& host = rig.Host();
    host.SetRecording(false);
    for (int i = 0; i < perKind * 3; i++) {
        const TKind& k = kKinds[i % 3];
        if (i % 30 == 0)
            rig.Module().SASExceptionAdd(0x11, TString("0"));
        std::vector<uint8_t> poll = k.crc ? sashost::WithCrc(k.poll) : k.poll;
        sashost::TFrame f = host.Exchange(poll, true);
        TResult& r = out[i % 3];
        if (f.answer.empty()) {
            r.missing++;
            continue;
        }
        r.ms.push_back(f.firstByteMs);
        r.answerBytes = f.answer.size();
        if (f.Early() || f.Late())
            r.outside++;
    }
    return out;
}

void Print(const char* phase, const std::vector<TResult>& results, bool window) {
    for (size_t i = 0; i < results.size(); i++) {
        const TResult& r = results[i];
        std::string n = std::string("sas_") + phase + "_" + kKinds[i].name;
        size_t pollBytes = kKinds[i].poll.size() + (kKinds[i].crc ? 2 : 0);
        printf("%s_median_ms %.3f\n", n.c_str(), Pct(r.ms, 0.5));
        printf("%s_p99_ms %.3f\n", n.c_str(), Pct(r.ms, 0.99));
        printf("%s_max_ms %.3f\n", n.c_str(), Pct(r.ms, 1.0));
        printf("%s_wire_ms %.3f\n", n.c_str(), sashost::WireMs(pollBytes + r.answerBytes));
        if (window)
            printf("%s_outside_window %lu\n", n.c_str(), r.outside);
        printf("%s_missing %lu\n", n.c_str(), r.missing);
        printf("%s_polls %zu\n", n.c_str(), r.ms.size() + r.missing);
    }
}

// The transport alone: a thread on the other end of a pseudo-terminal (at the
// priority the stack's threads get) echoes one byte at once for each poll.
std::vector<double> PtyEcho(int polls) {
    simdev::TPty pty;
    std::vector<double> ms;
    if (!pty.Ok())
        return ms;
    int fl = fcntl(pty.Master(), F_GETFL);
    fcntl(pty.Master(), F_SETFL, fl | O_NONBLOCK);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        sched_param param{};
        param.sched_priority = 20;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
        uint8_t buf[64];
        while (!stop.load()) {
            pollfd p{pty.Slave(), POLLIN, 0};
            if (::poll(&p, 1, 5) > 0 && ::read(pty.Slave(), buf, sizeof buf) > 0) {
                uint8_t zero = 0;
                if (::write(pty.Slave(), &zero, 1) != 1)
                    break;
            }
        }
    });
    sashost::THost host(pty.Master());
    host.SetRecording(false);
    for (int i = 0; i < polls; i++) {
        sashost::TFrame f = host.Exchange({0x81}, true);
        if (!f.answer.empty())
            ms.push_back(f.firstByteMs);
    }
    stop = true;
    echo.join();
    return ms;
}

void BM_SASPollToAnswer(benchmark::State& state) {
    const int perKind = PollsPerKind();
    printf("sas_host_realtime %d\n", sashost::RaiseCallerPriority() ? 1 : 0);
    for (auto _ : state) {
        sashost::TRig rig(1);
        if (!rig.Ok() || rig.Open() != 0 || !rig.BringUp()) {
            state.SkipWithError("the module did not come up on the pseudo-terminal");
            return;
        }
        TSASChannel* ch = rig.Module().getChannelHND();
        const double proc0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), host0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<TResult> window = Run(rig, perKind);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double stackCpu =
            (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - proc0) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - host0);
        ch->minAnswerDelay = 0;  // what the stack itself takes, without the wait the protocol asks for
        std::vector<TResult> own = Run(rig, std::min(perKind, 2000));
        std::vector<double> echo = PtyEcho(std::min(perKind, 2000));
        state.SetIterationTime(wall);
        Print("window", window, true);
        Print("own", own, false);
        printf("sas_reference_pty_echo_median_ms %.3f\n", Pct(echo, 0.5));
        printf("sas_reference_pty_echo_p99_ms %.3f\n", Pct(echo, 0.99));
        printf("sas_reference_pty_echo_max_ms %.3f\n", Pct(echo, 1.0));
        printf("sas_stack_cpu_s_per_min %.3f\n", stackCpu * 60.0 / wall);
        printf("sas_not_sent_late %lu\n", ch->answersLate.load());
        unsigned long outside = 0;
        for (auto& r : window)
            outside += r.outside + r.missing;
        state.counters["outside_window"] = static_cast<double>(outside);
        state.counters["stack_cpu_s_per_min"] = stackCpu * 60.0 / wall;
    }
}
BENCHMARK(BM_SASPollToAnswer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// Poll-to-answer time of the SAS stack over a pseudo-terminal under a
// continuous poll stream (general polls, a long poll with CRC, a multi-part
// long poll), beside the wire time of the same frames at 19200 bit/s, the
// stack's own share (the minimum answer delay set to 0; at most 2000 polls a
// kind) beside a bare echo over the same kind of pseudo-terminal, the stack's
// CPU time per minute of polling beside the echo's (the own share and the
// echo are measured in turns, a block at a time), and the chirps of a
// silent line (their period beside 200 ms) with the first answer once the
// host polls again.  Polls per kind in the window phase: SAS_BENCH_POLLS
// (default 2000).  The load average is printed at the start and the end: the
// figures mean little on a busy machine.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <cstdlib>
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

// Context switches (voluntary and forced) of one thread, from its status
// file; -1 when it cannot be read.
long Switches(const std::string& statusPath) {
    FILE* f = fopen(statusPath.c_str(), "r");
    if (!f)
        return -1;
    long total = 0;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        long v = 0;
        if (sscanf(line, "voluntary_ctxt_switches: %ld", &v) == 1 || sscanf(line, "nonvoluntary_ctxt_switches: %ld", &v) == 1)
            total += v;
    }
    fclose(f);
    return total;
}

// Context switches of every thread of the process but the calling one.
long OtherThreadsSwitches() {
    const long self = static_cast<long>(syscall(SYS_gettid));
    long total = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d)
        return -1;
    while (dirent* e = readdir(d)) {
        const long tid = atol(e->d_name);
        if (tid <= 0 || tid == self)
            continue;
        const long n = Switches(std::string("/proc/self/task/") + e->d_name + "/status");
        if (n > 0)
            total += n;
    }
    closedir(d);
    return total;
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
    unsigned long outside = 0, early = 0, late = 0, missing = 0;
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
        r.early += f.Early() ? 1 : 0;
        r.late += f.Late() ? 1 : 0;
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
        if (window) {
            printf("%s_outside_window %lu\n", n.c_str(), r.outside);
            printf("%s_early %lu\n", n.c_str(), r.early);
            printf("%s_late %lu\n", n.c_str(), r.late);
        }
        printf("%s_missing %lu\n", n.c_str(), r.missing);
        printf("%s_polls %zu\n", n.c_str(), r.ms.size() + r.missing);
    }
}

void PrintLoad(const char* when) {
    double load[3] = {-1, -1, -1};
    getloadavg(load, 3);
    printf("sas_load_average_1min_%s %.2f\n", when, load[0]);
}

// The transport alone: a thread on the other end of a pseudo-terminal (at the
// priority the stack's threads get) echoes one byte at once for each poll.
// Polled in blocks between the stack's own-share blocks, so that both see the
// machine in the same state.
class TEchoLine {
public:
    std::vector<double> ms;

    TEchoLine() : host_(pty_.Master()) {
        if (!pty_.Ok())
            return;
        int fl = fcntl(pty_.Master(), F_GETFL);
        fcntl(pty_.Master(), F_SETFL, fl | O_NONBLOCK);
        host_.SetRecording(false);
        echo_ = std::thread([this] {
            sched_param param{};
            param.sched_priority = 20;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            uint8_t buf[64];
            const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            const long switches0 = Switches("/proc/thread-self/status");
            while (!stop_.load()) {
                pollfd p{pty_.Slave(), POLLIN, 0};
                if (::poll(&p, 1, 50) > 0 && ::read(pty_.Slave(), buf, sizeof buf) > 0) {
                    uint8_t zero = 0;
                    if (::write(pty_.Slave(), &zero, 1) != 1)
                        break;
                }
            }
            cpu_ = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
            switches_ = Switches("/proc/thread-self/status") - switches0;
        });
    }
    ~TEchoLine() { Stop(); }
    void Poll(int polls) {
        if (!echo_.joinable())
            return;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < polls; i++) {
            sashost::TFrame f = host_.Exchange({0x81}, true);
            if (!f.answer.empty())
                ms.push_back(f.firstByteMs);
        }
        wall_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // CPU seconds of the echo thread per minute of its polling.
    double Stop() {
        if (echo_.joinable()) {
            stop_ = true;
            echo_.join();
        }
        return wall_ > 0 ? cpu_.load() * 60.0 / wall_ : -1;
    }
    // Context switches of the echo thread per poll it answered (after Stop).
    // CPU microseconds of the echo thread per poll it answered (after Stop).
    double CpuUsPerPoll() const { return ms.empty() ? -1 : cpu_.load() * 1e6 / ms.size(); }
    double SwitchesPerPoll() const { return ms.empty() ? -1 : static_cast<double>(switches_.load()) / ms.size(); }

private:
    simdev::TPty pty_;
    sashost::THost host_;
    std::thread echo_;
    std::atomic<bool> stop_{false};
    std::atomic<double> cpu_{0};
    std::atomic<long> switches_{0};
    double wall_ = 0;
};

// The host falls silent: the stack loses the link after its time-out and
// chirps; the arrival times of the chirps on the host's end, then the first
// answer once the host is back and the link is up again (the host sends sync
// polls until the stack takes the link as up, as at start).  Several rounds;
// after the first the link time-out is 1 s.
struct TChirps {
    std::vector<double> periodMs;
    std::vector<double> firstAnswerMs;  // -1: no answer
};

TChirps Chirps(sashost::TRig& rig, TSASChannel* ch, int rounds, int chirps) {
    TChirps out;
    const int32_t timeout = ch->linkTimeout.load();
    const int fd = rig.Pty().Master();
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < rounds; round++) {
        const int32_t waitMs = ch->linkTimeout.load();
        ch->linkTimeout = 1000;  // taken by the next wait for a poll
        std::vector<Clock::time_point> heard;
        const auto until = Clock::now() + std::chrono::milliseconds(waitMs + 2000 + 200 * chirps * 3);
        while (static_cast<int>(heard.size()) < chirps + 1 && Clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            uint8_t buf[64];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                heard.push_back(Clock::now());
        }
        for (size_t i = 1; i < heard.size(); i++)
            out.periodMs.push_back(std::chrono::duration<double, std::milli>(heard[i] - heard[i - 1]).count());
        // Back at another point of a period each round, as a host that comes back is.
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + 60 * round));
        double first = -1;
        if (rig.BringUp())
            first = rig.Host().GeneralPoll(1).firstByteMs;
        out.firstAnswerMs.push_back(first);
    }
    ch->linkTimeout = timeout;
    return out;
}

void BM_SASPollToAnswer(benchmark::State& state) {
    const int perKind = PollsPerKind();
    printf("sas_host_realtime %d\n", sashost::RaiseCallerPriority() ? 1 : 0);
    PrintLoad("start");
    for (auto _ : state) {
        sashost::TRig rig(1);
        if (!rig.Ok() || rig.Open() != 0 || !rig.BringUp()) {
            state.SkipWithError("the module did not come up on the pseudo-terminal");
            return;
        }
        TSASChannel* ch = rig.Module().getChannelHND();
        const double proc0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), host0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto t0 = std::chrono::steady_clock::now();
        const long switches0 = OtherThreadsSwitches();
        std::vector<TResult> window = Run(rig, perKind);
        const long stackSwitches = OtherThreadsSwitches() - switches0;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double stackCpu =
            (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - proc0) - (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - host0);
        ch->minAnswerDelay = 0;  // what the stack itself takes, without the wait the protocol asks for
        // The own share and the echo in turns, 100 polls a kind and 100 echoes at a time.
        const int ownPerKind = std::min(perKind, 2000);
        std::vector<TResult> own(3);
        TEchoLine echoLine;
        for (int done = 0; done < ownPerKind; done += 100) {
            const int n = std::min(100, ownPerKind - done);
            std::vector<TResult> block = Run(rig, n);
            for (size_t k = 0; k < own.size(); k++) {
                own[k].ms.insert(own[k].ms.end(), block[k].ms.begin(), block[k].ms.end());
                own[k].missing += block[k].missing;
                own[k].answerBytes = block[k].answerBytes;
            }
            echoLine.Poll(n);
        }
        struct {
            std::vector<double> ms;
            double cpuSPerMin;
        } echo{echoLine.ms, echoLine.Stop()};
        const double echoSwitches = echoLine.SwitchesPerPoll(), echoCpuUs = echoLine.CpuUsPerPoll();
        ch->minAnswerDelay = 5;
        TChirps chirps = Chirps(rig, ch, 3, 8);
        state.SetIterationTime(wall);
        Print("window", window, true);
        Print("own", own, false);
        const double echoP99 = Pct(echo.ms, 0.99);
        printf("sas_reference_pty_echo_median_ms %.3f\n", Pct(echo.ms, 0.5));
        printf("sas_reference_pty_echo_p99_ms %.3f\n", echoP99);
        printf("sas_reference_pty_echo_max_ms %.3f\n", Pct(echo.ms, 1.0));
        std::vector<double> ownAll;
        for (size_t i = 0; i < own.size(); i++) {
            const double p99 = Pct(own[i].ms, 0.99);
            if (echoP99 > 0)
                printf("sas_own_%s_p99_over_echo_p99 %.2f\n", kKinds[i].name, p99 / echoP99);
            ownAll.insert(ownAll.end(), own[i].ms.begin(), own[i].ms.end());
        }
        const double ownP99 = Pct(ownAll, 0.99), ownMedian = Pct(ownAll, 0.5), echoMedian = Pct(echo.ms, 0.5);
        printf("sas_own_all_median_ms %.3f\n", ownMedian);
        if (echoMedian > 0)
            printf("sas_own_all_median_over_echo_median %.2f\n", ownMedian / echoMedian);
        printf("sas_own_all_p99_ms %.3f\n", ownP99);
        printf("sas_reference_own_p99_goal_ms 2\n");
        if (echoP99 > 0)
            printf("sas_own_all_p99_over_echo_p99 %.2f\n", ownP99 / echoP99);
        const double cpu = stackCpu * 60.0 / wall;
        printf("sas_stack_cpu_s_per_min %.3f\n", cpu);
        printf("sas_reference_pty_echo_cpu_s_per_min %.3f\n", echo.cpuSPerMin);
        printf("sas_reference_stack_cpu_goal_s_per_min 1\n");
        if (echo.cpuSPerMin > 0)
            printf("sas_stack_cpu_over_echo_cpu %.2f\n", cpu / echo.cpuSPerMin);
        // Every thread of the stack (the host's thread left out) per poll of
        // the window phase, beside the echo thread per poll: the wake-ups
        // that CPU time goes into, whatever the load.
        const double stackSwitchesPerPoll = static_cast<double>(stackSwitches) / (perKind * 3);
        printf("sas_stack_context_switches_per_poll %.2f\n", stackSwitchesPerPoll);
        printf("sas_reference_pty_echo_context_switches_per_poll %.2f\n", echoSwitches);
        if (echoSwitches > 0)
            printf("sas_stack_switches_over_echo_switches %.2f\n", stackSwitchesPerPoll / echoSwitches);
        const double stackCpuUs = stackCpu * 1e6 / (perKind * 3);
        printf("sas_stack_cpu_us_per_poll %.1f\n", stackCpuUs);
        printf("sas_reference_pty_echo_cpu_us_per_poll %.1f\n", echoCpuUs);
        if (echoCpuUs > 0)
            printf("sas_stack_cpu_per_poll_over_echo %.2f\n", stackCpuUs / echoCpuUs);
        printf("sas_window_polls_per_s %.1f\n", perKind * 3 / wall);
        printf("sas_chirp_periods_heard %zu\n", chirps.periodMs.size());
        printf("sas_chirp_period_median_ms %.1f\n", Pct(chirps.periodMs, 0.5));
        printf("sas_chirp_period_max_ms %.1f\n", Pct(chirps.periodMs, 1.0));
        printf("sas_reference_chirp_period_ms 200\n");
        for (size_t i = 0; i < chirps.firstAnswerMs.size(); i++)
            printf("sas_first_answer_after_chirps_%zu_ms %.3f\n", i + 1, chirps.firstAnswerMs[i]);
        printf("sas_reference_window_min_ms 5\n");
        printf("sas_reference_window_max_ms 20\n");
        printf("sas_not_sent_late %lu\n", ch->answersLate.load());
        printf("sas_not_sent_late_at_write %lu\n", ch->answersLateAtWrite.load());
        unsigned long outside = 0;
        for (auto& r : window)
            outside += r.outside + r.missing;
        state.counters["outside_window"] = static_cast<double>(outside);
        state.counters["stack_cpu_s_per_min"] = stackCpu * 60.0 / wall;
    }
    PrintLoad("end");
}
BENCHMARK(BM_SASPollToAnswer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// Seams to the clock, randomness, sleeps and commands, replaceable by tests.
#include "framework/Seams.h"

#include <SDL.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <cstdio>
#include <memory>

namespace velmo {

namespace {

// One override slot: a flag for the fast path and the function under a mutex.
template <typename F>
struct Slot {
    // The flag lets Get skip the mutex entirely while nothing is installed, which is the normal
    // case outside tests.
    std::atomic<bool> set{false};
    std::mutex m;
    std::shared_ptr<F> fn;

    void Install(F f) {
        std::lock_guard<std::mutex> g(m);
        fn = std::make_shared<F>(std::move(f));
        set.store(true, std::memory_order_release);
    }
    void Reset() {
        std::lock_guard<std::mutex> g(m);
        // The flag is cleared before the function is dropped, so a Get that sees it set still
        // finds a function or a null under the mutex.
        set.store(false, std::memory_order_release);
        fn.reset();
    }
    // A copy of the shared pointer is returned, so a Reset on another thread cannot destroy a
    // function that is still being called.
    std::shared_ptr<F> Get() {
        if (!set.load(std::memory_order_acquire))
            return nullptr;
        std::lock_guard<std::mutex> g(m);
        return fn;
    }
};

// Each slot is a function-local static: it is built on first use, and that first use may come from
// any thread.
Slot<std::function<uint32_t()>>& TickSlot() {
    static Slot<std::function<uint32_t()>> s;
    return s;
}
Slot<std::function<void(uint32_t)>>& DelaySlot() {
    static Slot<std::function<void(uint32_t)>> s;
    return s;
}
Slot<std::function<int(int)>>& RandomSlot() {
    static Slot<std::function<int(int)>> s;
    return s;
}
Slot<std::function<time_t()>>& NowSlot() {
    static Slot<std::function<time_t()>> s;
    return s;
}
Slot<std::function<int(const std::string&)>>& CommandSlot() {
    static Slot<std::function<int(const std::string&)>> s;
    return s;
}
Slot<std::function<int(const std::vector<std::string>&, bool)>>& ArgvSlot() {
    static Slot<std::function<int(const std::vector<std::string>&, bool)>> s;
    return s;
}

}  // namespace

uint32_t GetTicks() {
    if (auto f = TickSlot().Get())
        return (*f)();
    return SDL_GetTicks();
}
void SetTickSource(std::function<uint32_t()> source) {
    // An empty function counts as a reset, so the real source is used again.
    if (source)
        TickSlot().Install(std::move(source));
    else
        TickSlot().Reset();
}
void ResetTickSource() {
    TickSlot().Reset();
}

void Delay(uint32_t ms) {
    if (auto f = DelaySlot().Get()) {
        (*f)(ms);
        return;
    }
    SDL_Delay(ms);
}
void SetDelayHook(std::function<void(uint32_t)> hook) {
    if (hook)
        DelaySlot().Install(std::move(hook));
    else
        DelaySlot().Reset();
}
void ResetDelayHook() {
    DelaySlot().Reset();
}

// Any n below 1 gives 0. An override's answer is clamped into 0..n-1: with n 6, a hook answer of 9
// becomes 5 and -2 becomes 0.
int Random(int n) {
    if (n < 1)
        return 0;
    if (auto f = RandomSlot().Get()) {
        int r = (*f)(n);
        if (r < 0)
            r = 0;
        if (r >= n)
            r = n - 1;
        return r;
    }
    return rand() % n;
}
void SetRandomSource(std::function<int(int)> source) {
    if (source)
        RandomSlot().Install(std::move(source));
    else
        RandomSlot().Reset();
}
void ResetRandomSource() {
    RandomSlot().Reset();
}

time_t Now() {
    if (auto f = NowSlot().Get())
        return (*f)();
    return time(nullptr);
}
void SetNowSource(std::function<time_t()> source) {
    if (source)
        NowSlot().Install(std::move(source));
    else
        NowSlot().Reset();
}
void ResetNowSource() {
    NowSlot().Reset();
}

int RunCommand(const std::string& shellLine) {
    if (auto f = CommandSlot().Get())
        return (*f)(shellLine);
    return system(shellLine.c_str());
}

static int RealRunArgv(const std::vector<std::string>& argv, bool wait) {
    // An empty argument list or an empty program name gives -1 without forking.
    if (argv.empty() || argv[0].empty())
        return -1;
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0)
        return -1;
    // This branch runs in the child.
    if (pid == 0) {
        if (!wait) {
            // Detach: the grandchild runs the program, the child exits at
            // once and is reaped below, so no zombie stays behind.
            setsid();
            pid_t g = fork();
            // A nonzero g means this is the intermediate child: it exits 0 when the grandchild was
            // forked, or 127 when that fork failed.
            if (g != 0)
                _exit(g < 0 ? 127 : 0);
        }
        execvp(args[0], args.data());
        // This is reached only when execvp failed; 127 is the status a shell reports for a command
        // that could not be run.
        _exit(127);
    }
    int status = 0;
    pid_t r;
    // An interrupted wait is retried, so a signal does not lose the child's status.
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0)
        return -1;
    // A child ended by a signal gives -1.
    if (!WIFEXITED(status))
        return -1;
    int code = WEXITSTATUS(status);
    // Without waiting, the status is the intermediate child's, so 0 says only that the program was
    // forked, not that it started or succeeded.
    if (!wait)
        return code == 0 ? 0 : -1;
    // When waiting, this is the program's own exit code, and 127 when it could not be executed.
    return code;
}

int RunArgv(const std::vector<std::string>& argv, bool wait) {
    if (auto f = ArgvSlot().Get())
        return (*f)(argv, wait);
    return RealRunArgv(argv, wait);
}
void SetCommandHook(std::function<int(const std::string&)> hook) {
    if (hook)
        CommandSlot().Install(std::move(hook));
    else
        CommandSlot().Reset();
}
void SetArgvHook(std::function<int(const std::vector<std::string>&, bool)> hook) {
    if (hook)
        ArgvSlot().Install(std::move(hook));
    else
        ArgvSlot().Reset();
}
void ResetCommandHooks() {
    CommandSlot().Reset();
    ArgvSlot().Reset();
}

// ---------------- the system clock ----------------

long ClockBuildTime() {
    // __DATE__ is "Mmm dd yyyy"; midnight UTC of that day.
    static const char* const kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;
    struct tm tmv = {};
    // The first three characters are looked up in the month string, and the offset divided by 3
    // gives the month: "Mar" lies at 6, which gives 2; an unknown month falls back to January.
    const char* m = strstr(kMonths, std::string(date, 3).c_str());
    tmv.tm_mon = m ? (int)(m - kMonths) / 3 : 0;
    // atoi skips the blank that pads a day below 10.
    tmv.tm_mday = atoi(date + 4);
    tmv.tm_year = atoi(date + 7) - 1900;
    // timegm reads the fields as UTC, so the result does not depend on the local time zone.
    return (long)timegm(&tmv);
}

bool IsSaneClockTime(long unixTime) {
    // Both bounds are strict: a time equal to the build day's midnight is refused.
    return unixTime > ClockBuildTime() && unixTime < kClockYear2100;
}

bool ClockCommandsPrintedOnly() {
    // A value such as "1" turns the commands into printed lines only; an unset variable, an empty
    // value or "0" lets them run.
    const char* v = getenv("RT_NO_CLOCK_SET");
    return v && *v && std::string(v) != "0";
}

int SetSystemClock(long unixTime, const std::string& dateArgument, bool withHardware) {
    // A time outside the range returns 0, and no command is run.
    if (!IsSaneClockTime(unixTime)) {
        printf("Time %ld not used: not after the build date and before 2100; clock left alone\n", unixTime);
        fflush(stdout);
        return 0;
    }
    const std::vector<std::string> date = {"/bin/date", dateArgument};
    const std::vector<std::string> hwclock = {"hwclock", "--utc", "--systohc"};
    if (ClockCommandsPrintedOnly()) {
        printf("Clock not set (RT_NO_CLOCK_SET): %s %s", date[0].c_str(), date[1].c_str());
        if (withHardware)
            printf("; %s %s %s", hwclock[0].c_str(), hwclock[1].c_str(), hwclock[2].c_str());
        printf("\n");
        fflush(stdout);
        return 1;
    }
    int rc = RunArgv(date, true);
    // A failing hwclock turns the result into -1 even when date succeeded.
    if (withHardware && RunArgv(hwclock, true) != 0)
        rc = -1;
    // The result is 1 only when date exited 0 and any hwclock run succeeded.
    return rc == 0 ? 1 : -1;
}

// ---------------- FakeClock ----------------

FakeClock::FakeClock(uint32_t start) : now_(start) {}
FakeClock::~FakeClock() {
    Uninstall();
}

void FakeClock::Install() {
    {
        std::lock_guard<std::mutex> g(m_);
        installed_ = true;
    }
    // The lambdas capture this, so the clock must be uninstalled before it goes; the destructor
    // does this.
    SetTickSource([this]() { return Now(); });
    SetDelayHook([this](uint32_t ms) {
        std::lock_guard<std::mutex> g(m_);
        delays_.push_back(ms);
        // No time passes for real: each Delay is recorded and moves the clock by its length plus
        // the oversleep, so with Oversleep(5) a Delay(10) moves it 15.
        now_ += ms + oversleep_;
    });
}
void FakeClock::Uninstall() {
    bool was;
    {
        std::lock_guard<std::mutex> g(m_);
        was = installed_;
        installed_ = false;
    }
    // The global hooks are reset only when this object had installed them, so a second Uninstall,
    // or the destructor after one, leaves the slots alone.
    if (was) {
        ResetTickSource();
        ResetDelayHook();
    }
}
void FakeClock::Oversleep(uint32_t ms) {
    std::lock_guard<std::mutex> g(m_);
    oversleep_ = ms;
}
void FakeClock::Advance(uint32_t ms) {
    std::lock_guard<std::mutex> g(m_);
    now_ += ms;
}
void FakeClock::Set(uint32_t tick) {
    std::lock_guard<std::mutex> g(m_);
    now_ = tick;
}
uint32_t FakeClock::Now() const {
    std::lock_guard<std::mutex> g(m_);
    return now_;
}
std::vector<uint32_t> FakeClock::Delays() const {
    std::lock_guard<std::mutex> g(m_);
    return delays_;
}
void FakeClock::ClearDelays() {
    std::lock_guard<std::mutex> g(m_);
    delays_.clear();
}

// ---------------- CommandRecorder ----------------

CommandRecorder::CommandRecorder(int result) : result_(result) {}
CommandRecorder::~CommandRecorder() {
    Uninstall();
}

void CommandRecorder::Install() {
    {
        std::lock_guard<std::mutex> g(m_);
        installed_ = true;
    }
    SetCommandHook([this](const std::string& line) {
        std::lock_guard<std::mutex> g(m_);
        commands_.push_back(line);
        return result_;
    });
    // Both hooks record the call under the same mutex and answer with the result set at that
    // moment.
    SetArgvHook([this](const std::vector<std::string>& argv, bool wait) {
        std::lock_guard<std::mutex> g(m_);
        argvs_.push_back(argv);
        waits_.push_back(wait);
        return result_;
    });
}
void CommandRecorder::Uninstall() {
    bool was;
    {
        std::lock_guard<std::mutex> g(m_);
        was = installed_;
        installed_ = false;
    }
    if (was)
        ResetCommandHooks();
}
void CommandRecorder::SetResult(int result) {
    std::lock_guard<std::mutex> g(m_);
    result_ = result;
}
std::vector<std::string> CommandRecorder::Commands() const {
    std::lock_guard<std::mutex> g(m_);
    return commands_;
}
std::vector<std::vector<std::string>> CommandRecorder::Argvs() const {
    std::lock_guard<std::mutex> g(m_);
    return argvs_;
}
std::vector<bool> CommandRecorder::ArgvWaits() const {
    std::lock_guard<std::mutex> g(m_);
    return waits_;
}

// ---------------- SDL for tests ----------------

int InitSDLForTests(bool video, bool audio) {
    // The dummy drivers let the tests run without a display or an audio device; an existing
    // setting is overwritten.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Uint32 want = SDL_INIT_TIMER;
    if (video)
        want |= SDL_INIT_VIDEO;
    if (audio)
        want |= SDL_INIT_AUDIO;
    // When nothing is initialised, SDL_Init starts the wanted subsystems. Otherwise only the
    // missing ones are added: with the timer already up and video wanted, only video is started.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) {
        if (SDL_Init(want) < 0)
            return -1;
    } else {
        Uint32 missing = want & ~SDL_WasInit(want);
        if (missing && SDL_InitSubSystem(missing) < 0)
            return -1;
    }
    // A 64-by-64 software surface is opened only when none exists, so an earlier test's surface is
    // kept.
    if (video && SDL_GetVideoSurface() == nullptr) {
        if (SDL_SetVideoMode(64, 64, 32, SDL_SWSURFACE) == nullptr)
            return -1;
    }
    return 0;
}

}  // namespace velmo

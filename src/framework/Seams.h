// Seams through which the program reaches the clock, randomness, sleeps and
// commands that touch the machine.  The program uses the real ones; tests
// install overrides so that timed behaviour runs without waiting and nothing
// on the machine is changed.  Every override is thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace velmo {

// ---- millisecond tick (SDL_GetTicks unless overridden) ----
uint32_t GetTicks();
void SetTickSource(std::function<uint32_t()> source);
void ResetTickSource();

// ---- sleeping (SDL_Delay unless overridden) ----
void Delay(uint32_t ms);
void SetDelayHook(std::function<void(uint32_t)> hook);
void ResetDelayHook();

// ---- randomness: 0 .. n-1 (rand() unless overridden); n < 1 gives 0 ----
int Random(int n);
void SetRandomSource(std::function<int(int)> source);
void ResetRandomSource();

// ---- wall clock (time(nullptr) unless overridden) ----
time_t Now();
void SetNowSource(std::function<time_t()> source);
void ResetNowSource();

// ---- commands ----
// A fixed shell line (for the few fixed lines the program must run, such as
// "restart.sh&").  Never build it from outside input: use RunArgv for that.
// Returns the exit status as system() does.
int RunCommand(const std::string& shellLine);
// Runs argv[0] with the given arguments, without a shell (fork/exec, PATH
// searched).  wait=true: waits and returns the exit status (-1 when the
// program could not be started or was killed).  wait=false: returns 0 once
// the program was started (it is detached; no zombie is left), -1 on failure.
int RunArgv(const std::vector<std::string>& argv, bool wait);
void SetCommandHook(std::function<int(const std::string&)> hook);
void SetArgvHook(std::function<int(const std::vector<std::string>&, bool)> hook);
void ResetCommandHooks();

// ---- the system clock ----
// Every setting of the system clock goes through SetSystemClock: one range
// check and one switch that turns the commands into printed lines.
const long kClockYear2100 = 4102444800L;  // 2100-01-01 00:00 UTC
// Midnight UTC of the day this program was built.
long ClockBuildTime();
// A time the clock may be set to: after the build date, before 2100.
bool IsSaneClockTime(long unixTime);
// RT_NO_CLOCK_SET set (not empty, not "0"): clock commands are printed, not run.
bool ClockCommandsPrintedOnly();
// Sets the clock to unixTime with "/bin/date <dateArgument>" and, withHardware,
// "hwclock --utc --systohc" (through RunArgv, no shell), or prints them when
// ClockCommandsPrintedOnly().  1 set (or printed), 0 refused (a time outside
// IsSaneClockTime; printed), -1 a command failed.
int SetSystemClock(long unixTime, const std::string& dateArgument, bool withHardware);

// ---- test helpers ----

// A clock that tests drive.  Install() makes GetTicks() read it and makes
// Delay() advance it at once (the waits are recorded); the destructor (or
// Uninstall()) puts the real ones back.
class FakeClock {
public:
    explicit FakeClock(uint32_t start = 1000);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void Install();
    void Uninstall();
    void Advance(uint32_t ms);
    void Set(uint32_t tick);
    uint32_t Now() const;
    std::vector<uint32_t> Delays() const;  // every Delay() seen while installed
    void ClearDelays();
    // Every later Delay() lasts ms longer than asked, as on a busy machine.
    void Oversleep(uint32_t ms);

private:
    mutable std::mutex m_;
    uint32_t now_;
    uint32_t oversleep_ = 0;
    std::vector<uint32_t> delays_;
    bool installed_ = false;
};

// Records RunCommand / RunArgv calls instead of running them.
class CommandRecorder {
public:
    explicit CommandRecorder(int result = 0);
    ~CommandRecorder();
    CommandRecorder(const CommandRecorder&) = delete;
    CommandRecorder& operator=(const CommandRecorder&) = delete;

    void Install();
    void Uninstall();
    void SetResult(int result);
    std::vector<std::string> Commands() const;
    std::vector<std::vector<std::string>> Argvs() const;
    std::vector<bool> ArgvWaits() const;

private:
    mutable std::mutex m_;
    int result_;
    std::vector<std::string> commands_;
    std::vector<std::vector<std::string>> argvs_;
    std::vector<bool> waits_;
    bool installed_ = false;
};

// Starts SDL for a test with the dummy video and audio drivers (no display,
// no sound card needed).  video: also sets a small video mode so that the
// display-format conversions work.  Safe to call more than once.
int InitSDLForTests(bool video = true, bool audio = false);

}  // namespace velmo

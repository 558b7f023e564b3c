// Driver core: thread loop, state switching, commands, stopping and event posting.
#include "serial/DevCore.h"

#include <SDL.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/Seams.h"

namespace devcore {

namespace {

// Function-local statics are made on first use, so a hook can be set before or after any other
// static initialisation.
std::mutex& HookMutex() {
    static std::mutex m;
    return m;
}
// The hook sits in a shared_ptr so PostSDLEvent can copy it under the lock and call it outside; a
// hook replaced or reset meanwhile stays alive until that call returns.
std::shared_ptr<TEventHook>& HookSlot() {
    static std::shared_ptr<TEventHook> h;
    return h;
}

}  // namespace

void SetEventHook(TEventHook hook) {
    std::lock_guard<std::mutex> g(HookMutex());
    HookSlot() = std::make_shared<TEventHook>(std::move(hook));
}

void ResetEventHook() {
    std::lock_guard<std::mutex> g(HookMutex());
    HookSlot().reset();
}

// With a hook installed the event goes only to the hook and 0 is returned; SDL is then not
// touched.
int PostSDLEvent(int code, intptr_t data1, intptr_t data2) {
    std::shared_ptr<TEventHook> hook;
    {
        std::lock_guard<std::mutex> g(HookMutex());
        hook = HookSlot();
    }
    // Calling outside the lock lets a hook itself call SetEventHook or ResetEventHook without
    // deadlock.
    if (hook) {
        (*hook)(code, data1, data2);
        return 0;
    }
    SDL_Event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = SDL_USEREVENT;
    ev.user.code = code;
    ev.user.data1 = reinterpret_cast<void*>(data1);
    ev.user.data2 = reinterpret_cast<void*>(data2);
    return SDL_PushEvent(&ev) == 0 ? 0 : -1;
}

// True exactly once after each state change, since SetNextState and SetPreviousState clear
// entered_.
bool TDriverCore::FirstTurn() {
    if (entered_)
        return false;
    entered_ = true;
    EntryTicks = velmo::GetTicks();
    return true;
}

// Unsigned subtraction wraps, so the result stays right across a tick wrap: entry 0xFFFFFFF0, now
// 0x10 gives 0x20, 32 ms.
uint32_t TDriverCore::Elapsed() const {
    return velmo::GetTicks() - EntryTicks;
}

void TDriverCore::Refresh() {
    EntryTicks = velmo::GetTicks();
}

// A null state is ignored and the machine keeps its current one. Setting the current state again
// still counts as a change: previous_ becomes that state and the next turn is a first turn.
void TDriverCore::SetNextState(TState next) {
    if (next == nullptr)
        return;
    previous_ = state_;
    state_ = next;
    entered_ = false;
}

// Only one level of history: after going back previous_ equals state_, so a second call returns
// -1.
int TDriverCore::SetPreviousState() {
    if (previous_ == nullptr || previous_ == state_)
        return -1;
    state_ = previous_;
    entered_ = false;
    return 0;
}

// The command is popped under the lock but applied outside it, so Queue from another thread never
// waits on a state change; commands run one per call, oldest first.
bool TDriverCore::TakeCommand() {
    TState next = nullptr;
    {
        std::lock_guard<std::mutex> g(commandsMutex_);
        if (commands_.empty())
            return false;
        next = commands_.front();
        commands_.pop_front();
    }
    SetNextState(next);
    return true;
}

// Null is refused with -1; the queue has no length bound.
int TDriverCore::Queue(TState command) {
    if (command == nullptr)
        return -1;
    std::lock_guard<std::mutex> g(commandsMutex_);
    commands_.push_back(command);
    return 0;
}

size_t TDriverCore::QueuedCommands() {
    std::lock_guard<std::mutex> g(commandsMutex_);
    return commands_.size();
}

// Reads the thread's own CPU clock, so time spent sleeping or blocked on the port is not counted;
// -1 when no thread runs or the clock cannot be read.
double TDriverCore::ThreadCpuSeconds() {
    if (!thread_.joinable())
        return -1;
    clockid_t cid;
    timespec ts;
    if (pthread_getcpuclockid(thread_.native_handle(), &cid) != 0 || clock_gettime(cid, &ts) != 0)
        return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// These three refuse with -1 when the spec has no wire table, since the framing comes from it.
int TDriverCore::Exchange(unsigned deadlineMs) {
    if (Spec == nullptr || Spec->wire == nullptr)
        return -1;
    return serial::Exchange(Port, *Spec->wire, Msg, deadlineMs);
}

int TDriverCore::Send() {
    if (Spec == nullptr || Spec->wire == nullptr)
        return -1;
    return serial::Send(Port, *Spec->wire, Msg);
}

int TDriverCore::Receive(unsigned deadlineMs) {
    if (Spec == nullptr || Spec->wire == nullptr)
        return -1;
    return serial::Receive(Port, *Spec->wire, Msg, deadlineMs);
}

// An open port goes through Port.Reopen; a closed one is opened with the first of: the driver's
// own settings, the spec's settings, the wire table's settings, else default TPortSettings.
int TDriverCore::ReopenPort() {
    if (Port.IsOpen())
        return Port.Reopen();
    serial::TPortSettings s;
    if (UseOwnSettings)
        s = OwnSettings;
    else if (Spec != nullptr && Spec->settings != nullptr)
        s = *Spec->settings;
    else if (Spec != nullptr && Spec->wire != nullptr)
        s = Spec->wire->settings;
    return Port.Open(PortName, s);
}

// The port name is cut to 99 characters and always terminated. A failed open is printed here once;
// Begin fails only when the spec needs the port and the path is absent (ENOENT or ENOTDIR),
// otherwise the thread starts and RetryClosedPort keeps trying.
int TDriverCore::Begin(const TDriverSpec& spec, const char* portPath) {
    Spec = &spec;
    std::strncpy(PortName, portPath, sizeof PortName - 1);
    PortName[sizeof PortName - 1] = 0;
    state_ = spec.first;
    previous_ = nullptr;
    lastOpenTry_ = velmo::GetTicks();
    openFailReported_ = false;
    if (ReopenPort() != 0) {
        // errno is copied first because perror may change it.
        const int e = errno;
        std::perror(PortName);
        openFailReported_ = true;
        if (spec.needPort && (e == ENOENT || e == ENOTDIR))
            return -1;
    }
    stop_ = false;
    done_ = false;
    // Starting the thread can throw; the port is then closed and -1 makes Start delete the record.
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (...) {
        Port.Close();
        return -1;
    }
    std::printf("%s: Thread started.\n", spec.name);
    return 0;
}

// Slices of at most 50 ms let a stop end the sleep within about one slice: 120 ms sleeps 50, 50,
// then 20.
void TDriverCore::Nap(uint32_t ms) {
    while (ms > 0 && !StopRequested()) {
        uint32_t slice = ms < 50 ? ms : 50;
        velmo::Delay(slice);
        ms -= slice;
    }
}

// 1000 us or more goes to Delay in whole milliseconds with the remainder dropped (1500 us sleeps 1
// ms); shorter pauses use usleep; 0 means no pause.
void TDriverCore::Pause() {
    unsigned us = Spec->pauseUs;
    if (us >= 1000)
        velmo::Delay(us / 1000);
    else if (us > 0)
        ::usleep(us);
}

// Tries at most once per kReopenEveryMs after the last try, which Begin also stamps; nothing is
// done without a port name.
void TDriverCore::RetryClosedPort() {
    if (Port.IsOpen() || PortName[0] == 0)
        return;
    if (velmo::GetTicks() - lastOpenTry_ < kReopenEveryMs)
        return;
    ReopenPortReported();
}

// The stamp is taken before the try, so the interval counts from its start. openFailReported_
// prints a failure only the first time and an open only after failures.
int TDriverCore::ReopenPortReported() {
    lastOpenTry_ = velmo::GetTicks();
    if (ReopenPort() == 0) {
        if (openFailReported_)
            std::printf("%s: port %s open again.\n", Spec != nullptr ? Spec->name : "driver", PortName);
        openFailReported_ = false;
        return 0;
    }
    if (!openFailReported_) {
        std::perror(PortName);
        openFailReported_ = true;
    }
    return -1;
}

void TDriverCore::Run() {
    // Starting true lets the very first hand-over run on without a pause.
    bool pausedLast = true;
    while (!StopRequested()) {
        RetryClosedPort();
        TState before = state_;
        bool enteredBefore = entered_;
        // Exceptions from a state or the status print are swallowed so one bad turn does not end
        // the thread.
        try {
            if (state_ != nullptr)
                state_(*this);
            if (StatusText != LastStatusText) {
                LastStatusText = StatusText;
                std::printf("%s\n", StatusText.c_str());
                std::fflush(stdout);
            }
        } catch (...) {
            // A failed turn is not a reason to stop: the next turn runs.
        }
        if (StopRequested())
            break;
        // A state that handed over is followed at once by the next one (what
        // it reports on entry then leaves without delay); two hand-overs in a
        // row get the pause, so no chain of states spins.
        bool handedOver = state_ != before || (enteredBefore && !entered_);
        if (handedOver && pausedLast) {
            pausedLast = false;
            continue;
        }
        pausedLast = true;
        Pause();
    }
    // While finish runs, finishing_ makes StopRequested read false so naps and exchanges behave as
    // usual; its exceptions are swallowed so done_ is still set.
    if (Spec != nullptr && Spec->finish != nullptr) {
        finishing_.store(true, std::memory_order_release);
        try {
            Spec->finish(*this);
        } catch (...) {
        }
        finishing_.store(false, std::memory_order_release);
    }
    // done_ is set under the mutex before notifying, so End's wait cannot miss it.
    std::lock_guard<std::mutex> g(doneMutex_);
    done_ = true;
    doneCv_.notify_all();
}

// After kStopWaitMs without done_ the thread is detached, false is returned and the port stays
// open, since the thread may still use both.
bool TDriverCore::End() {
    std::printf("%s: Waiting for thread to finish.\n", Spec != nullptr ? Spec->name : "driver");
    stop_.store(true, std::memory_order_release);
    bool finished;
    {
        std::unique_lock<std::mutex> g(doneMutex_);
        finished = doneCv_.wait_for(g, std::chrono::milliseconds(kStopWaitMs), [this] { return done_; });
    }
    if (thread_.joinable()) {
        if (finished)
            thread_.join();
        else
            thread_.detach();
    }
    if (!finished) {
        std::printf("%s: Thread did not finish; left running.\n", Spec != nullptr ? Spec->name : "driver");
        return false;
    }
    std::printf("%s: Thread terminated.\n", Spec != nullptr ? Spec->name : "driver");
    Port.Close();
    return true;
}

void Destroy(void* h) {
    if (h == nullptr)
        return;
    auto* core = static_cast<TDriverCore*>(h);
    // A handle whose Magic differs is left alone.
    if (core->Magic != TDriverCore::kMagic)
        return;
    bool finished = false;
    try {
        // An exception from End counts as not finished, so the record is kept.
        finished = core->End();
    } catch (...) {
    }
    // A thread that did not finish still uses the record: it is left allocated.
    if (!finished)
        return;
    // Magic is cleared before the delete so the record no longer passes the handle check.
    core->Magic = 0;
    delete core;
}

}  // namespace devcore

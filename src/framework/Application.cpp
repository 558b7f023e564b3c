// The application object: framework services, module registry and the framework turn.
#include "framework/Application.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace velmo {

TApplication* pApp = nullptr;
volatile std::sig_atomic_t Terminate = 0;

namespace {
// When the first quit signal came (CLOCK_MONOTONIC ms; 0: none): written by
// the handler, so a lock-free atomic and clock_gettime only.
std::atomic<long long> gSignalAtMs{0};
static_assert(std::atomic<long long>::is_always_lock_free, "the signal handler needs a lock-free atomic");
// The stop's beginning: GetTicks time in the low 32 bits, bit 32 set once
// it has begun (0: no stop).
std::atomic<unsigned long long> gStopBegan{0};
// The same beginning on CLOCK_MONOTONIC (ms; 0: no stop).
std::atomic<long long> gStopBeganClockMs{0};
// The thread that holds the quit signals (its kernel id; 0: none).
std::atomic<long> gQuitHolder{0};
static_assert(std::atomic<long>::is_always_lock_free, "the signal handler needs a lock-free atomic");

long long MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long ms = static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
    return ms > 0 ? ms : 1;
}
}  // namespace

bool StopAsked() {
    if (gStopBegan.load() != 0)
        return true;
    if (!Terminate)
        return false;
    NoticeStop();
    return true;
}

void NoticeStop() {
    if (gStopBegan.load() != 0)
        return;
    // The stop's time runs from the signal, however long the step under way
    // kept the program from looking at it (an hour at most is taken).
    const long long signalAt = gSignalAtMs.load();
    long long age = signalAt != 0 ? MonotonicMs() - signalAt : 0;
    age = std::max(0LL, std::min(age, 3600000LL));
    const uint32_t began = GetTicks() - static_cast<uint32_t>(age);
    unsigned long long none = 0;
    if (gStopBegan.compare_exchange_strong(none, (1ULL << 32) | began))
        gStopBeganClockMs = std::max(1LL, MonotonicMs() - age);
}

uint32_t StopAgeMs() {
    if (!StopAsked())
        return 0;
    return GetTicks() - static_cast<uint32_t>(gStopBegan.load() & 0xFFFFFFFFULL);
}

uint32_t StopLeftMs() {
    if (!StopAsked())
        return UINT32_MAX;
    const uint32_t age = StopAgeMs();
    return age >= kStopDeadlineMs ? 0 : kStopDeadlineMs - age;
}

long long StopClockAgeMs() {
    const long long began = gStopBeganClockMs.load();
    return began == 0 ? -1 : MonotonicMs() - began;
}

bool QuitSignalCame() {
    return Terminate != 0 || gSignalAtMs.load() != 0;
}

void SendQuitSignalsToThisThread(bool on) {
    gQuitHolder = on ? static_cast<long>(syscall(SYS_gettid)) : 0L;
}

void DateQuitSignalBack(long long monotonicMs) {
    long long taken = gSignalAtMs.load();
    while (taken != 0 && monotonicMs > 0 && monotonicMs < taken &&
           !gSignalAtMs.compare_exchange_weak(taken, monotonicMs)) {
    }
}

long long QuitClockMs() {
    return MonotonicMs();
}

void ResetStop() {
    gSignalAtMs = 0;
    gStopBegan = 0;
    gStopBeganClockMs = 0;
}

void QuitSignalHandler(int SigValue) {
    // Only async-signal-safe calls here: format by hand and write(2).
    const int savedErrno = errno;
    char buf[64];
    const char* head = "Signal ";
    const char* tail = " received. Exiting...\n";
    size_t n = 0;
    for (const char* p = head; *p; ++p)
        buf[n++] = *p;
    char digits[16];
    int d = 0;
    unsigned v = SigValue < 0 ? (unsigned)(-SigValue) : (unsigned)SigValue;
    do {
        digits[d++] = (char)('0' + v % 10);
        v /= 10;
    } while (v && d < 15);
    if (SigValue < 0)
        buf[n++] = '-';
    while (d)
        buf[n++] = digits[--d];
    for (const char* p = tail; *p; ++p)
        buf[n++] = *p;
    ssize_t w = write(STDOUT_FILENO, buf, n);
    (void)w;
    long long none = 0;
    gSignalAtMs.compare_exchange_strong(none, MonotonicMs());
    Terminate = 1;
    const long holder = gQuitHolder.load();
    if (holder != 0 && (SigValue == SIGTERM || SigValue == SIGINT || SigValue == SIGQUIT) &&
        holder != static_cast<long>(syscall(SYS_gettid)))
        syscall(SYS_tgkill, static_cast<long>(getpid()), holder, SigValue);
    errno = savedErrno;
}

TApplication::TApplication() : hdApplication(nullptr) {
    memset(&LastEvent, 0, sizeof(LastEvent));
    EventListenerListIterator = EventListenerList.end();
    pApp = this;
    Terminate = 0;
    ResetStop();
    signal(SIGTERM, QuitSignalHandler);
    signal(SIGINT, QuitSignalHandler);
    signal(SIGABRT, QuitSignalHandler);
    signal(SIGQUIT, QuitSignalHandler);
    hdApplication = GetDerived_this();
}

TApplication::~TApplication() {
    if (pApp == this)
        pApp = nullptr;
}

int TApplication::Poll() {
    ProcessActions();
    ProcessTasks();
    TParamMan::Poll();
    TLogManager::Poll(LogLinesPerTurn, LogBudgetMsPerTurn);
    return 0;
}

void TApplication::PrintUsage() {
    printf("Application usage not defined. Contact vendor.\n");
}

int TApplication::ProcessNextEvent() {
    if (Terminate) {
        NoticeStop();  // the stop's time runs from the signal on
        // The quit is this call's event, ahead of everything queued: a
        // device that floods the queue (touches from a line of garbage) can
        // neither hold it back behind its events nor, with the queue full,
        // make it be dropped.  The press of Escape follows in the queue.
        Terminate = 0;
        memset(&LastEvent, 0, sizeof(LastEvent));
        LastEvent.type = SDL_QUIT;
        PostSDLKeyboardEvent(true, SDLK_ESCAPE, KMOD_NONE);
    } else if (!SDL_PollEvent(&LastEvent)) {
        return 0;
    }

    // Listeners may add, remove or delete listeners (themselves included)
    // from inside Ioctl: walk a copy, offer the event only to modules that
    // are still listeners when their turn comes, and each one at most once.
    std::vector<TAppModule*> order(EventListenerList.begin(), EventListenerList.end());
    std::vector<TAppModule*> offered;
    for (TAppModule* m : order) {
        auto it = std::find(EventListenerList.begin(), EventListenerList.end(), m);
        if (it == EventListenerList.end())
            continue;
        if (std::find(offered.begin(), offered.end(), m) != offered.end())
            continue;
        offered.push_back(m);
        EventListenerListIterator = it;
        if (m->Ioctl(1, (unsigned long)&LastEvent) == 1)
            break;
    }
    EventListenerListIterator = EventListenerList.end();
    return 1;
}

void TApplication::PostSDLUserEvent(int UserCode, void* pUserData1, void* pUserData2) {
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = SDL_USEREVENT;
    e.user.code = UserCode;
    e.user.data1 = pUserData1;
    e.user.data2 = pUserData2;
    SDL_PushEvent(&e);
}

void TApplication::PostSDLKeyboardEvent(bool isPressed, SDLKey key, SDLMod mod) {
    SDL_Event e;
    memset(&e, 0, sizeof(e));
    e.type = isPressed ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = isPressed ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = mod;
    e.key.keysym.unicode = (Uint16)key;
    SDL_PushEvent(&e);
}

void TApplication::Quit() {
    PostSDLKeyboardEvent(true, SDLK_ESCAPE, KMOD_NONE);
}

int TApplication::AddModule(TAppModule* pModule) {
    if (!pModule)
        return -1;
    if (GetModuleByName(pModule->ModuleName)) {
        printf("application::Module \"%s\" already exists in this application.\n", pModule->ModuleName.c_str());
        return -2;
    }
    ModuleList.push_back(pModule);
    printf("application::Module %s added.\n", pModule->ModuleName.c_str());
    return 0;
}

int TApplication::DropModule(TAppModule* pModule) {
    if (!pModule)
        return -1;
    auto it = std::find(ModuleList.begin(), ModuleList.end(), pModule);
    if (it == ModuleList.end())
        return -2;
    printf("application::Dropping Module: %s\n", pModule->ModuleName.c_str());
    ModuleList.erase(it);
    return 0;
}

int TApplication::DropModule(std::string ModuleName) {
    if (ModuleName.empty())
        return -1;
    for (auto it = ModuleList.begin(); it != ModuleList.end(); ++it) {
        if ((*it)->ModuleName == ModuleName) {
            printf("application::Dropping Module: %s\n", (*it)->ModuleName.c_str());
            ModuleList.erase(it);
            return 0;
        }
    }
    return -2;
}

TAppModule* TApplication::GetModuleByName(std::string ModuleName) {
    if (ModuleName.empty())
        return nullptr;
    for (auto* m : ModuleList)
        if (m->ModuleName == ModuleName)
            return m;
    for (auto* m : ModuleList)
        if (m->ModuleName.compare(0, ModuleName.size(), ModuleName) == 0 && m->ModuleName.size() >= ModuleName.size())
            return m;
    return nullptr;
}

void TApplication::AddEventListener(TAppModule* pModule, bool InsertFirst) {
    if (!pModule)
        return;
    EventListenerList.remove(pModule);
    if (InsertFirst)
        EventListenerList.push_front(pModule);
    else
        EventListenerList.push_back(pModule);
}

void TApplication::RemoveEventListener(TAppModule* pModule) {
    EventListenerList.remove(pModule);
}

}  // namespace velmo

// Driver core: one worker thread running a driver's state functions, its command queue, locks and event posting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>

#include "serial/SerialPort.h"
#include "serial/Wire.h"

namespace devcore {

class TDriverCore;
// A state function: runs one turn of the driver's state machine on the driver thread.
using TState = void (*)(TDriverCore& core);

struct TDriverSpec {
    const char* name;           // prefix of the lines the driver prints
    const serial::TWire* wire;  // the wire protocol (its settings open the port); may be null
    TState first;               // first state
    unsigned pauseUs;           // pause after every turn, in microseconds
    bool needPort = true;       // Start fails when the port does not open (else the driver starts without it)
    const serial::TPortSettings* settings = nullptr;  // port settings when there is no wire table
    // Runs once on the driver thread after a stop was asked, before the thread
    // ends: a driver whose device is answering what it was sent (a ticket
    // being printed) takes that answer here.  The naps and exchanges work as
    // usual meanwhile (StopRequested() reads false); it ends by its own bound,
    // well within kStopWaitMs.
    TState finish = nullptr;
};

// Events leave a driver as SDL user events (type SDL_USEREVENT, code, data1,
// data2).  Tests may install a hook that receives them instead.
using TEventHook = std::function<void(int code, intptr_t data1, intptr_t data2)>;
void SetEventHook(TEventHook hook);
void ResetEventHook();
// 0 pushed, -1 the queue did not take it.
int PostSDLEvent(int code, intptr_t data1, intptr_t data2);

// How long Destroy waits for the thread to finish its turn before it gives up on it.
constexpr unsigned kStopWaitMs = 10000;
// How often the thread tries again to open a port that is there but did not
// open (or was closed by a failure), before the state's turn.
constexpr unsigned kReopenEveryMs = 2000;

class TDriverCore {
public:
    TDriverCore() = default;
    virtual ~TDriverCore() = default;
    TDriverCore(const TDriverCore&) = delete;
    TDriverCore& operator=(const TDriverCore&) = delete;

    // ---- driver thread ----
    // True on the first turn of the current state; stamps EntryTicks then.
    bool FirstTurn();
    // Milliseconds since EntryTicks (unsigned 32-bit arithmetic on the tick seam).
    uint32_t Elapsed() const;
    // Restarts the state's clock (a good answer: the state then measures silence).
    void Refresh();
    // The new state runs from the next turn (with a first turn of its own).
    void SetNextState(TState next);
    // Back to the state before the last change: -1 when there is none or it is the current one.
    int SetPreviousState();
    TState State() const { return state_; }
    TState PreviousState() const { return previous_; }
    // Takes the oldest queued command and makes it the current state.  False when none waits.
    bool TakeCommand();
    // Text of what the driver is doing; printed once per change.
    void SetStatus(const std::string& text) { StatusText = text; }
    int Post(int code, intptr_t data1 = 0, intptr_t data2 = 0) { return PostSDLEvent(code, data1, data2); }
    // Exchange of Msg over the port with the driver's wire table.
    int Exchange(unsigned deadlineMs);
    int Send();
    int Receive(unsigned deadlineMs);
    // Closes and opens the port again (after a line failure).  0, -1.
    int ReopenPort();
    // ReopenPort, printing only a change of the port's state: the first
    // failure, then the open after failures ("port ... open again").  0, -1.
    int ReopenPortReported();
    // Before each turn: a closed port is opened again every kReopenEveryMs
    // (ReopenPortReported).
    void RetryClosedPort();
    bool StopRequested() const {
        return stop_.load(std::memory_order_acquire) && !finishing_.load(std::memory_order_acquire);
    }
    // Sleeps ms through the Delay seam in short slices, ending early when the driver is being stopped.
    void Nap(uint32_t ms);

    uint32_t EntryTicks = 0;
    serial::TSerialPort Port;
    serial::TMessage Msg;
    char PortName[100] = {};
    std::string StatusText;
    std::string LastStatusText;
    const TDriverSpec* Spec = nullptr;
    // Settings of this driver's port when they depend on its start arguments (set before Start opens the port).
    bool UseOwnSettings = false;
    serial::TPortSettings OwnSettings;
    // Guards the device data the getters copy; the driver thread writes under it.
    std::mutex DataMutex;

    // ---- any thread ----
    // Appends a command state.  0.
    int Queue(TState command);
    size_t QueuedCommands();
    // CPU time the driver thread has used so far, in seconds (-1 when unknown).
    double ThreadCpuSeconds();

    // Start and stop (used by Start/Destroy below).
    int Begin(const TDriverSpec& spec, const char* portPath);
    bool End();                                     // true when the thread finished (the record may then be freed)
    static constexpr uint32_t kMagic = 0x44525652;  // "DRVR"
    uint32_t Magic = kMagic;

private:
    void Run();
    void Pause();

    TState state_ = nullptr;
    TState previous_ = nullptr;
    bool entered_ = false;
    std::mutex commandsMutex_;
    std::deque<TState> commands_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finishing_{false};  // the driver's finish step runs
    std::mutex doneMutex_;
    std::condition_variable doneCv_;
    bool done_ = false;
    std::thread thread_;
    uint32_t lastOpenTry_ = 0;
    bool openFailReported_ = false;
};

// The driver record behind a handle, or null for a null handle or one of another driver.
template <class T>
T* Handle(void* h) {
    if (h == nullptr)
        return nullptr;
    auto* core = static_cast<TDriverCore*>(h);
    if (core->Magic != TDriverCore::kMagic)
        return nullptr;
    return dynamic_cast<T*>(core);
}

// Builds the driver record T(args...), opens the port and starts the thread.
// The handle, or null when the record cannot be made or (spec.needPort) the
// port is not there. A port that is there but does not open (its settings
// refused, busy) is tried again by the thread.
template <class T, class... A>
void* Start(const TDriverSpec& spec, const char* portPath, A&&... args) {
    if (portPath == nullptr || spec.first == nullptr)
        return nullptr;
    T* d = new (std::nothrow) T(std::forward<A>(args)...);
    if (d == nullptr)
        return nullptr;
    TDriverCore* core = d;
    if (core->Begin(spec, portPath) != 0) {
        delete d;
        return nullptr;
    }
    return core;
}

// Stops the thread (bounded wait), restores and closes the port, frees the record.  Null does nothing.
void Destroy(void* h);

// Queues a command state for a driver of type T: 0, or -1 for a bad handle.
template <class T>
int Queue(void* h, TState command) {
    T* d = Handle<T>(h);
    if (d == nullptr || command == nullptr)
        return -1;
    return d->Queue(command);
}

// Runs f on the driver record under its data lock (getters copy out there).  f's result, or -1 for a bad handle.
template <class T, class F>
int Read(void* h, F&& f) {
    T* d = Handle<T>(h);
    if (d == nullptr)
        return -1;
    std::lock_guard<std::mutex> g(d->DataMutex);
    return f(*d);
}

}  // namespace devcore

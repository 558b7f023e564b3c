// Test fixture for the central-server driver against a scripted server.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeMaster.h"
#include "link/zqclientdrv.h"

namespace linktest {

// Collects the driver's log lines and actions.
struct Sink {
    // Guards both vectors: the driver calls Log and Action from its own thread while the test
    // reads them.
    std::mutex m;
    std::vector<std::string> logs;
    std::vector<std::string> actions;
    // Static callbacks; u is the Sink given as logUser or actionUser in Options.
    static void Log(void* u, int, const char* text) {
        Sink* s = static_cast<Sink*>(u);
        std::lock_guard<std::mutex> g(s->m);
        s->logs.push_back(text);
    }
    static void Action(void* u, const char* name, void*) {
        Sink* s = static_cast<Sink*>(u);
        std::lock_guard<std::mutex> g(s->m);
        s->actions.push_back(name);
    }
    // A copy taken under the lock, so HasLog and CountLog iterate without holding it.
    std::vector<std::string> Logs() {
        std::lock_guard<std::mutex> g(m);
        return logs;
    }
    std::vector<std::string> Actions() {
        std::lock_guard<std::mutex> g(m);
        return actions;
    }
    bool HasLog(const std::string& text) {
        for (auto& l : Logs())
            if (l == text)
                return true;
        return false;
    }
    size_t CountLog(const std::string& text) {
        size_t n = 0;
        for (auto& l : Logs())
            if (l == text)
                ++n;
        return n;
    }
};

// Waits (real time, bounded) until the condition holds.
inline bool WaitFor(const std::function<bool()>& cond, int ms = 5000) {
    // Checks every 2 ms until the deadline, then once more, so a condition that turns true right
    // at the end still counts.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

inline zqclientdrv::TDriverOptions Options(Sink& sink, unsigned callTimeoutMs = 500) {
    zqclientdrv::TDriverOptions o;
    o.log = &Sink::Log;
    o.logUser = &sink;
    o.action = &Sink::Action;
    o.actionUser = &sink;
    // Driver time comes from the scaled clock, which runs five times faster than real time.
    o.ticks = &ScaledClock::Ticks;
    o.sleep = &ScaledClock::Sleep;
    o.callTimeoutMs = callTimeoutMs;
    return o;
}

// A driver handle destroyed at the end of the scope.
struct Driver {
    void* h;
    // Init's handle is kept as it is; the conversion to void* lets a Driver be passed straight to
    // the zqclientdrv calls.
    Driver(int port, const zqclientdrv::TDriverOptions& o) : h(zqclientdrv::Init("127.0.0.1", port, o)) {}
    ~Driver() { zqclientdrv::Destroy(h); }
    operator void*() const { return h; }
};

}  // namespace linktest

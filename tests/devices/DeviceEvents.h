// What the drivers post during a test: their user events and the touches
// they push, caught by the drivers' hooks, with waits on them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/drivers/TouchCommon.h"
#include "serial/DevCore.h"

namespace devtest {

// The code and two data words exactly as the event hook receives them.
struct Event {
    int code;
    intptr_t data1, data2;
};
struct Touch {
    bool down;
    int x, y;
};

class Recorder {
public:
    // Both hooks capture this, so the Recorder must outlive any driver that can still call them.
    // The destructor removes both hooks.
    Recorder() {
        devcore::SetEventHook([this](int code, intptr_t d1, intptr_t d2) {
            std::lock_guard<std::mutex> g(m_);
            events_.push_back({code, d1, d2});
            // Wakes every waiter so that its predicate is checked again against the new entry.
            cv_.notify_all();
        });
        touchcommon::SetMouseHook([this](bool down, int x, int y) {
            std::lock_guard<std::mutex> g(m_);
            touches_.push_back({down, x, y});
            cv_.notify_all();
        });
    }
    ~Recorder() {
        devcore::ResetEventHook();
        touchcommon::ResetMouseHook();
    }
    // Returns a copy taken under the lock, so the caller can read it while the drivers keep
    // posting.
    std::vector<Event> Events() {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    std::vector<Touch> Touches() {
        std::lock_guard<std::mutex> g(m_);
        return touches_;
    }
    int Count(int code) {
        std::lock_guard<std::mutex> g(m_);
        int n = 0;
        for (const Event& e : events_)
            n += e.code == code;
        return n;
    }
    // Waits (real time) until the event has been posted `times` times.
    bool WaitFor(int code, int times = 1, int ms = 5000) {
        // CountLocked is used because Wait already holds m_. Count would lock the non-recursive
        // mutex a second time and deadlock.
        return Wait([&] { return CountLocked(code) >= times; }, ms);
    }
    bool WaitTouches(size_t n, int ms = 5000) {
        // touches_ is read safely here because wait_for evaluates the predicate with m_ held.
        return Wait([&] { return touches_.size() >= n; }, ms);
    }
    bool Wait(const std::function<bool()>& done, int ms) {
        std::unique_lock<std::mutex> g(m_);
        // Returns at once if the predicate already holds. Otherwise it returns the predicate's
        // value when it wakes or at the time limit.
        return cv_.wait_for(g, std::chrono::milliseconds(ms), done);
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_);
        events_.clear();
        touches_.clear();
    }

private:
    // The caller must already hold m_.
    int CountLocked(int code) {
        int n = 0;
        for (const Event& e : events_)
            n += e.code == code;
        return n;
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
    std::vector<Touch> touches_;
};

// Polls a condition in real time.
inline bool Eventually(const std::function<bool()>& f, int ms = 5000) {
    // The steady clock is used, so a change to the wall clock neither shortens nor lengthens the
    // wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (f())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts.
    return f();
}

}  // namespace devtest

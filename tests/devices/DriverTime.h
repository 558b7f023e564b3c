// The tick seam moved forward at once, and the driver threads held as a
// stopped terminal holds them, for the device tests.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "framework/Seams.h"

// The tick seam running with real time, moved forward at once by Jump: a
// driver's long time-out passes without being waited out.  With a slowdown
// of n, n real milliseconds make one tick, so that a short window of the
// driver stays open while the test waits for what must happen within it.
// Made before the drivers start and gone after they stop.
class JumpClock {
public:
    explicit JumpClock(unsigned slowdown = 1)
        : start_(std::chrono::steady_clock::now()), slowdown_(slowdown < 1 ? 1 : slowdown) {
        velmo::SetTickSource([this] { return Now(); });
    }
    ~JumpClock() { velmo::ResetTickSource(); }
    JumpClock(const JumpClock&) = delete;
    JumpClock& operator=(const JumpClock&) = delete;
    void Jump(uint32_t ms) { offset_ += ms; }

private:
    uint32_t Now() const {
        const auto real = std::chrono::steady_clock::now() - start_;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(real).count();
        return 1000u + static_cast<uint32_t>(ms / slowdown_) + offset_.load();
    }
    const std::chrono::steady_clock::time_point start_;
    const unsigned slowdown_;
    std::atomic<uint32_t> offset_{0};
};

// Holds the driver threads at their pauses (the Delay seam), as a stopped
// terminal holds them: while closed, every thread but the test's stops at
// its next pause.  The test's own thread (the main loop here) is never held.
// Made before the drivers start and gone after they stop.
class DriverGate {
public:
    DriverGate() : test_(std::this_thread::get_id()) {
        velmo::SetDelayHook([this](uint32_t ms) {
            Pass();
            if (std::this_thread::get_id() != test_)
                delayedMs_ += ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
    }
    ~DriverGate() {
        Open();
        velmo::ResetDelayHook();
    }
    DriverGate(const DriverGate&) = delete;
    DriverGate& operator=(const DriverGate&) = delete;

    // Closes the gate; true once a driver thread is held at it.
    bool Close(unsigned ms = 10000) {
        std::unique_lock<std::mutex> g(m_);
        closed_ = true;
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [this] { return held_ > 0; });
    }
    // Lets the held thread run to its next pause, where it is held again; true then.
    bool Step(unsigned ms = 10000) {
        std::unique_lock<std::mutex> g(m_);
        const unsigned step = ++step_;
        cv_.notify_all();
        return cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return held_ > 0 && heldAt_ == step; });
    }
    void Open() {
        std::lock_guard<std::mutex> g(m_);
        closed_ = false;
        cv_.notify_all();
    }
    // The driver threads' own time so far: the milliseconds of every pause
    // they took through the gate.
    unsigned long long DelayedMs() const { return delayedMs_.load(); }

private:
    void Pass() {
        if (std::this_thread::get_id() == test_)
            return;
        std::unique_lock<std::mutex> g(m_);
        if (!closed_)
            return;
        const unsigned step = step_;
        ++held_;
        heldAt_ = step;
        cv_.notify_all();
        cv_.wait(g, [&] { return !closed_ || step_ != step; });
        --held_;
    }
    const std::thread::id test_;
    std::mutex m_;
    std::condition_variable cv_;
    bool closed_ = false;
    int held_ = 0;
    unsigned step_ = 0, heldAt_ = 0;
    std::atomic<unsigned long long> delayedMs_{0};
};

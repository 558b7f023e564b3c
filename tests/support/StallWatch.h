// How much of a timed step a loaded machine took away from the test. A
// thread of its own asks to wake every kTickMs and adds up how late it woke,
// counting only the wake-ups later than kStallMs: for that long the machine
// gave this process no turn at all (on two pinned cores beside busy loops
// that happens, for seconds at a time), and a step timed meanwhile may end
// that much later with nothing wrong. A check that a step ends within its
// bound allows the stall seen meanwhile on top of its own margin; a step that
// waits for nothing but its bound and the machine still ends long before a
// step that waits for something that never comes.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rttest {

// The lateness of one wake-up that counts as a stall of the machine.
constexpr int kStallMs = 50;

class TStallWatch {
public:
    static constexpr int kTickMs = 10;

    TStallWatch() {
        due_ = Now() + kTickMs;
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> l(m_);
            for (;;) {
                const std::chrono::steady_clock::time_point due{std::chrono::milliseconds(due_.load())};
                if (cv_.wait_until(l, due, [this] { return stop_; }))
                    return;
                const long long now = Now(), late = now - due_;
                if (late >= kStallMs) {
                    stalled_ += late;
                    longest_ = std::max<long long>(longest_, late);
                }
                due_ = now + kTickMs;
            }
        });
    }
    ~TStallWatch() {
        {
            std::lock_guard<std::mutex> l(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    TStallWatch(const TStallWatch&) = delete;
    TStallWatch& operator=(const TStallWatch&) = delete;

    // Milliseconds of stalls seen since the watch was made (a stall going on
    // now included: the watch's own wake-up may come after the step's end),
    // and the longest one.
    long long StalledMs() const {
        const long long late = Now() - due_;
        return stalled_ + (late >= kStallMs ? late : 0);
    }
    long long LongestMs() const {
        const long long late = Now() - due_;
        return std::max<long long>(longest_, late >= kStallMs ? late : 0);
    }

private:
    static long long Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<long long> stalled_{0};
    std::atomic<long long> longest_{0};
    std::atomic<long long> due_{0};  // when the watch is to wake next (ms of the steady clock)
    std::thread thread_;
};

}  // namespace rttest

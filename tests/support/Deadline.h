// A test's own deadline for a call that must end by itself: when the time is
// over before Done(), the test fails by itself (not by the runner's time-out)
// and `release` frees the call (a relay cuts its connections, for instance),
// so the test ends soon with the failure named. The time counts only while
// the machine gives the process turns: a stall of the machine (see
// StallWatch.h) moves the deadline on by its length, as it holds the call
// as well.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "support/StallWatch.h"

namespace rttest {

class TDeadline {
public:
    TDeadline(int ms, std::function<void()> release, std::string what = "the call") : what_(std::move(what)), ms_(ms) {
        thread_ = std::thread([this, release] {
            typedef std::chrono::steady_clock C;
            std::unique_lock<std::mutex> l(m_);
            const C::time_point start = C::now();
            C::time_point end = start + std::chrono::milliseconds(ms_);
            for (C::time_point wake = start;;) {
                wake = std::min(end, wake + std::chrono::milliseconds(kTickMs));
                if (cv_.wait_until(l, wake, [this] { return done_; }))
                    return;
                const C::time_point now = C::now();
                if (now - wake >= std::chrono::milliseconds(kStallMs))
                    end += now - wake;  // the machine stalled
                if (now >= end)
                    break;
                wake = now;
            }
            passed_ = true;
            l.unlock();
            std::fprintf(stderr, "%s did not end within the test's own deadline of %d ms: released\n", what_.c_str(),
                         ms_);
            if (release)
                release();
        });
    }
    ~TDeadline() { Done(); }
    TDeadline(const TDeadline&) = delete;
    TDeadline& operator=(const TDeadline&) = delete;

    // The watched call has ended; a failure is recorded when it was too late.
    void Done() {
        {
            std::lock_guard<std::mutex> l(m_);
            if (done_)
                return;
            done_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable())
            thread_.join();
        EXPECT_FALSE(passed_.load()) << what_ << " did not end within the test's own deadline of " << ms_ << " ms";
    }
    bool Passed() const { return passed_; }

private:
    static constexpr int kTickMs = 20;

    std::string what_;
    int ms_;
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

}  // namespace rttest

// Records the events the drivers post, for the device tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/Seams.h"
#include "serial/DevCore.h"

struct TEvent {
    int code;
    intptr_t data1;
    intptr_t data2;
    uint32_t ticks;  // tick seam when posted
};

class TEventLog {
public:
    TEventLog() {
        devcore::SetEventHook([this](int code, intptr_t d1, intptr_t d2) {
            std::lock_guard<std::mutex> g(m_);
            events_.push_back({code, d1, d2, velmo::GetTicks()});
        });
    }
    ~TEventLog() { devcore::ResetEventHook(); }
    std::vector<TEvent> All() {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    int Count(int code) {
        int n = 0;
        for (const auto& e : All())
            n += e.code == code;
        return n;
    }
    // Waits (real time) for the n-th event of the code (n counted from 1); true when it came.
    bool Wait(int code, unsigned ms, int n = 1, TEvent* out = nullptr) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            int seen = 0;
            for (const auto& e : All())
                if (e.code == code && ++seen == n) {
                    if (out != nullptr)
                        *out = e;
                    return true;
                }
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_);
        events_.clear();
    }

private:
    std::mutex m_;
    std::vector<TEvent> events_;
};

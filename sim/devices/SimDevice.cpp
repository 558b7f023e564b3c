// The simulator thread: reads what the driver sent and ticks the device.
#include "sim/devices/SimDevice.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace simdev {

TSimDevice::~TSimDevice() {
    Stop();
}

bool TSimDevice::Start() {
    if (!pty_.Ok())
        return false;
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

// Run sees stop_ within its 2 ms poll, and the join waits for it to return.
void TSimDevice::Stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

std::vector<uint8_t> TSimDevice::Received() {
    std::lock_guard<std::mutex> g(m_);
    return received_;
}

void TSimDevice::ClearReceived() {
    std::lock_guard<std::mutex> g(m_);
    received_.clear();
}

// Send takes m_, so it must not be called from OnBytes or OnTick, which already hold it; those use
// SendLocked.
void TSimDevice::Send(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(m_);
    pty_.Write(bytes);
}

void TSimDevice::Run() {
    using clock = std::chrono::steady_clock;
    auto nextTick = clock::now();
    while (!stop_) {
        pollfd p{pty_.Master(), POLLIN, 0};
        ::poll(&p, 1, 2);
        uint8_t buf[512];
        // received_ keeps every byte even while the device is silent, so a test can see what a
        // silent device was sent.
        const ssize_t n = (p.revents & POLLIN) ? ::read(pty_.Master(), buf, sizeof buf) : 0;
        std::lock_guard<std::mutex> g(m_);
        if (n > 0) {
            received_.insert(received_.end(), buf, buf + n);
            if (!silent_)
                OnBytes(buf, static_cast<int>(n));
        }
        // nextTick is counted from now, so ticks missed while the lock was busy are not made up.
        if (clock::now() >= nextTick) {
            nextTick = clock::now() + std::chrono::milliseconds(10);
            if (!silent_)
                OnTick();
        }
    }
}

}  // namespace simdev

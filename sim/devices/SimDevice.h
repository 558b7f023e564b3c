// The frame of every device simulator: a pseudo-terminal whose slave path a
// driver opens, and a thread that hands what the driver sent to the
// simulator and gives it a tick every 10 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/devices/Pty.h"

namespace simdev {

class TSimDevice {
public:
    TSimDevice() = default;
    virtual ~TSimDevice();
    TSimDevice(const TSimDevice&) = delete;
    TSimDevice& operator=(const TSimDevice&) = delete;

    // Starts the thread; false when the pseudo-terminal did not open.
    bool Start();
    // Stops the thread (derived destructors call it before they go).
    void Stop();
    const std::string& Path() const { return pty_.SlavePath(); }

    // Silent: the device answers nothing and sends nothing on its own.
    void SetSilent(bool on) { silent_ = on; }
    bool Silent() const { return silent_; }
    // Everything the driver sent so far.
    std::vector<uint8_t> Received();
    void ClearReceived();
    // Bytes from the device to the driver.
    void Send(const std::vector<uint8_t>& bytes);

protected:
    // On the simulator's thread, with the simulator's lock held.
    virtual void OnBytes(const uint8_t* data, int n) = 0;
    virtual void OnTick() {}
    void SendLocked(const std::vector<uint8_t>& bytes) { pty_.Write(bytes); }

    std::mutex m_;

private:
    void Run();
    TPty pty_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> silent_{false};
    std::vector<uint8_t> received_;
};

}  // namespace simdev

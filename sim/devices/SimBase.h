// Common frame of the device simulators: a pseudo-terminal, a thread that serves it, a record of every frame the driver
// sent.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/devices/Pty.h"

namespace simdev {

struct TRecord {
    long long ms;  // steady-clock milliseconds when it arrived
    std::vector<uint8_t> bytes;
};

class TSimBase {
public:
    TSimBase() = default;
    virtual ~TSimBase();  // subclasses call Stop() in their own destructor
    TSimBase(const TSimBase&) = delete;
    TSimBase& operator=(const TSimBase&) = delete;

    bool Start();  // starts the serving thread; false when the pseudo-terminal failed
    void Stop();
    const std::string& Path() const { return pty_.SlavePath(); }
    // The driver's end of the line, held open here (a test resets on it the
    // line settings that a killed driver left behind).
    int Slave() const { return pty_.Slave(); }

    // The cable: pulled, the device neither hears nor answers.
    void SetCablePulled(bool pulled) { pulled_ = pulled; }
    // Everything the driver sent, one entry per frame, in order.
    std::vector<TRecord> Frames();
    void ClearFrames();
    // Frames whose first bytes equal the prefix.
    int CountFrames(const std::vector<uint8_t>& prefix);
    // Waits (real time) until a frame with the prefix arrived after index `from`; its index or -1.
    int WaitFrame(const std::vector<uint8_t>& prefix, unsigned ms, size_t from = 0);

    static long long NowMs();
    static long long NowUs();
    // Bytes both ways so far (for the wire time of what was exchanged).
    long long BytesIn();
    long long BytesOut();

protected:
    // Called with the bytes waiting in the input (never empty); returns how
    // many bytes it used (0: wait for more, the bytes stay).  Writes answers with Reply.
    virtual size_t OnInput(const uint8_t* in, size_t len) = 0;
    // Called about every 5 ms (for devices that talk on their own).
    virtual void OnTick() {}
    void Reply(const std::vector<uint8_t>& bytes);
    // Writes what the line takes at once of the bytes, without waiting: the
    // count written (0 when the line is full, as while the driver does not read).
    int ReplyNoWait(const std::vector<uint8_t>& bytes);
    void Record(const uint8_t* bytes, size_t n);
    std::mutex m_;  // guards the device state of the subclasses and the record

private:
    void Serve();
    TPty pty_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> pulled_{false};
    std::vector<TRecord> frames_;
    std::atomic<long long> bytesIn_{0};
    std::atomic<long long> bytesOut_{0};
};

}  // namespace simdev

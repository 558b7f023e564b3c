// Common frame of the device simulators.
#include "sim/devices/SimBase.h"

#include <poll.h>
#include <unistd.h>

namespace simdev {

long long TSimBase::NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

long long TSimBase::NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

long long TSimBase::BytesIn() {
    return bytesIn_;
}
long long TSimBase::BytesOut() {
    return bytesOut_;
}

TSimBase::~TSimBase() {
    Stop();
}

// stop_ is cleared before the thread starts, so Start after Stop serves again.
bool TSimBase::Start() {
    if (!pty_.Ok())
        return false;
    stop_ = false;
    thread_ = std::thread([this] { Serve(); });
    return true;
}

// Repeated calls only set the flag, and the join happens once, which lets both the subclass and
// base destructors call it. Serve notices stop_ within one 5 ms poll.
void TSimBase::Stop() {
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// This writes through TPty::Write, which may wait up to 2 s for room. BytesOut grows by the full
// size handed over, and nothing goes out while the cable is pulled.
void TSimBase::Reply(const std::vector<uint8_t>& bytes) {
    if (!pulled_) {
        pty_.Write(bytes);
        bytesOut_ += static_cast<long long>(bytes.size());
    }
}

int TSimBase::ReplyNoWait(const std::vector<uint8_t>& bytes) {
    if (pulled_ || bytes.empty())
        return 0;
    // This is a single write on the non-blocking master: a partial count is returned as is and the
    // rest is not retried.
    const ssize_t w = ::write(pty_.Master(), bytes.data(), bytes.size());
    if (w <= 0)
        return 0;
    bytesOut_ += w;
    return static_cast<int>(w);
}

// It takes no lock itself; subclasses call it from OnInput, where Serve already holds m_.
void TSimBase::Record(const uint8_t* bytes, size_t n) {
    frames_.push_back(TRecord{NowMs(), std::vector<uint8_t>(bytes, bytes + n)});
}

std::vector<TRecord> TSimBase::Frames() {
    std::lock_guard<std::mutex> g(m_);
    return frames_;
}

void TSimBase::ClearFrames() {
    std::lock_guard<std::mutex> g(m_);
    frames_.clear();
}

// An empty prefix matches every frame.
int TSimBase::CountFrames(const std::vector<uint8_t>& prefix) {
    std::lock_guard<std::mutex> g(m_);
    int n = 0;
    for (const auto& f : frames_)
        if (f.bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), f.bytes.begin()))
            ++n;
    return n;
}

// The loop checks at least once, even with ms at 0, then rechecks every 2 ms. The index returned
// is never below from, so passing the current count waits only for newer frames.
int TSimBase::WaitFrame(const std::vector<uint8_t>& prefix, unsigned ms, size_t from) {
    long long end = NowMs() + ms;
    do {
        {
            std::lock_guard<std::mutex> g(m_);
            for (size_t i = from; i < frames_.size(); ++i) {
                const auto& f = frames_[i].bytes;
                if (f.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), f.begin()))
                    return static_cast<int>(i);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (NowMs() < end);
    return -1;
}

void TSimBase::Serve() {
    std::vector<uint8_t> in;
    uint8_t buf[512];
    while (!stop_) {
        pollfd p{pty_.Master(), POLLIN, 0};
        int pr = poll(&p, 1, 5);
        if (pr > 0 && (p.revents & POLLIN)) {
            ssize_t r = read(pty_.Master(), buf, sizeof buf);
            // While the cable is pulled, bytes are still read off the line so they do not pile up,
            // but they are thrown away.
            if (r > 0 && !pulled_) {
                in.insert(in.end(), buf, buf + r);
                bytesIn_ += r;
            }
        }
        {
            std::lock_guard<std::mutex> g(m_);
            while (!in.empty()) {
                // A return of 0 keeps the bytes for the next pass, and a return larger than the
                // buffer is clamped by the erase below.
                size_t used = OnInput(in.data(), in.size());
                if (used == 0)
                    break;
                in.erase(in.begin(), in.begin() + static_cast<long>(used < in.size() ? used : in.size()));
            }
            // This discards bytes that were buffered before the cable was pulled but not yet used.
            if (pulled_)
                in.clear();
            // OnTick runs once per loop pass, after any input and under the same lock. Passes come
            // every 5 ms when idle and sooner when input arrives.
            OnTick();
        }
    }
}

}  // namespace simdev

// Touch controller simulators.
#include "sim/devices/TouchSims.h"

namespace simdev {

// ---------------------------------------------------------------- MicroTouch

void TMicroTouchSim::Report(int rawX, int rawY, bool touching) {
    // Each coordinate is split into seven bits per byte, low part first: rawX 1000 goes out as
    // 0x68 then 0x07. Bits above the fourteenth are dropped.
    Send({static_cast<uint8_t>(touching ? 0xD8 : 0x98), static_cast<uint8_t>(rawX & 0x7F),
          static_cast<uint8_t>((rawX >> 7) & 0x7F), static_cast<uint8_t>(rawY & 0x7F),
          static_cast<uint8_t>((rawY >> 7) & 0x7F)});
}

std::vector<std::string> TMicroTouchSim::Commands() {
    std::lock_guard<std::mutex> g(m_);
    return commands_;
}

// It uses Send, which takes the lock, so it is meant for callers outside the simulator thread.
void TMicroTouchSim::Reply(const std::string& text) {
    std::vector<uint8_t> f;
    f.reserve(text.size() + 2);
    f.push_back(0x01);
    f.insert(f.end(), text.begin(), text.end());
    f.push_back(0x0D);
    Send(f);
}

// SOH starts a new command and CR ends it, and text arriving across calls builds up in pending_.
void TMicroTouchSim::OnBytes(const uint8_t* data, int n) {
    for (int i = 0; i < n; i++) {
        const char c = static_cast<char>(data[i]);
        if (c == 0x01) {
            pending_.clear();
        } else if (c == 0x0D) {
            // Every completed command is recorded whether or not it is answered, and a reply goes
            // out only when Replies holds one.
            commands_.push_back(pending_);
            auto it = Replies.find(pending_);
            if (it != Replies.end()) {
                std::vector<uint8_t> f{0x01};
                f.insert(f.end(), it->second.begin(), it->second.end());
                f.push_back(0x0D);
                SendLocked(f);
            }
            pending_.clear();
        } else {
            pending_ += c;
        }
    }
}

// ---------------------------------------------------------------- Elo

void TEloSim::Report(int rawX, int rawY, uint8_t status) {
    // The checksum is 0xAA plus the nine bytes, kept to the low byte: rawX 0, rawY 0 and status 1
    // give 0x54.
    std::vector<uint8_t> p{0x55,
                           'T',
                           status,
                           static_cast<uint8_t>(rawX & 0xFF),
                           static_cast<uint8_t>(rawX >> 8),
                           static_cast<uint8_t>(rawY & 0xFF),
                           static_cast<uint8_t>(rawY >> 8),
                           0,
                           0};
    unsigned sum = 0xAA;
    for (uint8_t b : p)
        sum += b;
    p.push_back(static_cast<uint8_t>(sum));
    Send(p);
}

int TEloSim::ResetsReceived() {
    std::lock_guard<std::mutex> g(m_);
    return resets_;
}

// Packets are taken as ten bytes from each 0x55, with no checksum check, and a packet whose second
// byte is 'R' counts as a reset.
void TEloSim::OnBytes(const uint8_t* data, int n) {
    pending_.insert(pending_.end(), data, data + n);
    while (!pending_.empty() && pending_[0] != 0x55)
        pending_.erase(pending_.begin());
    while (pending_.size() >= 10) {
        if (pending_[1] == 'R')
            resets_++;
        pending_.erase(pending_.begin(), pending_.begin() + 10);
        while (!pending_.empty() && pending_[0] != 0x55)
            pending_.erase(pending_.begin());
    }
}

// ---------------------------------------------------------------- eGalax

void TGalaxSim::Report(int rawX, int rawY, bool touching, int bits, bool sixBytes) {
    // Resolutions of 11 to 14 bits map to 0 to 3 in status bits 1 and 2. For example, 14 bits
    // while touching give 0x87, or 0xA7 with six bytes. X and Y go high seven bits first, the
    // reverse of MicroTouch.
    uint8_t status = static_cast<uint8_t>(0x80 | (touching ? 1 : 0) | (((bits - 11) & 3) << 1));
    if (sixBytes)
        status |= 0x20;
    std::vector<uint8_t> r{status, static_cast<uint8_t>((rawX >> 7) & 0x7F), static_cast<uint8_t>(rawX & 0x7F),
                           static_cast<uint8_t>((rawY >> 7) & 0x7F), static_cast<uint8_t>(rawY & 0x7F)};
    if (sixBytes)
        r.push_back(0x00);
    Send(r);
}

std::string TGalaxSim::Commands() {
    std::lock_guard<std::mutex> g(m_);
    return commands_;
}

// A frame is 0x0A, a payload length, then the payload, whose first byte is the command. Nothing is
// taken until the whole payload is buffered.
void TGalaxSim::OnBytes(const uint8_t* data, int n) {
    pending_.insert(pending_.end(), data, data + n);
    for (;;) {
        while (!pending_.empty() && pending_[0] != 0x0A)
            pending_.erase(pending_.begin());
        if (pending_.size() < 2 || pending_.size() < static_cast<size_t>(2 + pending_[1]))
            return;
        const int len = pending_[1];
        // A zero-length frame is consumed and recorded as a NUL command.
        const char cmd = len > 0 ? static_cast<char>(pending_[2]) : 0;
        pending_.erase(pending_.begin(), pending_.begin() + 2 + len);
        commands_ += cmd;
        // 'A' is echoed, and 'D' is answered with Version, whose length byte also counts the 'D'
        // (12 for "eGalax 5.13"). Other commands get no answer.
        if (cmd == 'A') {
            SendLocked({0x0A, 0x01, 'A'});
        } else if (cmd == 'D') {
            std::vector<uint8_t> f{0x0A, static_cast<uint8_t>(1 + Version.size()), 'D'};
            f.insert(f.end(), Version.begin(), Version.end());
            SendLocked(f);
        }
    }
}

}  // namespace simdev

// Key device simulators.
#include "sim/devices/KeySims.h"

#include "serial/Crc.h"

namespace simdev {

// ---------------------------------------------------------------- player keyboard

void TKeyboardSim::Key(uint8_t number, bool press, bool release) {
    // Each call queues one entry that a single poll reports and removes, so two calls before a
    // poll take two polls to report. The flags are 1 for a press and 2 for a release, so both
    // together give 3.
    std::lock_guard<std::mutex> g(m_);
    keys_.push_back({static_cast<uint8_t>((press ? 1 : 0) | (release ? 2 : 0)), number});
}

// The code stays stored after RemoveKey, which clears only the key-in flag (4 in the poll flags),
// so polls keep carrying the last code bytes.
void TKeyboardSim::InsertKey(const std::array<uint8_t, 7>& code) {
    std::lock_guard<std::mutex> g(m_);
    keyIn_ = true;
    code_ = code;
}

void TKeyboardSim::RemoveKey() {
    std::lock_guard<std::mutex> g(m_);
    keyIn_ = false;
}

std::vector<uint8_t> TKeyboardSim::Commands() {
    std::lock_guard<std::mutex> g(m_);
    return commands_;
}

std::vector<uint8_t> TKeyboardSim::BeepKinds() {
    std::lock_guard<std::mutex> g(m_);
    return beeps_;
}

int TKeyboardSim::Polls() {
    std::lock_guard<std::mutex> g(m_);
    return polls_;
}

// The frame is 0xFC, a length byte that counts the whole frame (itself, the start byte and the two
// CRC bytes), the command, the data and then the CRC low byte first. Two data bytes give 0xFC 0x07
// cmd d0 d1 lo hi. It is called from OnBytes, where the lock is already held, hence SendLocked.
void TKeyboardSim::Answer(uint8_t command, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f;
    f.reserve(data.size() + 5);
    f.push_back(0xFC);
    f.push_back(static_cast<uint8_t>(data.size() + 5));
    f.push_back(command);
    f.insert(f.end(), data.begin(), data.end());
    uint16_t crc = serial::Crc_16(0, f.data(), static_cast<int>(f.size()));
    if (BadCrc)
        crc = static_cast<uint16_t>((crc >> 8) | (crc << 8));  // the two bytes swapped
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    SendLocked(f);
}

// pending_ keeps partial frames between calls, and the loop takes as many whole frames as the
// buffer holds.
void TKeyboardSim::OnBytes(const uint8_t* data, int n) {
    pending_.insert(pending_.end(), data, data + n);
    for (;;) {
        // Bytes ahead of a 0xFC start byte are dropped until the buffer begins at a frame start.
        while (!pending_.empty() && pending_[0] != 0xFC)
            pending_.erase(pending_.begin());
        // pending_[1] is the whole frame length, so nothing is taken until that many bytes are
        // buffered.
        if (pending_.size() < 2 || pending_.size() < pending_[1])
            return;
        // A length below 5 cannot hold the start, length, command and CRC bytes. In that case only
        // the start byte is dropped and the search restarts at the next byte.
        const int len = pending_[1] < 5 ? 1 : pending_[1];
        std::vector<uint8_t> f(pending_.begin(), pending_.begin() + len);
        pending_.erase(pending_.begin(), pending_.begin() + len);
        // The CRC covers every byte before its own two. A frame that fails the check is dropped
        // unanswered, although it is already removed from the buffer.
        if (len < 5 || serial::Crc_16(0, f.data(), len - 2) != (f[len - 2] | (f[len - 1] << 8)))
            continue;
        const uint8_t cmd = f[2];
        commands_.push_back(cmd);
        if (cmd == 0x11) {
            polls_++;
            if (ShortStatus) {
                Answer(0x12, {0x01});
                continue;
            }
            // With no queued key, the flags and number are zero, and the key-in flag 4 is added
            // either way: a queued press with a key in the reader gives flags 5. The data is
            // flags, number and the seven code bytes, which makes a 14-byte frame.
            uint8_t flags = 0, number = 0;
            if (!keys_.empty()) {
                flags = keys_.front().first;
                number = keys_.front().second;
                keys_.pop_front();
            }
            if (keyIn_)
                flags |= 4;
            std::vector<uint8_t> d;
            d.reserve(2 + code_.size());
            d.push_back(flags);
            d.push_back(number);
            d.insert(d.end(), code_.begin(), code_.end());
            Answer(0x12, d);
        } else if (cmd == 0xC0) {
            // A 0xC0 command gets 'P' with no data, and every other non-poll command gets 'A'.
            Answer('P', {});
        } else {
            // Only a six-byte 0xB0 frame, which carries exactly one data byte, records that byte
            // as the beep kind.
            if (cmd == 0xB0 && len == 6)
                beeps_.push_back(f[3]);
            Answer('A', {});
        }
    }
}

// ---------------------------------------------------------------- QUBO

std::vector<uint8_t> TQuboSim::Frame(uint8_t command, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f;
    f.reserve(data.size() + 5);
    f.push_back(0xFC);
    f.push_back(static_cast<uint8_t>(data.size() + 5));
    f.push_back(command);
    f.insert(f.end(), data.begin(), data.end());
    // The layout matches TKeyboardSim::Answer without the CRC swap, so eight card bytes make a
    // 13-byte frame.
    const uint16_t crc = serial::Crc_16(0, f.data(), static_cast<int>(f.size()));
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

void TQuboSim::SetCard(const std::array<uint8_t, 8>& data) {
    std::lock_guard<std::mutex> g(m_);
    data_ = data;
}

void TQuboSim::NoCard() {
    SetCard({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
}

void TQuboSim::SetCommand(uint8_t command) {
    std::lock_guard<std::mutex> g(m_);
    command_ = command;
}

// The thread ticks about every 10 ms, so sinceMs_ advances by 10 per tick. With PeriodMs at 100, a
// frame goes out on every tenth tick. The card and command are read under the lock the thread
// already holds.
void TQuboSim::OnTick() {
    sinceMs_ += 10;
    if (sinceMs_ < PeriodMs)
        return;
    sinceMs_ = 0;
    SendLocked(Frame(command_, std::vector<uint8_t>(data_.begin(), data_.end())));
}

// ---------------------------------------------------------------- ACORN

void TAcornSim::SetCard(const std::array<uint8_t, 7>& code) {
    std::lock_guard<std::mutex> g(m_);
    card_ = true;
    code_ = code;
}

void TAcornSim::NoCard() {
    std::lock_guard<std::mutex> g(m_);
    card_ = false;
}

int TAcornSim::Polls() {
    std::lock_guard<std::mutex> g(m_);
    return polls_;
}

void TAcornSim::OnBytes(const uint8_t* data, int n) {
    // Only this exact six-byte poll is answered. While it is not at the front, one byte at a time
    // is dropped until it lines up or fewer than six bytes remain.
    static const uint8_t kPoll[6] = {0x80, 0x02, 0x2C, 0x52, 0x03, 0x7D};
    pending_.insert(pending_.end(), data, data + n);
    while (pending_.size() >= 6) {
        if (!std::equal(kPoll, kPoll + 6, pending_.begin())) {
            pending_.erase(pending_.begin());
            continue;
        }
        pending_.erase(pending_.begin(), pending_.begin() + 6);
        polls_++;
        // 0x02, status, two characters per code byte (low nibble first),
        // then the first character of the eighth byte.
        std::vector<uint8_t> a{0x02, static_cast<uint8_t>(card_ ? '1' : '0')};
        // Each nibble becomes 0x30 plus its value, low nibble first, so a byte 0x5C goes out as
        // 0x3C then 0x35. Seven code bytes make a 17-byte answer, and the stored code is sent even
        // when no card is set.
        for (uint8_t b : code_) {
            a.push_back(static_cast<uint8_t>(0x30 + (b & 0x0F)));
            a.push_back(static_cast<uint8_t>(0x30 + (b >> 4)));
        }
        a.push_back('0');
        SendLocked(a);
    }
}

// ---------------------------------------------------------------- 1-Wire

void TOneWireSim::SetKey(const std::array<uint8_t, 8>& rom) {
    std::lock_guard<std::mutex> g(m_);
    key_ = true;
    rom_ = rom;
}

void TOneWireSim::NoKey() {
    std::lock_guard<std::mutex> g(m_);
    key_ = false;
}

int TOneWireSim::Reads() {
    std::lock_guard<std::mutex> g(m_);
    return reads_;
}

// slot_ counts the bytes since the last reset byte. Each byte stands for one bit slot, and every
// byte gets exactly one byte back.
void TOneWireSim::OnBytes(const uint8_t* data, int n) {
    for (int i = 0; i < n; i++) {
        const uint8_t b = data[i];
        if (b == 0xF0) {  // a reset pulse: the key answers with its presence pulse
            slot_ = 0;
            SendLocked({static_cast<uint8_t>(key_ ? 0x90 : 0xF0)});
            continue;
        }
        if (!key_ || slot_ < 8) {  // no key, or the command's write slots: the bus follows the line
            slot_++;
            SendLocked({b});
            continue;
        }
        const int bit = slot_ - 8;  // read slots: the ROM, each byte least significant bit first
        slot_++;
        // A read pass is counted at its first read slot, whatever byte the driver sent there.
        if (bit == 0)
            reads_++;
        // After the 64 ROM bits, or when the driver sends anything but 0xFF in a read slot, the
        // byte comes back unchanged.
        if (bit >= 64 || b != 0xFF) {
            SendLocked({b});
            continue;
        }
        // A 1 bit returns the 0xFF as sent and a 0 bit answers 0xFE; bit 9, for example, is bit 1
        // of rom_[1].
        const bool one = (rom_[bit / 8] >> (bit % 8)) & 1;
        SendLocked({static_cast<uint8_t>(one ? 0xFF : 0xFE)});
    }
}

}  // namespace simdev

// GEN2 printer simulator.
#include "sim/devices/Gen2Sim.h"

namespace simdev {

// Status characters are numbered 1 to 5, in the order the status answer sends them; any other
// number is ignored.
void TGen2Sim::SetBit(int character, int bit, bool on) {
    std::lock_guard<std::mutex> g(m_);
    if (character < 1 || character > 5)
        return;
    if (on)
        c_[character] |= static_cast<uint8_t>(1 << bit);
    else
        c_[character] &= static_cast<uint8_t>(~(1 << bit));
}

void TGen2Sim::SetPrints(bool on) {
    std::lock_guard<std::mutex> g(m_);
    prints_ = on;
}

void TGen2Sim::SetPrintTime(unsigned ms) {
    std::lock_guard<std::mutex> g(m_);
    printMs_ = ms;
}

void TGen2Sim::SetMarkKeptUntilTaken(bool on) {
    std::lock_guard<std::mutex> g(m_);
    keepMark_ = on;
}

void TGen2Sim::SetMarkKeptUntilResetOrPrint(bool on) {
    std::lock_guard<std::mutex> g(m_);
    keepUntilReset_ = on;
}

void TGen2Sim::SetMarkKeptOverReset(bool on) {
    std::lock_guard<std::mutex> g(m_);
    keepOverReset_ = on;
}

int TGen2Sim::Resets() {
    std::lock_guard<std::mutex> g(m_);
    return resets_;
}

void TGen2Sim::TakeTicket() {
    std::lock_guard<std::mutex> g(m_);
    TakeLocked();
}

// The caller must hold m_. This clears the ticket-in-the-mouth bit; the printed mark goes with it
// only when keepMark_ is set.
void TGen2Sim::TakeLocked() {
    c_[3] &= static_cast<uint8_t>(~0x08);
    if (keepMark_)
        c_[5] &= static_cast<uint8_t>(~0x20);
}

void TGen2Sim::SetTakenAfter(unsigned ms) {
    std::lock_guard<std::mutex> g(m_);
    takenAfter_ = ms;
}

int TGen2Sim::Papers() {
    std::lock_guard<std::mutex> g(m_);
    return papers_;
}

void TGen2Sim::SetShortAnswers(bool on) {
    // The status header "*S|00|P1|" is 9 bytes, so a short answer stops just before the first
    // status character.
    SetCutAnswers(on ? 9 : 0);
}

void TGen2Sim::SetCutAnswers(size_t bytes) {
    std::lock_guard<std::mutex> g(m_);
    cut_ = bytes;
}

void TGen2Sim::SetLateBytes(const std::string& bytes) {
    std::lock_guard<std::mutex> g(m_);
    late_ = bytes;
}

// Three timers, each 0 while idle. printDue_ finishes a delayed print exactly as Handle finishes
// an instant one, takeDue_ takes the ticket, and lateDue_ sends late_ after a status answer.
void TGen2Sim::OnTick() {
    if (printDue_ != 0 && NowMs() >= printDue_) {
        printDue_ = 0;
        c_[5] |= 0x20;
        c_[3] |= 0x08;  // waits in the mouth
        ++papers_;
        if (takenAfter_ > 0)
            takeDue_ = NowMs() + takenAfter_;
    }
    if (takeDue_ != 0 && NowMs() >= takeDue_) {
        takeDue_ = 0;
        TakeLocked();
    }
    if (lateDue_ != 0 && NowMs() >= lateDue_) {
        lateDue_ = 0;
        Reply(std::vector<uint8_t>(late_.begin(), late_.end()));
    }
}

std::vector<std::string> TGen2Sim::Commands() {
    std::lock_guard<std::mutex> g(m_);
    return commands_;
}

std::vector<std::string> TGen2Sim::Prints() {
    std::vector<std::string> out;
    for (const auto& c : Commands())
        if (c.rfind("^P|", 0) == 0)
            out.push_back(c);
    return out;
}

void TGen2Sim::Handle(const std::string& cmd) {
    Record(reinterpret_cast<const uint8_t*>(cmd.data()), cmd.size());
    commands_.push_back(cmd);
    if (cmd == "^C|^") {
        // The mark is cleared only when no keep option holds it; with keepMark_ it also survives
        // while the ticket still waits in the mouth (c_[3] bit 0x08).
        if (!keepUntilReset_ && !keepOverReset_ && (!keepMark_ || (c_[3] & 0x08) == 0))
            c_[5] &= static_cast<uint8_t>(~0x20);  // the printed mark cleared
    } else if (cmd == "^r|^") {
        ++resets_;
        if (!keepOverReset_)
            c_[5] &= static_cast<uint8_t>(~0x20);
    } else if (cmd.rfind("^P|", 0) == 0) {
        if (prints_ && (keepUntilReset_ || keepOverReset_))
            c_[5] &= static_cast<uint8_t>(~0x20);  // the print under way takes the mark of the last one
        // With printMs_ at 0 the print completes at once, otherwise OnTick completes it. With
        // prints_ off the command is only recorded and no paper is counted.
        if (prints_ && printMs_ > 0) {
            printDue_ = NowMs() + printMs_;
        } else if (prints_) {
            c_[5] |= 0x20;
            c_[3] |= 0x08;  // waits in the mouth
            ++papers_;
            if (takenAfter_ > 0)
                takeDue_ = NowMs() + takenAfter_;
        }
    } else if (cmd.rfind("^A|", 0) == 0) {
        Reply({'^', 'a', '|', '^'});
    }
}

// Returns how many bytes of in were consumed; 0 means "wait for more".
size_t TGen2Sim::OnInput(const uint8_t* in, size_t len) {
    if (in[0] == 0x05) {
        Record(in, 1);
        // Answer layout: the 9-byte header, then each of the five status characters followed by
        // '|', then '*', which makes 20 bytes. A cut_ of 9 keeps only the header.
        std::string a = "*S|00|P1|";
        for (int i = 1; i <= 5; ++i) {
            a += static_cast<char>(c_[i]);
            a += '|';
        }
        a += '*';
        if (cut_ > 0 && a.size() > cut_)
            a.resize(cut_);
        Reply(std::vector<uint8_t>(a.begin(), a.end()));
        // When late_ is set, it follows every status answer by 200 ms.
        if (!late_.empty())
            lateDue_ = NowMs() + 200;
        lastLen_ = 0;
        return 1;
    }
    // A byte that cannot start a message is consumed on its own.
    if (in[0] != '^') {
        Record(in, 1);
        lastLen_ = 0;
        return 1;
    }
    std::string s(reinterpret_cast<const char*>(in), len);
    if (s.rfind("^C|^", 0) == 0) {  // sent right before a print command: its own message
        Handle("^C|^");
        lastLen_ = 0;
        return 4;
    }
    // A message is what arrives without a pause: the driver leaves 100 ms between them.
    long long now = NowMs();
    // An ENQ after the text ends the message: the bytes before the 0x05 become one command, and
    // the ENQ stays for the next call.
    size_t end = s.find(0x05);
    if (end != std::string::npos && end > 0) {
        Handle(s.substr(0, end));
        lastLen_ = 0;
        return end;
    }
    // Otherwise the message is complete only once the buffer stops growing. For example, 12 bytes
    // at t=1000, the same 12 at t=1020 (wait), then still 12 at t=1035 and ending in "|^": it is
    // handled. The 30 ms wait is shorter than the driver's 100 ms gap.
    if (len != lastLen_) {
        lastLen_ = len;
        lastGrow_ = now;
        return 0;
    }
    if (now - lastGrow_ < 30 || s.size() < 2 || s.compare(s.size() - 2, 2, "|^") != 0)
        return 0;
    Handle(s);
    lastLen_ = 0;
    return len;
}

}  // namespace simdev

// Ithaca 950 printer simulator.
#include "sim/devices/IthacaSim.h"

#include <algorithm>

namespace simdev {

namespace {
// Sets or clears one bit of a status byte in place.
void SetBit(uint8_t& b, int bit, bool on) {
    if (on)
        b |= static_cast<uint8_t>(1 << bit);
    else
        b &= static_cast<uint8_t>(~(1 << bit));
}
}  // namespace

void TIthacaSim::SetReady(bool on) {
    std::lock_guard<std::mutex> g(m_);
    SetBit(b3_, 0, on);
}
void TIthacaSim::SetHeadUp(bool on) {
    std::lock_guard<std::mutex> g(m_);
    SetBit(b3_, 3, on);
}
void TIthacaSim::SetChassisOpen(bool on) {
    std::lock_guard<std::mutex> g(m_);
    SetBit(b3_, 4, on);
}
void TIthacaSim::SetPaperLow(bool on) {
    std::lock_guard<std::mutex> g(m_);
    SetBit(b4_, 0, on);
}
void TIthacaSim::SetPaperOut(bool on) {
    std::lock_guard<std::mutex> g(m_);
    // Bit 1 of the fourth byte is set while paper is present, so paper out clears it.
    SetBit(b4_, 1, !on);
}
void TIthacaSim::SetJam(bool on) {
    std::lock_guard<std::mutex> g(m_);
    SetBit(b4_, 7, on);
}
void TIthacaSim::SetTicketPrinted(bool on) {
    std::lock_guard<std::mutex> g(m_);
    // Both printed marks, bits 4 and 5, always move together.
    SetBit(b4_, 4, on);
    SetBit(b4_, 5, on);
}
void TIthacaSim::SetTicketTaken() {
    std::lock_guard<std::mutex> g(m_);
    TakeLocked();
}
void TIthacaSim::TakeLocked() {
    // Bit 6 is the ticket in the mouth. The printed marks go with it only when they are kept until
    // taken, because otherwise a clear command removes them.
    SetBit(b4_, 6, false);
    if (keepMark_) {
        SetBit(b4_, 4, false);
        SetBit(b4_, 5, false);
    }
}
void TIthacaSim::SetTakenAfter(unsigned ms) {
    std::lock_guard<std::mutex> g(m_);
    takenAfter_ = ms;
}
void TIthacaSim::OnTick() {
    // Runs the timed take that a print sets up when takenAfter_ is above 0.
    if (takeDue_ != 0 && NowMs() >= takeDue_) {
        takeDue_ = 0;
        TakeLocked();
    }
}
void TIthacaSim::SetMarkKeptUntilTaken(bool on) {
    std::lock_guard<std::mutex> g(m_);
    keepMark_ = on;
}
void TIthacaSim::SetShortAnswers(bool on) {
    std::lock_guard<std::mutex> g(m_);
    short_ = on;
}
void TIthacaSim::SetPrints(bool on) {
    std::lock_guard<std::mutex> g(m_);
    prints_ = on;
}
void TIthacaSim::SetAnswersReset(bool on) {
    std::lock_guard<std::mutex> g(m_);
    answersReset_ = on;
}
std::vector<std::vector<uint8_t>> TIthacaSim::Tickets() {
    std::lock_guard<std::mutex> g(m_);
    return tickets_;
}

size_t TIthacaSim::OnInput(const uint8_t* in, size_t len) {
    if (in[0] == 0x05) {
        Record(in, 1);
        // A status request is answered with 0x06, 0x00 and both status bytes, or with only the
        // first status byte when answers are short.
        if (short_)
            Reply({0x06, 0x00, b3_});
        else
            Reply({0x06, 0x00, b3_, b4_});
        return 1;
    }
    if (in[0] == 0x1B) {
        if (len < 2)
            return 0;
        // The four-byte reset sequence is answered with 0x06 only when answersReset_ is on.
        if (in[1] == 0x2A && len >= 4 && in[2] == 0x1B && in[3] == 0x56) {
            Record(in, 4);
            if (answersReset_)
                Reply({0x06});
            return 4;
        }
        // ESC * is a clear when nothing follows it yet, when the next byte is not ESC, or when
        // four bytes show it is not the reset. ESC * ESC with only three bytes waits below for the
        // fourth.
        if (in[1] == 0x2A && (len == 2 || in[2] != 0x1B || len >= 4)) {
            Record(in, 2);  // clear the error status: the printed marks go
            // Marks kept until taken survive the clear while the ticket still waits in the mouth.
            if (!keepMark_ || (b4_ & 0x40) == 0) {
                SetBit(b4_, 4, false);
                SetBit(b4_, 5, false);
            }
            return 2;
        }
        // ESC W with two following bytes is answered with ESC 3.
        if (in[1] == 0x57 && len >= 4) {
            Record(in, 4);
            Reply({0x1B, 0x33});
            return 4;
        }
        // Other escape sequences wait for four bytes, and then only the ESC itself is dropped.
        if (len < 4)
            return 0;
        Record(in, 1);
        return 1;
    }
    if (in[0] == 0x1D) {
        // A ticket runs up to and including its form feed, 0x0C, and is recorded whole.
        const uint8_t* end = std::find(in, in + len, 0x0C);
        if (end == in + len)
            return 0;  // the ticket is still coming
        size_t n = static_cast<size_t>(end - in) + 1;
        Record(in, n);
        tickets_.emplace_back(in, in + n);
        if (prints_) {
            SetBit(b4_, 4, true);
            SetBit(b4_, 5, true);
            SetBit(b4_, 6, true);  // waits in the mouth until taken
            // With takenAfter_ 0 the ticket stays in the mouth until SetTicketTaken.
            if (takenAfter_ > 0)
                takeDue_ = NowMs() + takenAfter_;
        }
        return n;
    }
    Record(in, 1);
    return 1;
}

}  // namespace simdev

// ICT bill acceptor simulator.
#include "sim/devices/IctSim.h"

namespace simdev {

void TIctSim::Emit(const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(m_);
    // Scans the outgoing bytes so the simulator's own state follows them. 0x81 puts a note in
    // escrow, and the next byte in 0x40..0x47 names its channel as that byte minus 0x3F: 0x42
    // gives channel 3 and 0x47 channel 8.
    for (uint8_t b : bytes) {
        if (b == 0x81) {
            escrow_ = true;
            announced_ = true;
        } else if (announced_ && b >= 0x40 && b <= 0x47) {
            escrowChannel_ = b - 0x3F;
            announced_ = false;
        }
    }
    // The bytes go out unchanged, whatever the scan found in them.
    Reply(bytes);
}

void TIctSim::InsertNoteAfterNextStatus(int channel) {
    std::lock_guard<std::mutex> g(m_);
    noteAfterStatus_ = channel;
}

uint8_t TIctSim::Condition() {
    std::lock_guard<std::mutex> g(m_);
    return enabled_ ? 0x3E : 0x5E;
}

void TIctSim::PowerUp(uint8_t where) {
    std::lock_guard<std::mutex> g(m_);
    escrow_ = false;
    announced_ = false;
    stacking_ = false;
    holdStack_ = false;
    enabled_ = false;
    error_ = 0;
    poweredUp_ = true;
    untilAccepted_ = false;
    powerUpSent_ = false;
    powerUpWhere_ = where;
    whereLater_ = false;
    busy_ = false;
}

void TIctSim::PowerUpUntilAccepted(uint8_t where, bool whereLater) {
    // PowerUp resets the state under its own lock; the lock is taken again here only for the two
    // extra settings.
    PowerUp(where);
    std::lock_guard<std::mutex> g(m_);
    untilAccepted_ = true;
    whereLater_ = whereLater;
}

void TIctSim::FinishPowerUp() {
    std::lock_guard<std::mutex> g(m_);
    busy_ = false;
    // A where of 0 just ends the busy time and sends nothing.
    if (powerUpWhere_ != 0)
        Reply({powerUpWhere_});
}

std::vector<int> TIctSim::StackedChannels() {
    std::lock_guard<std::mutex> g(m_);
    return stacked_;
}

bool TIctSim::ReportingPowerUp() {
    std::lock_guard<std::mutex> g(m_);
    return poweredUp_;
}

void TIctSim::SetError(uint8_t code) {
    std::lock_guard<std::mutex> g(m_);
    error_ = code;
}

bool TIctSim::ReturnNote() {
    std::lock_guard<std::mutex> g(m_);
    if (!escrow_)
        return false;
    escrow_ = false;
    Reply({0x11});
    return true;
}

void TIctSim::SetHoldStack(bool on) {
    std::lock_guard<std::mutex> g(m_);
    holdStack_ = on;
}

bool TIctSim::Stacking() {
    std::lock_guard<std::mutex> g(m_);
    return stacking_;
}

void TIctSim::FailNextStack() {
    std::lock_guard<std::mutex> g(m_);
    failStack_ = true;
}

bool TIctSim::Enabled() {
    std::lock_guard<std::mutex> g(m_);
    return enabled_;
}

void TIctSim::SetStreaming(uint8_t byte) {
    std::lock_guard<std::mutex> g(m_);
    stream_ = byte;
}

void TIctSim::OnTick() {
    if (stream_ != 0)
        ReplyNoWait(std::vector<uint8_t>(4096, stream_));
}

// Handles exactly one byte per call and returns 1, so a burst from the driver is taken byte by
// byte and the length is not needed.
size_t TIctSim::OnInput(const uint8_t* in, size_t) {
    uint8_t b = in[0];
    Record(in, 1);
    switch (b) {
        case 0x02:  // accept: stacks a note in escrow, or answers a power-up report
            // The accept answers the power-up report only once that report has gone out to a
            // status request; before that it falls through to the escrow case. With whereLater the
            // acceptor then turns busy until FinishPowerUp.
            if (poweredUp_ && powerUpSent_) {
                poweredUp_ = false;
                busy_ = whereLater_;
                break;
            }
            if (escrow_) {
                escrow_ = false;
                // A failing stack records no channel and answers 0x11 instead of 0x10. This accept
                // uses up the failure even when holdStack_ keeps the answer back.
                if (!failStack_)
                    stacked_.push_back(escrowChannel_);
                if (holdStack_)
                    stacking_ = true;
                else
                    Reply({static_cast<uint8_t>(failStack_ ? 0x11 : 0x10)});
                failStack_ = false;
            }
            break;
        case 0x0F:
            if (escrow_) {
                escrow_ = false;
                Reply({0x11});
            }
            break;
        case 0x0C:
            // While busy, status requests get no answer at all.
            if (busy_)
                break;
            if (poweredUp_) {
                // Without untilAccepted_ the report is given once. With it, poweredUp_ stays set,
                // so every status request repeats 0x80 until the accept.
                poweredUp_ = untilAccepted_;
                powerUpSent_ = true;
                if (powerUpWhere_ != 0 && !whereLater_)
                    Reply({0x80, powerUpWhere_});
                else
                    Reply({0x80});
                break;
            }
            // A set error code wins over the ready/inhibited byte.
            Reply({error_ != 0 ? error_ : static_cast<uint8_t>(enabled_ ? 0x3E : 0x5E)});
            if (noteAfterStatus_ != 0) {
                escrow_ = true;
                // The type byte goes out here together with the 0x81, so announced_ is not left
                // waiting for one; channel 2 gives 0x41.
                announced_ = false;
                escrowChannel_ = noteAfterStatus_;
                noteAfterStatus_ = 0;
                Reply({0x81, static_cast<uint8_t>(0x3F + escrowChannel_)});
            }
            break;
        case 0x3E:
            enabled_ = true;
            break;
        case 0x5E:
            enabled_ = false;
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace simdev

// ID003 bill and ticket acceptor simulator.
#include "sim/devices/Id003Sim.h"

#include <algorithm>

#include "serial/Crc.h"

namespace simdev {

TId003Sim::TId003Sim(uint8_t powerUpStatus) : status_(powerUpStatus) {}

// Layout: 0xFC, total length, command, data, then the CRC low byte and high byte over everything
// before them. With no data the frame is 5 bytes and its length byte is 5. The length is a single
// byte, so data must stay within 250 bytes.
std::vector<uint8_t> TId003Sim::Frame(uint8_t cmd, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> f(data.size() + 5);
    f[0] = 0xFC;
    f[1] = static_cast<uint8_t>(data.size() + 5);
    f[2] = cmd;
    std::copy(data.begin(), data.end(), f.begin() + 3);
    uint16_t crc = serial::Crc_CCITT_jcm(0, f.data(), static_cast<int>(data.size() + 3));
    f[data.size() + 3] = static_cast<uint8_t>(crc & 0xFF);
    f[data.size() + 4] = static_cast<uint8_t>(crc >> 8);
    return f;
}

void TId003Sim::InsertNote(int channel) {
    // Channel 1 gives escrow code 0x61.
    InsertRaw({static_cast<uint8_t>(0x60 + channel)});
}

void TId003Sim::InsertTicket(const std::string& barcode) {
    std::vector<uint8_t> d(barcode.size() + 1);
    d[0] = 0x6F;
    std::copy(barcode.begin(), barcode.end(), d.begin() + 1);
    InsertRaw(d);
}

void TId003Sim::InsertRaw(const std::vector<uint8_t>& escrowData) {
    std::lock_guard<std::mutex> g(m_);
    // Statuses 0x40..0x42 are the power-up reports, and 0x1B is the state after a reset until 0xC7
    // ends the setup. An item inserted then waits in waiting_, and a later insert replaces it.
    if ((status_ >= 0x40 && status_ <= 0x42) || status_ == 0x1B) {
        // Not yet reset and set up: the item waits at the mouth until the acceptor is idle.
        waiting_ = escrowData;
        return;
    }
    escrow_ = escrowData;
    status_ = 0x13;
    statusData_ = escrowData;
    returning_ = false;  // an earlier item's return is over
    // Starts the escrow hold time that OnTick counts.
    heldSinceUs_ = NowUs();
}

void TId003Sim::Reject(uint8_t reason) {
    std::lock_guard<std::mutex> g(m_);
    rejectPending_ = true;
    rejectReason_ = reason;
}

void TId003Sim::SetError(uint8_t status) {
    std::lock_guard<std::mutex> g(m_);
    error_ = status;
}

void TId003Sim::ClearError() {
    std::lock_guard<std::mutex> g(m_);
    error_ = 0;
}

void TId003Sim::SetStatus(uint8_t status) {
    std::lock_guard<std::mutex> g(m_);
    status_ = status;
    statusData_.clear();
}

void TId003Sim::PowerUp(uint8_t status) {
    std::lock_guard<std::mutex> g(m_);
    // Only item and error state is cleared. Counters (stacked items, hand-backs, acknowledges) and
    // test settings such as the hold time, unanswered frames and corrupt answers stay as they are.
    escrow_.clear();
    waiting_.clear();
    statusData_.clear();
    stackPhase_ = 0;
    holdStacking_ = false;
    returning_ = false;
    rejectPending_ = false;
    error_ = 0;
    inhibited_ = false;
    status_ = status;
}

void TId003Sim::SetEscrowHoldMs(int ms) {
    std::lock_guard<std::mutex> g(m_);
    // Negative times are taken as 0, which turns the hold time-out off.
    holdMs_ = ms < 0 ? 0 : ms;
}

void TId003Sim::SetReportsHolding(bool on) {
    std::lock_guard<std::mutex> g(m_);
    reportsHolding_ = on;
}

void TId003Sim::SwapOnNextHold(const std::vector<uint8_t>& escrowData) {
    std::lock_guard<std::mutex> g(m_);
    swapOnHold_ = escrowData;
}

int TId003Sim::ReturnedByCommand() {
    std::lock_guard<std::mutex> g(m_);
    return returnedByCommand_;
}

bool TId003Sim::Held() const {
    // An item counts as held only while it is in escrow, reported as escrow (0x13) or holding
    // (0x19), with no stack under way.
    return !escrow_.empty() && (status_ == 0x13 || status_ == 0x19) && stackPhase_ == 0;
}

int TId003Sim::HandedBack() {
    std::lock_guard<std::mutex> g(m_);
    return handedBack_;
}

std::vector<std::vector<uint8_t>> TId003Sim::StackedItems() {
    std::lock_guard<std::mutex> g(m_);
    return stacked_;
}

void TId003Sim::SetCommandHook(std::function<void(uint8_t)> hook) {
    std::lock_guard<std::mutex> g(m_);
    commandHook_ = std::move(hook);
}

void TId003Sim::OnTick() {
    if (holdMs_ <= 0 || !Held())
        return;
    // With holdMs_ 500 the item goes back once 500000 microseconds have passed since its arrival
    // or its last hold.
    if (NowUs() - heldSinceUs_ < static_cast<long long>(holdMs_) * 1000)
        return;
    // No decision and no hold in time: the item goes back to the player.
    escrow_.clear();
    statusData_.clear();
    // The acceptor goes back to idle (0x11), or 0x1A while inhibited. returning_ makes the next
    // status answer a single 0x18.
    status_ = inhibited_ ? 0x1A : 0x11;
    returning_ = true;
    ++handedBack_;
}

void TId003Sim::SetHoldStacking(bool on) {
    std::lock_guard<std::mutex> g(m_);
    holdStacking_ = on;
}

bool TId003Sim::Stacking() {
    std::lock_guard<std::mutex> g(m_);
    return stackPhase_ == 1;
}

void TId003Sim::SetVendValidAcksNeeded(int n) {
    std::lock_guard<std::mutex> g(m_);
    vendAcksNeeded_ = n < 1 ? 1 : n;
}

void TId003Sim::SetUnanswered(int n) {
    std::lock_guard<std::mutex> g(m_);
    unanswered_ = n < 0 ? 0 : n;
}

void TId003Sim::SetCorruptAnswers(bool on) {
    std::lock_guard<std::mutex> g(m_);
    corrupt_ = on;
}

uint8_t TId003Sim::Status() {
    std::lock_guard<std::mutex> g(m_);
    return status_;
}

bool TId003Sim::Inhibited() {
    std::lock_guard<std::mutex> g(m_);
    return inhibited_;
}

long long TId003Sim::VendValidSentUs() {
    std::lock_guard<std::mutex> g(m_);
    return vendReported_ ? vendSentUs_ : 0;
}

int TId003Sim::VendValidAcks() {
    std::lock_guard<std::mutex> g(m_);
    return vendAcks_;
}

void TId003Sim::Answer(uint8_t cmd, const std::vector<uint8_t>& data) {
    auto f = Frame(cmd, data);
    if (corrupt_)
        f.back() ^= 0xFF;
    Reply(f);
}

void TId003Sim::StatusAnswer() {
    // An item waiting from before setup enters escrow at the first status request that finds the
    // acceptor idle (0x11), with nothing in escrow and no stack under way. While the acceptor is
    // inhibited (0x1A) the item keeps waiting.
    if (!waiting_.empty() && status_ == 0x11 && escrow_.empty() && stackPhase_ == 0) {
        escrow_.swap(waiting_);
        waiting_.clear();
        status_ = 0x13;
        statusData_ = escrow_;
        heldSinceUs_ = NowUs();
    }
    // Order of precedence: a set error, then one pending reject, then the stack phases, then a
    // finished return, then the plain status with its data.
    if (error_ != 0) {
        Answer(error_);
        return;
    }
    if (rejectPending_) {
        rejectPending_ = false;
        Answer(0x17, {rejectReason_});
        return;
    }
    switch (stackPhase_) {
        case 1:
            // Without holdStacking_ the acceptor answers 0x14 once and then moves on to vend
            // valid. With it, 0x14 repeats until released.
            if (!holdStacking_)
                stackPhase_ = 2;
            Answer(0x14);
            return;
        case 2:
            if (!vendReported_) {
                vendReported_ = true;
                // Only the first vend-valid answer of a stack is timed; repeats keep that time.
                vendSentUs_ = NowUs();
            }
            Answer(0x15);  // until the host acknowledges
            return;
        case 3:
            stackPhase_ = 0;
            // An item inserted during the stack has already set escrow and 0x13, so its status is
            // kept.
            if (escrow_.empty())  // a next item may already wait
                status_ = inhibited_ ? 0x1A : 0x11;
            Answer(0x16);
            return;
        default:
            break;
    }
    if (returning_) {
        returning_ = false;
        if (escrow_.empty())
            status_ = inhibited_ ? 0x1A : 0x11;
        Answer(0x18);
        return;
    }
    Answer(status_, statusData_);
}

size_t TId003Sim::OnInput(const uint8_t* in, size_t len) {
    // A byte that cannot start a frame is recorded and dropped alone, so reading picks up again at
    // the next 0xFC.
    if (in[0] != 0xFC) {
        Record(in, 1);
        return 1;
    }
    if (len < 2)
        return 0;
    size_t total = in[1];
    // A length below the 5-byte minimum cannot be a frame, so those two bytes are dropped.
    if (total < 5) {
        Record(in, 2);
        return 2;
    }
    if (len < total)
        return 0;
    Record(in, total);
    uint16_t crc = serial::Crc_CCITT_jcm(0, in, static_cast<int>(total - 2));
    if (in[total - 2] != (crc & 0xFF) || in[total - 1] != (crc >> 8))
        return total;  // a damaged frame gets no answer
    // Silenced frames are counted only after the CRC check, so damaged frames do not use them up.
    if (unanswered_ > 0) {
        --unanswered_;
        return total;
    }
    uint8_t cmd = in[2];
    std::vector<uint8_t> data(in + 3, in + total - 2);
    if (commandHook_)
        commandHook_(cmd);
    switch (cmd) {
        case 0x11:
            StatusAnswer();
            break;
        case 0x40:  // reset
            Answer(0x50);
            // The reset is acknowledged first. waiting_ and inhibited_ survive it, and status 0x1B
            // lasts until 0xC7.
            escrow_.clear();
            stackPhase_ = 0;
            returning_ = false;
            status_ = 0x1B;
            statusData_.clear();
            break;
        case 0x41:
        case 0x42:
            if (Held()) {
                Answer(0x50);
                // The escrow data is recorded as stacked as soon as the command is taken, before
                // vend valid or stacked is reported.
                stacked_.push_back(escrow_);
                escrow_.clear();
                statusData_.clear();
                status_ = 0x11;
                stackPhase_ = 1;
                vendReported_ = false;
                vendAcksThisNote_ = 0;
            } else {
                // Without a held item the command gets the same 0x4B as an unknown one.
                Answer(0x4B);
            }
            break;
        case 0x43:
            if (Held()) {
                Answer(0x50);
                escrow_.clear();
                statusData_.clear();
                status_ = 0x11;
                returning_ = true;
                ++returnedByCommand_;
            } else {
                Answer(0x4B);
            }
            break;
        case 0x44:
            // A pending swap counts the old item as handed back and puts the new one in escrow
            // with 0x13. Held is then true even when the status was 0x19.
            if (!swapOnHold_.empty() && Held()) {
                ++handedBack_;
                escrow_.swap(swapOnHold_);
                swapOnHold_.clear();
                status_ = 0x13;
            }
            if (!Held()) {
                Answer(0x4B);
                break;
            }
            // Each hold restarts the hold time.
            heldSinceUs_ = NowUs();
            if (reportsHolding_) {
                status_ = 0x19;
                statusData_.clear();
            } else {
                status_ = 0x13;
                statusData_ = escrow_;
            }
            Answer(0x50);
            break;
        case 0x50:  // the host acknowledges vend valid
            if (stackPhase_ == 2) {
                ++vendAcks_;
                // With vendAcksNeeded_ 2, the second acknowledge of this note moves on to stacked.
                // Acknowledges outside vend valid only go unanswered.
                if (++vendAcksThisNote_ >= vendAcksNeeded_)
                    stackPhase_ = 3;
            }
            break;
        case 0x88: {
            std::string v = "U(USA)-ID-003 V1.23-45 01JAN26 ABCDEFGH 1234567 WXYZ";
            std::vector<uint8_t> d(v.begin(), v.end());
            // The answer data is always 46 bytes: padded with spaces, or cut when longer.
            d.resize(46, ' ');
            Answer(0x88, d);
            break;
        }
        case 0x89:
            Answer(0x89, {'B', '1', '.', '0'});
            break;
        case 0xC3:
            // Only a one-byte setting changes the inhibit. The idle status follows it, and other
            // statuses are kept.
            if (data.size() == 1)
                inhibited_ = data[0] != 0;
            if (status_ == 0x11 || status_ == 0x1A)
                status_ = inhibited_ ? 0x1A : 0x11;
            Answer(cmd, data);  // settings are echoed
            break;
        case 0xC7:
            // Ends the setup after a reset; other statuses are left alone.
            if (status_ == 0x1B)
                status_ = inhibited_ ? 0x1A : 0x11;
            Answer(cmd, data);
            break;
        case 0xC0:
        case 0xC1:
        case 0xC6:
            Answer(cmd, data);
            break;
        default:
            Answer(0x4B);
            break;
    }
    return total;
}

}  // namespace simdev

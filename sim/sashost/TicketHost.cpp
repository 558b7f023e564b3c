// The host's ticket validation system over long polls 0x4C, 0x4D, 0x57,
// 0x58, 0x70 and 0x71.
#include "TicketHost.h"

namespace sashost {

// Sends id and seq as three bytes each, low byte first, so only their low 24 bits travel; id
// 0x123456 becomes 56 34 12. Long poll 0x4C with CRC is tried up to five times, each followed by a
// sync. It succeeds on the first 10-byte answer with a good CRC whose bytes 2 to 7 equal the six
// bytes sent.
bool TTicketHost::Configure(THost& host, uint8_t address, uint32_t id, uint32_t seq) {
    std::vector<uint8_t> data = {static_cast<uint8_t>(id),       static_cast<uint8_t>(id >> 8),
                                 static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(seq),
                                 static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq >> 16)};
    for (int i = 0; i < 5; i++) {
        TFrame f = host.LongPoll(address, 0x4C, data, true);
        host.Sync();
        if (GoodCrc(f.answer) && f.answer.size() == 10 &&
            std::vector<uint8_t>(f.answer.begin() + 2, f.answer.begin() + 8) == data)
            return true;
    }
    return false;
}

int TTicketHost::Serve(THost& host, uint8_t address) {
    // A redemption whose long poll 0x70 or 0x71 got no answer is asked
    // again before anything else, as a host repeats a poll it lost the
    // answer to (the machine raises 0x67 only once per ticket).
    if (lostRedeemStep_ == 0x70) {
        redeem(host, address);
        host.Sync();
        return 0x67;
    }
    if (lostRedeemStep_ == 0x71) {
        redeemTransfer(host, address);
        host.Sync();
        return 0x67;
    }
    // An empty answer, one longer than a byte, or 0x00 counts as no exception, so nothing is
    // recorded in seen_.
    TFrame f = host.GeneralPoll(address);
    if (f.answer.size() != 1 || f.answer[0] == 0x00) {
        host.Sync();  // a host polls others too; a machine that restarted sees it
        return 0;
    }
    int code = f.answer[0];
    {
        // Seen() copies seen_ under the same lock, so each code is recorded there, in order,
        // before it is handled.
        std::lock_guard<std::mutex> l(lock_);
        seen_.push_back(code);
    }
    // Codes without a case are still returned and recorded, but get no further long poll.
    switch (code) {
        case 0x3D:
        case 0x3E:
            readRecord(host, address);
            break;
        case 0x57:
            systemNumber(host, address);
            break;
        case 0x67:
            redeem(host, address);
            break;
        case 0x68:
            status(host, address);
            break;
        default:
            break;
    }
    host.Sync();  // the next poll acknowledges the last answer
    return code;
}

// Needs a 35-byte answer with a good CRC and a nonzero byte 3. The key joins the byte at offset 26
// with the eight from offset 11. An existing entry is kept as it is, so a record read again does
// not clear its redeemed flag.
void TTicketHost::readRecord(THost& host, uint8_t address) {
    TFrame f = Ask(host, address, 0x4D, {0x00}, true);
    const std::vector<uint8_t>& a = f.answer;
    if (a.size() != 35 || !GoodCrc(a) || a[3] == 0)
        return;
    Ticket t;
    t.type = a[2];
    t.cents = std::stoull(BcdDigits(a, 19, 5));
    t.machine = address;
    std::string key = BcdDigits(a, 26, 1) + BcdDigits(a, 11, 8);
    std::lock_guard<std::mutex> l(lock_);
    if (!tickets_.count(key))
        tickets_[key] = t;
}

void TTicketHost::systemNumber(THost& host, uint8_t address) {
    // 0 answers nothing, and a negative count is never decremented. If another thread changes a
    // positive count between the load and the exchange, this decrement is skipped.
    int left = numbersToAnswer.load();
    if (left == 0)
        return;
    if (left > 0)
        numbersToAnswer.compare_exchange_strong(left, left - 1);
    TFrame f = Ask(host, address, 0x57);
    if (f.answer.size() != 10 || !GoodCrc(f.answer))
        return;
    host.Sync();
    std::string number;
    {
        std::lock_guard<std::mutex> l(lock_);
        number = std::to_string(nextNumber++);
    }
    // Each nibble of systemId becomes one decimal digit: 0x42 gives "4" + "2", which is packed
    // into one BCD byte. The number from nextNumber fills eight more.
    std::vector<uint8_t> data = Bcd(std::to_string(systemId >> 4) + std::to_string(systemId & 0x0F), 1);
    std::vector<uint8_t> n = Bcd(number, 8);
    data.insert(data.end(), n.begin(), n.end());
    Ask(host, address, 0x58, data, true);
}

void TTicketHost::redeem(THost& host, uint8_t address) {
    // On a bad or missing answer, lostRedeemStep_ makes the next Serve ask for 0x70 again instead
    // of polling.
    TFrame f = Ask(host, address, 0x70);
    const std::vector<uint8_t>& a = f.answer;
    if (a.size() != 21 || !GoodCrc(a)) {
        lostRedeemStep_ = 0x70;
        return;
    }
    host.Sync();
    std::string key = BcdDigits(a, 10, 9);
    uint8_t transfer = 0x82;  // not in the system
    uint64_t cents = 0;
    {
        std::lock_guard<std::mutex> l(lock_);
        auto it = tickets_.find(key);
        if (it != tickets_.end()) {
            cents = it->second.cents;
            // Response code: 0x82 for an unknown key, with amount 0; 0x84 once redeemed; 0x01 for
            // type 0x01; otherwise 0x00.
            transfer = it->second.redeemed ? 0x84 : it->second.type == 0x01 ? 0x01 : 0x00;
        }
        // Set even for an unknown key; status() only marks keys that are in the map.
        pendingTicket_ = key;
    }
    std::vector<uint8_t> data = {0x10, transfer};
    std::vector<uint8_t> amount = Bcd(std::to_string(cents), 5);
    data.insert(data.end(), amount.begin(), amount.end());
    data.push_back(0x00);
    std::vector<uint8_t> number = Bcd(key, 9);
    data.insert(data.end(), number.begin(), number.end());
    // Kept so a retried 0x71 resends exactly these bytes: 0x10, the code, 5 amount bytes, 0x00 and
    // 9 number bytes.
    transferData_ = data;
    redeemTransfer(host, address);
}

void TTicketHost::redeemTransfer(THost& host, uint8_t address) {
    TFrame f = Ask(host, address, 0x71, transferData_, true);
    // lostRedeemStep_ is only cleared here, so a lost 0x71 answer is retried with transferData_
    // unchanged.
    lostRedeemStep_ = f.answer.size() >= 6 && GoodCrc(f.answer) ? 0 : 0x71;
}

void TTicketHost::status(THost& host, uint8_t address) {
    TFrame f = Ask(host, address, 0x71, {0x01, 0xFF}, true);
    if (f.answer.size() < 6 || !GoodCrc(f.answer))
        return;
    std::lock_guard<std::mutex> l(lock_);
    lastStatus_ = f.answer[3];
    statusReads_++;
    // A status of 0x02 or lower marks the ticket last offered by redeem() as redeemed.
    if (lastStatus_ <= 0x02 && tickets_.count(pendingTicket_))
        tickets_[pendingTicket_].redeemed = true;
}

void TTicketHost::AddTicket(const std::string& digits18, uint64_t cents, int type) {
    Ticket t;
    t.cents = cents;
    t.type = type;
    std::lock_guard<std::mutex> l(lock_);
    // Unlike readRecord, this overwrites an existing entry, leaving machine 0 and redeemed false.
    tickets_[digits18] = t;
}

std::map<std::string, TTicketHost::Ticket> TTicketHost::Tickets() {
    std::lock_guard<std::mutex> l(lock_);
    // Returns a copy, so callers can iterate without holding lock_ while Serve runs.
    return tickets_;
}

std::vector<int> TTicketHost::Seen() {
    std::lock_guard<std::mutex> l(lock_);
    return seen_;
}

}  // namespace sashost

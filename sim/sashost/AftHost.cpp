// The host's side of AFT: request bytes, answer parsing and the serve loop.
#include "AftHost.h"

#include <chrono>
#include <thread>

namespace sashost {

namespace {
// Reads five packed BCD bytes from `from` as ten decimal digits of cents; e.g. the bytes 00 00 00
// 12 34 give 1234.
uint64_t Cents(const std::vector<uint8_t>& a, size_t from) {
    return std::stoull(BcdDigits(a, from, 5));
}

// Little-endian: a[from] is the lowest byte, so 01 00 00 00 reads as 1.
uint32_t Le32(const std::vector<uint8_t>& a, size_t from) {
    return static_cast<uint32_t>(a[from]) | static_cast<uint32_t>(a[from + 1]) << 8 |
           static_cast<uint32_t>(a[from + 2]) << 16 | static_cast<uint32_t>(a[from + 3]) << 24;
}
}  // namespace

std::vector<uint8_t> AftTransferData(const TAftTransfer& t) {
    // Layout after the length byte that is put in front at the end: code, a zero byte, type, three
    // 5-byte BCD amounts (cashable, restricted, nonrestricted), flags, the asset low byte first,
    // 20 zero key bytes, the ID's length and the ID, then zeroed expiration, pool ID and receipt
    // length.
    std::vector<uint8_t> d = {t.code, 0x00, t.type};
    for (uint64_t cents : {t.cashable, t.restricted, t.nonrestricted}) {
        // Ten digits per amount; Bcd cuts off the highest digits of anything above 9999999999
        // cents.
        std::vector<uint8_t> b = Bcd(std::to_string(cents), 5);
        d.insert(d.end(), b.begin(), b.end());
    }
    d.push_back(t.flags);
    for (int i = 0; i < 4; i++)
        d.push_back(static_cast<uint8_t>(t.asset >> (8 * i)));
    d.insert(d.end(), 20, 0x00);  // registration key: none
    d.push_back(static_cast<uint8_t>(t.id.size()));
    d.insert(d.end(), t.id.begin(), t.id.end());
    d.insert(d.end(), 4, 0x00);  // expiration
    d.insert(d.end(), 2, 0x00);  // pool ID
    d.push_back(0x00);           // receipt data length
    // The length counts every byte after itself; with the ID "H1" it is 3+15+1+4+20+1+2+4+2+1 =
    // 53.
    d.insert(d.begin(), static_cast<uint8_t>(d.size()));
    return d;
}

bool ParseAftRecord(const std::vector<uint8_t>& a, TAftRecord* out) {
    *out = TAftRecord();
    // The record is reset first, so a rejected answer leaves ok false and every field at its
    // default. The length byte must equal the size less address, command, length and two CRC
    // bytes; 8 bytes (length 3) is the shortest record: position, status and receipt.
    if (a.size() < 8 || a[1] != 0x72 || !GoodCrc(a) || a[2] != a.size() - 5)
        return false;
    out->position = a[3];
    out->status = a[4];
    out->receipt = a[5];
    // Only a record of at least 30 bytes carries amounts, asset and ID; a shorter one is still ok
    // with just position, status and receipt. Byte 22 is not read.
    if (a.size() >= 30) {
        out->type = a[6];
        out->cashable = Cents(a, 7);
        out->restricted = Cents(a, 12);
        out->nonrestricted = Cents(a, 17);
        out->asset = Le32(a, 23);
        const size_t n = a[27];
        // The ID must end before the two CRC bytes; a 30-byte record, for one, allows only n = 0.
        if (28 + n > a.size() - 2)
            return false;
        out->id.assign(a.begin() + 28, a.begin() + 28 + static_cast<long>(n));
    }
    out->ok = true;
    return true;
}

bool ParseAftStatus(const std::vector<uint8_t>& a, TAftStatus* out) {
    *out = TAftStatus();
    // A status answer has one fixed size: 40 bytes with the length byte 0x23 (35 = 40 - 5). Bytes
    // 32 to 37 are not read.
    if (a.size() != 40 || a[1] != 0x74 || a[2] != 0x23 || !GoodCrc(a))
        return false;
    out->asset = Le32(a, 3);
    out->lock = a[7];
    out->available = a[8];
    out->cashoutStatus = a[9];
    out->status = a[10];
    out->historySize = a[11];
    out->cashable = Cents(a, 12);
    out->restricted = Cents(a, 17);
    out->nonrestricted = Cents(a, 22);
    out->limit = Cents(a, 27);
    out->ok = true;
    return true;
}

namespace {
// Long poll 0x74 with its four data bytes, acknowledged.
TAftStatus LockPoll(THost& host, uint8_t address, const std::vector<uint8_t>& data) {
    // A missing or damaged answer leaves s with ok false, which the caller has to check.
    TAftStatus s;
    ParseAftStatus(Ask(host, address, 0x74, data, true).answer, &s);
    // The sync poll that follows acknowledges the answer just taken.
    host.Sync();
    return s;
}
}  // namespace

TAftStatus TAftHost::Status(THost& host, uint8_t address) {
    // The first data byte selects the 0x74 action: 0xFF here, 0x00 with a condition in Lock, 0x80
    // in Cancel.
    return LockPoll(host, address, {0xFF, 0x00, 0x00, 0x00});
}

TAftStatus TAftHost::Lock(THost& host, uint8_t address, uint8_t condition, unsigned hundredths) {
    // Four BCD digits: 500 hundredths give 05 00; anything above 9999 loses its highest digits.
    const std::vector<uint8_t> t = Bcd(std::to_string(hundredths), 2);
    return LockPoll(host, address, {0x00, condition, t[0], t[1]});
}

TAftStatus TAftHost::Cancel(THost& host, uint8_t address) {
    return LockPoll(host, address, {0x80, 0x00, 0x00, 0x00});
}

TAftRecord TAftHost::Transfer(THost& host, uint8_t address, const TAftTransfer& t) {
    TAftRecord r;
    ParseAftRecord(Ask(host, address, 0x72, AftTransferData(t), true).answer, &r);
    host.Sync();
    return r;
}

TAftRecord TAftHost::Interrogate(THost& host, uint8_t address, uint8_t index) {
    TAftRecord r;
    // Interrogation data: length 2, then 0xFF and the history index; WaitFinal asks with index 0.
    ParseAftRecord(Ask(host, address, 0x72, {0x02, 0xFF, index}, true).answer, &r);
    host.Sync();
    return r;
}

TAftRecord TAftHost::WaitFinal(THost& host, uint8_t address, const std::string& id, int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // Serving each round keeps exceptions read and acknowledged while waiting; when this runs
        // from Serve, answering_ stops a nested cash-out answer.
        Serve(host, address);
        TAftRecord r = Interrogate(host, address);
        // Status 0x40 counts as not yet final; a record with another ID is passed over, so it can
        // end the wait only by timeout.
        if (r.ok && r.id == id && r.status != 0x40)
            return r;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The time ran out: a default record, ok false.
    return TAftRecord();
}

std::string TAftHost::NextId() {
    // The IDs run "H1", "H2", ... from next_; they are unique only within one TAftHost.
    return "H" + std::to_string(next_++);
}

int TAftHost::Serve(THost& host, uint8_t address) {
    TFrame f = host.GeneralPoll(address);
    // Only a single nonzero byte counts as an exception; no answer, a zero byte or a frame of
    // several bytes (such as a real-time event) returns 0.
    if (f.answer.size() != 1 || f.answer[0] == 0x00) {
        host.Sync();
        return 0;
    }
    const int code = f.answer[0];
    seen.push_back(code);
    host.Sync();  // the next poll acknowledges the last answer
    // The machine repeats its request until a transfer came; one answer.
    if ((code == 0x6A || code == 0x6B) && answerCashouts && !answering_) {
        answering_ = true;
        const TAftStatus s = Status(host, address);
        // With no status or nothing held, no transfer is made and the request is left for a later
        // poll.
        if (!s.ok || s.cashable + s.restricted + s.nonrestricted == 0) {
            answering_ = false;
            return code;
        }
        TAftTransfer t;
        // 0x6A is answered with type 0x80, 0x6B with 0x90.
        t.type = code == 0x6A ? 0x80 : 0x90;
        // The win alone is wanted, not all the machine holds: partial
        // transfers allowed, so the machine sends its win of what is asked.
        t.code = code == 0x6B ? 0x01 : 0x00;
        t.cashable = s.cashable;
        t.restricted = s.restricted;
        t.nonrestricted = s.nonrestricted;
        t.asset = s.asset;
        t.id = NextId();
        const TAftRecord accepted = Transfer(host, address, t);
        // Status 0x40 is taken as accepted but still pending, and WaitFinal follows it to a final
        // status; with any other status nothing is recorded.
        if (accepted.ok && accepted.status == 0x40) {
            const TAftRecord done = WaitFinal(host, address, t.id, 30);
            if (done.ok)
                cashedOut.push_back(done);
        }
        answering_ = false;
    }
    return code;
}

}  // namespace sashost

// The host's side of AFT: lock and status (long poll 0x74), transfers to and
// from the machine and their interrogation (0x72), and a general-poll loop
// that answers the machine's cash-out requests (exceptions 0x6A and 0x6B)
// with a transfer of what it holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "SASHost.h"

namespace sashost {

struct TAftTransfer {
    uint8_t code = 0x00;                                       // 0x00 full only, 0x01 partial allowed
    uint8_t type = 0x00;                                       // 0x00 to the machine, 0x80 / 0x90 to the host
    uint64_t cashable = 0, restricted = 0, nonrestricted = 0;  // cents
    uint8_t flags = 0;
    uint32_t asset = 1;
    std::string id;
};

struct TAftRecord {
    bool ok = false;  // a whole answer with a good CRC
    uint8_t position = 0, status = 0xFF, receipt = 0xFF, type = 0;
    uint64_t cashable = 0, restricted = 0, nonrestricted = 0;
    uint32_t asset = 0;
    std::string id;
    uint64_t Sum() const { return cashable + restricted + nonrestricted; }
};

struct TAftStatus {
    bool ok = false;
    uint32_t asset = 0;
    uint8_t lock = 0xFF, available = 0, cashoutStatus = 0, status = 0, historySize = 0;
    uint64_t cashable = 0, restricted = 0, nonrestricted = 0, limit = 0;  // cents
};

// The data of a 0x72 transfer request, its length byte first.
std::vector<uint8_t> AftTransferData(const TAftTransfer& t);
bool ParseAftRecord(const std::vector<uint8_t>& answer, TAftRecord* out);
bool ParseAftStatus(const std::vector<uint8_t>& answer, TAftStatus* out);

class TAftHost {
public:
    TAftStatus Status(THost& host, uint8_t address);
    // Lock for the conditions (0x01 to the machine, 0x02 from it) for the
    // time in hundredths of a second.
    TAftStatus Lock(THost& host, uint8_t address, uint8_t condition, unsigned hundredths);
    TAftStatus Cancel(THost& host, uint8_t address);
    TAftRecord Transfer(THost& host, uint8_t address, const TAftTransfer& t);
    TAftRecord Interrogate(THost& host, uint8_t address, uint8_t index = 0);
    // General polls (served as by Serve) until the newest transfer carries
    // the ID with a final status; the record (ok false when the time ran out).
    TAftRecord WaitFinal(THost& host, uint8_t address, const std::string& id, int seconds);
    // One general poll; a cash-out request is answered with a transfer of
    // everything the machine holds, a win cash-out request (0x6B) with a win
    // transfer that allows a part of it (when answerCashouts).  The exception
    // code, 0 when none.
    int Serve(THost& host, uint8_t address);

    bool answerCashouts = true;
    std::vector<int> seen;              // every exception code, in order
    std::vector<TAftRecord> cashedOut;  // the final records of the cash-outs answered
    std::string NextId();

private:
    unsigned next_ = 1;
    bool answering_ = false;
};

}  // namespace sashost

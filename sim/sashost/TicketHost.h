// The host's ticket validation system: it configures secure enhanced
// validation, reads the validation records that machines report after a
// print, hands out system validation numbers, and validates tickets that
// machines hold in their acceptors (redeemed once).  One object can serve
// several machines, so a ticket printed on one is redeemed on another.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "SASHost.h"

namespace sashost {

class TTicketHost {
public:
    struct Ticket {
        uint64_t cents = 0;
        int type = 0;  // validation type of the record (0x00 cashable, 0x01 restricted, 0x10 receipt)
        uint8_t machine = 0;
        bool redeemed = false;
    };

    // Sets the machine's validation ID and sequence number (long poll 0x4C);
    // true when the machine answered them back.
    bool Configure(THost& host, uint8_t address, uint32_t id, uint32_t seq);
    // One general poll of the machine and the long polls its exception asks
    // for; returns the exception code (0 when none).
    int Serve(THost& host, uint8_t address);

    // A ticket the system knows from elsewhere (another machine printed it).
    void AddTicket(const std::string& digits18, uint64_t cents, int type = 0x00);
    // Tickets by their 18 digits (system ID and validation number).
    std::map<std::string, Ticket> Tickets();
    // Every exception code served, in order.
    std::vector<int> Seen();
    // Status of the last redemption a machine reported (long poll 0x71, 0xFF).
    int LastRedemptionStatus() const { return lastStatus_; }
    // How many such statuses were read.
    int RedemptionStatusReads() const { return statusReads_; }

    // System validation: the ID and the next number handed out.
    uint8_t systemId = 0x42;
    uint64_t nextNumber = 1000000000000001ULL;
    // How many more requests for a system number are answered (-1: all);
    // the ones after are never answered, as by a host that hangs.
    std::atomic<int> numbersToAnswer{-1};

private:
    void readRecord(THost& host, uint8_t address);
    void redeem(THost& host, uint8_t address);
    void redeemTransfer(THost& host, uint8_t address);
    void status(THost& host, uint8_t address);
    void systemNumber(THost& host, uint8_t address);

    std::mutex lock_;
    std::map<std::string, Ticket> tickets_;
    std::vector<int> seen_;
    std::string pendingTicket_;
    std::atomic<int> lastStatus_{-1};
    std::atomic<int> statusReads_{0};
    // The redemption's long poll (0x70 or 0x71) that got no answer, 0 none,
    // and the data of the last 0x71 sent.
    int lostRedeemStep_ = 0;
    std::vector<uint8_t> transferData_;
};

}  // namespace sashost

// Validation and redemption state the ticket long polls read and write, and
// the ticket switches as the stack reads them from its parameters.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sas/SASPoll.h"
#include "sas/TString.h"

class TSASModule;

// Held by the channel; written by the protocol thread (long polls) and by
// the ticket-in path of the main thread (the bar code in escrow).
struct TSASTicketState {
    // System validation: 0 none waiting, 1 asked (0x3D/0x57 pending),
    // 2 long poll 0x57 answered, 3/5 number received, 4 host refused.
    std::atomic<int> sysValStatus{0};
    std::atomic<int> sysValKind{0};
    TString sysValAmount;
    TString sysValID, sysValNumber;
    // Redemption cycle of an inserted ticket.
    std::atomic<int> redeemState{0};
    // The last machine validation ID and sequence number the host sent (0x4C).
    std::atomic<int> nLastHostValID{0};
    std::atomic<int> nLastHostSeqNum{0};
    std::atomic<int> gmStatus{0};
    TString ticketInEscrow;   // bar code held by the acceptor (read with GetSafe)
    mutable std::mutex lock;  // sysValAmount, sysValID, sysValNumber
};

// Ticket switches (parameters of the stack; false when the module is null).
namespace sasticket {
bool IsSystemValidation(TSASModule* m);
bool IsSecureEnhancedValidation(TSASModule* m);
bool IsSecureEnhancedOrSystemValidation(TSASModule* m);
bool IsValidationConfigurationSet(TSASModule* m);
bool TicketInEnabled(TSASModule* m);
bool TicketOutEnabled(TSASModule* m);
bool PromotionalTicketInEnabled(TSASModule* m);
bool PrintPromoTickets(TSASModule* m);
bool PrintHandPayReceipt(TSASModule* m);
bool ValidateHandPaysAndReceipts(TSASModule* m);
// Secure enhanced validation set by the host: MACHINE_VALIDATION_ID,
// VALIDATION_SEQ_NUM and VALIDATION_CONF_SET; 1 when all were stored.
int SetMachineValidationIDAndSeqNum(TSASModule* m, int id, int seq);
int GetValidationID(TSASModule* m);
unsigned int GetSeqNum(TSASModule* m);
// Expiration in days of a validation type (0x00 cashable, 0x01 restricted).
int GetIntExpiration(TSASModule* m, int type);
// Stores an expiration sent by the host (long polls 0x7B and 0x7D).
void SetExpiration(TSASModule* m, int type, int days, unsigned char poll);
}  // namespace sasticket

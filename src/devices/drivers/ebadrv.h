// ID003 bank-note and ticket acceptor driver: commands, getters and the record the money module fills.
#pragma once

#include <cstdint>
#include <string>

namespace ebadrv {

struct TInitData {
    char PortName[100] = {};
    int32_t EscrowTimeoutMs = 30000;
    uint8_t DenominationMask = 255;  // bit k: denomination k + 1 accepted
    uint8_t SecurityMask = 240;
    uint8_t AcceptTickets = 1;
    uint8_t AcceptBanknotes = 1;
    int32_t BarcodeLength = 18;
    int32_t BarcodeType = 1;
    int32_t EventEscrow = 0x41002;
    int32_t EventStacked = 0x41004;
    int32_t EventReturned = 0x41080;
    int32_t EventStackerOpen = 0x41008;
    int32_t EventStackerClosed = 0x41400;
    int32_t EventStackerFull = 0x41010;
    int32_t EventAcceptorJam = 0x41020;
    int32_t EventStackerJam = 0x41040;
    int32_t EventPowerUpBillInAcceptor = 0x41100;
    int32_t EventPowerUpBillInStacker = 0x41200;
    int32_t EventCommError = 0x41001;
    int32_t EventCommOk = 0x41000;
    int32_t EventTicketEscrow = 0x41802;
    int32_t EventTicketStacked = 0x41804;
    int32_t EventTicketReturned = 0x41880;
    int32_t ChannelMCID[9] = {2000, 2002, 2004, 2006, 2008, 2010, 2012, 2014, 2016};
    // How long the acceptor keeps a held item without a further hold (its
    // own hold time; no longer than the acceptor's).  An acceptor that
    // answers "holding" (0x19, no escrow code) to a held item shows which
    // item it holds only through the driver's reads that followed the
    // item's escrow code: after a gap longer than this between two answers
    // the item held may be the next one, and the driver hands it back.
    int32_t HoldTimeMs = 2000;
};

// Handle, or null when the argument is null, memory runs out or the port does not open.
void* Init(const TInitData* in);
void Destroy(void* h);
// Commands: 0, or -1 for a bad handle.
int EnableDevice(void* h);
int DisableDevice(void* h);
int BillStack1(void* h);
int BillStack2(void* h);
int BillReturn(void* h);
// Stack or return only the item reported in escrow with this number (the
// data2 of its escrow event; 0: whichever item is held when the command
// runs).  The driver sends nothing when that item is no longer in escrow
// (handed back by the escrow time-out, say).  0, or -1 for a bad handle.
int BillStack1For(void* h, uint32_t item);
int BillReturnFor(void* h, uint32_t item);
// 1 while the item reported with this number waits in escrow for the
// module's decision; 0 once it is gone (stacked, handed back, reset); -1 bad handle.
int IsEscrowHeld(void* h, uint32_t item);
int ResetDevice(void* h);
// Low 8 bits of the escrow data of the last item (255 for a ticket or an unknown note); -1 bad handle.
int GetLastEscrowData(void* h);
// Copies 19 bytes of the last ticket's bar code (text and terminator) into out; -1 bad handle or null out.
int GetLastTicketData(void* h, char* out);
// Where the acceptor said an item was when the driver started, read before
// its first reset: -1 not known yet, 0 no item (a plain power-up, or an idle
// acceptor), 1 an item in the acceptor (status 0x41, or escrow held over the
// restart: the reset hands it back), 2 an item at the stacker (status 0x42,
// or stacking / vend valid / stacked held over the restart); -2 bad handle.
enum : int { POWER_UP_UNKNOWN = -1, POWER_UP_NO_ITEM = 0, POWER_UP_IN_ACCEPTOR = 1, POWER_UP_IN_STACKER = 2 };
int GetPowerUpItem(void* h);
// Items lost to the acceptor in the middle of a run: power-ups after the
// start's, resets that could not tell where the reported item went, and
// fault statuses while an item was reported;
// GetPowerUpItem then tells where the item went, for the last of them.
// -1 bad handle.
int GetMidRunPowerUps(void* h);
// Eight version pieces and the boot version; null outputs are skipped.  -1 bad handle.
int GetDeviceData(void* h, std::string* out[9]);

}  // namespace ebadrv

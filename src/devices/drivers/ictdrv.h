// ICT bank-note acceptor driver: commands, getters and the record the money module fills.
#pragma once

#include <cstdint>
#include <string>

namespace ictdrv {

struct TInitData {
    char PortName[100] = {};
    int32_t EventEscrow = 0x48002;
    int32_t EventStacked = 0x48004;
    int32_t EventReturned = 0x48080;
    int32_t EventStackerOpen = 0x48008;
    int32_t EventStackerFull = 0x48010;  // kept for the module; the acceptor does not report it
    int32_t EventAcceptorJam = 0x48020;
    int32_t EventStackerJam = 0x48040;
    int32_t EventPowerUpBillInAcceptor = 0x48100;
    int32_t EventPowerUpBillInStacker = 0x48200;
    int32_t EventCommError = 0x48001;
    int32_t ChannelMCID[8] = {2000, 2002, 2004, 2006, 2008, 2010, 2012, 2014};
};

// Handle; null only for a null argument or no memory (a port that does not open
// leaves a running driver that reports its communication error).
void* Init(const TInitData* in);
void Destroy(void* h);
int EnableDevice(void* h);
int DisableDevice(void* h);
int BillStack1(void* h);
int BillReturn(void* h);
// Stack or return only the note reported in escrow with this number (the
// data2 of its escrow event; 0: whichever note is held when the command
// runs); nothing is sent once that note is no longer in escrow (the acceptor
// handed it back).  0, or -1 for a bad handle.
int BillStack1For(void* h, uint32_t item);
int BillReturnFor(void* h, uint32_t item);
// 1 while the note reported with this number waits in escrow; 0 once it is
// gone (stacked, handed back, an error or power-up report); -1 bad handle.
int IsEscrowHeld(void* h, uint32_t item);
// Low 8 bits of the last note's escrow data (255 before any note); -1 bad handle.
int GetLastEscrowData(void* h);
// Where the acceptor said a note was when it powered up: -1 not known yet,
// 0 none (no power-up report, or one without a note), 1 in the acceptor (0x80
// then 0x11: handed back), 2 in the stacker (0x80 then 0x10); -2 bad handle.
int GetPowerUpItem(void* h);
// Power-up reports that came after the start's (the acceptor lost power in
// the middle of a run), and fault bytes that dropped a reported note from
// escrow (counted with no place known, 0); GetPowerUpItem then tells where
// the note held went, for the last of them.  -1 bad handle.
int GetMidRunPowerUps(void* h);
// The acceptor gives no version data: every output that is not null is emptied.  -1 bad handle.
int GetDeviceData(void* h, std::string* out[9]);

}  // namespace ictdrv

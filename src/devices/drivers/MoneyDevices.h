// The money devices by type: one table of operations per bank-note acceptor and ticket printer model.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moneydevices {

// Type numbers (class bit plus model bit) of the device parameters.
constexpr int kTypeId003 = 0x41000;
constexpr int kTypeIct = 0x48000;
constexpr int kTypeIthaca950 = 0x401000;
constexpr int kTypeGen2 = 0x402000;

// What the money module hands an acceptor at start; the event codes are the
// module's (the drivers' start records carry them as their defaults).
struct TBillAcceptorStart {
    std::string Port;
    int32_t EscrowTimeoutMs = 30000;
    uint8_t DenominationMask = 255;
    uint8_t SecurityMask = 240;
    uint8_t AcceptTickets = 1;
    uint8_t AcceptBanknotes = 1;
    int32_t BarcodeLength = 18;
};

struct TBillAcceptorOps {
    int Type;
    const char* Name;
    void* (*Start)(const TBillAcceptorStart& start);  // handle or null
    void (*Destroy)(void* h);
    int (*EnableDevice)(void* h);
    int (*DisableDevice)(void* h);
    int (*BillStack1)(void* h);
    int (*BillReturn)(void* h);
    int (*GetLastEscrowData)(void* h);
    int (*GetLastTicketData)(void* h, char* out19);  // null: the model reads no tickets
    // The decision for one reported item (the escrow event's data2), carried
    // out only while that item is still in escrow; and whether it still is.
    int (*BillStack1For)(void* h, uint32_t item);
    int (*BillReturnFor)(void* h, uint32_t item);
    int (*IsEscrowHeld)(void* h, uint32_t item);
};

struct TTicketPrinterStart {
    std::string Port;
    int Baud = 9600;
    bool UpdateTemplates = false;  // GEN2 only
    int EventOperating = 0x400002, EventResetting = 0x400004, EventCommError = 0x401001, EventPrinterError = 0x400080,
        EventPrinting = 0x400010, EventTicketLow = 0x400020;
};

struct TTicketPrinterOps {
    int Type;
    const char* Name;
    void* (*Start)(const TTicketPrinterStart& start);
    void (*Destroy)(void* h);
    // layout: 1 for every ticket but hand-pay receipts (0); a model without layouts ignores it.
    int (*PrintTicket)(void* h, int layout, const std::vector<std::string>& strings);
    int (*PrintLastTicket)(void* h);
    std::string (*GetLastSuccessfulyPrintedTicketCode)(void* h);
    int (*IsPrinterReady)(void* h);
    int (*IsHeadUp)(void* h);
    int (*IsChasisOpen)(void* h);
    int (*IsTicketLow)(void* h);
    int (*IsTicketPaperLoaded)(void* h);
    int (*IsTicketReadyToBeTaken)(void* h);
    int (*IsPaperJam)(void* h);
    int (*IsTicketPrintingCompleted)(void* h);
};

// The table for a device type (compared whole), or null for 0 or a type no driver serves.
const TBillAcceptorOps* FindBillAcceptor(int type);
const TTicketPrinterOps* FindTicketPrinter(int type);

}  // namespace moneydevices

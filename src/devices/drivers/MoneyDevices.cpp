// The money devices by type: the tables of the two acceptors and the two printers.
#include "devices/drivers/MoneyDevices.h"

#include <cstring>

#include "devices/drivers/ebadrv.h"
#include "devices/drivers/gen2drv.h"
#include "devices/drivers/ictdrv.h"
#include "devices/drivers/ithacha950drv.h"

namespace moneydevices {

namespace {

// Copies at most size-1 characters of the port name and passes the remaining acceptor settings
// from the start record.
void* StartEba(const TBillAcceptorStart& s) {
    ebadrv::TInitData in;
    std::strncpy(in.PortName, s.Port.c_str(), sizeof in.PortName - 1);
    in.EscrowTimeoutMs = s.EscrowTimeoutMs;
    in.DenominationMask = s.DenominationMask;
    in.SecurityMask = s.SecurityMask;
    in.AcceptTickets = s.AcceptTickets;
    in.AcceptBanknotes = s.AcceptBanknotes;
    in.BarcodeLength = s.BarcodeLength;
    return ebadrv::Init(&in);
}

// ICT receives only the port; the masks, timeout, ticket and bank-note flags and barcode length
// are not passed.
void* StartIct(const TBillAcceptorStart& s) {
    ictdrv::TInitData in;
    std::strncpy(in.PortName, s.Port.c_str(), sizeof in.PortName - 1);
    return ictdrv::Init(&in);
}

// Ithaca receives no UpdateTemplates; only GEN2 takes it.
void* StartIthaca(const TTicketPrinterStart& s) {
    return ithacha950drv::Init(s.Port.c_str(), s.Baud, s.EventOperating, s.EventResetting, s.EventCommError,
                               s.EventPrinterError, s.EventPrinting, s.EventTicketLow);
}

void* StartGen2(const TTicketPrinterStart& s) {
    return gen2drv::Init(s.Port.c_str(), s.Baud, s.UpdateTemplates, s.EventOperating, s.EventResetting,
                         s.EventCommError, s.EventPrinterError, s.EventPrinting, s.EventTicketLow);
}

// Adapts gen2drv::PrintTicket to the table's signature by dropping the layout argument.
int Gen2Print(void* h, int, const std::vector<std::string>& strings) {
    return gen2drv::PrintTicket(h, strings);
}

// The initializers follow the field order of TBillAcceptorOps. ICT has a null GetLastTicketData,
// which callers must check before use.
const TBillAcceptorOps kAcceptors[] = {
    {kTypeId003, "ebadrv", StartEba, ebadrv::Destroy, ebadrv::EnableDevice, ebadrv::DisableDevice, ebadrv::BillStack1,
     ebadrv::BillReturn, ebadrv::GetLastEscrowData, ebadrv::GetLastTicketData, ebadrv::BillStack1For,
     ebadrv::BillReturnFor, ebadrv::IsEscrowHeld},
    {kTypeIct, "ictdrv", StartIct, ictdrv::Destroy, ictdrv::EnableDevice, ictdrv::DisableDevice, ictdrv::BillStack1,
     ictdrv::BillReturn, ictdrv::GetLastEscrowData, nullptr, ictdrv::BillStack1For, ictdrv::BillReturnFor,
     ictdrv::IsEscrowHeld},
};

// One entry per printer model, in TTicketPrinterOps field order. Only Start and PrintTicket differ
// from the plain driver functions.
const TTicketPrinterOps kPrinters[] = {
    {kTypeIthaca950, "ithacha950drv", StartIthaca, ithacha950drv::Destroy, ithacha950drv::PrintTicket,
     ithacha950drv::PrintLastTicket, ithacha950drv::GetLastSuccessfulyPrintedTicketCode, ithacha950drv::IsPrinterReady,
     ithacha950drv::IsHeadUp, ithacha950drv::IsChasisOpen, ithacha950drv::IsTicketLow,
     ithacha950drv::IsTicketPaperLoaded, ithacha950drv::IsTicketReadyToBeTaken, ithacha950drv::IsPaperJam,
     ithacha950drv::IsTicketPrintingCompleted},
    {kTypeGen2, "gen2drv", StartGen2, gen2drv::Destroy, Gen2Print, gen2drv::PrintLastTicket,
     gen2drv::GetLastSuccessfulyPrintedTicketCode, gen2drv::IsPrinterReady, gen2drv::IsHeadUp, gen2drv::IsChasisOpen,
     gen2drv::IsTicketLow, gen2drv::IsTicketPaperLoaded, gen2drv::IsTicketReadyToBeTaken, gen2drv::IsPaperJam,
     gen2drv::IsTicketPrintingCompleted},
};

}  // namespace

// Linear search on the whole type number, returning the first match. 0 or an unknown type gives
// null, since no entry has those types.
const TBillAcceptorOps* FindBillAcceptor(int type) {
    for (const auto& a : kAcceptors)
        if (a.Type == type)
            return &a;
    return nullptr;
}

// Same search over the printers; for example, 0x402000 finds the GEN2 entry.
const TTicketPrinterOps* FindTicketPrinter(int type) {
    for (const auto& p : kPrinters)
        if (p.Type == type)
            return &p;
    return nullptr;
}

}  // namespace moneydevices

// Ithaca 950 ticket printer driver: print requests, status flags and the last printed ticket.
#pragma once

#include <string>
#include <vector>

namespace ithacha950drv {

// Handle, or null for a null path or a port that does not open.  Event codes in this order:
// operating, resetting, communication error, printer error, printing, ticket low.
void* Init(const char* port, int baud, int evOperating, int evResetting, int evCommError, int evPrinterError,
           int evPrinting, int evTicketLow);
void Destroy(void* h);
// strings[k-1] is ticket string k (1 validation number ... 14 bar code of 18 characters).
// 0 requested; -1 bad handle, string 14 not 18 characters or a ticket too long for the printer;
// -2 printer not ready or a request pending.
int PrintTicket(void* h, int layout, const std::vector<std::string>& strings);
// 0 requested again; -1 bad handle; -3 no ticket in memory; -2 not ready or pending.
int PrintLastTicket(void* h);
// How the last print ended (printercommon::TJobOutcome): kJobUnderWay from its
// request on; kJobNone before any, and for a bad handle.
int PrintOutcome(void* h);
std::string GetLastSuccessfulyPrintedTicketCode(void* h);
int SetLastSuccessfulyPrintedTicketCode(void* h, const std::string& code);
int IsPrinterReady(void* h);
int IsHeadUp(void* h);
int IsChasisOpen(void* h);
int IsTicketLow(void* h);
int IsTicketPaperLoaded(void* h);
int IsTicketReadyToBeTaken(void* h);
int IsPaperJam(void* h);
int IsTicketPrintingCompleted(void* h);   // read and cleared
int IsBarcodePrintingCompleted(void* h);  // read and cleared
int GetDeviceData(void* h, std::string* out);
int ResetDevice(void* h);

}  // namespace ithacha950drv

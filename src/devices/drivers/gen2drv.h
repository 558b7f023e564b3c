// GEN2 ticket printer driver: print requests, status flags and the last printed ticket.
#pragma once

#include <string>
#include <vector>

namespace gen2drv {

// Handle, or null for a null path or a port that does not open.  Event codes in this order:
// operating, resetting, communication error, printer error, printing, ticket low.
void* Init(const char* port, int baud, bool updateTemplates, int evOperating, int evResetting, int evCommError,
           int evPrinterError, int evPrinting, int evTicketLow);
void Destroy(void* h);
// strings[k-1] is ticket string k (1 validation number ... 14 bar code of 18 characters, 15 void text,
// 16 validation text).  0 requested; -1 bad handle, string 14 not 18 characters or a command too long;
// -2 printer not ready or a request pending.
int PrintTicket(void* h, const std::vector<std::string>& strings);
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
// A status warning that stays set is written again after this long (10000 ms
// unless set): 0, -1 for a bad handle.
int SetWarningRepeatMs(void* h, unsigned ms);

}  // namespace gen2drv

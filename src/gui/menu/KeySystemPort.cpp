// The admin key system seen through the pages' interface.
#include "gui/menu/KeySystemPort.h"

#include "devices/AdminKeySystem.h"
#include "devices/MoneyAcceptor.h"

namespace menu {

// The device's bool is turned into the 1 or 0 the page interface expects. Each method forwards to
// pKeys without checking it, and Keys() hands out this port only when pKeys is set.
int TKeySystemPort::KeyHasPermissionFor(short position, int keyIndex) {
    return pKeys->KeyHasPermissionFor(position, keyIndex) ? 1 : 0;
}
long TKeySystemPort::GetCurrentKeyNumber() {
    return pKeys->GetCurrentKeyNumber();
}
long TKeySystemPort::GetCurrentKeyCounterID() {
    return pKeys->GetCurrentKeyCounterID();
}
std::string TKeySystemPort::GetCurrentKeyDescription() {
    return pKeys->GetCurrentKeyDescription();
}
long TKeySystemPort::GetPayoutCredit() {
    return pKeys->GetPayoutCredit();
}
long TKeySystemPort::GetPayoutCreditC() {
    return pKeys->GetPayoutCreditC();
}
long TKeySystemPort::GetPayoutCreditP() {
    return pKeys->GetPayoutCreditP();
}
int TKeySystemPort::ClearPayoutCredit() {
    return pKeys->ClearPayoutCredit();
}
int TKeySystemPort::IncPayoutCredit(long credits) {
    return pKeys->IncPayoutCredit(credits);
}
int TKeySystemPort::PreparePayoutCredit() {
    return pKeys->PreparePayoutCredit();
}
int TKeySystemPort::PayoutCommit() {
    return pKeys->PayoutCommit();
}
int TKeySystemPort::PayoutCancel() {
    return pKeys->PayoutCancel();
}
// Money amounts stay double on this path, while payout works in long credits.
double TKeySystemPort::GetPayinMoneyValue() {
    return pKeys->GetPayinMoneyValue();
}
int TKeySystemPort::ClearPayinMoneyValue() {
    return pKeys->ClearPayinMoneyValue();
}
int TKeySystemPort::IncPayinMoneyValue(double money) {
    return pKeys->IncPayinMoneyValue(money);
}
int TKeySystemPort::PayinCommit() {
    return pKeys->PayinCommit();
}

}  // namespace menu

namespace menu {

// The same bool-to-1/0 conversion as the key port, for each printer state query.
int TMoneyPort::IsTicketPrinterConnected() {
    return pMoney->IsTicketPrinterConnected() ? 1 : 0;
}
int TMoneyPort::IsTicketPrinterReady() {
    return pMoney->IsTicketPrinterReady() ? 1 : 0;
}
int TMoneyPort::IsTicketHeadUp() {
    return pMoney->IsTicketHeadUp() ? 1 : 0;
}
int TMoneyPort::IsTicketChasisOpen() {
    return pMoney->IsTicketChasisOpen() ? 1 : 0;
}
int TMoneyPort::IsTicketPaperJam() {
    return pMoney->IsTicketPaperJam() ? 1 : 0;
}
int TMoneyPort::IsTicketLow() {
    return pMoney->IsTicketLow() ? 1 : 0;
}
int TMoneyPort::IsTicketPaperLoaded() {
    return pMoney->IsTicketPaperLoaded() ? 1 : 0;
}
bool TMoneyPort::IsBillAcceptorConnected() {
    return pMoney->IsBillAcceptorConnected();
}
bool TMoneyPort::IsAcceptorEnabled() {
    // Reads the acceptor's Enabled field directly; any nonzero value counts as enabled.
    return pMoney->Enabled != 0;
}
std::string TMoneyPort::BillStatusText() {
    // Returns a copy of the acceptor's current status text.
    return pMoney->BillStatusText;
}
int TMoneyPort::PrintLastTicket() {
    return pMoney->PrintLastTicket();
}

}  // namespace menu

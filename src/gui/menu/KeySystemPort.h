// The admin key system "AdminKeySystem1" seen through the pages' interface.
#pragma once

#include "gui/menu/MenuPorts.h"

// A forward declaration only; the port calls the device through a pointer.
class TAdminKeySystem;

namespace menu {

// Adapts the pages' TAttendantKeys interface to TAdminKeySystem by forwarding each call one to
// one.
class TKeySystemPort : public TAttendantKeys {
public:
    explicit TKeySystemPort(TAdminKeySystem* keys) : pKeys(keys) {}
    // Public so Keys() can rebind the shared fallback port to the current key system on every
    // call.
    TAdminKeySystem* pKeys;

    int KeyHasPermissionFor(short position, int keyIndex) override;
    long GetCurrentKeyNumber() override;
    long GetCurrentKeyCounterID() override;
    std::string GetCurrentKeyDescription() override;
    long GetPayoutCredit() override;
    long GetPayoutCreditC() override;
    long GetPayoutCreditP() override;
    int ClearPayoutCredit() override;
    int IncPayoutCredit(long credits) override;
    int PreparePayoutCredit() override;
    int PayoutCommit() override;
    int PayoutCancel() override;
    double GetPayinMoneyValue() override;
    int ClearPayinMoneyValue() override;
    int IncPayinMoneyValue(double money) override;
    int PayinCommit() override;
};

}  // namespace menu

class TMoneyAcceptor;

namespace menu {

// The money module "MoneyAcceptor1" seen through the pages' interface.
class TMoneyPort : public TAttendantMoney {
public:
    // Adapts TAttendantMoney to TMoneyAcceptor in the same forwarding way.
    explicit TMoneyPort(TMoneyAcceptor* money) : pMoney(money) {}
    // Public so Money() can rebind the fallback port on every call.
    TMoneyAcceptor* pMoney;

    int IsTicketPrinterConnected() override;
    int IsTicketPrinterReady() override;
    int IsTicketHeadUp() override;
    int IsTicketChasisOpen() override;
    int IsTicketPaperJam() override;
    int IsTicketLow() override;
    int IsTicketPaperLoaded() override;
    bool IsBillAcceptorConnected() override;
    bool IsAcceptorEnabled() override;
    std::string BillStatusText() override;
    int PrintLastTicket() override;
};

}  // namespace menu

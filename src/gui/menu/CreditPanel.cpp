// The pay-in page.
#include "gui/menu/CreditPanel.h"

#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "game/GameClient.h"
#include "gui/menu/MenuPorts.h"

namespace {

// Title, money caption, money, equals, credit.
const menu::TLabelRow kLabels[] = {
    {925, "PayIN manager", 25, 22, 253, 23, 1},
    {708, "Money", 27, 70, 125, 20, 0},
    {0, "0", 153, 70, 125, 20, 2},
    {0, "=", 27, 100, 125, 20, 0},
    {0, "0", 153, 100, 125, 20, 2},
};

// The six amount keys' values are stored per table with these defaults and read through
// AddMoneyKeys.
const menu::TParamRow kValueParams[6] = {
    {"PAYIN_BTN1_VALUE", "1", "Payin Button1 Value", "Value on button 1 on attendant payin panel."},
    {"PAYIN_BTN2_VALUE", "10", "Payin Button2 Value", "Value on button 2 on attendant payin panel."},
    {"PAYIN_BTN3_VALUE", "50", "Payin Button3 Value", "Value on button 3 on attendant payin panel."},
    {"PAYIN_BTN4_VALUE", "100", "Payin Button4 Value", "Value on button 4 on attendant payin panel."},
    {"PAYIN_BTN5_VALUE", "1000", "Payin Button5 Value", "Value on button 5 on attendant payin panel."},
    {"PAYIN_BTN6_VALUE", "10000", "Payin Button6 Value", "Value on button 6 on attendant payin panel."},
};

}  // namespace

// The label pointers are filled in the order of kLabels. The listener hides the page whenever the
// admin key is removed.
TCreditPanel::TCreditPanel(gcn::Container* parent, int x, int y, int w, int h) : TMenuPanelBase(parent, x, y, w, h) {
    TStyleLabel** labels[] = {&pTitleLabel, &pMoneyCaptionLabel, &pMoneyLabel, &pEqualsLabel, &pCreditLabel};
    for (size_t i = 0; i < 5; ++i)
        *labels[i] = menu::AddLabelRow(this, kLabels[i]);
    menu::AddMoneyKeys(this, kValueParams, pValueButtons, pExitButton, pOKButton, pClearButton);
    if (velmo::pApp)
        velmo::pApp->AddActionListener(
            "OnAdminKeyOut",
            new velmo::TahMember<TCreditPanel, void>(this, &TCreditPanel::OnAdminKeyOut, velmo::ahtExecuteEndless));
    setFocusable(true);
}

// Unregisters handlers tied to this page until the call stops returning 0, so no key-out event
// reaches a destroyed page.
TCreditPanel::~TCreditPanel() {
    if (velmo::pApp)
        if (velmo::TAction* a = velmo::pApp->GetAction("OnAdminKeyOut"))
            while (a->UnregisterActionHandlerByRelatedObject(static_cast<void*>(this), true) == 0) {
            }
}

void TCreditPanel::RefreshRows() {
    menu::TAttendantKeys* keys = menu::Keys();
    TGameClient* c = pClient;
    const double m = keys ? keys->GetPayinMoneyValue() : 0.0;
    // The pending money becomes credits, then virtual credits. With no key system or client, both
    // rows show 0.
    const long credits = c ? c->CreditToVirtualCredit(c->MoneyToCredit(m)) : 0;
    menu::SetText(pCreditLabel, std::to_string(credits) + " " + menu::Msg(709, "Credit"));
    menu::SetText(pMoneyLabel, MyUtils::CurrencyToString(m) + " " + Currency);
}

int TCreditPanel::OnShow() {
    TGameClient* c = pClient;
    // An amount key is enabled only when its value is worth at least one virtual credit.
    for (int i = 0; i < 6; ++i)
        pValueButtons[i]->setEnabled(c && c->CreditToVirtualCredit(c->MoneyToCredit(GetValue(i))) > 0);
    RefreshRows();
    return 0;
}

void TCreditPanel::action(const std::string& eventId, gcn::Widget*) {
    if (!isVisible())
        return;
    menu::TAttendantKeys* keys = menu::Keys();
    if (eventId == "btn0") {
        if (keys)
            keys->ClearPayinMoneyValue();
    } else if (eventId == "btnRepeat") {
        const double pending = keys ? keys->GetPayinMoneyValue() : 0.0;
        // A refused booking keeps the attendant's sum and the page open.
        if (keys && pending > 0 && keys->PayinCommit() != 0) {
            menu::Log(menu::kLogFailure,
                      "Attendant pay-in of " + MyUtils::CurrencyToString(pending) + " " + Currency + " was refused.");
            menu::Show3("ERROR:", "Pay-in was not booked.", "", 4000);
            RefreshRows();
            return;
        }
        // Reached after a booked pay-in or with nothing pending: the sum is cleared and the client
        // unlocked before leaving.
        if (keys)
            keys->ClearPayinMoneyValue();
        if (pClient)
            pClient->UnlockClient();
        Exit();
    } else if (eventId == "btnClear") {
        if (keys)
            keys->ClearPayinMoneyValue();
        Hide();
    } else {
        const int i = menu::AmountIndex(eventId);
        // Any other event id maps to an amount key or to -1, and keys with a value of 0 or less
        // add nothing.
        if (i >= 0) {
            const int v = GetValue(i);
            if (v > 0 && keys)
                keys->IncPayinMoneyValue(v);
        }
    }
    // The rows are refreshed after every handled event, including Exit and Clear.
    RefreshRows();
}

// The pay-out page.
#include "gui/menu/PayoutPanel.h"

#include <SDL.h>

#include "framework/Application.h"
#include "game/GameClient.h"
#include "gui/menu/MenuPorts.h"
#include "gui/menu/PayoutEnd.h"

namespace {

// The labels are in the order of the pointer list in the constructor: title, credit caption and
// value, money caption and value.
const menu::TLabelRow kLabels[] = {
    {926, "PayOUT Manager", 25, 22, 253, 23, 1}, {709, "Credit", 27, 70, 125, 20, 0}, {0, "0", 153, 70, 125, 20, 2},
    {708, "Money", 27, 100, 125, 20, 0},         {0, "0", 153, 100, 125, 20, 2},
};

// Key amounts are in money and converted to credits when pressed; key 6's default of 0 makes it
// the "ALL" key.
const menu::TParamRow kAmountParams[6] = {
    {"PAYOUT_BTN1_VALUE", "1", "Payout Button1 Value", "Value on button 1 on attendant payout panel."},
    {"PAYOUT_BTN2_VALUE", "10", "Payout Button2 Value", "Value on button 2 on attendant payout panel."},
    {"PAYOUT_BTN3_VALUE", "50", "Payout Button3 Value", "Value on button 3 on attendant payout panel."},
    {"PAYOUT_BTN4_VALUE", "100", "Payout Button4 Value", "Value on button 4 on attendant payout panel."},
    {"PAYOUT_BTN5_VALUE", "1000", "Payout Button5 Value", "Value on button 5 on attendant payout panel."},
    {"PAYOUT_BTN6_VALUE", "0", "Payout Button6 Value",
     "Value on button 6 on attendant payout panel. 0 means ALL available credit."},
};
const menu::TParamRow kPartial = {"ALLOW_PARTIAL_PAYOUT", "1", "Allow Partial Payout",
                                  "Ali dovolimo parcialna izplacila."};

}  // namespace

TPayoutPanel::TPayoutPanel(gcn::Container* parent, int x, int y, int w, int h) : TMenuPanelBase(parent, x, y, w, h) {
    TStyleLabel** labels[] = {&pTitleLabel, &pCreditCaptionLabel, &pCreditLabel, &pMoneyCaptionLabel, &pMoneyLabel};
    for (size_t i = 0; i < 5; ++i)
        *labels[i] = menu::AddLabelRow(this, kLabels[i]);
    // Key 6 with 0 takes the whole balance.
    menu::AddMoneyKeys(this, kAmountParams, pAmountButtons, pExitButton, pOKButton, pClearButton, 710, "ALL");
    // The default of "1" allows partial pay-outs where the parameter has not been set.
    AllowPartialPayout = static_cast<int>(menu::ReadTableParam(kPartial));
    // The confirmation page is a child of this page at its origin, sharing the same background
    // picture.
    pPayoutEnd = new TPayoutEnd(this, 0, 0, 300, 500);
    Own(pPayoutEnd);
    menu::SetBackground(pPayoutEnd, "PayPanel.png");
    pPayoutEnd->Hide();
    // Mode 0 is the unattended pay-out; the menu sets Mode 1 before showing this page.
    Mode = 0;
}

TPayoutPanel::~TPayoutPanel() = default;

// Keys 1 to 5 are enabled only when their money value converts to at least one virtual credit, so
// an amount too small for one credit is greyed out. The amount keys and Clear are shown only in
// mode 1 with partial pay-outs allowed; Exit and OK are always shown.
int TPayoutPanel::OnShow() {
    TGameClient* c = pClient;
    for (int i = 0; i < 5; ++i) {
        const int v = GetValue(i);
        pAmountButtons[i]->setEnabled(c && c->CreditToVirtualCredit(c->MoneyToCredit(v)) > 0);
    }
    pAmountButtons[5]->setEnabled(true);
    pPayoutEnd->Hide();
    const bool keysShown = Mode != 0 && AllowPartialPayout != 0;
    for (TStyleButton2* b : pAmountButtons)
        b->setVisible(keysShown);
    pClearButton->setVisible(keysShown);
    pExitButton->setVisible(true);
    pOKButton->setVisible(true);
    return 0;
}

// An unlocked client drops any leftover amount. A pending amount in mode 1 goes straight to
// confirmation. Partial pay-outs in mode 1 let the operator build the amount. Otherwise the whole
// balance becomes the amount, and in mode 0 a zero balance also hides the page.
int TPayoutPanel::AfterShow() {
    menu::TAttendantKeys* keys = menu::Keys();
    TGameClient* c = pClient;
    if (!keys || !c)
        return 0;
    if (c->GetClientLock() == CLIENT_UNLOCKED)
        keys->ClearPayoutCredit();
    if (keys->GetPayoutCredit() != 0 && Mode != 0) {
        pPayoutEnd->Show();
        return 0;
    }
    const int balance = c->GetClientPlayCredit();
    if (Mode != 0 && AllowPartialPayout != 0)
        return 0;
    if (Mode == 0 && balance == 0)
        Hide();
    keys->ClearPayoutCredit();
    keys->IncPayoutCredit(balance);
    return 0;
}

void TPayoutPanel::action(const std::string& eventId, gcn::Widget*) {
    if (!isVisible())
        return;
    menu::TAttendantKeys* keys = menu::Keys();
    TGameClient* c = pClient;
    const int amount = menu::AmountIndex(eventId);
    // Keys 1 to 5 add their money value in credits to the pending amount. IncPayoutCredit's -1
    // when the sum would pass the balance is not checked, so the amount then stays as it was.
    if (amount >= 0 && amount < 5) {
        if (!pAmountButtons[amount]->isVisible())
            return;
        if (c)
            c->ClrBets();
        const int v = GetValue(amount);
        if (v != 0 && keys && c)
            keys->IncPayoutCredit(c->MoneyToCredit(v));
    } else if (amount == 5) {
        if (!pAmountButtons[5]->isVisible())
            return;
        if (c)
            c->ClrBets();
        if (keys && c) {
            keys->ClearPayoutCredit();
            keys->IncPayoutCredit(c->GetClientPlayCredit());
        }
    } else if (eventId == "btn0") {
        if (!pClearButton->isVisible())
            return;
        if (keys)
            keys->ClearPayoutCredit();
        if (c)
            c->ClrBets();
    } else if (eventId == "btnRepeat") {
        const long pending = keys ? keys->GetPayoutCredit() : 0;
        if (pending <= 0) {
            Hide();
        } else if (Mode != 0) {
            pPayoutEnd->Show();
        } else {
            if (c)
                c->StartUnattendedPayOUT(static_cast<int>(pending));
            Hide();
        }
    } else if (eventId == "btnClear") {
        Hide();
    }
}

void TPayoutPanel::logic() {
    if (!isVisible())
        return;
    menu::TAttendantKeys* keys = menu::Keys();
    const long a = keys ? keys->GetPayoutCredit() : 0;
    menu::SetText(pCreditLabel, menu::CreditText(a));
    menu::SetText(pMoneyLabel, menu::MoneyText(a));
    logicChildren();
}

// Ioctl 1 carries an SDL_Event pointer. Button presses and releases outside the page are consumed
// (1), and a release outside also closes the page; everything else passes on (0).
int TPayoutPanel::Ioctl(unsigned int id, unsigned long arg) {
    if (!isVisible() || id != 1 || arg == 0)
        return 0;
    const SDL_Event* event = reinterpret_cast<const SDL_Event*>(arg);
    if (event->type != SDL_MOUSEBUTTONDOWN && event->type != SDL_MOUSEBUTTONUP)
        return 0;
    if (!IsOutside(event->button.x, event->button.y))
        return 0;
    // Lifting the finger outside closes the page.
    if (event->type == SDL_MOUSEBUTTONUP)
        Hide();
    return 1;
}

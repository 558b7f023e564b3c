// The pay-in page: an attendant adds fixed sums of money to the pending
// pay-in of the admin key system and books it on the player's credit.
#pragma once

#include "gui/comp/MenuPanelBase.h"

class TCreditPanel : public TMenuPanelBase {
public:
    TStyleButton2* pOKButton = nullptr;
    TStyleButton2* pExitButton = nullptr;
    TStyleButton2* pClearButton = nullptr;
    TStyleButton2* pValueButtons[6] = {nullptr};
    TStyleLabel* pTitleLabel = nullptr;
    TStyleLabel* pEqualsLabel = nullptr;
    TStyleLabel* pCreditLabel = nullptr;
    TStyleLabel* pMoneyCaptionLabel = nullptr;
    TStyleLabel* pMoneyLabel = nullptr;

    TCreditPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TCreditPanel() override;

    using TMenuPanelBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;

    void OnAdminKeyOut(std::string, void*) { Hide(); }
    // The two sum rows from the pending pay-in.
    void RefreshRows();
};

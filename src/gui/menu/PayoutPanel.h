// The pay-out page: an attendant builds a pay-out with six amount keys and
// confirms it (attendant mode), or the player pays the whole balance out
// unattended (player mode). The amount is the admin key system's.
#pragma once

#include "gui/comp/MenuPanelBase.h"

class TPayoutEnd;

class TPayoutPanel : public TMenuPanelBase {
public:
    int Mode = 0;  // 0 player, else attendant
    int AllowPartialPayout = 1;
    TStyleButton2* pOKButton = nullptr;
    TStyleButton2* pExitButton = nullptr;
    TStyleButton2* pClearButton = nullptr;
    TStyleButton2* pAmountButtons[6] = {nullptr};
    TStyleLabel* pTitleLabel = nullptr;
    TStyleLabel* pCreditCaptionLabel = nullptr;
    TStyleLabel* pCreditLabel = nullptr;
    TStyleLabel* pMoneyCaptionLabel = nullptr;
    TStyleLabel* pMoneyLabel = nullptr;
    TPayoutEnd* pPayoutEnd = nullptr;

    TPayoutPanel(gcn::Container* parent, int x, int y, int w, int h);
    ~TPayoutPanel() override;

    void logic() override;
    using TMenuPanelBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;
    int AfterShow() override;
    int OnHide() override { return 0; }
    int Ioctl(unsigned int id, unsigned long arg) override;
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

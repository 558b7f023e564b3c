// The pay-out confirmation page: the pending pay-out split into its cashable
// and playable parts, committed or cancelled through the admin key system.
#pragma once

#include <cstdint>

#include "gui/comp/MenuPanelBase.h"

class TPayoutEnd : public TMenuPanelBase {
public:
    TStyleButton2* pOKButton = nullptr;
    TStyleButton2* pCancelButton = nullptr;
    TStyleLabel* pTitleLabel = nullptr;
    TStyleLabel* pCashableCreditCaptionLabel = nullptr;
    TStyleLabel* pCashableCreditLabel = nullptr;
    TStyleLabel* pCashableMoneyCaptionLabel = nullptr;
    TStyleLabel* pCashableMoneyLabel = nullptr;
    TStyleLabel* pPlayableCreditCaptionLabel = nullptr;
    TStyleLabel* pPlayableCreditLabel = nullptr;
    TStyleLabel* pPlayableMoneyCaptionLabel = nullptr;
    TStyleLabel* pPlayableMoneyLabel = nullptr;

    TPayoutEnd(gcn::Container* parent, int x, int y, int w, int h);

    int OnShow() override;
    void logic() override;
    using TMenuPanelBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;

private:
    // A pay-out whose booking got no answer: its outcome is asked for once a
    // second until the database's rows tell; the page stays meanwhile.
    bool outcomePending_ = false;
    uint32_t outcomeAskedAt_ = 0;
    // Shows what the commit answered; true when the page is to close.
    bool showCommit(int result);
};

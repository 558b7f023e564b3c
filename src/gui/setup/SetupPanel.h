// The setup menu page of the operator menu. For now it offers only its exit;
// the setup and log pages join it as they are built.
#pragma once

#include "gui/comp/MenuPanelBase.h"

class TSetupPanel : public TMenuPanelBase {
public:
    TStyleLabel* pTitleLabel = nullptr;
    TStyleLabel* pNoteLabel = nullptr;
    TStyleButton2* pExitButton = nullptr;

    TSetupPanel(gcn::Container* parent, int x, int y, int w, int h);

    using TMenuPanelBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
};

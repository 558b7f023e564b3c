// The operator menu that an inserted admin key opens: thirteen keys shown by
// the key's rights, the key's name, a clock and the printer and acceptor
// state; it builds the shared message box and every operator sub-page.
#pragma once

#include <string>

#include "gui/comp/MenuPanelBase.h"

class TCreditPanel;
class TPayoutPanel;
class TCountersPanel;
class TSetupPanel;
class TPowerMenuPanel;
class TOtherStationsPanel;
namespace gcn {
class SDLTrueTypeFont;
}

class TPanelMenu : public TMenuPanelBase {
public:
    TCreditPanel* pCreditPanel = nullptr;
    TPayoutPanel* pPayoutPanel = nullptr;
    TCountersPanel* pCountersPanel = nullptr;
    TSetupPanel* pSetupPanel = nullptr;
    TPowerMenuPanel* pPowerMenuPanel = nullptr;
    TOtherStationsPanel* pOtherStationsPanel = nullptr;
    TStyleButton2* pPayINButton = nullptr;
    TStyleButton2* pPayOUTButton = nullptr;
    TStyleButton2* pGHistButton = nullptr;
    TStyleButton2* pSetupButton = nullptr;
    TStyleButton2* pCounterButton = nullptr;
    TStyleButton2* pTotalButton = nullptr;
    TStyleButton2* pPowerButton = nullptr;
    TStyleButton2* pStationsButton = nullptr;
    TStyleButton2* pUnlockButton = nullptr;
    TStyleButton2* pContinueButton = nullptr;
    TStyleButton2* pResetJackButton = nullptr;
    TStyleButton2* pPrintTicketButton = nullptr;
    TStyleLabel* pKeyLabel = nullptr;
    TStyleLabel* pTimeLabel = nullptr;
    TStyleLabel* pStatusLabel = nullptr;
    int AllowPayinByAttendant = 0;

    TPanelMenu(gcn::Container* parent, int x, int y, int w, int h);
    ~TPanelMenu() override;

    void logic() override;
    using TMenuPanelBase::action;
    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;
    int OnHide() override { return 0; }

    void OnShowAction(std::string, void*) { Show(); }

    // The key of an event name (null for another name).
    TStyleButton2* KeyOf(const std::string& eventId) const;
    // The status line for the printer and acceptor state as it is now.
    static std::string StatusText();

private:
    void UpdateKeys();
    TMessageBox* pOwnMessageBox = nullptr;
    gcn::SDLTrueTypeFont* pBoxFont = nullptr;
};

// The setup menu page.
#include "gui/setup/SetupPanel.h"

#include "gui/comp/GuiBridge.h"

TSetupPanel::TSetupPanel(gcn::Container* parent, int x, int y, int w, int h) : TMenuPanelBase(parent, x, y, w, h) {
    const gcn::Color white(0xFFFFFF);
    pTitleLabel = AddLabel("SETUP MENU", 25, 22, w - 50, 23, white);
    pTitleLabel->setAlignment(gcn::Graphics::CENTER);
    pNoteLabel = AddLabel("No setup pages are installed on this station.", 25, 300, w - 50, 23, white);
    pNoteLabel->setAlignment(gcn::Graphics::CENTER);
    std::string exit = guicomp::LangText(pLangMessages, 608, "Exit", -1);
    pExitButton = AddButton("btnClear", exit.empty() ? "Exit" : exit, 12, 648, 80, 54, pPanelButtons, "[ CLR ]", white);
    pExitButton->Sound = "menu_back.wav";
    pFocusWidget = this;
}

void TSetupPanel::action(const std::string& eventId, gcn::Widget*) {
    if (isVisible() && eventId == "btnClear")
        Hide();
}

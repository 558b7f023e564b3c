// The operator menu page as "GUI1" builds it: 820 x 710, centred, hidden
// until an admin key is inserted.  This is the least the screen needs (the
// shared message box of the menu pages, the game history, leaving); the full
// operator menu replaces it with the same constructor and behaviour.
#pragma once

#include <string>

#include "framework/ActionMan.h"
#include "gui/comp/MenuPanelBase.h"

class TPanelMenu : public TMenuPanelBase {
public:
    TPanelMenu(gcn::Container* parent, int x, int y, int w, int h);
    ~TPanelMenu() override;

    void action(const std::string& eventId, gcn::Widget* widget) override;
    int OnShow() override;

    void OnAdminKeyIn(std::string, void*) { Show(); }
    void OnAdminKeyOut(std::string, void*) { Hide(); }

private:
    TMessageBox* pOwnMessageBox = nullptr;
    gcn::Font* pMenuFont = nullptr;
};

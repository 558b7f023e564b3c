// The least operator menu: game history and exit.
#include "app/gui/PanelMenu.h"

#include "framework/Application.h"
#include "gui/comp/GuiBridge.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleLabel.h"

namespace {
// Both names open the menu; the destructor unregisters them by name together with OnAdminKeyOut,
// so a name added here must be added there too.
const char* const kShowActions[] = {"OnAdminKeyIn", "OnShowAdminMenu"};
}

// Builds the title, two buttons and a message box, binds this page to the show and hide actions,
// and starts hidden until an admin key action shows it.
TPanelMenu::TPanelMenu(gcn::Container* parent, int x, int y, int w, int h) : TMenuPanelBase(parent, x, y, w, h) {
    const gcn::Color white(255, 255, 255);
    AddLabel("OPERATOR MENU", 20, 20, w - 40, 40, white);
    AddButton("btnHistory", "GAME HISTORY", 30, 300, 180, 60, pPanelButtons, "", white);
    AddButton("btnClear", "EXIT", 30, 380, 180, 60, pPanelButtons, "[ CLR ]", white);
    // The message box that every menu page shares.
    pOwnMessageBox = new TMessageBox(this, 10, h - 200, w - 20, 189, 1, 5, nullptr, nullptr, 10);
    // Only the first page built takes the shared slot; the destructor clears it only while it
    // still holds this page's box, so another page's box is never cleared.
    if (!TMenuPanelBase::pMessageBox)
        TMenuPanelBase::pMessageBox = pOwnMessageBox;
    if (velmo::pApp) {
        for (const char* name : kShowActions)
            velmo::pApp->AddActionListener(name, new velmo::TahMember<TPanelMenu, void>(this, &TPanelMenu::OnAdminKeyIn,
                                                                                        velmo::ahtExecuteEndless));
        velmo::pApp->AddActionListener(
            "OnAdminKeyOut",
            new velmo::TahMember<TPanelMenu, void>(this, &TPanelMenu::OnAdminKeyOut, velmo::ahtExecuteEndless));
    }
    setVisible(false);
}

TPanelMenu::~TPanelMenu() {
    if (velmo::pApp) {
        // Unregistering repeats while it returns 0, so every handler tied to this page on each
        // action goes, not only the first.
        for (const char* name : {"OnAdminKeyIn", "OnShowAdminMenu", "OnAdminKeyOut"})
            if (velmo::TAction* a = velmo::pApp->GetAction(name))
                while (a->UnregisterActionHandlerByRelatedObject(static_cast<void*>(this), true) == 0) {
                }
    }
    if (TMenuPanelBase::pMessageBox == pOwnMessageBox)
        TMenuPanelBase::pMessageBox = nullptr;
    delete pOwnMessageBox;
    pOwnMessageBox = nullptr;
}

int TPanelMenu::OnShow() {
    guicomp::PlaySound("menu_select.wav");
    return 0;
}

void TPanelMenu::action(const std::string& eventId, gcn::Widget* widget) {
    if (eventId == "btnHistory") {
        guicomp::PlaySound("menu_select.wav");
        // The history viewer covers the screen and takes the touches itself.
        Hide();
        // Without the application or a LastGames1 module of that kind, the menu just closes.
        if (velmo::pApp)
            if (auto* history = dynamic_cast<velmo::TAppGuiModule*>(velmo::pApp->GetModuleByName("LastGames1")))
                history->Show();
        return;
    }
    if (eventId == "btnClear") {
        guicomp::PlaySound("menu_back.wav");
        Hide();
        return;
    }
    // Any other event goes to the base page.
    TMenuPanelBase::action(eventId, widget);
}

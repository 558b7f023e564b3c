// What stands over what on the screen, read from the widget tree: the modal
// panels of the player screen on show (no two may overlap; the lock's banner
// reads through the open band of the lock picture and counts with it), and
// the keys a box names (none may lie under a box on show).
#pragma once

#include <string>
#include <vector>

#include "app/gui/SystemGUI.h"
#include "gui/comp/MenuPanelBase.h"
#include "gui/comp/MessageBox.h"
#include "gui/menu/PanelMenu.h"
#include "gui/panels/BottomPanel.h"
#include "gui/panels/VirtualCreditSelect.h"

namespace panelcheck {

inline bool OnScreen(gcn::Widget* w) {
    if (!w)
        return false;
    for (; w; w = w->getParent())
        if (!w->isVisible())
            return false;
    return true;
}

inline gcn::Rectangle Place(gcn::Widget* w) {
    int x = 0, y = 0;
    w->getAbsolutePosition(x, y);
    return gcn::Rectangle(x, y, w->getWidth(), w->getHeight());
}

inline bool Meet(const gcn::Rectangle& a, const gcn::Rectangle& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

inline std::string Text(const gcn::Rectangle& r) {
    return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height) + ")";
}

// The open band of the lock picture (its rows 380 to 570), where the banner reads.
const int kBandTop = 378, kBandBottom = 572;

// Every fault of the screen as it stands: panels that overlap, a banner out
// of the lock's band, a named key under a box.
inline std::vector<std::string> Faults(TSystemGUIObject& gui, const std::vector<gcn::Widget*>& named) {
    std::vector<std::string> faults;
    TBottomPanel* bar = gui.pBottomPanel;
    if (!bar)
        return {"no bottom bar"};
    struct TShown {
        std::string name;
        gcn::Widget* w;
    };
    std::vector<TShown> shown;
    auto add = [&](const char* name, gcn::Widget* w) {
        if (OnScreen(w))
            shown.push_back({name, w});
    };
    const bool locked = OnScreen(bar->pLockPicture);
    add("lock picture", bar->pLockPicture);
    if (locked && OnScreen(gui.pMsgBox)) {
        const gcn::Rectangle lock = Place(bar->pLockPicture), banner = Place(gui.pMsgBox);
        if (banner.y < lock.y + kBandTop || banner.y + banner.height > lock.y + kBandBottom)
            faults.push_back("the lock banner " + Text(banner) + " is out of the lock picture's band");
    } else {
        add("screen message", gui.pMsgBox);
    }
    add("bar message", bar->pMessageBox);
    add("cash-out page", bar->pPayoutPage);
    add("denomination choice", bar->pDenomiSelect);
    if (gui.pAdminMenu && OnScreen(gui.pAdminMenu))
        add("operator menu", gui.pAdminMenu);
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            if (Meet(Place(shown[i].w), Place(shown[j].w)))
                faults.push_back(shown[i].name + " " + Text(Place(shown[i].w)) + " overlaps " + shown[j].name + " " +
                                 Text(Place(shown[j].w)));
    for (TMessageBox* box : {gui.pMsgBox, bar->pMessageBox, TMenuPanelBase::pMessageBox}) {
        if (!OnScreen(box))
            continue;
        for (gcn::Widget* key : named)
            if (!OnScreen(key))
                faults.push_back("a named key " + key->getId() + " is not on show");
            else if (Meet(Place(box), Place(key)))
                faults.push_back("the box " + Text(Place(box)) + " covers the key it names " + Text(Place(key)));
    }
    return faults;
}

}  // namespace panelcheck

// What stands over what on the screen, read from the widget tree: the modal
// panels of the player screen on show (no two may overlap; the lock's banner
// reads under the lock picture's top part and counts with it), and
// the keys a box names (none may lie under a box on show).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "TextFit.h"
#include "app/gui/SystemGUI.h"
#include "gui/comp/MenuPanelBase.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleContainer.h"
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

// What shows of a widget: its place cut by each container it lies in.
inline gcn::Rectangle Visible(gcn::Widget* w) {
    gcn::Rectangle r = Place(w);
    for (gcn::Widget* p = w->getParent(); p; p = p->getParent()) {
        const gcn::Rectangle c = Place(p);
        const int x0 = std::max(r.x, c.x), y0 = std::max(r.y, c.y);
        const int x1 = std::min(r.x + r.width, c.x + c.width), y1 = std::min(r.y + r.height, c.y + c.height);
        r = gcn::Rectangle(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
    }
    return r;
}

// The texts of a box on show that do not lie whole in what shows of the box.
inline std::vector<std::string> BoxTextFaults(TMessageBox* box) {
    std::vector<std::string> faults;
    const gcn::Rectangle shows = Visible(box);
    for (int row = 1; row <= 3; ++row) {
        gcn::Widget* cell = box->GetCell(0, row);
        if (!cell)
            continue;
        const gcn::Rectangle at = Place(cell);
        for (const textfit::Line& line : textfit::Lines(cell)) {
            const textfit::Box ink = textfit::Ink(line.font, line.text);
            if (ink.x0 >= ink.x1)
                continue;
            const int x0 = at.x + line.x + ink.x0, x1 = at.x + line.x + ink.x1;
            const int y0 = at.y + line.y + ink.y0, y1 = at.y + line.y + ink.y1;
            if (x0 < shows.x || y0 < shows.y || x1 > shows.x + shows.width || y1 > shows.y + shows.height)
                faults.push_back("the box's text \"" + line.text + "\" inks (" + std::to_string(x0) + "," +
                                 std::to_string(y0) + ")-(" + std::to_string(x1) + "," + std::to_string(y1) +
                                 ") out of what shows of the box " + Text(shows));
        }
    }
    return faults;
}

// Where the lock banner reads: right under the lock picture's top part (its
// rows to 311) and above the jackpot strip (screen y 743, row 511).
const int kBandTop = 312, kBandBottom = 511;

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
    // The open operator menu and its open pages: no text of a page over one of its keys.
    if (auto* menuPage = dynamic_cast<TStyleContainer*>(gui.pAdminMenu); menuPage && OnScreen(menuPage)) {
        std::vector<TStyleContainer*> pages = {menuPage};
        for (gcn::Widget* w : menuPage->Children())
            if (auto* page = dynamic_cast<TMenuPanelBase*>(w); page && OnScreen(page))
                pages.push_back(page);
        for (TStyleContainer* page : pages)
            for (gcn::Widget* l : page->Children()) {
                auto* label = dynamic_cast<gcn::Label*>(l);
                if (!label || !OnScreen(label) || label->getCaption().empty())
                    continue;
                // Where the text inks, as the label draws it.
                const gcn::Rectangle at = Place(label);
                for (const textfit::Line& line : textfit::Lines(label)) {
                    const textfit::Box ink = textfit::Ink(line.font, line.text);
                    if (ink.x0 >= ink.x1)
                        continue;
                    const gcn::Rectangle inked(at.x + line.x + ink.x0, at.y + line.y + ink.y0, ink.x1 - ink.x0,
                                               ink.y1 - ink.y0);
                    for (gcn::Widget* k : page->Children())
                        if (auto* key = dynamic_cast<TStyleButton2*>(k); key && OnScreen(key) && Meet(inked, Place(key)))
                            faults.push_back("the text \"" + line.text + "\" " + Text(inked) + " runs into the key \"" +
                                             key->getCaption() + "\" " + Text(Place(key)));
                }
            }
    }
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

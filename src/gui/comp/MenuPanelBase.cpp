// Base of the operator menu pages: in front of everything, swallowing outside presses.
#include "gui/comp/MenuPanelBase.h"
#include "gui/comp/GuiBridge.h"

TMessageBox* TMenuPanelBase::pMessageBox = nullptr;

TMenuPanelBase::TMenuPanelBase(gcn::Container* parent, int x, int y, int w, int h)
    : TPanelBase(parent, x, y, w, h), velmo::TAppModule() {
    ModuleName.clear();
    Enabled = 0;
    if (velmo::pApp) {
        pHideHandler = new velmo::TahMember<TMenuPanelBase, void>(this, &TMenuPanelBase::OnHideAdminMenu,
                                                                  velmo::ahtExecuteEndless);
        velmo::pApp->AddActionListener("HideAdminMenu", pHideHandler);
    }
    setFocusable(true);
    if (velmo::pApp)
        velmo::pApp->AddEventListener(this, true);
}

TMenuPanelBase::~TMenuPanelBase() {
    if (velmo::pApp) {
        velmo::pApp->RemoveEventListener(this);
        // A destroyed page must never be reached by "HideAdminMenu".
        if (pHideHandler) {
            if (velmo::TAction* a = velmo::pApp->GetAction("HideAdminMenu"))
                a->UnregisterActionHandlerByRelatedObject(static_cast<void*>(this), true);
        }
    }
    pHideHandler = nullptr;
}

void TMenuPanelBase::OnHideAdminMenu(std::string, void*) {
    Hide();
}

// Coordinates are compared as long, because mixing unsigned and int would turn a negative ax into
// a huge unsigned value. With ax 100 and width 200, px 300 counts as inside and 301 as outside.
bool TMenuPanelBase::IsOutside(unsigned px, unsigned py) {
    int ax = 0, ay = 0;
    getAbsolutePosition(ax, ay);
    const long x = static_cast<long>(px);
    const long y = static_cast<long>(py);
    return x < ax || x > static_cast<long>(ax) + getWidth() || y < ay || y > static_cast<long>(ay) + getHeight();
}

int TMenuPanelBase::Ioctl(unsigned int id, unsigned long arg) {
    // Only id 1 with a non-zero arg is read as an SDL event pointer. A hidden page swallows
    // nothing, and a return of 1 means the press lay outside the page.
    if (!isVisible() || id != 1 || arg == 0)
        return 0;
    const SDL_Event* event = reinterpret_cast<const SDL_Event*>(arg);
    if (event->type != SDL_MOUSEBUTTONDOWN && event->type != SDL_MOUSEBUTTONUP)
        return 0;
    const Uint16 px = event->button.x;
    const Uint16 py = event->button.y;
    return IsOutside(px, py) ? 1 : 0;
}

TMenuPanelBase* TMenuPanelBase::OpenPage() {
    // The children are drawn in list order: the last one open is in front.
    const std::list<gcn::Widget*>& children = Children();
    // Each visible child page is asked in turn for its own frontmost page, so the search goes down
    // through nested pages to the innermost visible one.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* page = dynamic_cast<TMenuPanelBase*>(*it);
        if (page && page->isVisible())
            return page->OpenPage();
    }
    return this;
}

void TMenuPanelBase::keyPressed(gcn::KeyEvent& event) {
    // Consumed events and keys that are not board keys take the container's usual route. A board
    // key is consumed even when this page is hidden, so no page behind it gets the key.
    if (event.isConsumed() || !IsBoardKey(event.getKey())) {
        TStyleContainer::keyPressed(event);
        return;
    }
    event.consume();
    if (!isVisible())
        return;
    OpenPage()->keyPress(event.getKey());
}

int TMenuPanelBase::Load(void*) {
    return 0;
}

int TMenuPanelBase::Unload() {
    return 0;
}

void TMenuPanelBase::Exit() {
    // Every page registered for "HideAdminMenu" runs OnHideAdminMenu, this one included, so all
    // open pages hide together.
    guicomp::RaiseAction("HideAdminMenu", nullptr);
}

TStyleButton2* TMenuPanelBase::AddButton(std::string id, std::string caption, int x, int y, int w, int h,
                                         TPanelButtonImages* images, std::string caption2, gcn::Color colour) {
    // Every button a menu page adds gets the menu sound. A null result from the panel passes
    // straight through.
    TStyleButton2* b = TPanelBase::AddButton(id, caption, x, y, w, h, images, caption2, colour);
    if (b)
        b->Sound = "menu_select.wav";
    return b;
}

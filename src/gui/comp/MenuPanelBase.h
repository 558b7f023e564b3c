// Base of the operator menu pages: in front of everything, swallowing outside presses.
#pragma once
// Base of every operator and setup menu page: a panel that is also an
// application module standing at the front of the input listeners, so that a
// press outside a shown page is swallowed; all pages close on "HideAdminMenu".
#include "framework/Application.h"
#include "gui/comp/MessageBox.h"
#include "gui/comp/PanelBase.h"

class TMenuPanelBase : public TPanelBase, public velmo::TAppModule {
public:
    static TMessageBox* pMessageBox;  // shared by all menu pages, made by the operator menu

    TMenuPanelBase(gcn::Container* parent, int x, int y, int w, int h);
    ~TMenuPanelBase() override;

    int Ioctl(unsigned int id, unsigned long arg) override;
    int Load(void*) override;
    int Unload() override;
    virtual void Exit();  // raises "HideAdminMenu"

    using TPanelBase::AddButton;
    TStyleButton2* AddButton(std::string id, std::string caption, int x, int y, int w, int h,
                             TPanelButtonImages* images, std::string caption2, gcn::Color colour) override;

    // Ioctl's test for a shown page: true when the screen point lies outside the
    // page (its right and bottom edges count as inside).
    bool IsOutside(unsigned px, unsigned py);

    // Called by the "HideAdminMenu" handler.
    void OnHideAdminMenu(std::string name, void* data);

    // One owner of the betting keyboard at a time: a board key that reaches a
    // page goes to the page open frontmost within it (itself when none is),
    // and to no page or menu behind that one.
    void keyPressed(gcn::KeyEvent& event) override;
    // The page open frontmost within this one (this page when none is).
    TMenuPanelBase* OpenPage();

private:
    velmo::TActionHandler* pHideHandler = nullptr;
};

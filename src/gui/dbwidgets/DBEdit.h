// One-line text field bound to a configuration value handle: shows the edited
// value, copies every typed change into the handle, colours itself by state.
#pragma once

#include <guichan.hpp>

class TDBParam;
class TDBEdit;

class TDBEditKeyListener : public gcn::KeyListener {
public:
    explicit TDBEditKeyListener(TDBEdit* edit) : pEdit(edit) {}
    void keyPressed(gcn::KeyEvent& e) override;
    void keyReleased(gcn::KeyEvent& e) override;
    TDBEdit* pEdit;
};

class TDBEdit : public gcn::TextField, public gcn::FocusListener {
public:
    static const int IdleColour = 0xFFFFFF;
    static const int FocusedColour = 0xB6B200;
    static const int ModifiedColour = 0xFC1111;

    gcn::Widget* pCaptionLabel = nullptr;  // shown and hidden with the field; not owned
    TDBParam* pParam;                      // not owned
    gcn::Label* pOldLabel;                 // the stored value while the handle is modified
    TDBEditKeyListener* pKeyListener;
    int FocusedBorder = 3;
    int NormalBorder = 2;
    int StringType = 0;  // 0 digits only, 1 free text
    int Focused = 0;

    explicit TDBEdit(TDBParam* param);
    ~TDBEdit() override;

    void SetStringType(int type) { StringType = type; }
    void getValueDB(void*);
    static int __TRefresh(void* context, void* handle);

    virtual void gotFocus();
    virtual void lostFocus();
    void setVisible(bool visible);
    void setX(int x);
    void setY(int y);
    void ShowOldLabel();
    void HideOldLabel();

    void draw(gcn::Graphics* g) override;
    void drawFrame(gcn::Graphics* g) override;
    void focusGained(const gcn::Event&) override { gotFocus(); }
    void focusLost(const gcn::Event&) override { lostFocus(); }
    // A key of the betting keyboard is no typing: it goes on to the page.
    void keyPressed(gcn::KeyEvent& event) override;

    // Typing, after the text field's own handling of the key.
    void AfterKey(const gcn::Key& key);
    void AfterKeyRelease();
};

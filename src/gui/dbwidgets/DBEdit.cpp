// Bound text field: refresh from the handle, focus colours, digit filter, marks.
#include "gui/dbwidgets/DBEdit.h"

#include "gui/comp/StyleContainer.h"
#include "gui/dbwidgets/DBParam.h"

// Runs after the text field's own handling, because the field registers itself as a key listener
// first, so AfterKey sees the edited text. Keys that IsBoardKey accepts are left out.
void TDBEditKeyListener::keyPressed(gcn::KeyEvent& e) {
    if (pEdit && !TStyleContainer::IsBoardKey(e.getKey()))
        pEdit->AfterKey(e.getKey());
}

void TDBEditKeyListener::keyReleased(gcn::KeyEvent&) {
    if (pEdit)
        pEdit->AfterKeyRelease();
}

// The old-value label is owned here but added to no container in this code; it is 71 pixels wide,
// half the field less 4. The refresh action keeps the text in step with the handle.
TDBEdit::TDBEdit(TDBParam* param) : gcn::TextField(""), pParam(param) {
    setWidth(150);
    pKeyListener = new TDBEditKeyListener(this);
    addKeyListener(pKeyListener);
    addFocusListener(this);
    setFrameSize(NormalBorder);
    if (pParam)
        pParam->AddRefeshAction(&TDBEdit::__TRefresh, this);
    pOldLabel = new gcn::Label("");
    pOldLabel->setWidth(150 / 2 - 4);
    pOldLabel->setVisible(false);
    setBackgroundColor(gcn::Color(IdleColour));
}

TDBEdit::~TDBEdit() {
    removeKeyListener(pKeyListener);
    removeFocusListener(this);
    delete pKeyListener;
    delete pOldLabel;
}

// Keys that IsBoardKey accepts never reach the text field, so they do not edit the text.
void TDBEdit::keyPressed(gcn::KeyEvent& event) {
    if (TStyleContainer::IsBoardKey(event.getKey()))
        return;
    gcn::TextField::keyPressed(event);
}

int TDBEdit::__TRefresh(void* context, void*) {
    if (!context)
        return -1;
    static_cast<TDBEdit*>(context)->getValueDB(nullptr);
    return 0;
}

// StringType 0 shows the pending numeric value, with the stored one in the old-value label; other
// types show the string values. A modified value keeps the modified colour even while focused.
void TDBEdit::getValueDB(void*) {
    if (!pParam)
        return;
    setText(StringType == 0 ? pParam->NewNumValue : pParam->NewStrValue);
    pOldLabel->setCaption(StringType == 0 ? pParam->NumValue : pParam->StrValue);
    if (pParam->Modified()) {
        setBackgroundColor(gcn::Color(ModifiedColour));
        ShowOldLabel();
    } else {
        setBackgroundColor(gcn::Color(Focused ? FocusedColour : IdleColour));
        HideOldLabel();
    }
}

// Reloads from the handle before colouring, and the modified colour takes precedence over the
// focused one. The caret goes to the start.
void TDBEdit::gotFocus() {
    if (!pParam)
        return;
    getValueDB(nullptr);
    pParam->RollActions(0);
    setBackgroundColor(gcn::Color(FocusedColour));
    if (pParam->Modified())
        setBackgroundColor(gcn::Color(ModifiedColour));
    Focused = 1;
    setFrameSize(FocusedBorder);
    setCaretPosition(0);
}

void TDBEdit::lostFocus() {
    setBackgroundColor(gcn::Color(IdleColour));
    if (pParam && pParam->Modified())
        setBackgroundColor(gcn::Color(ModifiedColour));
    setFrameSize(NormalBorder);
    Focused = 0;
}

// The caption label, when there is one, follows the field's visibility.
void TDBEdit::setVisible(bool visible) {
    gcn::Widget::setVisible(visible);
    if (pCaptionLabel)
        pCaptionLabel->setVisible(visible);
}

// The old-value label sits over the right half: x 10 on a 150-wide field puts it at 89. It uses
// the current width, so the width must be set before x.
void TDBEdit::setX(int x) {
    gcn::Widget::setX(x);
    pOldLabel->setX(x + getWidth() / 2 + 4);
}

void TDBEdit::setY(int y) {
    gcn::Widget::setY(y);
    pOldLabel->setY(y);
}

void TDBEdit::ShowOldLabel() {
    if (StringType == 0)
        pOldLabel->setVisible(true);
}

void TDBEdit::HideOldLabel() {
    if (StringType == 0)
        pOldLabel->setVisible(false);
}

void TDBEdit::AfterKey(const gcn::Key& key) {
    if (!pParam)
        return;
    std::string text = getText();
    // A numeric field drops trailing characters until the text fits in half the width, leaving the
    // other half to the old-value label.
    if (StringType == 0) {
        const int limit = getWidth() / 2;
        if (getFont())
            while (!text.empty() && getFont()->getWidth(text) > limit)
                text.erase(text.size() - 1);
        // A letter or any other non-digit character strips every non-digit, so typing "a" after
        // "12" leaves "12".
        if (key.isLetter() || (key.isCharacter() && !key.isNumber())) {
            std::string digits;
            for (char c : text)
                if (c >= '0' && c <= '9')
                    digits += c;
            text = digits;
        }
    }
    // The caret is clamped because filtering can shorten the text below its old position.
    const unsigned caret = getCaretPosition();
    setText(text);
    setCaretPosition(caret > text.size() ? static_cast<unsigned>(text.size()) : caret);
    // Both sides of the handle get the same text.
    pParam->setNumValue(text);
    pParam->setStringValue(text);
    if (pParam->Modified())
        ShowOldLabel();
    else
        HideOldLabel();
}

// On release only the focused and modified colours apply, since only the focused field receives
// keys.
void TDBEdit::AfterKeyRelease() {
    if (!pParam)
        return;
    if (pParam->Modified()) {
        setBackgroundColor(gcn::Color(ModifiedColour));
        ShowOldLabel();
    } else {
        setBackgroundColor(gcn::Color(FocusedColour));
        HideOldLabel();
    }
}

void TDBEdit::draw(gcn::Graphics* g) {
    gcn::TextField::draw(g);
    const int b = static_cast<int>(getFrameSize());
    const int W = getWidth() + 2 * b;
    const int H = getHeight() + 2 * b;
    // A small mark in the bottom-right corner tells numeric fields apart from text fields.
    if (StringType == 0) {
        g->drawLine(W - 5, H - 5, W - 5, H - 9);
        g->drawLine(W - 3, H - 5, W - 5, H - 9);
        g->drawLine(W - 3, H - 5, W - 3, H - 9);
    } else {
        g->drawLine(W - 5, H - 9, W - 3, H - 3);
        g->drawLine(W - 4, H - 9, W - 4, H - 3);
    }
}

// Draws b + 1 rings, starting 0x40 lighter than the base colour and darkening by 0x20 for each
// ring inward.
void TDBEdit::drawFrame(gcn::Graphics* g) {
    const int b = static_cast<int>(getFrameSize());
    const int W = getWidth() + 2 * b;
    const int H = getHeight() + 2 * b;
    gcn::Color c = getBaseColor() + gcn::Color(0x404040);
    for (int i = 0; i <= b; ++i) {
        g->setColor(c);
        g->drawLine(i, i, i, H - i);
        g->drawLine(W - i, i, W - i, H - i);
        g->drawLine(i, i, W - i, i);
        g->drawLine(i, H - i, W - i, H - i);
        c = c - gcn::Color(0x202020);
    }
}

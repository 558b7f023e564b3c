// A skinned radio button.
#include "gui/comp/StyleRadioButton.h"

TStyleRadioButton::TStyleRadioButton(const std::string& caption, gcn::Color colour, unsigned int alignment)
    : gcn::RadioButton(caption, "", false), Alignment(alignment), CaptionColor(colour) {
    setFrameSize(4);
    // A new button starts marked and stays so until setMarked(false) or a click with UnmarkOnClick
    // clears it.
    setSelected(true);
    setFocusable(false);
    setTabInEnabled(false);
}

TStyleRadioButton::~TStyleRadioButton() = default;

// Marks on the press rather than the click, so a touch that lifts outside the button still counts.
// The action fires only when the state changes, so pressing a button that is already marked sends
// nothing.
void TStyleRadioButton::mousePressed(gcn::MouseEvent&) {
    if (MarkOnPress && !isSelected()) {
        setSelected(true);
        distributeActionEvent();
    }
}

// With UnmarkOnClick, a click on a marked button clears it and fires the action; every other click
// goes to guichan's own radio handling.
void TStyleRadioButton::mouseClicked(gcn::MouseEvent& event) {
    if (UnmarkOnClick && isSelected()) {
        setSelected(false);
        distributeActionEvent();
    } else {
        gcn::RadioButton::mouseClicked(event);
    }
}

void TStyleRadioButton::draw(gcn::Graphics* graphics) {
    if (!graphics)
        return;
    gcn::Font* font = getFont();
    int fontHeight = font ? font->getHeight() : 0;
    // -1 means unset, so the text position is computed once at the first draw and kept; a later
    // resize does not move it. Example: a 120x40 button with a 16-pixel font gives TextX 60 and
    // TextY 20 - 8 = 12.
    if (TextX == -1)
        TextX = getWidth() >> 1;
    if (TextY == -1)
        TextY = (getHeight() >> 1) - (fontHeight >> 1);

    graphics->setFont(font);
    graphics->setColor(CaptionColor);

    gcn::Image* image;
    // A focused button shows the highlight picture when selected or disabled; an unselected
    // enabled button shows it only while Highlighted.
    if (isEnabled()) {
        if (isSelected())
            image = (isFocused() && pHighImage) ? pHighImage : pDownImage;
        else
            image = (Highlighted && pHighImage) ? pHighImage : pNormalImage;
    } else {
        image = (isFocused() && pHighImage) ? pHighImage : pDisabledImage;
    }
    if (image)
        graphics->drawImage(image, 0, 0);

    gcn::Graphics::Alignment align = static_cast<gcn::Graphics::Alignment>(Alignment);
    if (SecondLine.empty()) {
        graphics->drawText(getCaption(), TextX, TextY, align);
    } else {
        // The two lines sit half a font height above and below TextY; with a 16-pixel font and
        // TextY 12 they are drawn at 4 and 20.
        int h = fontHeight >> 1;
        graphics->drawText(getCaption(), TextX, TextY - h, align);
        graphics->drawText(SecondLine, TextX, TextY + h, align);
    }
}

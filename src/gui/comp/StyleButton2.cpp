// The skinned button: four looks, two-line captions, click sound and dimming.
#include "gui/comp/StyleButton2.h"
#include "gui/comp/GuiBridge.h"

TLangMessages* TStyleButton2::pLangMessages = nullptr;
const char* const TStyleButton2::DisabledEventId = "buttonDISABLED";

TStyleButton2::TStyleButton2(const std::string& caption, gcn::Color colour, const std::string& sound)
    : gcn::Button(caption), TextColor(colour), Sound(sound) {
    setForegroundColor(colour);
    setFrameSize(4);
    setFocusable(false);
    setTabInEnabled(false);
    addActionListener(this);
    // pLangMessages is shared by every button and is looked up only while it is still null, so
    // normally the first button constructed finds it; if that lookup yields null, the next
    // constructor tries again.
    if (!pLangMessages)
        pLangMessages = static_cast<TLangMessages*>(guicomp::FindModule("LangMessages1"));
}

TStyleButton2::~TStyleButton2() = default;

void TStyleButton2::setCaption(const std::string& text, int id) {
    // Starts from the current caption and hands it to ResolveCaption by pointer, together with
    // Picture, before passing the result on to guichan.
    std::string caption = getCaption();
    guicomp::ResolveCaption(pLangMessages, text, id, Language, &Picture, &caption);
    gcn::Button::setCaption(caption);
}

// Disabling swaps the action event id for DisabledEventId rather than clearing guichan's enabled
// flag, so clicks still arrive, carrying "buttonDISABLED". A second disable returns early so
// SavedEventId is not overwritten with "buttonDISABLED".
void TStyleButton2::setEnabled(bool on) {
    if (!on) {
        if (!Enabled)
            return;
        SavedEventId = getActionEventId();
        setActionEventId(DisabledEventId);
        Enabled = false;
    } else {
        // A button that was never disabled has an empty SavedEventId and keeps its current id.
        if (!SavedEventId.empty())
            setActionEventId(SavedEventId);
        Enabled = true;
    }
}

// A hidden button counts as disabled: it plays no sound and is drawn with the disabled look.
bool TStyleButton2::isEnabled() {
    return Enabled && isVisible();
}

void TStyleButton2::action(const std::string&, gcn::Widget*) {
    if (isEnabled() && !Sound.empty())
        guicomp::PlaySound(Sound);
}

void TStyleButton2::action(const gcn::ActionEvent& event) {
    action(event.getId(), event.getSource());
}

void TStyleButton2::draw(gcn::Graphics* graphics) {
    if (!graphics || !isVisible())
        return;

    // A non-zero CaptionWidth replaces the widget width as the span the caption is aligned in;
    // e.g. width 200, CaptionWidth 120, centred gives x 60.
    int w = CaptionWidth ? CaptionWidth : getWidth();
    int x;
    switch (getAlignment()) {
        case gcn::Graphics::LEFT:
            x = 4;
            break;
        case gcn::Graphics::CENTER:
            x = w >> 1;
            break;
        case gcn::Graphics::RIGHT:
            x = w - 4;
            break;
        default:
            throw gcn::Exception("Unknown alignment.");
    }
    gcn::Font* font = getFont();
    int fontHeight = font ? font->getHeight() : 0;
    // Vertical centring, e.g. height 40 and font height 16 gives y 12.
    int y = getHeight() / 2 - fontHeight / 2;

    graphics->setFont(font);
    graphics->setColor(TextColor);

    bool enabled = isEnabled();
    bool pressed = isPressed();
    gcn::Image* image;
    bool pressedLook = false;
    // Enabled and undimmed picks the highlight image when focused and set, else the normal image
    // (pressed: the down image); disabled or dimmed picks DisabledImage, falling back to
    // NormalImage.
    if (enabled && !pressed && !Dimmed) {
        image = (isFocused() && HighImage) ? HighImage : NormalImage;
    } else if (enabled && pressed && !Dimmed) {
        image = (isFocused() && HighImage) ? HighImage : DownImage;
        pressedLook = true;
    } else {
        image = DisabledImage ? DisabledImage : NormalImage;
    }
    if (image)
        graphics->drawImage(image, 0, 0);

    // The pressed look shifts the caption or picture one pixel right and down.
    int d = pressedLook ? 1 : 0;
    // A picture replaces the caption; a second line puts both lines at fixed heights (4 and
    // fontHeight + 6) instead of centring.
    if (Picture) {
        graphics->drawImage(Picture, PictureX + d, PictureY + d);
    } else if (SecondLine.empty()) {
        graphics->drawText(getCaption(), x + d, y + d, getAlignment());
    } else {
        graphics->drawText(getCaption(), x + d, 4 + d, getAlignment());
        graphics->drawText(SecondLine, x + d, fontHeight + 6 + d, getAlignment());
    }
}

// A label with a translated text or a picture text.
#include "gui/comp/StyleLabel.h"
#include "gui/comp/GuiBridge.h"

TLangMessages* TStyleLabel::pLangMessages = nullptr;

TStyleLabel::TStyleLabel(const std::string& caption, gcn::Color colour) : gcn::Label(caption) {
    setForegroundColor(colour);
    setFocusable(false);
    setTabInEnabled(false);
    // Looked up while still null, so normally once, by the first label.
    if (!pLangMessages)
        pLangMessages = static_cast<TLangMessages*>(guicomp::FindModule("LangMessages1"));
}

TStyleLabel::~TStyleLabel() = default;

void TStyleLabel::draw(gcn::Graphics* graphics) {
    if (!graphics)
        return;
    // A picture replaces the text and is drawn at PictureX, PictureY, ignoring the alignment.
    if (Picture)
        graphics->drawImage(Picture, PictureX, PictureY);
    else
        gcn::Label::draw(graphics);
}

void TStyleLabel::setCaption(const std::string& text, int id) {
    std::string caption = getCaption();
    guicomp::ResolveCaption(pLangMessages, text, id, Language, &Picture, &caption);
    // Upper-casing follows the translation, so it applies to the resolved text.
    if (UpperCase)
        caption = guicomp::ToUpper(caption);
    gcn::Label::setCaption(caption);
}

gcn::Image* TStyleLabel::setCaption(gcn::Image* picture) {
    if (!picture)
        return nullptr;
    // Picture is assigned after the text caption is cleared, so whatever that call did to Picture
    // is overwritten.
    setCaption(std::string(), 0);
    Picture = picture;
    return picture;
}

#include "gui/comp/StyleLabel.h"
#include "gui/comp/GuiBridge.h"

TLangMessages* TStyleLabel::pLangMessages = nullptr;

TStyleLabel::TStyleLabel(const std::string& caption, gcn::Color colour)
    : gcn::Label(caption)
{
    setForegroundColor(colour);
    setFocusable(false);
    setTabInEnabled(false);
    if (!pLangMessages)
        pLangMessages = static_cast<TLangMessages*>(guicomp::FindModule("LangMessages1"));
}

TStyleLabel::~TStyleLabel() = default;

void TStyleLabel::draw(gcn::Graphics* graphics)
{
    if (!graphics)
        return;
    if (Picture)
        graphics->drawImage(Picture, PictureX, PictureY);
    else
        gcn::Label::draw(graphics);
}

void TStyleLabel::setCaption(const std::string& text, int id)
{
    if (id < 0) {
        Picture = nullptr;
        gcn::Label::setCaption("");
    } else if (id == 0) {
        Picture = nullptr;
        gcn::Label::setCaption(text);
    } else {
        gcn::Image* img = guicomp::LangImage(pLangMessages, id, Language);
        if (img) {
            Picture = img;
        } else {
            Picture = nullptr;
            std::string t = guicomp::LangText(pLangMessages, id, text, Language);
            gcn::Label::setCaption(t.empty() ? text : t);
        }
    }
    if (UpperCase)
        gcn::Label::setCaption(guicomp::ToUpper(getCaption()));
}

gcn::Image* TStyleLabel::setCaption(gcn::Image* picture)
{
    if (!picture)
        return nullptr;
    setCaption(std::string(), 0);
    Picture = picture;
    return picture;
}

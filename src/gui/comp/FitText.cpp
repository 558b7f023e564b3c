// Smaller sizes of the terminal's font for captions that do not fit.
#include "gui/comp/FitText.h"

#include <map>

#include "gui/comp/GuiBridge.h"
#include "gui/comp/SDLTrueTypeFont.h"
#include "gui/comp/StyleButton2.h"
#include "gui/comp/StyleLabel.h"

namespace guicomp {

namespace {

// Made once per size and never released: widgets keep pointing at them, and
// closing a font after the GUI has shut the font library down would fail.
gcn::Font* FontOfSize(int size) {
    static auto* fonts = new std::map<int, gcn::SDLTrueTypeFont*>();
    gcn::SDLTrueTypeFont*& f = (*fonts)[size];
    if (!f) {
        try {
            f = new gcn::SDLTrueTypeFont(AppParam("ImageDir") + "AppFont.ttf", size);
        } catch (const gcn::Exception&) {
            return nullptr;
        }
    }
    return f;
}

}  // namespace

void FitCaption(TStyleButton2* key) {
    gcn::Font* font = key ? key->getFont() : nullptr;
    if (!font || font->getWidth(key->getCaption()) + 6 <= key->getWidth())
        return;
    if (gcn::Font* f = FittingFont(&FontOfSize, 15, key->getCaption(), key->getWidth() - 6))
        key->setFont(f);
}

void FitCaption(TStyleLabel* label) {
    gcn::Font* font = label ? label->getFont() : nullptr;
    if (!font)
        return;
    const std::string& text = label->getCaption();
    if (font->getWidth(text) + 2 <= label->getWidth() && font->getHeight() <= label->getHeight() + 4)
        return;
    const int start = label->getHeight() < 19 ? label->getHeight() - 2 : 15;
    if (gcn::Font* f = FittingFont(&FontOfSize, start, text, label->getWidth() - 2))
        label->setFont(f);
}

}  // namespace guicomp

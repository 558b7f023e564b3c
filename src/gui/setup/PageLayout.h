// Room for captions that the terminal's font draws wider than 150 pixels:
// the caption of a chooser grows to the right (the chooser moves along), the
// caption of a field grows to the left.
#pragma once

#include <string>

#include "gui/comp/StyleLabel.h"
#include "gui/dbwidgets/DBEdit.h"
#include "gui/dbwidgets/ParamSlideValue.h"

namespace pagelayout {

inline void ChooserCaption(TParamSlideValue* chooser, int width) {
    if (!chooser || !chooser->pCaptionLabel)
        return;
    chooser->pCaptionLabel->setWidth(width);
    chooser->setX(chooser->pCaptionLabel->getX() + width);
}

inline void EditCaption(TDBEdit* edit, int width) {
    if (!edit || !edit->pCaptionLabel)
        return;
    edit->pCaptionLabel->setX(edit->getX() - width);
    edit->pCaptionLabel->setWidth(width);
}

// Shows or hides an editor together with its caption (their setVisible is not
// virtual, so a plain widget pointer would leave the caption standing).
inline void SetShown(gcn::Widget* w, bool shown) {
    if (auto* c = dynamic_cast<TParamSlideValue*>(w))
        c->setVisible(shown);
    else if (auto* e = dynamic_cast<TDBEdit*>(w))
        e->setVisible(shown);
    else if (w)
        w->setVisible(shown);
}

// A page that shows values it could not read says so in red in its title's
// place ("NOT READ: ..."); an empty text brings the title back.
inline void NotReadLine(TStyleLabel* title, TStyleLabel* line, const std::string& text) {
    if (!title || !line)
        return;
    line->setCaption(text, 0);
    line->setVisible(!text.empty());
    title->setVisible(text.empty());
}

}  // namespace pagelayout

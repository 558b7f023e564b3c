// The other stations page.
#include "gui/setup/OtherStationsPanel.h"

TOtherStationsPanel::TOtherStationsPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TSetupBase(parent, x, y, w, h, false) {
    SetCaption("Other stations");
    SetNavVisible(false);
    pSaveButton->setVisible(false);
    pNoteLabel =
        AddLabel("No station commands are installed on this station.", 25, 300, w - 50, 23, gcn::Color(0xFFFFFF));
    pNoteLabel->setAlignment(gcn::Graphics::CENTER);
}

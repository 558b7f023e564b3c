// The page of commands to the other stations of the table. For now it offers
// only its frame and exit; the commands join it as they are built.
#pragma once

#include "gui/setup/SetupBase.h"

class TOtherStationsPanel : public TSetupBase {
public:
    TStyleLabel* pNoteLabel = nullptr;

    TOtherStationsPanel(gcn::Container* parent, int x, int y, int w, int h);
};

// The old games log: the table's last games with their times and winning numbers (37 shown as 00).
#pragma once

#include "gui/setup/LogBase.h"

class TGamesLogPanel : public TLogBase {
public:
    TGamesLogPanel(gcn::Container* parent, int x, int y, int w, int h);
};

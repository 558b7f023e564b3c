// The table's credit totals by day: bets, wins and profit.
#pragma once

#include "gui/setup/LogBase.h"

class TRouletteLogPanel : public TLogBase {
public:
    TRouletteLogPanel(gcn::Container* parent, int x, int y, int w, int h);
};

// This station's credit totals by day: bets, wins, pay-ins, pay-outs and profit.
#pragma once

#include "gui/setup/LogBase.h"

class TPBTotalLogPanel : public TLogBase {
public:
    TPBTotalLogPanel(gcn::Container* parent, int x, int y, int w, int h);
};

// The parameter changes log, with four filters: this station, the game master, every station, everything.
#pragma once

#include "gui/setup/LogBase.h"

class TParamLogPanel : public TLogBase {
public:
    TParamLogPanel(gcn::Container* parent, int x, int y, int w, int h);
    void OnRefresh() override;
};

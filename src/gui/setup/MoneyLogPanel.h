// The money log: money operations of this station (or of all stations) with their conversion, newest first.
#pragma once

#include "gui/setup/LogBase.h"

class TMoneyLogPanel : public TLogBase {
public:
    TMoneyLogPanel(gcn::Container* parent, int x, int y, int w, int h);
    void OnRefresh() override;
};

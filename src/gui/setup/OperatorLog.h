// The operator activity log: lines of the operator area.
#pragma once

#include "gui/setup/LogBase.h"

class TOperatorLog : public TLogBase {
public:
    TOperatorLog(gcn::Container* parent, int x, int y, int w, int h);
    void OnRefresh() override;
};

// The operator activity log: lines of the operator area.
#pragma once

#include "gui/setup/AreaLog.h"

class TOperatorLog : public TAreaLog {
public:
    TOperatorLog(gcn::Container* parent, int x, int y, int w, int h)
        : TAreaLog(parent, x, y, w, h, arealog::kOperator) {}
};

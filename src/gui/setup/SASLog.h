// The SAS log: lines of the SAS and AFT area.
#pragma once

#include "gui/setup/AreaLog.h"

class TSASLog : public TAreaLog {
public:
    TSASLog(gcn::Container* parent, int x, int y, int w, int h) : TAreaLog(parent, x, y, w, h, arealog::kSAS) {}
};

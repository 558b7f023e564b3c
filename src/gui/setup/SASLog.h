// The SAS log: lines of the SAS and AFT area.
#pragma once

#include "gui/setup/LogBase.h"

class TSASLog : public TLogBase {
public:
    TSASLog(gcn::Container* parent, int x, int y, int w, int h);
    void OnRefresh() override;
};

// The general event log: every log line but those of the SAS, ticket printer and operator areas.
#pragma once

#include "gui/setup/LogBase.h"

class TEventLogPanel : public TLogBase {
public:
    TEventLogPanel(gcn::Container* parent, int x, int y, int w, int h);
    void OnRefresh() override;
};

// The credit log: credit transfers of this station's account (or of all accounts), newest first.
#pragma once

#include "gui/setup/LogBase.h"

class TCreditLogPanel : public TLogBase {
public:
    TCreditLogPanel(gcn::Container* parent, int x, int y, int w, int h);
    void OnRefresh() override;
};

// The ticket and bill log: lines of the ticket printer and the bank-note acceptor.
#pragma once

#include "gui/setup/LogBase.h"

class TTicketsLog : public TLogBase {
public:
    TTicketsLog(gcn::Container* parent, int x, int y, int w, int h);
    void OnRefresh() override;
};

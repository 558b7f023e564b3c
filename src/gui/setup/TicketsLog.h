// The ticket and bill log: lines of the ticket printer and the bank-note acceptor.
#pragma once

#include "gui/setup/AreaLog.h"

class TTicketsLog : public TAreaLog {
public:
    TTicketsLog(gcn::Container* parent, int x, int y, int w, int h) : TAreaLog(parent, x, y, w, h, arealog::kTickets) {}
};

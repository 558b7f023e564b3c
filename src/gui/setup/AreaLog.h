// A log page over one area of the log's type numbers (operator, SAS, tickets
// and bills), filtered to this station or showing all stations.
#pragma once

#include "gui/setup/LogBase.h"

struct TAreaLogKind {
    const char* where;        // the area's condition on log.log_type_id
    int titleMessage;         // message number of the title
    const char* title;        // its text when the language tables have none
    const char* onlyStation;  // the title's filter part, this station only (its number follows)
    const char* allStations;  // the title's filter part, all stations
};

namespace arealog {
extern const TAreaLogKind kOperator, kSAS, kTickets;
}

class TAreaLog : public TLogBase {
public:
    TAreaLog(gcn::Container* parent, int x, int y, int w, int h, const TAreaLogKind& kind);
    void OnRefresh() override;

private:
    const TAreaLogKind& Kind;
};

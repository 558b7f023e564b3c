// The general event log: every log line but those of the SAS, ticket printer and operator areas.
#include "gui/setup/EventLogPanel.h"

#include "gui/setup/LogQueries.h"

namespace {
const logq::TTitledColumn kColumns[] = {
    {801, "Time", "LOG_TIME", 130, 0}, {807, "Client", "CLIENT", 100, 0}, {808, "Message", "LOG_MESSAGE", -1, 0}};
}  // namespace

// OnRefresh runs before the filter choices exist, with FilterIndex 0, so the first query the grid
// gets is the one for this station only.
TEventLogPanel::TEventLogPanel(gcn::Container* parent, int x, int y, int w, int h) : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    FilterIndex = 0;
    OnRefresh();
    pFilterSelect->AddValue("Only PB " + logq::StationNumber(), "", 0);
    pFilterSelect->AddValue("Only Game", "", 1);
    pFilterSelect->AddValue("All Plybrd", "", 2);
    pFilterSelect->AddValue("Show ALL", "", 3);
    pFilterSelect->SetValue("", FilterIndex);
    logq::AddColumns(pGrid, kColumns, sizeof kColumns / sizeof kColumns[0]);
}

void TEventLogPanel::OnRefresh() {
    // Log types 100601 and 100602 are left out, and so are the ranges 1024–1279, 1280–1535 and
    // 2560–2815; for example, type 2561 lies in 2560–2815 and never shows here. LOG_ID is selected
    // but has no column of its own.
    std::string sql = "select LOG.LOG_TIME, case LOG.CLIENT_IP " + logq::StationLabels() +
                      " else log.client_ip end  as CLIENT, LOG.LOG_MESSAGE, LOG.LOG_ID from  LOG" +
                      " where log.LOG_TYPE_ID <> 100602 and log.log_type_id <> 100601 and (log.log_type_id < 1280 or "
                      "log.log_type_id > 1535)and (log.log_type_id < 1024 or log.log_type_id > 1279)and "
                      "(log.log_type_id < 2560 or log.log_type_id > 2815)";
    const std::string tail = " ] - press [ PAY ] button to change filter";
    const std::string title = logq::Msg(908, "Event log");
    // The parameters are cleared on every refresh because only case 0 binds a value, to its single
    // "?".
    pDataSet->Params.clear();
    switch (FilterIndex) {
        case 0:
            sql += " and log.CLIENT_IP = ?";
            pDataSet->Params.push_back(TDBValue::Str(logq::OwnAddress()));
            SetTitle(title + " [ Showing only events for PLAYBOARD " + logq::StationNumber() + tail);
            break;
        case 1:
            // Case 1 keeps only the lines from that one address, which the title calls the game
            // master. Case 2 keeps the rest of that subnet.
            sql += " and log.CLIENT_IP like '192.168.0.254'";
            SetTitle(title + " [ Showing only events for GAME Master" + tail);
            break;
        case 2:
            sql += " and log.CLIENT_IP like '192.168.0.%' and log.CLIENT_IP <> '192.168.0.254'";
            SetTitle(title + " [ Showing events for ALL PLAYBOARDS" + tail);
            break;
        case 3:
            SetTitle(title + " [ Showing ALL events - Filter is OFF" + tail);
            break;
        default:
            break;  // one past the last choice: no condition, the title stays
    }
    // The newest line comes first, whatever the filter.
    pDataSet->SQLText = sql + " order by log.LOG_ID descending";
}

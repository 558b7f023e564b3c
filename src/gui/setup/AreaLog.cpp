// The log pages over one area of the log's type numbers.
#include "gui/setup/AreaLog.h"

#include "gui/setup/LogQueries.h"

namespace arealog {
// Each kind pairs an SQL condition on log.log_type_id with the title's message number, its
// fallback text and the two filter phrases that OnRefresh joins onto the title.
const TAreaLogKind kOperator = {"log.log_type_id >= 2560 and log.log_type_id <= 2815", 932, "Operator activity log",
                                " [ Showing only ACTIVITY on PLAYBOARD ",
                                " [ Showing ACTIVITY on ALL PLAYBOARDS - Filter is OFF"};
const TAreaLogKind kSAS = {"log.log_type_id >= 1024 and log.log_type_id <= 1279", 930, "SAS log",
                           " [ Showing only SAS events for PLAYBOARD ", " [ Showing ALL SAS events - Filter is OFF"};
// The ticket kind joins two adjacent type ranges with "or", kept in parentheses so the station
// condition that OnRefresh appends with "and" applies to both ranges.
const TAreaLogKind kTickets = {
    "((log.log_type_id >= 1280 and log.log_type_id <= 1535) or (log.log_type_id >= 1536 and log.log_type_id <= 1791))",
    931, "Ticket log", " [ Showing only TICKETS for PLAYBOARD ", " [ Showing ALL TICKETS - Filter is OFF"};
}  // namespace arealog

namespace {
// Each column's field name must match a column the query in OnRefresh selects: LOG_TIME, the
// CLIENT alias and LOG_MESSAGE.
const logq::TTitledColumn kColumns[] = {
    {801, "Time", "LOG_TIME", 130, 0}, {807, "Client", "CLIENT", 100, 0}, {808, "Message", "LOG_MESSAGE", -1, 0}};
}  // namespace

// FilterIndex is set to 0 before the first OnRefresh, so the page opens on this station only.
// Selector values 0 and 1 match the two branches in OnRefresh.
TAreaLog::TAreaLog(gcn::Container* parent, int x, int y, int w, int h, const TAreaLogKind& kind)
    : TLogBase(parent, x, y, w, h), Kind(kind) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    FilterIndex = 0;
    OnRefresh();
    pFilterSelect->AddValue("Only PB " + logq::StationNumber(), "", 0);
    pFilterSelect->AddValue("Show ALL", "", 1);
    pFilterSelect->SetValue("", FilterIndex);
    logq::AddColumns(pGrid, kColumns, sizeof kColumns / sizeof kColumns[0]);
}

// Params is cleared on each refresh, so repeated refreshes never pile up station parameters for
// the single placeholder.
void TAreaLog::OnRefresh() {
    std::string sql = "select LOG.LOG_TIME, case LOG.CLIENT_IP " + logq::StationLabels() +
                      " else log.client_ip end as CLIENT, LOG.LOG_MESSAGE, LOG.LOG_ID from  LOG where " + Kind.where;
    const std::string tail = " ] - press [ PAY ] button to change filter";
    const std::string title = logq::Msg(Kind.titleMessage, Kind.title);
    pDataSet->Params.clear();
    // With filter 0, one "?" is added and bound to this station's address, and the title ends with
    // the station's number. With filter 1, the query has no placeholder and no parameter.
    if (FilterIndex == 0) {
        sql += " and log.CLIENT_IP = ?";
        pDataSet->Params.push_back(TDBValue::Str(logq::OwnAddress()));
        SetTitle(title + Kind.onlyStation + logq::StationNumber() + tail);
    } else {
        SetTitle(title + Kind.allStations + tail);
    }
    // The highest LOG_ID comes first.
    pDataSet->SQLText = sql + " order by log.LOG_ID descending";
}

// The ticket and bill log: lines of the ticket printer and the bank-note acceptor.
#include "gui/setup/TicketsLog.h"

#include "gui/setup/LogQueries.h"

namespace {
// The constructor reads index i of this table together with index i of kColumnMessages for i from
// 0 to 2, so both arrays must keep the same three columns in the same order.
const TLogColumn kColumns[] = {
    {"Time", "LOG_TIME", 120, 0}, {"Client", "CLIENT", 85, 0}, {"Message", "LOG_MESSAGE", -1, 0}};
// Message numbers passed to logq::Msg together with the caption at the same index of kColumns.
const int kColumnMessages[] = {801, 807, 808};
}  // namespace

TTicketsLog::TTicketsLog(gcn::Container* parent, int x, int y, int w, int h) : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    // FilterIndex must be set before OnRefresh, which reads it to choose the SQL filter and the
    // title.
    FilterIndex = 0;
    OnRefresh();
    pFilterSelect->AddValue("Only PB " + logq::StationNumber(), "", 0);
    pFilterSelect->AddValue("Show ALL", "", 1);
    // Selects the entry for index 0, "Only PB", so the list shows the same filter that OnRefresh
    // has just applied.
    pFilterSelect->SetValue("", FilterIndex);
    for (size_t i = 0; i < 3; ++i)
        pGrid->AddTitleColumn(logq::Msg(kColumnMessages[i], kColumns[i].caption), kColumns[i].field, kColumns[i].width,
                              kColumns[i].align);
}

void TTicketsLog::OnRefresh() {
    // The two log_type_id ranges, 1280 to 1535 and 1536 to 1791, join into the single span 1280 to
    // 1791. The CASE turns a known client IP into its station label and leaves any other IP as it
    // is.
    std::string sql = "select LOG.LOG_TIME, case LOG.CLIENT_IP " + logq::StationLabels() +
                      " else log.client_ip end as CLIENT, LOG.LOG_MESSAGE, LOG.LOG_ID from  LOG" +
                      " where ((log.log_type_id >= 1280 and log.log_type_id <= 1535) or (log.log_type_id >= 1536 and "
                      "log.log_type_id <= 1791))";
    const std::string tail = " ] - press [ PAY ] button to change filter";
    const std::string title = logq::Msg(931, "Ticket log");
    if (FilterIndex == 0) {
        sql += " and log.CLIENT_IP = '" + logq::OwnAddress() + "'";
        SetTitle(title + " [ Showing only TICKETS for PLAYBOARD " + logq::StationNumber() + tail);
    } else {
        SetTitle(title + " [ Showing ALL TICKETS - Filter is OFF" + tail);
    }
    // The query is only stored here, not run, and it lists the highest LOG_ID first.
    pDataSet->SQLText = sql + " order by log.LOG_ID descending";
}

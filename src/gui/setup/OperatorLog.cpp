// The operator activity log: lines of the operator area.
#include "gui/setup/OperatorLog.h"

#include "gui/setup/LogQueries.h"

namespace {
const TLogColumn kColumns[] = {
    {"Time", "LOG_TIME", 120, 0}, {"Client", "CLIENT", 85, 0}, {"Message", "LOG_MESSAGE", -1, 0}};
// Message numbers for the column captions, matched by position with kColumns; the loop at the end
// of the constructor reads both arrays at the same index, so their orders must stay in step.
const int kColumnMessages[] = {801, 807, 808};
}  // namespace

TOperatorLog::TOperatorLog(gcn::Container* parent, int x, int y, int w, int h) : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    FilterIndex = 0;
    // The first refresh runs before the filter chooser has its two entries, and FilterIndex 0
    // already selects the query for this station only.
    OnRefresh();
    pFilterSelect->AddValue("Only PB " + logq::StationNumber(), "", 0);
    pFilterSelect->AddValue("Show ALL", "", 1);
    pFilterSelect->SetValue("", FilterIndex);
    for (size_t i = 0; i < 3; ++i)
        pGrid->AddTitleColumn(logq::Msg(kColumnMessages[i], kColumns[i].caption), kColumns[i].field, kColumns[i].width,
                              kColumns[i].align);
}

void TOperatorLog::OnRefresh() {
    // Only log types 2560 through 2815, both included, are listed. StationLabels supplies the CASE
    // branches that turn a client address into a label, and addresses that match no branch are
    // shown as stored.
    std::string sql = "select LOG.LOG_TIME, case LOG.CLIENT_IP " + logq::StationLabels() +
                      " else log.client_ip end as CLIENT, LOG.LOG_MESSAGE, LOG.LOG_ID from  LOG" +
                      " where log.log_type_id >= 2560 and log.log_type_id <= 2815";
    const std::string tail = " ] - press [ PAY ] button to change filter";
    const std::string title = logq::Msg(932, "Operator activity log");
    // Filter 0 adds a test on this station's own address. Any other index leaves that test out and
    // shows every station.
    if (FilterIndex == 0) {
        sql += " and log.CLIENT_IP = '" + logq::OwnAddress() + "'";
        SetTitle(title + " [ Showing only ACTIVITY on PLAYBOARD " + logq::StationNumber() + tail);
    } else {
        SetTitle(title + " [ Showing ACTIVITY on ALL PLAYBOARDS - Filter is OFF" + tail);
    }
    pDataSet->SQLText = sql + " order by log.LOG_ID descending";
}

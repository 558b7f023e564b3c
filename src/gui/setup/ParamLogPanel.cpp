// The parameter changes log, with four filters: this station, the game master, every station, everything.
#include "gui/setup/ParamLogPanel.h"

#include "gui/setup/LogQueries.h"

namespace {
const logq::TTitledColumn kColumns[] = {
    {801, "Time", "OP_TIME", 130, 0}, {807, "Client", "CLIENT", 100, 0}, {808, "Message", "P_MESSAGE", -1, 0}};
}  // namespace

TParamLogPanel::TParamLogPanel(gcn::Container* parent, int x, int y, int w, int h) : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    FilterIndex = 0;
    // The entry values 0 to 3 are the FilterIndex cases handled in OnRefresh.
    pFilterSelect->AddValue("Only PB " + logq::StationNumber(), "", 0);
    pFilterSelect->AddValue("Only Game", "", 1);
    pFilterSelect->AddValue("All Plybrd", "", 2);
    pFilterSelect->AddValue("Show ALL", "", 3);
    pFilterSelect->SetValue("", FilterIndex);
    logq::AddColumns(pGrid, kColumns, sizeof kColumns / sizeof kColumns[0]);
    // The columns exist before the first refresh here.
    OnRefresh();
}

void TParamLogPanel::OnRefresh() {
    std::string sql =
        "select LOG_PARAM_C.RES_OP_TIME as OP_TIME,case LOG_PARAM_C.RES_CLIENT_IP"
        "        when '192.168.0.254' then 'GAME Master'"
        "            when 'DB' then 'DATABASE'"
        "            when '192.168.0.0' then 'DEFAULT'";
    // One CASE branch for each station from 1 to 20, labelling its address "PLAYBOARD n". The
    // fixed addresses get their own names, and any other address is shown as stored.
    for (int n = 1; n <= 20; ++n)
        sql += "            when '192.168.0." + std::to_string(n) + "' then 'PLAYBOARD " + std::to_string(n) + "'";
    sql +=
        "            when '192.168.0.253' then 'REMOTE ADMIN'"
        "            else LOG_PARAM_C.RES_CLIENT_IP end  as CLIENT,"
        "            LOG_PARAM_C.RES_MESSAGE as P_MESSAGE"
        "            from LOG_PARAM_C(1000)";
    const std::string n = logq::StationNumber();
    const std::string title = logq::Msg(905, "Parameter changes log");
    const std::string tail = " ] - press [ PAY ] button to change filter";
    // Cleared on each refresh, so values from an earlier filter do not pile up behind the new
    // query's placeholders.
    pDataSet->Params.clear();
    switch (FilterIndex) {
        case 0:
            // The message begins with its author, "Playboard 1: ..." for
            // station 1: the colon keeps station 12's changes out. Without a
            // station number no message is this station's.
            sql += " where LOG_PARAM_C.RES_CLIENT_IP = ?";
            pDataSet->Params.push_back(TDBValue::Str(logq::OwnAddress()));
            if (!n.empty()) {
                sql += " or LOG_PARAM_C.RES_MESSAGE starting with ?";
                pDataSet->Params.push_back(TDBValue::Str("Playboard " + n + ":"));
            }
            SetTitle(title + " [ Showing only changes for PLAYBOARD " + n + " parameters" + tail);
            break;
        case 1:
            sql += " where LOG_PARAM_C.RES_CLIENT_IP = ?";
            // The game master's address, taken from the MasterIP parameter, is the one bound
            // value.
            pDataSet->Params.push_back(TDBValue::Str(logq::Checked("MasterIP", false)));
            SetTitle(title + " [ Showing only changes for GAME parameters" + tail);
            break;
        case 2:
            // Matches every address under the station prefix except the game master's. "DB" does
            // not fit the pattern and is left out, while the DEFAULT and REMOTE ADMIN addresses
            // fit it and are shown.
            sql +=
                " where LOG_PARAM_C.RES_CLIENT_IP like '192.168.0.%' and LOG_PARAM_C.RES_CLIENT_IP <> '192.168.0.254'";
            SetTitle(title + " [ Showing changes for all PLAYBOARDS" + tail);
            break;
        // No where clause, so every row the procedure returns is listed.
        case 3:
            SetTitle(title + " [ Showing ALL PARAMETER CHANGES - Filter is OFF" + tail);
            break;
        // Any other index adds no filter and leaves the title as it was.
        default:
            break;
    }
    pDataSet->SQLText = sql;
}

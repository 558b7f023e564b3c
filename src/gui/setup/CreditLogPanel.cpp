// The credit log: credit transfers of this station's account (or of all accounts), newest first.
#include "gui/setup/CreditLogPanel.h"

#include "gui/setup/LogQueries.h"

namespace {
// Each field name matches an alias in the select built by OnRefresh, such as GAME_NUMBER or
// TRANSACTION_MADE_BY.
const logq::TTitledColumn kColumns[] = {{801, "Time", "OPERATION_TIME", 150, 0},
                                        {802, "Game ID", "GAME_NUMBER", 100, 2},
                                        {823, "Tr. made by", "TRANSACTION_MADE_BY", 100, 0},
                                        {824, "Tr. type", "TRANSACTION_TYPE", 100, 1},
                                        {805, "Credit type", "CREDIT_TYPE", 180, 2},
                                        {806, "Value", "CREDIT_VALUE", -1, 2}};

// Builds the "when ... then ..." branches of a CASE on client_ip. It has fixed branches for the
// game master, the database, remote admin and the two money-transfer markers, plus one "Playboard
// n" branch for each station from 1 to 20.
std::string MadeBy() {
    std::string s = " when '192.168.0.254' then 'Game Master' when 'DB' then 'DATABASE'";
    for (int n = 1; n <= 20; ++n)
        s += " when '192.168.0." + std::to_string(n) + "' then 'Playboard " + std::to_string(n) + "'";
    return s +
           " when '192.168.0.253' then 'Remote Admin' when 'MONEY_IN' then 'Money Transfer'"
           " when 'MONEY_OUT' then 'Money Transfer'";
}
}  // namespace

// FilterIndex starts at 0, so the first query is limited to this station. Selector values 0 and 1
// match the branches in OnRefresh.
TCreditLogPanel::TCreditLogPanel(gcn::Container* parent, int x, int y, int w, int h) : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    FilterIndex = 0;
    OnRefresh();
    pFilterSelect->AddValue("Only PB " + logq::StationNumber(), "", 0);
    pFilterSelect->AddValue("Show ALL", "", 1);
    pFilterSelect->SetValue("", 0);
    logq::AddColumns(pGrid, kColumns, sizeof kColumns / sizeof kColumns[0]);
}

void TCreditLogPanel::OnRefresh() {
    const std::string table = logq::TableAddress();
    // TRANSACTION_TYPE works like this. A sender equal to the table is a WIN. A station sender
    // paying the table is a BET, or a Payout when client_ip is MONEY_OUT. Any other sender is a
    // Payin for MONEY_IN, or else shows its own address. Its two "?" are the table address.
    std::string sql =
        "select game_id as GAME_NUMBER, case client_ip" + MadeBy() +
        " else client_ip end as TRANSACTION_MADE_BY,"
        " case when (from_ip=?) then '   WIN' when (from_ip like '192.168.0.%') then"
        " case to_ip when ? then 'BET' else case client_ip when 'MONEY_OUT' then 'Payout'"
        " end end else case client_ip when 'MONEY_IN' then 'Payin' else from_ip end end as TRANSACTION_TYPE,"
        " cast (cast(CREDIT_VALUE as NUMERIC(18,0)) as varchar(15)) as CREDIT_VALUE,"
        " case is_cachable when 1 then 'Cashable credit' when 0 then 'Restricted credit'"
        " else 'Unknown credit type' end as CREDIT_TYPE, CT_ID, time_stamp as OPERATION_TIME"
        " from credit_transfers";
    const std::string title = logq::Msg(903, "Playstation credit log");
    const std::string tail = " ] - press [ PAY ] button to change filter";
    // Assigning Params replaces the previous refresh's values. They follow the order of the "?"
    // marks: the two table addresses, then, with filter 0, the station address twice for from_ip
    // and to_ip, giving four parameters in total against two.
    pDataSet->Params = {TDBValue::Str(table), TDBValue::Str(table)};
    if (FilterIndex == 0) {
        const std::string own = logq::OwnAddress();
        sql += " where from_ip = ? or to_ip = ?";
        pDataSet->Params.push_back(TDBValue::Str(own));
        pDataSet->Params.push_back(TDBValue::Str(own));
        SetTitle(title + " [ Showing only CREDITS for PLAYBOARD " + logq::StationNumber() + tail);
    } else {
        SetTitle(title + " [ Showing ALL CREDIT evetns - Filter is OFF" + tail);
    }
    // The highest CT_ID comes first.
    pDataSet->SQLText = sql + " order by CT_ID descending";
}

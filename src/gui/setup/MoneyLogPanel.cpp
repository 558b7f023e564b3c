// The money log: money operations of this station (or of all stations) with their conversion, newest first.
#include "gui/setup/MoneyLogPanel.h"

#include "gui/setup/LogQueries.h"

namespace {
// The kinds ("PayOUT AdminKey Restricted" the widest) take the room the
// amounts and the status do not need.
const logq::TTitledColumn kColumns[] = {{801, "Time", "OP_TIME", 130, 0},
                                        {807, "Client", "STATION", 95, 2},
                                        {814, "Money val.", "MONEY_VALUE", 110, 2},
                                        {815, "Currency", "CURRENCY", 70, 0},
                                        {816, "Asigned credit", "ASSIGNED_CREDIT", 110, 2},
                                        {825, "Transaction type", "TRANSACTION_TYPE", 175, 0},
                                        {813, "Status", "STATUS", -1, 1}};

// The kinds of money under one operation type ("PayIN" or "PayOUT").
std::string Kinds(const std::string& op) {
    static const struct {
        int id;
        const char* text;
    } single[] = {{1001, "AdminKey Restricted"}, {1002, "AdminKey Cashable"}, {1003, "AFT Restricted"},
                  {1004, "AFT Cashable"},        {1005, "Ticket Restricted"}, {1006, "Ticket Cashable"}};
    // Names the six fixed ids one by one, counts ids 2000 to 2016 as bills and 3000 to 3014 as
    // coins, and shows the raw operation type for any other id. The fixed and bill ids are the
    // ones the roulette setup page writes to MONETARY_CONVERSION.
    std::string s = " case";
    for (const auto& k : single)
        s += " when (MONETARY.MON_C_ID=" + std::to_string(k.id) + ") then '" + op + " " + k.text + "'";
    s += " when (MONETARY.MON_C_ID>=2000 and MONETARY.MON_C_ID<=2016) then '" + op + " Bill'";
    s += " when (MONETARY.MON_C_ID>=3000 and MONETARY.MON_C_ID<=3014) then '" + op + " Coin'";
    return s + " else MONETARY.MON_OPERATION_TYPE end";
}
}  // namespace

TMoneyLogPanel::TMoneyLogPanel(gcn::Container* parent, int x, int y, int w, int h) : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    FilterIndex = 0;
    // Runs before the filter entries exist so that the page has its SQL text and title for filter
    // 0 from the start.
    OnRefresh();
    // Entry ids 0 and 1 are the FilterIndex values that OnRefresh tests: 0 selects this station
    // only, and any other value selects all stations.
    pFilterSelect->AddValue("Only PB " + logq::StationNumber(), "", 0);
    pFilterSelect->AddValue("Show ALL", "", 1);
    pFilterSelect->SetValue("", 0);
    logq::AddColumns(pGrid, kColumns, sizeof kColumns / sizeof kColumns[0]);
}

void TMoneyLogPanel::OnRefresh() {
    // The money shown is the operation's MON_MONEY_VALUE times its conversion row's MON_VALUE, to
    // two decimals. The outer join keeps operations whose conversion id has no row. The IN and OUT
    // types each get their own kind names through Kinds.
    std::string sql =
        "select MONETARY.MON_OPERATION_TIME as OP_TIME,"
        " cast ((cast (MONETARY.MON_MONEY_VALUE*MONETARY_CONVERSION.MON_VALUE as NUMERIC(18,2))) as varchar(18)) as"
        " MONEY_VALUE, MONETARY_CONVERSION.MON_CURRENCY as CURRENCY,"
        " cast(CAST(MONETARY.MON_CREDIT_VALUE AS NUMERIC(18,0))as varchar(15)) as ASSIGNED_CREDIT,"
        " case MONETARY.MON_OPERATION_TYPE when 'IN' then" +
        Kinds("PayIN") + " when 'OUT' then" + Kinds("PayOUT") +
        " else MONETARY.MON_OPERATION_TYPE end as TRANSACTION_TYPE,"
        " case MONETARY.CONFIRMED when 0 then 'Error' when 2 then 'Returned' when 3 then 'Unresolved' else 'OK' end"
        " as STATUS, MONETARY.MON_ID,"
        " case MONETARY.CLIENT_IP";
    // Twenty numbered stations are named; any other client address is shown as it is.
    for (int n = 1; n <= 20; ++n)
        sql += " when '192.168.0." + std::to_string(n) + "' then 'Playboard " + std::to_string(n) + "'";
    sql +=
        " when '192.168.0.253' then 'Remote Admin' else MONETARY.CLIENT_IP end as STATION from MONETARY"
        " left outer join MONETARY_CONVERSION on MONETARY.MON_C_ID=MONETARY_CONVERSION.MON_C_ID";
    const std::string title = logq::Msg(904, "Money log");
    const std::string tail = " ] - press [ PAY ] button to change filter";
    // Cleared on every rebuild so the address parameter is bound at most once.
    pDataSet->Params.clear();
    if (FilterIndex == 0) {
        sql += " where MONETARY.CLIENT_IP = ?";
        // The address is bound as a parameter. When the station's address fails its check, the
        // empty text selects no row.
        pDataSet->Params.push_back(TDBValue::Str(logq::OwnAddress()));
        SetTitle(title + " [ Showing only logs for PLAYBOARD " + logq::StationNumber() + tail);
    } else {
        SetTitle(title + " [ Showing ALL logs - Filter is OFF" + tail);
    }
    // MON_ID descending puts the newest operation first.
    pDataSet->SQLText = sql + " order by MONETARY.MON_ID descending";
}

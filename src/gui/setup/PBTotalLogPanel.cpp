// This station's credit totals by day: bets, wins, pay-ins, pay-outs and profit.
#include "gui/setup/PBTotalLogPanel.h"

#include "gui/setup/LogQueries.h"

namespace {
const logq::TTitledColumn kColumns[] = {
    {822, "Date", "RES_OP_DATE", 133, 0},        {817, "Total bet", "BET_SUM", 133, 0},
    {818, "Total win", "WIN_SUM", 133, 0},       {819, "Total payin", "PAYIN_SUM", 133, 0},
    {820, "Total payout", "PAYOUT_SUM", 133, 0}, {821, "Profit", "PROFIT", -1, 0}};
}  // namespace

TPBTotalLogPanel::TPBTotalLogPanel(gcn::Container* parent, int x, int y, int w, int h) : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    SetTitle(logq::Msg(906, "Playstation day totals log"));
    // The procedure gets this station's address as its one bound parameter. The sums are cast to
    // text, and profit is bet minus win, so a bet of 500 and a win of 380 show 120.
    pDataSet->SQLText =
        "select LOG_CRE_PS.RES_OP_DATE,"
        " cast (LOG_CRE_PS.RES_BET_CRE as varchar(15)) as BET_SUM,"
        " cast (LOG_CRE_PS.RES_WIN_CRE as varchar(15)) as WIN_SUM,"
        " cast (LOG_CRE_PS.RES_IN_CRE as varchar(15)) as PAYIN_SUM,"
        " cast (LOG_CRE_PS.RES_OUT_CRE as varchar(15)) as PAYOUT_SUM,"
        " cast ((LOG_CRE_PS.RES_BET_CRE-LOG_CRE_PS.RES_WIN_CRE) as varchar(15)) as PROFIT"
        " from LOG_CRE_PS(?, 31)";
    pDataSet->Params = {TDBValue::Str(logq::OwnAddress())};
    // The column count comes from the array size, so a new entry in kColumns adds a grid column.
    logq::AddColumns(pGrid, kColumns, sizeof kColumns / sizeof kColumns[0]);
}

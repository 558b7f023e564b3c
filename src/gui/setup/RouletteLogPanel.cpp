// The table's credit totals by day: bets, wins and profit.
#include "gui/setup/RouletteLogPanel.h"

#include "gui/setup/LogQueries.h"

namespace {
// Each column names a message number, its default title, the query field it shows and a width of
// 200.
const logq::TTitledColumn kColumns[] = {{822, "Date", "OP_DATE", 200, 0},
                                        {817, "Total bet", "BET_SUM", 200, 0},
                                        {818, "Total win", "WIN_SUM", 200, 0},
                                        {821, "Profit", "PROFIT", 200, 0}};
}  // namespace

TRouletteLogPanel::TRouletteLogPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    // The title comes from message 923, with the English text as its fallback.
    SetTitle(logq::Msg(923, "Roulette day totals log"));
    // The profit is worked out in the query as bet minus win, and all three amounts are cast to
    // text before the grid shows them.
    pDataSet->SQLText =
        "select LOG_CRE_ROULETTE.RES_OP_DATE as OP_DATE,"
        " cast(LOG_CRE_ROULETTE.RES_BET_CRE as varchar(15)) as BET_SUM,"
        " cast(LOG_CRE_ROULETTE.RES_WIN_CRE as varchar(15)) as WIN_SUM,"
        " cast(LOG_CRE_ROULETTE.RES_BET_CRE-LOG_CRE_ROULETTE.RES_WIN_CRE as varchar(15)) as PROFIT"
        " from LOG_CRE_ROULETTE(21)";
    // The count is taken from the array's size, here 4, so adding a column needs no other change.
    logq::AddColumns(pGrid, kColumns, sizeof kColumns / sizeof kColumns[0]);
}

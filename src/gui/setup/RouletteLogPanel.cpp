// The table's credit totals by day: bets, wins and profit.
#include "gui/setup/RouletteLogPanel.h"

#include "gui/setup/LogQueries.h"

namespace {
struct TCol {
    int message;
    const char* caption;
    const char* field;
    int width;
    unsigned align;
};
const TCol kColumns[] = {{822, "Date", "OP_DATE", 200, 0},
                         {817, "Total bet", "BET_SUM", 200, 0},
                         {818, "Total win", "WIN_SUM", 200, 0},
                         {821, "Profit", "PROFIT", 200, 0}};

void AddPageColumns(TDBGrid* grid) {
    for (const TCol& c : kColumns)
        grid->AddTitleColumn(logq::Msg(c.message, c.caption), c.field, c.width, c.align);
}
}  // namespace

TRouletteLogPanel::TRouletteLogPanel(gcn::Container* parent, int x, int y, int w, int h)
    : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    SetTitle(logq::Msg(923, "Roulette day totals log"));
    pDataSet->SQLText =
        "select LOG_CRE_ROULETTE.RES_OP_DATE as OP_DATE,"
        " cast(LOG_CRE_ROULETTE.RES_BET_CRE as varchar(15)) as BET_SUM,"
        " cast(LOG_CRE_ROULETTE.RES_WIN_CRE as varchar(15)) as WIN_SUM,"
        " cast(LOG_CRE_ROULETTE.RES_BET_CRE-LOG_CRE_ROULETTE.RES_WIN_CRE as varchar(15)) as PROFIT"
        " from LOG_CRE_ROULETTE(21)";
    AddPageColumns(pGrid);
}

// The totals log page.
#include "gui/menu/TotalsAllLog.h"

#include <ctime>
#include <stdexcept>

#include "framework/Seams.h"
#include "gui/menu/MenuPorts.h"

namespace {

// The totals the procedure returns, in the statement's order; the profit is
// worked out in the statement.
const char* const kTotals[] = {
    "RES_TOTAL_IN",
    "RES_TOTAL_OUT",
    "RES_TOTAL_PROFIT",
    "RES_TOTAL_BETS",
    "RES_TOTAL_WINS",
    "RES_TOTAL_RES_BETS",
    "RES_TOTAL_NONRES_BETS",
    "RES_BILL_IN",
    "RES_STACKER_TOTAL",
    "RES_BILLS_IN_STACKER",
    "RES_COIN_IN",
    "RES_COIN_OUT",
    "RES_ELECTRONIC_IN",
    "RES_ELECTRONIC_OUT",
    "RES_ELECTRONIC_CASH_IN_CENTS",
    "RES_ELECTRONIC_CASH_OUT_CENTS",
    "RES_ELECTRONIC_RES_IN_CENTS",
    "RES_ELECTRONIC_RES_OUT_CENTS",
    "RES_ELECTRONIC_NONRES_IN_CENTS",
    "RES_ELECTRONIC_NONRES_OUT_CENTS",
    "RES_HANDPAY",
    "RES_BONUS_CASH_IN_CENTS",
    "RES_BONUS_NONRES_IN_CENTS",
    "RES_BONUS_OUT",
    "RES_TICKET_IN",
    "RES_TICKET_OUT",
    "RES_TICKETS_IN_QTY",
    "RES_TICKETS_OUT_QTY",
    "RES_TICKET_CASH_IN",
    "RES_TICKET_CASH_OUT",
    "RES_TICKET_RES_IN",
    "RES_TICKET_RES_OUT",
    "RES_TICKET_NONRES_IN",
    "RES_JACKPOT_WIN",
    "RES_JACKPOTS_WON",
    "RES_BET_PROFIT_PERCENT",
    "RES_PAYIN_PROFIT_PERCENT",
    "RES_GAMES_PLAYED",
    "RES_GAMES_WON",
    "RES_GAMES_LOST",
    "RES_GAMES_SINCE_POWER_UP",
    "RES_GAMES_SINCE_DOOR_CLOSE",
    "RES_POWER_UP_COUNT",
    "RES_DOOR_CLOSE_COUNT",
};

// Prepended to every page's grid, so each page repeats the station caption beside its own columns.
const TLogColumn kStation = {"Station", "RES_CLIENT_CAPTION", 77, 0};
const TLogColumn kPage1[] = {
    {"Total.Payin", "RES_TOTAL_IN", 110, 2},         {"Total.Payout", "RES_TOTAL_OUT", 110, 2},
    {"Total.Bets", "RES_TOTAL_BETS", 110, 2},        {"Total.Wins", "RES_TOTAL_WINS", 110, 2},
    {"Total.Profit", "RES_TOTAL_PROFIT", 110, 2},    {"Profit/IN", "RES_PAYIN_PROFIT_PERCENT", 75, 2},
    {"Profit/BET", "RES_BET_PROFIT_PERCENT", 76, 2},
};
const TLogColumn kPage2[] = {
    {"Electronic.In", "RES_ELECTRONIC_IN", 110, 2},           {"Electronic.Out", "RES_ELECTRONIC_OUT", 110, 2},
    {"E.Cash.In", "RES_ELECTRONIC_CASH_IN_CENTS", 95, 2},     {"E.Cash.Out", "RES_ELECTRONIC_CASH_OUT_CENTS", 95, 2},
    {"E.Rstr.In", "RES_ELECTRONIC_RES_IN_CENTS", 78, 2},      {"E.Rstr.Out", "RES_ELECTRONIC_RES_OUT_CENTS", 68, 2},
    {"E.NnRstr.In", "RES_ELECTRONIC_NONRES_IN_CENTS", 78, 2}, {"NnRstr.Out", "RES_ELECTRONIC_NONRES_OUT_CENTS", 68, 2},
};
const TLogColumn kPage3[] = {
    {"Ticket.In", "RES_TICKET_IN", 110, 2},       {"Ticket.Out", "RES_TICKET_OUT", 110, 2},
    {"Tkt.Cash.In", "RES_TICKET_CASH_IN", 95, 2}, {"Tkt.Cash.Out", "RES_TICKET_CASH_OUT", 95, 2},
    {"Tkt.Rstr.In", "RES_TICKET_RES_IN", 93, 2},  {"Tkt.Rstr.Out", "RES_TICKET_RES_OUT", 93, 2},
    {"Tkts.In", "RES_TICKETS_IN_QTY", 52, 2},     {"Tkts.Out", "RES_TICKETS_OUT_QTY", 54, 2},
};
const TLogColumn kPage4[] = {
    {"Coin.In", "RES_COIN_IN", 110, 2},           {"Coin.Out", "RES_COIN_OUT", 110, 2},
    {"Bill.In", "RES_BILL_IN", 110, 2},           {"Stckr.Total", "RES_STACKER_TOTAL", 110, 2},
    {"Stckr.Qty", "RES_BILLS_IN_STACKER", 76, 2}, {"Jackpot.Out", "RES_JACKPOT_WIN", 110, 2},
    {"Jckpts.Qty", "RES_JACKPOTS_WON", 75, 2},
};
const TLogColumn kPage5[] = {
    {"Handpay", "RES_HANDPAY", 117, 2},
    {"Tot.Rstr.Bets", "RES_TOTAL_RES_BETS", 117, 2},
    {"Tot.NnRstr.Bets", "RES_TOTAL_NONRES_BETS", 117, 2},
    {"Bns.Cash.In", "RES_BONUS_CASH_IN_CENTS", 117, 2},
    {"Bns.NnRstr.In", "RES_BONUS_NONRES_IN_CENTS", 117, 2},
    {"Bonus.Out", "RES_BONUS_OUT", 116, 2},
};
const TLogColumn kPage6[] = {
    {"Games", "RES_GAMES_PLAYED", 101, 2},
    {"Games.Won", "RES_GAMES_WON", 100, 2},
    {"Games.Lost", "RES_GAMES_LOST", 100, 2},
    {"Uptime.Games", "RES_GAMES_SINCE_POWER_UP", 100, 2},
    {"Door.Games", "RES_GAMES_SINCE_DOOR_CLOSE", 100, 2},
    {"PowerUp.Cnt", "RES_POWER_UP_COUNT", 100, 2},
    {"Door.Close", "RES_DOOR_CLOSE_COUNT", 100, 2},
};

struct TPageDef {
    const TLogColumn* columns;
    size_t count;
};
// The counts are written by hand and must equal the lengths of kPage1 to kPage6 (7, 8, 8, 7, 6,
// 7), since AddColumns reads that many entries.
const TPageDef kPages[6] = {{kPage1, 7}, {kPage2, 8}, {kPage3, 8}, {kPage4, 7}, {kPage5, 6}, {kPage6, 7}};

// E.g. Title(3) ends in "- Page 3 of 6"; the currency is read from TPanelBase::Currency each time
// a title is built.
std::string Title(int page) {
    return "Totals detail log [values are in " + TPanelBase::Currency + " where applicable] - Page " +
           std::to_string(page) + " of 6";
}

}  // namespace

// Every total is cast to varchar(15) under an alias equal to its own name, except
// RES_TOTAL_PROFIT, computed as RES_TOTAL_BETS minus RES_TOTAL_WINS; items are joined by a comma
// plus 32 spaces, and the last one gets no comma and 25 spaces before "from". The profit branch
// always appends its comma, which holds as long as it is not the last entry of kTotals.
std::string TTotalsAllLog::SelectText() {
    const std::string gap(32, ' ');
    std::string sql = "select RES_CLIENT_IP," + gap + "RES_CLIENT_CAPTION," + gap;
    const size_t n = sizeof kTotals / sizeof kTotals[0];
    for (size_t i = 0; i < n; ++i) {
        const std::string x = kTotals[i];
        const bool last = i + 1 == n;
        if (x == "RES_TOTAL_PROFIT")
            sql += "cast ((RES_TOTAL_BETS-RES_TOTAL_WINS) as varchar(15)) as RES_TOTAL_PROFIT,";
        else
            sql += "cast (" + x + " as varchar(15)) as " + x + (last ? "" : ",");
        sql += last ? std::string(25, ' ') : gap;
    }
    return sql + "from LOG_TOTALS_ALL";
}

TTotalsAllLog::TTotalsAllLog(gcn::Container* parent, int x, int y, int w, int h) : TLogBase(parent, x, y, w, h) {
    SetTitle(Title(1));
    for (TStyleButton2* b : {pBtnPrevRow, pBtnNextRow, pBtnPageUp, pBtnPageDown})
        b->setVisible(false);
    // All six grids read this one data set, so one query fills every page, and Turn can carry a
    // selected row from page to page by its index.
    pDataSet->SQLText = SelectText();
    pDataSet->KeyFieldName = "RES_CLIENT_IP";
    // The font lives as long as the panel; without it the constructor throws before any extra grid
    // is built.
    pTotalsFont.reset(OpenPageFont(13));
    if (!pTotalsFont)
        throw std::runtime_error("Can not load font");
    gcn::Font* font = pTotalsFont.get();
    AddColumns(pGrid, &kStation, 1);
    AddColumns(pGrid, kPages[0].columns, kPages[0].count);
    // Only the first grid has its parts given the font one by one here; the other grids receive it
    // through their constructor.
    pGrid->setFont(font);
    pGrid->pListBox->setFont(font);
    pGrid->pTitleBar->setFont(font);
    for (TCell* c : pGrid->Columns)
        if (c->Header)
            c->Header->setFont(font);
    // Pointers to the members let the loop below fill pGrid2 to pGrid6 in page order.
    TDBGrid** grids[] = {&pGrid2, &pGrid3, &pGrid4, &pGrid5, &pGrid6};
    for (int p = 1; p < 6; ++p) {
        TDBGrid* g = new TDBGrid(pDataSet, 30, 20, this, 21, 55, w - 40, 578, font);
        Own(g);
        g->pListBox->addKeyListener(this);
        g->pListBox->addActionListener(this);
        g->setVisible(false);
        AddColumns(g, &kStation, 1);
        AddColumns(g, kPages[p].columns, kPages[p].count);
        *grids[p - 1] = g;
    }
    pFocusWidget = pGrid->pListBox;
    menu::FitKey(AddButton("btnBlack", "NextPage", 652, 648, 80, 54, pPanelButtons, "[ BLK ]", gcn::Color(0xFFFFFF)));
    menu::FitKey(AddButton("btnRed", "PrevPage", 572, 648, 80, 54, pPanelButtons, "[ RED ]", gcn::Color(0xFFFFFF)));
    // Placeholder text; OnRefresh overwrites it with the current local time.
    pTimeLabel = AddLabel("Current Time: 1.1.2000 00:00:00", 22, 627, 400, 23, gcn::Color(0xFFFFFF));
}

TTotalsAllLog::~TTotalsAllLog() = default;

// Returns nullptr for any page outside 1 to 6; after construction all six are non-null.
TDBGrid* TTotalsAllLog::Grid(int page) const {
    TDBGrid* const grids[6] = {pGrid, pGrid2, pGrid3, pGrid4, pGrid5, pGrid6};
    return page >= 1 && page <= 6 ? grids[page - 1] : nullptr;
}

// Returns the first visible grid, so the lowest page wins if two are visible; 0 when all six are
// hidden.
int TTotalsAllLog::VisiblePage() const {
    for (int p = 1; p <= 6; ++p)
        if (Grid(p)->isVisible())
            return p;
    return 0;
}

void TTotalsAllLog::OnRefresh() {
    char buf[50] = {0};
    const time_t now = velmo::Now();
    struct tm t;
    localtime_r(&now, &t);
    // "%F %R" gives the date as year-month-day and the time as 24-hour hours:minutes without
    // seconds; the 50-byte buffer leaves ample room.
    strftime(buf, sizeof buf, "%F %R", &t);
    menu::SetText(pTimeLabel, std::string("Current Time: ") + buf);
}

int TTotalsAllLog::OnShow() {
    TLogBase::OnShow();
    // Only the first grid gets the last row selected; Turn later carries the selection to other
    // pages. With no rows the index passed is -1.
    pGrid->pListBox->setSelected(pDataSet->Count() - 1);
    OnRefresh();
    return 0;
}

// The target is shown before the old page is hidden, and it takes over the old page's selected row
// so the same station stays picked. Wrapping to page 1, forward from page 6, backward from page 2
// or from no page, copies the row of grid 6 or 2 and hides every page from 2 to 6.
void TTotalsAllLog::Turn(int to, bool forward) {
    const int from = VisiblePage();
    TDBGrid* target = Grid(to);
    target->setVisible(true);
    // E.g. black on page 6: to = 1 and from = 6 matches (forward ? 6 : 2), so grid 6's row is
    // copied and pages 2 to 6 are hidden.
    if (to == 1 && (from == 0 || from == (forward ? 6 : 2))) {
        TDBGrid* source = Grid(forward ? 6 : 2);
        target->pListBox->setSelected(source->pListBox->getSelected());
        for (int p = 2; p <= 6; ++p)
            Grid(p)->setVisible(false);
    } else {
        // E.g. black on page 3: grid 4 takes grid 3's row and grid 3 is hidden.
        TDBGrid* source = Grid(from);
        target->pListBox->setSelected(source->pListBox->getSelected());
        source->setVisible(false);
    }
    SetTitle(Title(to));
}

void TTotalsAllLog::action(const std::string& eventId, gcn::Widget* widget) {
    if (!isVisible())
        return;
    const int now = VisiblePage();
    if (eventId == "btnBlack") {
        // Black steps 1 to 2 up to 5 to 6; from 6, or from no visible page, it goes to 1.
        Turn(now >= 1 && now <= 5 ? now + 1 : 1, true);
    } else if (eventId == "btnRed") {
        // Red steps 6 to 5 down to 3 to 2; 2 goes to 1, 1 wraps to 6 and no visible page goes to
        // 1.
        Turn(now >= 3 && now <= 6 ? now - 1 : now == 1 ? 6 : 1, false);
    } else {
        // Every other event, e.g. the list's keys, is left to TLogBase.
        TLogBase::action(eventId, widget);
    }
}

// The old games log: the table's last games with their times and winning numbers (37 shown as 00).
#include "gui/setup/GamesLogPanel.h"

#include "gui/setup/LogQueries.h"

namespace {
// Each column's field name must equal an alias in the select below; the last column, Message, is
// given width -1 unlike the fixed widths before it.
const logq::TTitledColumn kColumns[] = {{802, "GameID", "GAME_NUMBER", 80, 0},
                                        {809, "Started", "GAME_STARTED", 150, 0},
                                        {810, "Bets closed", "BETS_CLOSED", 150, 0},
                                        {811, "Finished", "GAME_COMPLETED", 150, 0},
                                        {812, "Win", "WINNUMBER", 40, 0},
                                        {808, "Message", "LAST_MESSAGE", -1, 0}};
}  // namespace

TGamesLogPanel::TGamesLogPanel(gcn::Container* parent, int x, int y, int w, int h) : TLogBase(parent, x, y, w, h) {
    logq::SlimTitle(pTitleLabel);  // the title lines are long
    SetTitle(logq::Msg(924, "Old games log"));
    // Reads LOG_GAMES with the argument 1000 and lists the highest game number first; a winning
    // number of 37 becomes the text '00', and all others pass unchanged.
    pDataSet->SQLText =
        "select LOG_GAMES.RES_GAME_ID as GAME_NUMBER,"
        "LOG_GAMES.RES_GAME_START as GAME_STARTED, "
        "LOG_GAMES.RES_GAME_BETS_CLOSED as BETS_CLOSED, "
        "LOG_GAMES.RES_GAME_FINISHED as GAME_COMPLETED, "
        "case LOG_GAMES.RES_GAME_WIN_NUMBER  when 37 then '00' else LOG_GAMES.RES_GAME_WIN_NUMBER end as WINNUMBER, "
        "LOG_GAMES.RES_GAME_FINISH_STRING as LAST_MESSAGE "
        "from LOG_GAMES(1000)"
        "order by LOG_GAMES.RES_GAME_ID descending";
    // The column count comes from the array's size, so a row added to kColumns needs no other
    // change.
    logq::AddColumns(pGrid, kColumns, sizeof kColumns / sizeof kColumns[0]);
}

// The selectable procedures of the log pages, run with the pages' statements.
#include "SchemaTest.h"

namespace rttest {
namespace {

class LogPagesTest : public SchemaTest {
protected:
    void SetUp() override {
        SchemaTest::SetUp();
        // A fatal failure in the base setup leaves no database to seed, so the scripted history
        // below is skipped and the test ends on that failure.
        if (HasFatalFailure())
            return;
        // Station 7: a 10 EUR note, a key pay-in of 2 EUR playable, two games
        // (bet 300 + 50 restricted, win 720 in game 2), a ticket of 5 EUR out.
        Exec(
            "select RESULT from C_MONEY_IN('192.168.0.7',1,2002,1,1);"
            "select RESULT from C_MONEY_IN('192.168.0.7',1,1001,2,1);"
            "select RESULT from G_OPEN_GAME(1);"
            "select RESULT from C_REG('192.168.0.7',1,1200,11);"
            "select cast(result as integer) from C_CRE_TRANS('192.168.0.7',1,'192.168.0.7','192.168.0.0',300,1);"
            "select cast(result as integer) from C_CRE_TRANS('192.168.0.7',1,'192.168.0.7','192.168.0.0',50,0);"
            "select RESULT from G_SET_WIN_NUM(1,37);"
            "select RESULT from C_UNREG('192.168.0.7',1);"
            "select RESULT from G_OPEN_GAME(2);"
            "select cast(result as integer) from C_CRE_TRANS('192.168.0.7',2,'192.168.0.0','192.168.0.7',720,1);"
            "select RES_MONEY_VALUE from C_MONEY_OUT('192.168.0.7',2,1006,500);"
            "execute procedure INC_DIGITAL_CNT('192.168.0.7',53,350);"
            "execute procedure INC_DIGITAL_CNT('192.168.0.7',54,720);"
            "execute procedure INC_DIGITAL_CNT('192.168.0.7',300,1);"
            "select RESULT from SET_PARAM('192.168.0.7', 'Playboard 7', 'PAY_IN_ALARM', NULL, NULL, 11, 500, NULL);"
            "select RESULT from SET_PARAM('192.168.0.254', 'Game Master', 'BETS_TIME', NULL, NULL, 11, 30, NULL);");
    }
};

// Game 1 got winning number 37 and was closed by C_UNREG. Game 2 was opened and paid a win, but it
// was never given a number or finished. The page must list game 2 first.
TEST_F(LogPagesTest, GamesLogNewestFirstWithDoubleZero) {
    // The statement is the page's own. The case turns 37 into the text '00' and passes every other
    // number through unchanged, and a game without a number stays NULL.
    auto rows = db_->Query(
        "select LOG_GAMES.RES_GAME_ID as GAME_NUMBER, LOG_GAMES.RES_GAME_START as GAME_STARTED, "
        "LOG_GAMES.RES_GAME_BETS_CLOSED as BETS_CLOSED, LOG_GAMES.RES_GAME_FINISHED as GAME_COMPLETED, "
        "case LOG_GAMES.RES_GAME_WIN_NUMBER  when 37 then '00' else LOG_GAMES.RES_GAME_WIN_NUMBER end as WINNUMBER, "
        "LOG_GAMES.RES_GAME_FINISH_STRING as LAST_MESSAGE from LOG_GAMES(1000)order by LOG_GAMES.RES_GAME_ID "
        "descending");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["GAME_NUMBER"], "2");
    // Game 2 never got a winning number or a finish, so both fields come back as the NULL text.
    EXPECT_EQ(rows[0]["WINNUMBER"], "<null>");
    EXPECT_EQ(rows[0]["GAME_COMPLETED"], "<null>");
    EXPECT_EQ(rows[1]["WINNUMBER"], "00");
    // Only station 7 was registered in game 1, and the finish text counts it.
    EXPECT_EQ(rows[1]["LAST_MESSAGE"], "Finished, 1 station(s)");
}

// Parameter changes are split by who made them. The station's page takes rows from its own address
// or messages starting with its caption, and the Game Master's page takes the master's address.
TEST_F(LogPagesTest, ParameterChangesNameTheirAuthor) {
    const std::string head =
        "select LOG_PARAM_C.RES_OP_TIME as OP_TIME, LOG_PARAM_C.RES_CLIENT_IP as CLIENT, "
        "LOG_PARAM_C.RES_MESSAGE as P_MESSAGE from LOG_PARAM_C(1000)";
    // The caption test would also catch rows that another address logged about this station. Here
    // only the PAY_IN_ALARM write matches.
    auto mine =
        db_->Query(head + " where LOG_PARAM_C.RES_CLIENT_IP = '192.168.0.7' or RES_MESSAGE like 'Playboard 7%'");
    ASSERT_EQ(mine.size(), 1u);
    // A parameter that was never set before logs its old value as NULL.
    EXPECT_EQ(mine[0]["P_MESSAGE"], "Playboard 7: PAY_IN_ALARM = 500 (was NULL)");
    auto game = db_->Query(head + " where LOG_PARAM_C.RES_CLIENT_IP = '192.168.0.254'");
    ASSERT_EQ(game.size(), 1u);
    EXPECT_EQ(game[0]["P_MESSAGE"], "Game Master: BETS_TIME = 30 (was NULL)");
}

// Only station 7 played, so the day totals of the station and of its table must agree.
TEST_F(LogPagesTest, DayTotalsOfStationAndTable) {
    SqlRow st =
        Row("select LOG_CRE_PS.RES_OP_DATE, cast (LOG_CRE_PS.RES_BET_CRE as varchar(15)) as BET_SUM, "
            "cast (LOG_CRE_PS.RES_WIN_CRE as varchar(15)) as WIN_SUM, cast (LOG_CRE_PS.RES_IN_CRE as "
            "varchar(15)) as PAYIN_SUM, cast (LOG_CRE_PS.RES_OUT_CRE as varchar(15)) as PAYOUT_SUM, cast "
            "((LOG_CRE_PS.RES_BET_CRE-LOG_CRE_PS.RES_WIN_CRE) as varchar(15)) as PROFIT from "
            "LOG_CRE_PS('192.168.0.7', 31)");
    EXPECT_EQ(st["BET_SUM"], "350");
    EXPECT_EQ(st["WIN_SUM"], "720");
    EXPECT_EQ(st["PAYIN_SUM"], "1200");
    EXPECT_EQ(st["PAYOUT_SUM"], "500");
    // PROFIT is bets minus wins, so 350 - 720 = -370.
    EXPECT_EQ(st["PROFIT"], "-370");
    // An address with no meter rows gives no day rows at all, not a row of zeros.
    EXPECT_TRUE(db_->Query("select * from LOG_CRE_PS('192.168.0.8', 31)").empty());
    // The table's totals repeat station 7's 350 and 720 because it is the table's only counting
    // station.
    SqlRow tb =
        Row("select LOG_CRE_ROULETTE.RES_OP_DATE as OP_DATE, cast(LOG_CRE_ROULETTE.RES_BET_CRE as "
            "varchar(15)) as BET_SUM, cast(LOG_CRE_ROULETTE.RES_WIN_CRE as varchar(15)) as WIN_SUM, "
            "cast(LOG_CRE_ROULETTE.RES_BET_CRE-LOG_CRE_ROULETTE.RES_WIN_CRE as varchar(15)) as PROFIT "
            "from LOG_CRE_ROULETTE(21)");
    EXPECT_EQ(tb["BET_SUM"], "350");
    EXPECT_EQ(tb["WIN_SUM"], "720");
    EXPECT_EQ(tb["PROFIT"], "-370");
}

// Builds the totals page's statement column by column. It then adds meters for a second station
// that has its own credit conversion, and checks that the money columns come back in currency
// units.
TEST_F(LogPagesTest, TotalsOfEveryStation) {
    const char* cols[] = {"RES_TOTAL_IN",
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
                          "RES_DOOR_CLOSE_COUNT"};
    // Columns are separated by 32 spaces, as in the page's statement. The spacing does not change
    // the result.
    const std::string pad(32, ' ');
    std::string sql = "select RES_CLIENT_IP," + pad + "RES_CLIENT_CAPTION," + pad;
    const size_t n = sizeof cols / sizeof cols[0];
    for (size_t i = 0; i < n; ++i) {
        std::string c = cols[i];
        // Profit is not read as a column. It is computed as bets minus wins, like PROFIT on the
        // day pages.
        if (c == "RES_TOTAL_PROFIT")
            sql += "cast ((RES_TOTAL_BETS-RES_TOTAL_WINS) as varchar(15)) as RES_TOTAL_PROFIT," + pad;
        else if (i + 1 == n)
            sql += "cast (" + c + " as varchar(15)) as " + c + std::string(25, ' ');
        else
            sql += "cast (" + c + " as varchar(15)) as " + c + "," + pad;
    }
    sql += "from LOG_TOTALS_ALL";
    // The page's title says the values are in the bill currency: a 100 EUR
    // pay-in (10,000 credits at the table's 100 credits to 1 EUR) reads 100.00,
    // and a station with a conversion of its own (10 credits to 1 EUR) reads
    // its meters by it.
    Exec("execute procedure INC_DIGITAL_CNT('192.168.0.7',51,10000);"
         "execute procedure INC_DIGITAL_CNT('192.168.0.8',53,350);"
         "execute procedure INC_DIGITAL_CNT('192.168.0.8',300,2);"
         "select RESULT from SET_PARAM('192.168.0.8', 'Playboard 8', 'BILL_CREDIT_TO_CURRENCY', NULL, NULL, 11, 10, "
         "NULL);");
    // ok reports whether the statement ran, which tells a statement error apart from an empty
    // result.
    bool ok = false;
    auto rows = db_->Query(sql, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(rows.size(), 2u);  // only the stations that counted; not their table
    // Each case names a row, a column and the expected text, so one loop checks both stations.
    const struct {
        size_t row;
        const char* column;
        const char* text;
    } cases[] = {
        {0, "RES_CLIENT_CAPTION", "PB 7"},
        {0, "RES_TOTAL_IN", "100.00"},
        {0, "RES_TOTAL_BETS", "3.50"},
        {0, "RES_TOTAL_WINS", "7.20"},
        {0, "RES_TOTAL_PROFIT", "-3.70"},
        {0, "RES_TICKET_OUT", "5.00"},
        {0, "RES_TICKETS_OUT_QTY", "1"},
        {0, "RES_TICKET_CASH_OUT", "5.00"},
        {0, "RES_BET_PROFIT_PERCENT", "-105.71"},
        {0, "RES_PAYIN_PROFIT_PERCENT", "100.00"},
        {0, "RES_GAMES_PLAYED", "1"},
        {0, "RES_DOOR_CLOSE_COUNT", "0"},
        {1, "RES_CLIENT_CAPTION", "PB 8"},
        {1, "RES_TOTAL_BETS", "35.00"},
        {1, "RES_TOTAL_PROFIT", "35.00"},
        {1, "RES_GAMES_PLAYED", "2"},
    };
    // Station 7's 350 bet credits at 100 credits to 1 EUR read 3.50, and its bet profit percent is
    // -370 / 350 x 100 = -105.71. Station 8's 350 credits at its own 10 credits to 1 EUR read
    // 35.00, and with no wins its profit equals its bets. The row and column go into the failure
    // message.
    for (const auto& c : cases)
        EXPECT_EQ(rows[c.row][c.column], c.text) << c.row << " " << c.column;
}

}  // namespace
}  // namespace rttest

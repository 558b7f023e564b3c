// The jackpot: bets feed the pot, draws are decided per round, the reset
// starts over; and the switch.  Every case runs on the central database
// (where a station finds its jackpot by default) and on a jackpot
// database of its own.
#include "SchemaTest.h"

#include "db/FbClient.h"

namespace rttest {

// The kind in the test's listing.
void PrintTo(const TestDatabase::Kind& kind, std::ostream* os) {
    *os << (kind == TestDatabase::Kind::Central ? "central database" : "jackpot database of its own");
}

namespace {

class JackpotTest : public SchemaTest, public ::testing::WithParamInterface<TestDatabase::Kind> {
protected:
    TestDatabase::Kind DbKind() const override { return GetParam(); }
    // Statements as the database service sends them.
    std::string Bet(const std::string& a, long cents) {
        return Val("select RES_RESULT, RES_CAPTION from J_BET('GOLD', '" + a + "'," + std::to_string(cents) + ")");
    }
    SqlRow Gamble(const std::string& a, int outcome) {
        return Row("select RES_RESULT, RES_CAPTION, RES_WIN_CENTS from J_GAMBLE('GOLD', '" + a + "'," +
                   std::to_string(outcome) + ",1);");
    }
    SqlRow Status() {
        return Row(
            "select RES_POT_VALUE_CENTS, RES_JACKPOT_STATUS, RES_CLIENTS_IN, RES_CLIENTS_OUT, RES_CLIENTS_WIN, "
            "RES_CLIENTS_TIMEOUT, RES_RESULT, RES_CAPTION from J_STATUS('GOLD');");
    }
};

TEST_P(JackpotTest, AnswersTheSchemaVersion) {
    EXPECT_EQ(Row("SELECT cast (RES_NUM_VALUE as integer), RES_STR_VALUE, RES_PARAM_CAPTION, "
                  "RES_PARAM_DESCRIPTION, RESULT from GET_PARAM('192.168.0.7', 'DB_VERSION', 0)")["CAST"],
              "30");
}

TEST_P(JackpotTest, LuckyHitWinsWholePotAfterEveryStationAsked) {
    Exec("update JACKPOT_PHASE_DATA set POT_VALUE_MONEY=150 where JACKPOT_ID='GOLD';");  // as jSetToValue
    EXPECT_EQ(Bet("192.168.0.3", 1000), "0");
    EXPECT_EQ(Bet("192.168.0.4", 500), "0");
    EXPECT_EQ(Status()["RES_POT_VALUE_CENTS"], "15015");  // 1 % of the bets
    EXPECT_EQ(Status()["RES_CLIENTS_IN"], "2");

    EXPECT_EQ(Gamble("192.168.0.3", 1)["RES_RESULT"], "1");  // waits for .4
    EXPECT_EQ(Gamble("192.168.0.3", 2)["RES_RESULT"], "1");  // the repeat does not undo the hit
    SqlRow lost = Gamble("192.168.0.4", 2);
    EXPECT_EQ(lost["RES_RESULT"], "0");
    SqlRow won = Gamble("192.168.0.3", 2);
    EXPECT_EQ(won["RES_RESULT"], "2");
    EXPECT_EQ(won["RES_WIN_CENTS"], "15015");
    EXPECT_EQ(won["RES_CAPTION"].substr(0, 1), "1");  // the number of winners comes first
    SqlRow s = Status();
    EXPECT_EQ(s["RES_JACKPOT_STATUS"], "WIN");
    EXPECT_EQ(s["RES_POT_VALUE_CENTS"], "0");
    EXPECT_EQ(s["RES_CLIENTS_WIN"], "1");

    // Won: bets wait for the reset; the reset starts over.
    EXPECT_EQ(Bet("192.168.0.3", 100), "-2");
    EXPECT_EQ(Val("select RES_RESULT, RES_CAPTION from J_RESET('GOLD');"), "0");
    s = Status();
    EXPECT_EQ(s["RES_JACKPOT_STATUS"], "COUNTING");
    EXPECT_EQ(s["RES_POT_VALUE_CENTS"], "10000");
    EXPECT_EQ(Bet("192.168.0.3", 100), "0");
}

TEST_P(JackpotTest, HitsShareThePotAndLateStationsTimeOut) {
    Exec("update JACKPOT_PHASE_DATA set POT_VALUE_MONEY=100.01, CONTRIBUTION_PERCENT=0 where JACKPOT_ID='GOLD';");
    Exec("update CONFIGURATION set NUM_VALUE=0, STR_VALUE='0' where ATTR_NAME='J_GOLD_INCREMENT_PERCENT_CENTS';");
    EXPECT_EQ(Bet("192.168.0.1", 100), "0");
    EXPECT_EQ(Bet("192.168.0.2", 100), "0");
    EXPECT_EQ(Bet("192.168.0.3", 100), "0");
    EXPECT_EQ(Gamble("192.168.0.1", 1)["RES_RESULT"], "1");
    EXPECT_EQ(Gamble("192.168.0.2", 1)["RES_RESULT"], "1");
    // Station 3 never asks: after the waiting time the round is decided without it.
    Exec("update JACKPOT_PHASE_DATA set GAMBLE_TIMEOUT_S=0 where JACKPOT_ID='GOLD';");
    SqlRow a = Gamble("192.168.0.1", 2);
    SqlRow b = Gamble("192.168.0.2", 2);
    EXPECT_EQ(a["RES_RESULT"], "2");
    EXPECT_EQ(b["RES_RESULT"], "2");
    EXPECT_EQ(a["RES_WIN_CENTS"], "5000");  // whole cents each; the odd cent stays
    EXPECT_EQ(a["RES_CAPTION"].substr(0, 1), "2");
    SqlRow s = Status();
    EXPECT_EQ(s["RES_CLIENTS_WIN"], "2");
    EXPECT_EQ(s["RES_CLIENTS_TIMEOUT"], "1");
    EXPECT_EQ(s["RES_POT_VALUE_CENTS"], "1");
    EXPECT_EQ(Gamble("192.168.0.3", 2)["RES_RESULT"], "0");  // too late: lost
}

TEST_P(JackpotTest, TheTablesIncrementPercentRulesTheShareOfEveryBet) {
    // A table playing GOLD with "Increment percent" 2,50 % (hundredths of a percent).
    for (const char* row : {"'JACKPOT_ID', NULL, 'GOLD'", "'J_GOLD_INCREMENT_PERCENT_CENTS', 250, '250'"})
        Exec(std::string("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, "
                         "PARAM_MODE, AUTHOR) values ('192.168.0.0', ") +
             row + ", 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);");
    Exec("update JACKPOT_PHASE_DATA set POT_VALUE_MONEY=100 where JACKPOT_ID='GOLD';");
    EXPECT_EQ(Bet("192.168.0.3", 1000), "0");
    EXPECT_EQ(Status()["RES_POT_VALUE_CENTS"], "10025");
    // A jackpot that no table names keeps its own share (1 %).
    Exec("update CONFIGURATION set STR_VALUE='SILVER' where ATTR_NAME='JACKPOT_ID';");
    EXPECT_EQ(Bet("192.168.0.3", 1000), "0");
    EXPECT_EQ(Status()["RES_POT_VALUE_CENTS"], "10035");
}

TEST_P(JackpotTest, RandomModeFollowsTheChance) {
    Exec("update JACKPOT_PHASE_DATA set WIN_CHANCE=0 where JACKPOT_ID='GOLD';");
    EXPECT_EQ(Bet("192.168.0.5", 200), "0");
    EXPECT_EQ(Gamble("192.168.0.5", 0)["RES_RESULT"], "0");
    Exec("update JACKPOT_PHASE_DATA set WIN_CHANCE=1 where JACKPOT_ID='GOLD';");
    EXPECT_EQ(Bet("192.168.0.5", 200), "0");
    SqlRow w = Gamble("192.168.0.5", 0);
    EXPECT_EQ(w["RES_RESULT"], "2");
    EXPECT_EQ(w["RES_WIN_CENTS"], "10004");
}

TEST_P(JackpotTest, RefusalsAndTheSwitch) {
    EXPECT_EQ(Gamble("192.168.0.5", 2)["RES_RESULT"], "-3");  // no bet reported
    EXPECT_EQ(Gamble("192.168.0.5", 3)["RES_RESULT"], "-1");
    EXPECT_EQ(Bet("192.168.0.5", -1), "-1");
    EXPECT_EQ(Val("select RES_RESULT from J_BET('SILVER', '192.168.0.5',1)"), "-1");
    EXPECT_EQ(Val("select RES_RESULT, RES_CAPTION from J_ON_OFF('GOLD',0);"), "0");
    EXPECT_EQ(Bet("192.168.0.5", 100), "-3");
    EXPECT_EQ(Val("select RES_RESULT, RES_CAPTION from J_ON_OFF('GOLD',1);"), "0");
    EXPECT_EQ(Bet("192.168.0.5", 100), "0");
    // The set-to-value update keeps the exact amount.
    Exec("update JACKPOT_PHASE_DATA set POT_VALUE_MONEY=12.34 where JACKPOT_ID='GOLD';");
    EXPECT_EQ(Status()["RES_POT_VALUE_CENTS"], "1234");
}

TEST_P(JackpotTest, StationsReportTheirBetsAtOnceWithoutWaiting) {
    // Every station reports its bet at the same bets close: the reports share
    // no row, or all but one would wait and then fail with an update conflict.
    std::vector<std::unique_ptr<rtdb::Database>> dbs;
    std::vector<std::unique_ptr<rtdb::Transaction>> trs;
    std::vector<std::unique_ptr<rtdb::Statement>> sts;
    for (int i = 1; i <= 20; ++i) {
        dbs.push_back(std::make_unique<rtdb::Database>(db_->Host(), db_->Path(), db_->User(), db_->Password()));
        dbs.back()->SetConnectTimeout(kSetUpConnectSec);
        ASSERT_TRUE(dbs.back()->Connect()) << dbs.back()->LastError().message;
        trs.push_back(std::make_unique<rtdb::Transaction>(*dbs.back(), rtdb::TrAccess::Write,
                                                          rtdb::TrIsolation::Concurrency, rtdb::TrLock::NoWait));
        sts.push_back(std::make_unique<rtdb::Statement>(*dbs.back(), *trs.back()));
        ASSERT_TRUE(trs.back()->Start());
        int32_t r = -9999;
        const std::string sql =
            "select RES_RESULT, RES_CAPTION from J_BET('GOLD', '192.168.0." + std::to_string(i) + "',1000)";
        EXPECT_TRUE(sts.back()->Execute(sql) && sts.back()->Fetch() && sts.back()->Get(1, r))
            << i << " " << sts.back()->LastError().message;
        EXPECT_EQ(r, 0) << i;
        sts.back()->Close();
    }
    for (auto& t : trs)
        EXPECT_TRUE(t->Commit()) << t->LastError().message;
    SqlRow s = Status();
    EXPECT_EQ(s["RES_POT_VALUE_CENTS"], "10200");  // 100.00 + 20 x 10 cents
    EXPECT_EQ(s["RES_CLIENTS_IN"], "20");
}

TEST_P(JackpotTest, TheSwitchOfTheSetupPageStopsTheBets) {
    EXPECT_EQ(Val("select RES_RESULT, RES_CAPTION from J_ON_OFF('GOLD',0);"), "0");
    EXPECT_EQ(Val("select ENABLED from JACKPOT_SWITCH where JACKPOT_ID='GOLD';"), "0");
    EXPECT_EQ(Bet("192.168.0.5", 100), "-3");
    EXPECT_EQ(Val("select RES_RESULT, RES_CAPTION from J_ON_OFF('GOLD',2);"), "-1");
    EXPECT_EQ(Val("select ENABLED from JACKPOT_SWITCH where JACKPOT_ID='GOLD';"), "0");
    EXPECT_EQ(Val("select RES_RESULT, RES_CAPTION from J_ON_OFF('GOLD',1);"), "0");
    EXPECT_EQ(Bet("192.168.0.5", 100), "0");
}

INSTANTIATE_TEST_SUITE_P(CentralAndOwn, JackpotTest,
                         ::testing::Values(TestDatabase::Kind::Central, TestDatabase::Kind::Jackpot),
                         [](const ::testing::TestParamInfo<TestDatabase::Kind>& i) {
                             return i.param == TestDatabase::Kind::Central ? std::string("OnTheCentralDatabase")
                                                                           : std::string("OnAJackpotDatabase");
                         });

}  // namespace
}  // namespace rttest

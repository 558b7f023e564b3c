// The operator screens' database module against the Firebird stand-in:
// connecting, the one-transaction rollback rule, typed column reads.
#include <unistd.h>

#include "DBWidgetsFixture.h"

using dbwtest::Db;
using Pilot = dbwtest::TPilotFixture;

TEST(PilotOffline, NothingBeforeLoadAndAnUnreachableServerLeavesItDisconnected) {
    TDBPilot pilot;
    EXPECT_EQ(-1, pilot.dbConnect());
    EXPECT_EQ(-1, pilot.isConnected());
    EXPECT_EQ(0, pilot.Check());

    TDBPilotSettings s{"127.0.0.1", "/nonexistent/nowhere.fdb", "nobody", "wrong"};
    EXPECT_EQ(0, pilot.LoadWith(s));
    EXPECT_EQ(0, pilot.isConnected());
    EXPECT_EQ(0, pilot.Prepared());
    void* st = pilot.dbCreateStatement();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(-1, pilot.dbExecuteSQL("select 1 from rdb$database", st));
    EXPECT_EQ("select 1 from rdb$database", pilot.LastSQL);  // stored before the connection test
    EXPECT_EQ(0, pilot.dbFetch(st));
    EXPECT_EQ(-1, pilot.dbCommitTR());
    EXPECT_EQ(0, pilot.dbDestroyStatement(st));
}

TEST_F(Pilot, ConnectAndDisconnectAlternateOnTheSameTransaction) {
    EXPECT_EQ(0, pilot.dbConnect());  // already connected: nothing happens
    EXPECT_EQ(0, pilot.dbDisconnect());
    EXPECT_EQ(-1, pilot.dbDisconnect());
    EXPECT_EQ(0, pilot.isConnected());
    EXPECT_EQ(0, pilot.dbConnect());
    void* st = pilot.dbCreateStatement();
    ASSERT_EQ(0, pilot.dbExecuteSQL("select 7 from rdb$database", st));
    ASSERT_EQ(1, pilot.dbFetch(st));
    int v = 0;
    EXPECT_EQ(0, pilot.dbGetIntValue(st, 1, v));
    EXPECT_EQ(7, v);
    EXPECT_EQ(0, pilot.dbCommitTR());
    EXPECT_EQ(0, pilot.dbDestroyStatement(st));
}

TEST_F(Pilot, ANewStatementRollsBackTheUncommittedWorkOfThePrevious) {
    const std::string table = "PILOT_T" + std::to_string(getpid());
    ASSERT_TRUE(Db().RunSql("create table " + table + " (X integer);").Ok());
    void* first = pilot.dbCreateStatement();
    void* second = pilot.dbCreateStatement();
    ASSERT_EQ(0, pilot.dbExecuteSQL("insert into " + table + " values (1)", first));
    ASSERT_EQ(0, pilot.dbExecuteSQL("insert into " + table + " values (2)", second));
    ASSERT_EQ(0, pilot.dbCommitTR());
    pilot.dbDestroyStatement(first);
    pilot.dbDestroyStatement(second);
    const auto rows = Db().Query("select X from " + table + ";");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("2", rows[0]["X"]);
}

TEST_F(Pilot, FetchAnswersNoRowAfterCommitAndForAStatementWithoutColumns) {
    void* st = pilot.dbCreateStatement();
    ASSERT_EQ(0, pilot.dbExecuteSQL("select 1 from rdb$database", st));
    ASSERT_EQ(0, pilot.dbCommitTR());
    EXPECT_EQ(0, pilot.dbFetch(st));
    ASSERT_EQ(0, pilot.dbExecuteSQL("update CONFIGURATION set AUTHOR = AUTHOR where 1 = 0", st));
    EXPECT_EQ(0, pilot.dbFetch(st));
    EXPECT_EQ(0, pilot.dbFetch(nullptr));
    EXPECT_EQ(-1, pilot.dbExecuteSQL("select 2 from rdb$database", nullptr));
    EXPECT_EQ("update CONFIGURATION set AUTHOR = AUTHOR where 1 = 0", pilot.LastSQL);
    EXPECT_EQ(0, pilot.dbDestroyStatement(nullptr));
    pilot.dbDestroyStatement(st);
}

TEST_F(Pilot, TypedReadsRefuseOtherTypesNullsAndColumnsOutOfRange) {
    void* st = pilot.dbCreateStatement();
    ASSERT_EQ(0, pilot.dbExecuteSQL("select cast(null as integer), cast('abc' as varchar(5)), cast(5 as smallint) "
                                    "from rdb$database",
                                    st));
    ASSERT_EQ(1, pilot.dbFetch(st));
    int v = 99;
    EXPECT_EQ(-1, pilot.dbGetIntValue(st, 1, v));  // null
    EXPECT_EQ(-1, pilot.dbGetIntValue(st, 2, v));  // varchar
    EXPECT_EQ(-1, pilot.dbGetIntValue(st, 4, v));  // no such column
    EXPECT_EQ(99, v);
    EXPECT_EQ(0, pilot.dbGetIntValue(st, 3, v));
    EXPECT_EQ(5, v);
    EXPECT_EQ("abc", pilot.dbGetStrValue(st, 2));
    EXPECT_EQ("", pilot.dbGetStrValue(st, 0));
    EXPECT_EQ("", pilot.dbGetStrValue(st, 4));
    EXPECT_EQ("", pilot.dbGetStrValue(st, 3));  // not a text
    pilot.dbCommitTR();
    pilot.dbDestroyStatement(st);
}

TEST_F(Pilot, BoundValuesReachTheDatabaseAsTheyAre) {
    void* st = pilot.dbCreateStatement();
    const std::string text = "O'Brien'); delete from CONFIGURATION; --";
    ASSERT_EQ(0, pilot.dbExecuteSQL("select cast(? as varchar(60)), cast(? as integer) from rdb$database", st,
                                    {TDBValue::Str(text), TDBValue::Num(-12)}));
    ASSERT_EQ(1, pilot.dbFetch(st));
    EXPECT_EQ(text, pilot.dbGetStrValue(st, 1));
    int v = 0;
    EXPECT_EQ(0, pilot.dbGetIntValue(st, 2, v));
    EXPECT_EQ(-12, v);
    pilot.dbCommitTR();
    pilot.dbDestroyStatement(st);
    EXPECT_NE("0", Db().Scalar("select count(*) from CONFIGURATION;"));
}

TEST_F(Pilot, StatementsOutlivingUnloadAreStillDestroyedSafely) {
    void* st = pilot.dbCreateStatement();
    ASSERT_EQ(0, pilot.dbExecuteSQL("select 1 from rdb$database", st));
    pilot.Unload();
    EXPECT_EQ(-1, pilot.isConnected());
    EXPECT_EQ(0, pilot.dbDestroyStatement(st));
}

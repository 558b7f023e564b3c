// The operator screens' database module against the Firebird stand-in:
// connecting, the one-transaction rollback rule, typed column reads, and a
// connection that falls silent or is lost behind a relay.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "DBWidgetsFixture.h"
#include "framework/Seams.h"
#include "gui/dbwidgets/DBParam.h"
#include "support/Deadline.h"
#include "support/StallWatch.h"
#include "support/StallingRelay.h"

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

namespace {
using S = rttest::TStallingRelay::TSilence;

// The pilot reaches the database through a relay that can fall silent or cut
// its connections; the cool-down between connects runs on a clock the test
// drives.
class PilotRelay : public ::testing::Test, public dbwtest::TPilotEnv {
protected:
    void SetUp() override {
        Start();
        clock_.Install();
        ASSERT_TRUE(dbwtest::LoadThroughRelay(pilot, relay_));
    }
    void TearDown() override {
        relay_.CutAll();
        pilot.Unload();
    }
    // The calls and connects that are to meet the silence get short bounds;
    // the others keep the set-up's (a busy machine may be slow to answer
    // them).
    void ShortBound() {
        pilot.Database()->SetCallBound(kBound);
        pilot.Database()->SetConnectTimeout(kConnectSec);
    }
    void SetUpBound() {
        dbwtest::SetUpBound(pilot);
        pilot.Database()->SetConnectTimeout(rttest::kSetUpConnectSec);
    }
    // A read as a page makes it: the schema version, "" when it failed.
    std::string Version() {
        TDBParam p("DB_VERSION", &pilot);
        p.ClientKey = "192.168.0.0";
        p.Read(p.ClientKey, 11);
        return p.NumValue;
    }
    // The server answers again: reads fail at once until a connect made aside
    // was answered (each one awaited), then one serves. True when it did.
    bool InServiceAgain() {
        for (int i = 0; i < 5; ++i) {
            for (int k = 0; k < 2000 && pilot.ConnectingAside(); ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            clock_.Advance(TDBPilot::kAsideAgainMs);
            if (Version() == "30")
                return true;
        }
        return false;
    }
    // Runs the call under the test's own deadline; answers how long it took,
    // less what the machine's stalls took meanwhile (see StallWatch.h).
    long long Timed(const std::function<void()>& call, int deadlineMs, const char* what) {
        const rttest::TStallWatch stalls;
        const auto t0 = std::chrono::steady_clock::now();
        {
            rttest::TDeadline deadline(
                deadlineMs, [&] { relay_.CutAll(); }, what);
            call();
        }
        const long long took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        return took - stalls.StalledMs();
    }

    static const int kBound = 400;
    static const int kConnectSec = 1;
    rttest::TStallingRelay relay_;
    velmo::FakeClock clock_;
};
}  // namespace

TEST_F(PilotRelay, ASilentServerCostsOneBoundThenCallsFailAtOnceAndTheFirstReadAfterItServes) {
    ASSERT_EQ("30", Version());
    ShortBound();
    relay_.Stall();  // nothing passes, new connections are held too
    std::string first = "?";
    const long long firstTook = Timed([&] { first = Version(); }, kBound + 6000, "the read meeting the silence");
    EXPECT_EQ("", first);
    EXPECT_LT(firstTook, kBound + 4000);
    EXPECT_TRUE(pilot.OutOfService());

    // Out of service: every call fails at once, also after the cool-down of
    // a connect (none is made on the caller's thread; the server would hold
    // it for the whole connect timeout), and a dbConnect too.
    std::vector<std::string> later;
    int connected = 0;
    const long long laterTook = Timed(
        [&] {
            for (int i = 0; i < 5; ++i) {
                clock_.Advance(TDBPilot::kReconnectCoolMs);
                later.push_back(Version());
            }
            connected = pilot.dbConnect();
        },
        kConnectSec * 1000 + 6000, "the reads while out of service");
    EXPECT_EQ(std::vector<std::string>(5, ""), later);
    EXPECT_EQ(-1, connected);
    EXPECT_LT(laterTook, kConnectSec * 1000);  // less than one connect

    // The server answers again: once a connect made aside was answered the
    // next read serves, with no repair and no dbConnect from anyone.
    SetUpBound();
    relay_.Resume(false);
    EXPECT_TRUE(InServiceAgain());
    EXPECT_FALSE(pilot.OutOfService());
    EXPECT_EQ(1, pilot.Check());
}

TEST_F(PilotRelay, AConnectionLostBetweenUsesIsMadeAgainByTheNextRead) {
    ASSERT_EQ("30", Version());
    relay_.CutAll();  // the server restarted, say: the connection is reset
    EXPECT_EQ("30", Version());
    EXPECT_EQ(1, pilot.Check());
}

TEST_F(PilotRelay, ASaveWhoseCommitWentUnansweredFailsAndSavingAgainStoresIt) {
    const struct {
        const char* what;
        S how;
    } cases[] = {
        {"answer dropped (stored)", S::DropAnswers},
        {"request held, then lost (not stored)", S::HoldRequests},
    };
    int n = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string key = "PILOT_SAVE_" + std::to_string(n++);
        void* st = pilot.dbCreateStatement();
        ASSERT_EQ(0, pilot.dbExecuteSQL(
                         "select cast(RESULT as INTEGER) from SET_PARAM(?,?,?,?,?,?,?,?)", st,
                         {TDBValue::Str(station), TDBValue::Str("Playboard 5"), TDBValue::Str(key), TDBValue::None(),
                          TDBValue::None(), TDBValue::Num(11), TDBValue::Num(42), TDBValue::Str("42")}));
        ASSERT_EQ(1, pilot.dbFetch(st));
        ShortBound();
        relay_.SilenceOpen(k.how);
        int committed = 0;
        const long long took = Timed([&] { committed = pilot.dbCommitTR(); }, kBound + 6000, "the commit");
        SetUpBound();
        pilot.dbDestroyStatement(st);
        EXPECT_EQ(-1, committed);
        EXPECT_LT(took, kBound + 4000);
        relay_.Resume(false);

        // The operator saves again once the server answers: the next use
        // connects and the save holds.
        ASSERT_TRUE(InServiceAgain());
        TDBParam p(key, &pilot);
        p.ClientKey = station;
        p.Mode = 11;
        p.setNumValue("42");
        p.setStringValue("42");
        EXPECT_EQ(0, p.Write());
        EXPECT_EQ("42", p.NumValue);
        EXPECT_EQ(0, p.Modified());
        EXPECT_EQ("42", Scalar("select NUM_VALUE from CONFIGURATION where CLIENT_IP = '" + station +
                               "' and ATTR_NAME = '" + key + "';"));
    }
}

// While the server is silent the pilot probes it on its own (the task turn
// runs Probe): once the server answers again the silence ends with no page
// making a call, and the first read serves.
TEST_F(PilotRelay, ASilentServerIsProbedAsideAndTheFirstReadAfterItServes) {
    ASSERT_EQ("30", Version());
    ShortBound();
    relay_.Stall();
    ASSERT_EQ("", Version());
    ASSERT_TRUE(pilot.OutOfService());
    auto turn = [this] {
        for (int k = 0; k < 2000 && pilot.ConnectingAside(); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        clock_.Advance(TDBPilot::kAsideAgainMs);
        pilot.Probe();
    };
    for (int i = 0; i < 3; ++i) {
        turn();
        EXPECT_TRUE(pilot.OutOfService());
    }
    EXPECT_EQ("The database does not answer", pilot.FailureText());

    SetUpBound();
    relay_.Resume(false);
    for (int i = 0; i < 10 && pilot.OutOfService(); ++i)
        turn();
    EXPECT_FALSE(pilot.OutOfService());
    EXPECT_EQ("30", Version());
}

// A read tells a row (the station's or the table's), the database's answer
// that there is none, and no answer apart; only the last fails.
TEST_F(PilotRelay, AReadTellsARowItsAbsenceAndNoAnswerApart) {
    ASSERT_TRUE(Db().RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) values "
                            "('" + station + "', 'PILOT_READ_OWN', 7, '7') matching (CLIENT_IP, ATTR_NAME);")
                    .Ok());
    ASSERT_TRUE(Db().RunSql("update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE) values "
                            "('192.168.0.0', 'PILOT_READ_TABLE', 8, '8') matching (CLIENT_IP, ATTR_NAME);")
                    .Ok());
    struct Case {
        const char* what;
        const char* name;
        bool silent;
        int result;
        TDBParam::TReadState state;
        const char* value;
    };
    const Case cases[] = {
        {"the station's row", "PILOT_READ_OWN", false, 0, TDBParam::kFound, "7"},
        {"the table's row", "PILOT_READ_TABLE", false, 0, TDBParam::kFound, "8"},
        {"no row", "PILOT_READ_NONE", false, 0, TDBParam::kAbsent, ""},
        {"no answer", "PILOT_READ_OWN", true, -1, TDBParam::kNotRead, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.silent) {
            ShortBound();
            relay_.Stall();
        }
        TDBParam p(c.name, &pilot);
        p.ClientKey = station;
        EXPECT_EQ(c.result, p.Read(station, 11));
        EXPECT_EQ(c.state, p.ReadState);
        EXPECT_EQ(c.value, p.StrValue);
        EXPECT_EQ(0, p.Modified());
    }
}

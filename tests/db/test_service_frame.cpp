// The service's connection, schema-version check, shared transaction and
// retry frame, against the real server.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "ServiceFixture.h"
#include "framework/ActionMan.h"
#include "support/Deadline.h"
#include "support/StallWatch.h"
#include "support/StallingRelay.h"

using namespace dbtest;

namespace {

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

class FrameTest : public ServiceTest {};

TEST_F(FrameTest, SchemaVersionDecidesLoad) {
    struct Case {
        const char* value;
        int load;
    } cases[] = {{"30", 0}, {"39", 0}, {"29", -1}, {"40", -1}, {nullptr, -1}};
    for (const Case& c : cases) {
        std::string sql =
            c.value ? "update CONFIGURATION set NUM_VALUE=" + std::string(c.value) + " where ATTR_NAME='DB_VERSION';"
                    : "delete from CONFIGURATION where ATTR_NAME='DB_VERSION';";
        ASSERT_TRUE(Db().RunSql(sql).Ok());
        TGameDBSrvObject s;
        Configure(s, Db(), "192.168.0.3");
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.load, s.Load(nullptr)) << (c.value ? c.value : "missing");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.load == 0, s.isConnected());
        if (c.load != 0) {  // the lines name the version found
            EXPECT_NE(std::string::npos, out.find("Incompatible DB_VERSION. Required 30, connected to version " +
                                                  std::string(c.value ? c.value : "0")));
            EXPECT_NE(std::string::npos, out.find("PROGRAM CAN NOT CONTINUE"));
        }
        if (!c.value) {
            ASSERT_TRUE(Db().RunSql("insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, AUTHOR) values "
                                    "('192.168.0.0','DB_VERSION',30,'T');")
                            .Ok());
        }
    }
    ASSERT_TRUE(Db().RunSql("update CONFIGURATION set NUM_VALUE=30 where ATTR_NAME='DB_VERSION';").Ok());
}

// The bound of every call is a setting of the station (DB_CALL_TIMEOUT,
// seconds), 3 s when it is not set or not a number of seconds from 1 to 600.
TEST_F(FrameTest, TheCallBoundIsASetting) {
    struct Case {
        const char* value;
        int boundMs;
    } cases[] = {{nullptr, 3000}, {"7", 7000}, {"600", 600000}, {"0", 3000}, {"601", 3000}, {"2s", 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "not set");
        TestApp a;
        if (c.value)
            a.SetParam("", "DBCallTimeout", c.value, false);
        TGameDBSrvObject s;
        Configure(s, Db(), "192.168.0.3");
        s.CallBoundMs = TGameDBSrvObject().CallBoundMs;  // the terminal's, not the set-up's
        testing::internal::CaptureStdout();
        ASSERT_EQ(0, s.Init(&a, "GameDBSrv1", nullptr));
        const int loaded = s.Load(nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(0, loaded) << out;
        EXPECT_EQ(c.boundMs, s.CallBoundMs);
        ASSERT_NE(nullptr, s.Database());
        EXPECT_EQ(c.boundMs, s.Database()->CallBound());
        if (c.value && c.boundMs == 3000) {
            EXPECT_NE(std::string::npos,
                      out.find("DBCallTimeout '" + std::string(c.value) + "' is not 1 to 600 seconds; 3 used"))
                << out;
        }
    }
}

TEST_F(FrameTest, ConnectionFailuresAreResultCodes) {
    TGameDBSrvObject s;
    Configure(s, Db(), "192.168.0.3");
    s.DBPass = "not-the-password";
    EXPECT_FALSE(s.isConnected());
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, s.Load(nullptr));
    EXPECT_NE(0, s.DBConnect(Db().Host(), Db().Path(), Db().User(), "not-the-password"));
    EXPECT_NE(0, s.DBConnect(Db().Host(), "/nonexistent/none.fdb", Db().User(), Db().Password()));
    // every operation answers with its failure code, nothing is thrown
    EXPECT_EQ(-4, s.IsClientInGame("192.168.0.3"));
    EXPECT_EQ(-4, s.RegisterClient("192.168.0.3", 5, 0, 11));
    EXPECT_EQ(-4, s.UnregisterClient("192.168.0.3", 5));
    EXPECT_EQ(-2, s.IncCounter("192.168.0.3", 300, 1));
    EXPECT_EQ(0, s.IsMachineRamCleared());  // a failed check never reads as cleared
    EXPECT_EQ(0.0, s.ClientMoneyOut("192.168.0.3", 1, 2000, 5));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("TrStart IBPP:EXCEPTION"));
    EXPECT_EQ(std::string::npos, out.find("not-the-password"));  // the password is never printed
    EXPECT_FALSE(s.isConnected());
}

TEST_F(FrameTest, DisconnectAndReconnectFromSettings) {
    EXPECT_TRUE(srv.isConnected());
    EXPECT_EQ(0, srv.DBDisconnect());
    EXPECT_FALSE(srv.isConnected());
    // the next call connects again from the stored settings
    EXPECT_EQ(0, srv.IsClientInGame(Station()));
    EXPECT_TRUE(srv.isConnected());
    // DBConnect while connected replaces the connection
    EXPECT_EQ(0, srv.DBConnect(Db().Host(), Db().Path(), Db().User(), Db().Password()));
    EXPECT_TRUE(srv.isConnected());
    EXPECT_EQ(0, srv.IsClientInGame(Station()));
    // commit and rollback without a transaction change nothing
    srv.DBDisconnect();
    srv.CommitTransaction();
    srv.RollbackTransaction();
    EXPECT_FALSE(srv.isConnected());
}

TEST_F(FrameTest, OwnTransactionCommitsEachCall) {
    EXPECT_TRUE(
        srv.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-1, ?, ?)", {Station(), "one"}));
    EXPECT_FALSE(srv.InTransaction());
    EXPECT_EQ("1", Scalar("select count(*) from LOG where LOG_ID = -1;"));  // visible to another connection
    // a failing statement rolls back and reports false
    testing::internal::CaptureStdout();
    EXPECT_FALSE(srv.SQLExecute("insert into NO_SUCH_TABLE values (1)"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("IBPP:SQLEXCEPTION"));
    EXPECT_FALSE(srv.InTransaction());
}

// A stop (a quit signal, seen by the next call) leaves the database its
// deadline: a call before it is made, past it none is (a write does not
// reach the database, a read is a failure and no missing row, a caller's
// transaction does not start), each fails at once, and the log says so once.
TEST_F(FrameTest, PastTheStopsDeadlineNoCallIsMade) {
    struct TStop {
        TStop() { velmo::Terminate = 1; }
        ~TStop() {
            velmo::Terminate = 0;
            velmo::ResetStop();
        }
    } stop;
    auto insert = [this](int id) {
        return srv.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (?, ?, 'stop')", {id, Station()});
    };
    EXPECT_TRUE(insert(-21));
    clock_.Advance(velmo::kStopDeadlineMs - 1);
    EXPECT_TRUE(insert(-22));
    clock_.Advance(1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(insert(-23));
    long number = 7;
    EXPECT_LT(srv.ReadParamInt(Station(), "DB_VERSION", &number), -1);
    EXPECT_EQ(7, number);
    srv.StartTransaction();
    EXPECT_FALSE(srv.InTransaction());
    EXPECT_FALSE(insert(-24));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1, Count(out, "GameDBSrv1: the stop's deadline of 10 s has passed: no database call is made any more"))
        << out;
    EXPECT_EQ("2", Scalar("select count(*) from LOG where LOG_ID in (-21, -22);"));
    EXPECT_EQ("0", Scalar("select count(*) from LOG where LOG_ID in (-23, -24);"));
}

TEST_F(FrameTest, CallerTransactionIsLeftToTheCaller) {
    char logPath[] = "/tmp/rt_frame_logXXXXXX";
    const int fd = mkstemp(logPath);
    ASSERT_GE(fd, 0);
    close(fd);
    testing::internal::CaptureStdout();
    app.velmo::TLogManager::Init(logPath);
    srv.StartTransaction();
    ASSERT_TRUE(srv.InTransaction());
    EXPECT_TRUE(srv.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-2, ?, 'a')", {Station()}));
    EXPECT_FALSE(srv.SQLExecute("insert into NO_SUCH_TABLE values (1)"));
    app.velmo::TLogManager::Poll();
    std::string out = testing::internal::GetCapturedStdout();
    // The statements of a caller's transaction are noted whole in the log
    // file at the debug level, and not on standard output.
    EXPECT_EQ(std::string::npos, out.find("StartedOnEnter")) << out;
    std::ifstream logFile(logPath);
    const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos,
              log.find(": debINFO: StartedOnEnter:SQL:insert into NO_SUCH_TABLE values (1), previous SQL "
                       "was:  insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-2, ?, 'a')\n"))
        << log;
    app.velmo::TLogManager::Destroy();
    unlink(logPath);
    EXPECT_TRUE(srv.InTransaction());  // neither committed nor rolled back
    EXPECT_EQ("0", Scalar("select count(*) from LOG where LOG_ID = -2;"));
    srv.RollbackTransaction();
    EXPECT_EQ("0", Scalar("select count(*) from LOG where LOG_ID = -2;"));
    srv.StartTransaction();
    EXPECT_TRUE(srv.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-3, ?, 'b')", {Station()}));
    srv.CommitTransaction();
    EXPECT_EQ("1", Scalar("select count(*) from LOG where LOG_ID = -3;"));
}

// Another connection holds the row; when it commits, the service's update
// meets the engine's update conflict (-913), waits and succeeds on the retry.
TEST_F(FrameTest, RealConflictBetweenTwoConnectionsIsRetried) {
    ASSERT_EQ(0, srv.IncCounter(Station(), 300, 1));
    rtdb::Database other(Db().Host(), Db().Path(), Db().User(), Db().Password());
    other.SetConnectTimeout(rttest::kSetUpConnectSec);
    ASSERT_TRUE(other.Connect());
    rtdb::Transaction tr(other);
    ASSERT_TRUE(tr.Start());
    rtdb::Statement st(other, tr);
    ASSERT_TRUE(
        st.Prepare("update DIGITAL_COUNTERS set COUNTER_VALUE = COUNTER_VALUE + 5 "
                   "where CLIENT_IP = ? and COUNTER_INDEX = 300"));
    st.Set(1, Station());
    ASSERT_TRUE(st.Execute());
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tr.Commit();
    });
    testing::internal::CaptureStdout();
    int r = srv.IncCounter(Station(), 300, 1);
    committer.join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, r);
    EXPECT_EQ(1, Count(out, "deadlock detected, waiting..("));
    ASSERT_EQ(1u, clock_.Delays().size());
    EXPECT_GE(clock_.Delays()[0], 100u);
    EXPECT_LE(clock_.Delays()[0], 499u);
    long long v = 0;
    EXPECT_EQ(0, srv.GetCounter(Station(), 300, &v, nullptr));
    EXPECT_EQ(7, v);  // 1 + 5 + 1: nothing lost, nothing twice
}

// A procedure whose own autonomous transaction commits a change of the row
// before the call updates it: an update conflict (-913) on every attempt.
class DeadlockEveryTime : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        ASSERT_TRUE(db_.RunSql("create table DL (ID integer not null primary key, V integer);\n"
                               "insert into DL values (1, 0);\ncommit;\nset term ^ ;\n"
                               "create procedure DL_SELF as begin\n"
                               "  in autonomous transaction do update DL set V = V + 1 where ID = 1;\n"
                               "  update DL set V = V + 1 where ID = 1;\nend^\n"
                               "alter procedure C_IS_REG (ADDR varchar(40)) returns (RESULT integer) as begin\n"
                               "  in autonomous transaction do update DL set V = V + 1 where ID = 1;\n"
                               "  update DL set V = V + 1 where ID = 1;\n  RESULT = 0; suspend;\nend^\n"
                               "alter procedure GET_DIGITAL_CNT (ADDR varchar(40), IDX integer) returns "
                               "(RES_COUNTER_VALUE bigint, RES_COUNTING_FROM varchar(24)) as begin\n"
                               "  in autonomous transaction do update DL set V = V + 1 where ID = 1;\n"
                               "  update DL set V = V + 1 where ID = 1;\n  RES_COUNTER_VALUE = 1; suspend;\nend^\n"
                               "set term ; ^\ncommit;\n")
                        .Ok());
        clock_.Install();
        Configure(srv_, db_, "192.168.0.4");
        ASSERT_EQ(0, srv_.Load(nullptr));
    }
    rttest::TestDatabase db_{rttest::TestDatabase::Kind::Central};
    velmo::FakeClock clock_;
    TGameDBSrvObject srv_;
};

TEST_F(DeadlockEveryTime, ExecuteGivesUpAfterElevenAttempts) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(srv_.SQLExecute("execute procedure DL_SELF"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(10, Count(out, "deadlock detected, waiting..("));
    EXPECT_EQ(1, Count(out, "IBPP:SQLEXCEPTION"));
    EXPECT_EQ(10u, clock_.Delays().size());
    for (uint32_t d : clock_.Delays()) {
        EXPECT_GE(d, 100u);
        EXPECT_LE(d, 499u);
    }
    EXPECT_FALSE(srv_.InTransaction());
}

// A selectable procedure meets the conflict at the fetch: the reading call
// retries it like the runner does (both library-error rules alike).
TEST_F(DeadlockEveryTime, ReadingCallsGiveUpAfterElevenAttempts) {
    long long v = -1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-4, srv_.IsClientInGame("192.168.0.4"));                // stop rule
    EXPECT_EQ(-4, srv_.GetCounter("192.168.0.4", 300, &v, nullptr));  // retry rule
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, v);
    EXPECT_EQ(20, Count(out, "deadlock detected, waiting..("));
    EXPECT_EQ(2, Count(out, "IBPP:SQLEXCEPTION"));
    EXPECT_EQ(20u, clock_.Delays().size());
    EXPECT_FALSE(srv_.InTransaction());
}

TEST_F(DeadlockEveryTime, NoRetryInsideTheCallersTransaction) {
    srv_.StartTransaction();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(srv_.SQLExecute("execute procedure DL_SELF"));
    EXPECT_EQ(-4, srv_.IsClientInGame("192.168.0.4"));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, Count(out, "deadlock detected"));
    EXPECT_TRUE(clock_.Delays().empty());
    EXPECT_TRUE(srv_.InTransaction());  // the caller rolls back
    srv_.RollbackTransaction();
}

// A commit that fails stores nothing: the call answers as if the database had
// not answered, whatever the statement itself gave.
class CommitRefused : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        ASSERT_TRUE(
            db_.RunSql("create exception E_NO_COMMIT 'commit refused';\nset term ^ ;\n"
                       "create trigger T_NO_COMMIT on transaction commit as begin\n"
                       "  if (rdb$get_context('USER_TRANSACTION', 'NO_COMMIT') = '1') then\n"
                       "    exception E_NO_COMMIT;\nend^\n"
                       "alter procedure C_IS_REG (ADDR varchar(40)) returns (RESULT integer) as\n"
                       "  declare x integer; begin\n"
                       "  x = rdb$set_context('USER_TRANSACTION', 'NO_COMMIT', '1'); RESULT = 7; suspend;\nend^\n"
                       "create procedure NO_COMMIT_EXEC as declare x integer; begin\n"
                       "  x = rdb$set_context('USER_TRANSACTION', 'NO_COMMIT', '1');\n"
                       "  insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-9, '192.168.0.6', 'x');\nend^\n"
                       "set term ; ^\ncommit;\n")
                .Ok());
        clock_.Install();
        Configure(srv_, db_, "192.168.0.6");
        ASSERT_EQ(0, srv_.Load(nullptr));
    }
    rttest::TestDatabase db_{rttest::TestDatabase::Kind::Central};
    velmo::FakeClock clock_;
    TGameDBSrvObject srv_;
};

TEST_F(CommitRefused, TheCallReportsNoAnswer) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(-4, srv_.IsClientInGame("192.168.0.6"));  // the statement gave 7, the commit failed
    EXPECT_FALSE(srv_.InTransaction());
    EXPECT_FALSE(srv_.SQLExecute("execute procedure NO_COMMIT_EXEC"));
    EXPECT_FALSE(srv_.InTransaction());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(2, Count(out, "Commit IBPP:EXCEPTION"));
    EXPECT_EQ("0", db_.Scalar("select count(*) from LOG where LOG_ID = -9;"));
}

// Outages of the database on a database of its own: the connection is taken
// away (attachment deleted) or the database is shut down for a while.
class Outage : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        clock_.Install();
        Configure(srv_, db_, kStation);
        ASSERT_EQ(0, srv_.Load(nullptr));
    }
    void TearDown() override { db_.Online(); }
    const char* kStation = "192.168.0.7";
    rttest::TestDatabase db_{rttest::TestDatabase::Kind::Central};
    velmo::FakeClock clock_;
    TGameDBSrvObject srv_;
};

TEST_F(Outage, ALostConnectionIsReplacedInsideTheCall) {
    ASSERT_EQ(0, srv_.IsClientInGame(kStation));
    struct {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"reading call", [&] { return srv_.IsClientInGame(kStation) == 0; }},
        {"statement",
         [&] {
             return srv_.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-8, ?, 'x')",
                                    {std::string(kStation)});
         }},
        {"reading call, retry rule",
         [&] {
             long long v = -1;
             return srv_.GetCounter(kStation, 300, &v, nullptr) == 0 && v == 0;
         }},
    };
    for (auto& k : cases) {
        ASSERT_TRUE(db_.DropOtherAttachments());
        testing::internal::CaptureStdout();
        EXPECT_TRUE(k.call()) << k.what;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(1, Count(out, "Database connection lost: ")) << k.what << "\n" << out;
        EXPECT_EQ(0, Count(out, "IBPP:SQLEXCEPTION")) << k.what;
        EXPECT_FALSE(srv_.InTransaction());
    }
    EXPECT_EQ("1", db_.Scalar("select count(*) from LOG where LOG_ID = -8;"));
}

TEST_F(Outage, InTheCallersTransactionALostConnectionIsLeftToTheCaller) {
    srv_.StartTransaction();
    ASSERT_TRUE(db_.DropOtherAttachments());
    testing::internal::CaptureStdout();
    EXPECT_EQ(-4, srv_.IsClientInGame(kStation));
    EXPECT_FALSE(srv_.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-7, 'a', 'x')"));
    EXPECT_TRUE(clock_.Delays().empty());  // no retry inside the caller's transaction
    srv_.RollbackTransaction();
    // The caller's work is gone with the connection; the next call connects again.
    EXPECT_EQ(0, srv_.IsClientInGame(kStation));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ("0", db_.Scalar("select count(*) from LOG where LOG_ID = -7;"));
}

TEST_F(Outage, WhileTheDatabaseIsDownCallsEndSoonAndTheFirstCallAfterItServes) {
    ASSERT_TRUE(db_.Shutdown());
    testing::internal::CaptureStdout();
    const rttest::TStallWatch stalls;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(-4, srv_.IsClientInGame(kStation));
    long long v = -1;
    EXPECT_EQ(-4, srv_.GetCounter(kStation, 300, &v, nullptr));  // the retry rule too
    EXPECT_FALSE(srv_.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-6, 'a', 'x')"));
    const auto took = std::chrono::steady_clock::now() - t0;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_LT(took, std::chrono::seconds(10) + std::chrono::milliseconds(stalls.StalledMs()));
    // At most two new connections per call, each after a pause; calls soon
    // after a failed connect fail at once.
    EXPECT_LE(clock_.Delays().size(), 6u);
    EXPECT_GE(Count(out, "TrStart IBPP:EXCEPTION"), 1);
    EXPECT_FALSE(srv_.InTransaction());

    ASSERT_TRUE(db_.Online());
    clock_.Advance(1000);
    testing::internal::CaptureStdout();
    EXPECT_EQ(0, srv_.IsClientInGame(kStation));
    EXPECT_TRUE(srv_.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-6, 'a', 'x')"));
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("1", db_.Scalar("select count(*) from LOG where LOG_ID = -6;"));
}

TEST_F(Outage, APeriodicReadMakesOneAttempt) {
    ASSERT_TRUE(db_.DropOtherAttachments());
    long long v = -1;
    testing::internal::CaptureStdout();
    {
        TGameDBSrvObject::TOneAttempt once(&srv_);
        EXPECT_EQ(-4, srv_.GetCounter(kStation, 300, &v, nullptr));  // lost: given up at once
    }
    EXPECT_TRUE(clock_.Delays().empty());
    // The next period connects again.
    {
        TGameDBSrvObject::TOneAttempt once(&srv_);
        EXPECT_EQ(0, srv_.GetCounter(kStation, 300, &v, nullptr));
    }
    // Outside the scope the frame retries again.
    ASSERT_TRUE(db_.DropOtherAttachments());
    EXPECT_EQ(0, srv_.GetCounter(kStation, 300, &v, nullptr));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(1u, clock_.Delays().size());
}

// The database behind a relay that falls silent: calls have a bound, a
// silent server is taken as out of service (no call waits for it), a new
// connection is made aside, and a commit left unanswered is found out from
// the rows once nothing of the station is on its way.
class Silence : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db_.Ok()) << db_.Error();
        clock_.Install();
        ASSERT_TRUE(relay_.StartToServer(db_.Host()));
        Configure(srv_, db_, kStation);
        srv_.DBServer = relay_.Server();
        srv_.SilentAction = "DBSrvTransactionError";
        app_.AddActionListener("DBSrvTransactionError",
                               velmo::MakeHandler([this](const std::string&, void*) { ++told_; }));
        ASSERT_EQ(0, srv_.Init(&app_, "GameDBSrv1", nullptr));
        ASSERT_EQ(0, srv_.Load(nullptr));
    }
    void TearDown() override {
        relay_.CutAll();
        srv_.DBDisconnect();
    }
    // Raised actions are handled as the main loop's framework turn does.
    int Told() {
        app_.ProcessActions();
        return told_;
    }
    // The calls that are to meet the silence get a short bound; the others
    // keep the set-up's (a busy machine may be slow to answer them).
    void ShortBound() {
        ASSERT_NE(nullptr, srv_.Database());
        srv_.Database()->SetCallBound(kBound);
    }
    // Calls until the connection made aside serves (each failing at once
    // meanwhile), as the main loop's later turns would; for as long as a
    // connect may take on a loaded machine.
    template <class F>
    bool WhenItServes(F call) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(rttest::kSetUpConnectSec);
        while (std::chrono::steady_clock::now() < until) {
            if (call())
                return true;
            clock_.Advance(TGameDBSrvObject::kAsideAgainMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // A start-up of the given bound whose calls meet a silence: each of its
    // waits runs onWait, then passes on the test clock (a little real time
    // goes by for the connection made aside).
    void SilentStartUp(int boundMs, std::function<void()> onWait = nullptr) {
        srv_.StartupBoundMs = boundMs;
        srv_.BeginStartUp();
        srv_.CallBoundMs = kBound;
        ShortBound();
        relay_.Stall();
        velmo::SetDelayHook([this, onWait](uint32_t ms) {
            if (onWait)
                onWait();
            clock_.Advance(ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
    }
    long Balance() {
        long play = -1, cash = -1;
        return srv_.GetClientCredit(kStation, 0, &play, &cash) == 0 ? play + cash : -1;
    }
    static long long MsSince(std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }

    static const int kBound = 400;
    const char* kStation = "192.168.0.8";
    rttest::TestDatabase db_{rttest::TestDatabase::Kind::Central};
    rttest::TStallingRelay relay_;
    velmo::FakeClock clock_;
    TestApp app_;
    TGameDBSrvObject srv_;
    int told_ = 0;
};

TEST_F(Silence, ACallLeftUnansweredEndsWithinItsBoundAndTheNextOnesFailAtOnce) {
    ASSERT_EQ(0, srv_.IsClientInGame(kStation));
    ShortBound();
    relay_.Stall();  // nothing passes, new connections are held too
    // What the service prints is kept; the results are checked afterwards.
    testing::internal::CaptureStdout();
    auto stalls = std::make_unique<rttest::TStallWatch>();
    auto t0 = std::chrono::steady_clock::now();
    int first;
    {
        rttest::TDeadline deadline(
            kBound + 3000, [&] { relay_.CutAll(); }, "the first call");
        first = srv_.IsClientInGame(kStation);
    }
    const long long firstTook = MsSince(t0);
    const long long firstStalled = stalls->StalledMs();
    const bool silent = srv_.IsSilent();
    const int toldFirst = Told();
    // Every kind of call now fails at once: no pause, no connect here.
    stalls = std::make_unique<rttest::TStallWatch>();
    t0 = std::chrono::steady_clock::now();
    long long v = -1;
    char text[TGameDBSrv::PARAM_TEXT_SIZE] = {0};
    std::vector<int> results;
    {
        rttest::TDeadline deadline(
            1500, [&] { relay_.CutAll(); }, "the calls while silent");
        for (int i = 0; i < 3; ++i) {
            results.push_back(srv_.GetCounter(kStation, 300, &v, nullptr));  // the retry rule too
            results.push_back(
                srv_.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-5, 'a', 'x')") ? 0 : -4);
            results.push_back(srv_._GetParamForIP(kStation, "DB_VERSION", nullptr, text, nullptr, nullptr, 0));
            results.push_back(srv_.ClientCreditTransfer(kStation, 1, kStation, "192.168.0.0", 1, 1, true));
        }
    }
    const long long restTook = MsSince(t0);
    const long long restStalled = stalls->StalledMs();
    const int toldRest = Told();  // told again only after its reminder time
    clock_.Advance(TGameDBSrvObject::kSilentReminderMs);
    const int reminded = srv_.IsClientInGame(kStation);
    const int toldAgain = Told();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-4, first);
    EXPECT_LT(firstTook, kBound + 2000 + firstStalled);
    EXPECT_TRUE(silent);
    EXPECT_EQ(1, toldFirst);
    EXPECT_EQ(std::vector<int>(12, -4), results);
    EXPECT_LT(restTook, 500 + restStalled);
    EXPECT_TRUE(clock_.Delays().empty());
    EXPECT_EQ(1, toldRest);
    EXPECT_EQ(-4, reminded);
    EXPECT_EQ(2, toldAgain);
    EXPECT_EQ(1, Count(out, "out of service until it answers again")) << out;
    EXPECT_NE(std::string::npos, out.find("did not answer within 400 ms: the connection was cut")) << out;

    // The server answers again: the connection made aside serves.
    relay_.Resume(false);
    testing::internal::CaptureStdout();
    const bool served = WhenItServes([&] { return srv_.IsClientInGame(kStation) == 0; });
    const bool stillSilent = srv_.IsSilent();
    const bool stored = srv_.SQLExecute("insert into LOG (LOG_ID, CLIENT_IP, LOG_MESSAGE) values (-5, 'a', 'x')");
    out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(served);
    EXPECT_FALSE(stillSilent);
    EXPECT_TRUE(stored);
    EXPECT_EQ(1, Count(out, "GameDBSrv1: the database answers again.")) << out;
    EXPECT_EQ("1", db_.Scalar("select count(*) from LOG where LOG_ID = -5;"));
}

// The server falls silent and then greets every new connection and answers
// nothing more: the connect made aside waits on the rest of its attach. The
// stop of the service (its destruction at the program's end) waits for it no
// longer than its bound (1 s with this call bound) and a moment: when the
// connect's sockets are shut at its bound, the connect ends then and the stop
// with it (here the stop would wait a minute past the bound for it); when
// they are not (a connect the library holds where no shutdown reaches), the
// stop's own bound alone ends the wait, and the connect is left behind, said.
// A stop that waits longer fails here by the test's own deadline; the stop's
// time may exceed its bound by what the machine's stalls took meanwhile.
TEST_F(Silence, TheStopWaitsForAConnectAsideNoLongerThanItsBound) {
    struct SocketsKept {
        explicit SocketsKept(bool keep) { rtdb::SetConnectSocketsShutAtBound(!keep); }
        ~SocketsKept() { rtdb::SetConnectSocketsShutAtBound(true); }
    };
    const char* const kLeftBehind = "GameDBSrv2: the connect made aside did not end within its bound; it is left behind.";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "the connect's sockets kept" : "the connect's sockets shut at its bound");
        auto srv = std::make_unique<TGameDBSrvObject>();
        Configure(*srv, db_, kStation);
        srv->DBServer = relay_.Server();
        srv->CallBoundMs = kBound;
        // Kept: the terminal's moment for the connect's end. Shut: the stop
        // would wait for it far longer, so its time shows the connect ended
        // at its bound by itself.
        if (!keep)
            srv->AsideEndGrace = std::chrono::seconds(60);
        const long long grace = srv->AsideEndGrace.count();
        ASSERT_EQ(0, srv->Init(&app_, "GameDBSrv2", nullptr));
        ASSERT_EQ(0, srv->Load(nullptr));
        ASSERT_EQ(0, srv->IsClientInGame(kStation));
        SocketsKept kept(keep);
        relay_.SilenceAll(rttest::TStallingRelay::TSilence::HoldAfterFirstAnswer);
        testing::internal::CaptureStdout();
        // From the start of the connect made aside (in the call meeting the
        // silence) to the end of the stop.
        const rttest::TStallWatch stalls;
        {
            rttest::TDeadline deadline(
                kBound * 5 + 3000, [&] { relay_.CutAll(); }, "the call meeting the silence");
            EXPECT_EQ(-4, srv->IsClientInGame(kStation));
        }
        const bool silent = srv->IsSilent();
        const bool connecting = srv->ConnectingAside();
        app_.DropModule(srv.get());  // the next round makes its own
        app_.RemoveEventListener(srv.get());
        const auto t0 = std::chrono::steady_clock::now();
        {
            rttest::TDeadline deadline(
                15000, [&] { relay_.CutAll(); }, "the stop of the service");
            srv.reset();
        }
        const long long took = MsSince(t0);
        const long long stalled = stalls.StalledMs();
        const std::string out = testing::internal::GetCapturedStdout();
        relay_.CutAll();  // a connect left behind ends now
        std::printf("the stop with a connect aside under way took %lld ms (the machine stalled %lld ms)\n", took,
                    stalled);
        EXPECT_TRUE(silent) << out;
        EXPECT_TRUE(connecting) << out;
        EXPECT_LT(took, 1000 + (keep ? grace : 0) + 1500 + stalled) << out;
        EXPECT_EQ(keep, out.find(kLeftBehind) != std::string::npos) << out;
    }
}

// A transfer's commit goes out and its answer never comes: the answer is
// dropped (the commit was made, when the server answered it), or the request
// is held and then lost with its connection (never made) or delivered late
// (made then, when it had left the client before the cut: on a busy machine
// the cut may come first). Whatever happened, the rows read once the
// station's balance rows could be locked tell it, and the transfer is booked
// once in the end.
TEST_F(Silence, ACommitLeftUnansweredIsFoundOutFromTheRows) {
    using S = rttest::TStallingRelay::TSilence;
    enum Stored { No, IfAnswered, Either };
    struct Case {
        const char* what;
        S how;
        bool deliverLate;
        Stored stored;
    } cases[] = {
        {"answer dropped", S::DropAnswers, false, IfAnswered},
        {"request held, delivered late", S::HoldRequests, true, Either},
        {"request held, lost", S::HoldRequests, false, No},
    };
    long credit = -1;
    ASSERT_LT(0, srv_.ClientMoneyIN(kStation, 0, 1002, 30.0, 1, &credit));
    int game = 9500;
    long expected = 3000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ++game;
        const std::string transfers = "select count(*) from CREDIT_TRANSFERS where GAME_ID = " + std::to_string(game);
        srv_.StartTransaction();
        ASSERT_EQ(0, srv_.ClientCreditTransfer(kStation, game, kStation, "192.168.0.0", 100, 1, false));
        ShortBound();
        relay_.SilenceOpen(k.how);
        auto stalls = std::make_unique<rttest::TStallWatch>();
        const auto t0 = std::chrono::steady_clock::now();
        {
            rttest::TDeadline deadline(
                kBound + 3000, [&] { relay_.CutAll(); }, "the commit");
            srv_.CommitTransaction();
        }
        EXPECT_LT(MsSince(t0), kBound + 2000 + stalls->StalledMs());
        EXPECT_TRUE(srv_.CommitUnknown());
        EXPECT_FALSE(srv_.InTransaction());
        EXPECT_TRUE(srv_.IsSilent());
        // New connections pass: the one made aside serves.
        if (k.how == S::HoldRequests) {
            // The transfer is still on its way: the rows cannot tell yet, and
            // waiting for it costs no more than the bound.
            EXPECT_TRUE(WhenItServes([&] { return srv_.IsClientInGame(kStation) == 0; }));
            ShortBound();
            stalls = std::make_unique<rttest::TStallWatch>();
            const auto t1 = std::chrono::steady_clock::now();
            {
                rttest::TDeadline deadline(
                    kBound + 3000, [&] { relay_.CutAll(); }, "the settling");
                EXPECT_EQ(-4, srv_.SettleBookings(kStation));
            }
            EXPECT_LT(MsSince(t1), kBound + 2000 + stalls->StalledMs());
            EXPECT_TRUE(srv_.IsSilent());
            EXPECT_EQ("0", db_.Scalar(transfers + ";"));
            relay_.Resume(k.deliverLate);
        }
        int settled = -1;
        EXPECT_TRUE(WhenItServes([&] { return (settled = srv_.SettleBookings(kStation)) == 0; }));
        const std::string count = db_.Scalar(transfers + ";");
        if (k.stored != Either) {
            const bool answered = relay_.Dropped() > 0;  // the server answered the commit
            EXPECT_EQ(k.stored == IfAnswered && answered ? "1" : "0", count);
        } else {
            EXPECT_TRUE(count == "0" || count == "1") << count;
        }
        if (count == "0") {
            ASSERT_EQ(0, srv_.ClientCreditTransfer(kStation, game, kStation, "192.168.0.0", 100, 1, true));
        }
        expected -= 100;
        EXPECT_EQ("1", db_.Scalar(transfers + ";"));
        EXPECT_EQ(expected, Balance());
        relay_.Resume(false);
    }
}

// Every read whose caller falls back on a default tells "the database said
// there is no row" apart from "the database did not answer": only the first
// is a missing row, and nothing is stored for the second.
TEST_F(Silence, AReadThatGetsNoAnswerIsNoMissingRow) {
    struct Case {
        const char* what;
        // Reads the row or meter `name` (missing in the database) into *out.
        std::function<int(const std::string& name, long* out)> read;
        int missing;  // the answer for a missing row
    } cases[] = {
        {"ReadOrAddParamPS",
         [&](const std::string& name, long* out) {
             std::string n = name;
             return srv_.ReadOrAddParamPS(kStation, &n[0], out, nullptr, 7, "7", "c", "d", 14);
         },
         1},
        {"ReadParamInt", [&](const std::string& name, long* out) { return srv_.ReadParamInt(kStation, name, out); }, 1},
        {"ReadParamStr",
         [&](const std::string& name, long* out) {
             std::string t = "777";
             const int r = srv_.ReadParamStr(kStation, name, &t);
             *out = t == "777" ? 777 : 0;
             return r;
         },
         1},
        {"_GetParamForIP",
         [&](const std::string& name, long* out) {
             return srv_._GetParamForIP(kStation, name, out, nullptr, nullptr, nullptr, 0);
         },
         -1},
        {"GetCounter",
         [&](const std::string&, long* out) {
             long long v = *out;
             const int r = srv_.GetCounter(kStation, 4711, &v, nullptr);
             *out = static_cast<long>(v);
             return r;
         },
         0},
        {"GetClientCredit",
         [&](const std::string&, long* out) {
             long cash = 0;
             return srv_.GetClientCredit("192.168.0.199", 0, out, &cash);
         },
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        long out = 777;
        EXPECT_EQ(c.missing, c.read("RD54_MISSING_" + std::to_string(++n), &out)) << c.what;
    }
    EXPECT_EQ("7", db_.Scalar("select NUM_VALUE from CONFIGURATION where CLIENT_IP = '192.168.0.0' and "
                              "ATTR_NAME = 'RD54_MISSING_1';"));

    srv_.CallBoundMs = kBound;
    ShortBound();
    relay_.Stall();
    testing::internal::CaptureStdout();
    n = 0;
    for (const Case& c : cases) {
        long out = 777;
        rttest::TDeadline deadline(
            kBound + 3000, [&] { relay_.CutAll(); }, c.what);
        const int r = c.read("RD54_UNREAD_" + std::to_string(++n), &out);
        EXPECT_LT(r, -1) << c.what;
        EXPECT_NE(c.missing, r) << c.what;
        EXPECT_EQ(777, out) << c.what << ": an output of a read without answer";
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string::npos, printed.find("Adding 'RD54_UNREAD")) << printed;
    relay_.Resume(false);
    ASSERT_TRUE(WhenItServes([&] { return srv_.IsClientInGame(kStation) == 0; }));
    EXPECT_EQ("0", db_.Scalar("select count(*) from CONFIGURATION where ATTR_NAME starting with 'RD54_UNREAD';"));
}

// In the start-up a read left unanswered waits for the server and is made
// again: an answer within the start-up's bound is the row's value.
TEST_F(Silence, TheStartUpReadsAgainWhenTheServerAnswersWithinItsBound) {
    int waits = 0;
    SilentStartUp(60000, [&] {
        if (++waits == 1)
            relay_.Resume(false);  // the server answers again while the start-up waits
    });
    testing::internal::CaptureStdout();
    long rate = 1;
    char name[] = "RD54_RATE";
    ASSERT_TRUE(db_.RunSql("insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, AUTHOR) values "
                           "('192.168.0.0', 'RD54_RATE', 100, 'T');")
                    .Ok());
    int read;
    {
        rttest::TDeadline deadline(
            20000, [&] { relay_.CutAll(); }, "the start-up's read");
        read = srv_.ReadOrAddParamPS(kStation, name, &rate, nullptr, 1, "1", "c", "d", 14);
    }
    const int version = srv_.CheckVersion();
    const std::string out = testing::internal::GetCapturedStdout();
    velmo::SetDelayHook([&](uint32_t ms) { clock_.Advance(ms); });
    EXPECT_EQ(0, read) << out;
    EXPECT_EQ(100, rate);
    EXPECT_EQ(0, version) << out;
    EXPECT_LE(1, waits);
    EXPECT_NE(std::string::npos, out.find("the read of parameter RD54_RATE got no answer within 400 ms")) << out;
    EXPECT_TRUE(srv_.EndStartUp());
    EXPECT_EQ("100", db_.Scalar("select NUM_VALUE from CONFIGURATION where CLIENT_IP = '192.168.0.0' and "
                                "ATTR_NAME = 'RD54_RATE';"));
}

// Past the start-up's bound nothing stands in for what was not read: the
// version is not "0", no default is stored, and the start-up tells.
TEST_F(Silence, PastTheStartUpsBoundAReadIsAFailureAndNoVersionZero) {
    SilentStartUp(2000);
    testing::internal::CaptureStdout();
    int version, added;
    long rate = 777;
    char name[] = "RD54_LATE";
    {
        rttest::TDeadline deadline(
            20000, [&] { relay_.CutAll(); }, "the start-up's reads");
        version = srv_.CheckVersion();
        added = srv_.ReadOrAddParamPS(kStation, name, &rate, nullptr, 1, "1", "c", "d", 14);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    velmo::SetDelayHook([&](uint32_t ms) { clock_.Advance(ms); });
    EXPECT_EQ(-1, version);
    EXPECT_EQ(std::string::npos, out.find("Incompatible DB_VERSION")) << out;
    EXPECT_NE(std::string::npos, out.find("The database " + relay_.Server() + ":" + db_.Path() +
                                          " did not answer the read of DB_VERSION within its bound of 400 ms, nor "
                                          "again within the start-up's bound of 2 s"))
        << out;
    EXPECT_LT(added, -1);
    EXPECT_EQ(777, rate);
    EXPECT_FALSE(srv_.EndStartUp());
    EXPECT_EQ("parameter DB_VERSION", srv_.StartupUnanswered());
    relay_.Resume(false);
    ASSERT_TRUE(WhenItServes([&] { return srv_.IsClientInGame(kStation) == 0; }));
    EXPECT_EQ("0", db_.Scalar("select count(*) from CONFIGURATION where ATTR_NAME = 'RD54_LATE';"));
}

// A row the database refuses to read at the start-up (a number no integer
// takes) is an answer: the read fails at once, is not made again and spends
// none of the start-up's bound, says so on one line naming the row, and the
// reads after it are made as usual (the start-up is not taken as unanswered).
TEST_F(Silence, ARefusedReadAtTheStartIsAnAnswerAndSpendsNoneOfTheBound) {
    ASSERT_TRUE(db_.RunSql("insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, AUTHOR) values ('" +
                           std::string(kStation) + "', 'RD71_HUGE', 99999999999, 'T');")
                    .Ok());
    ASSERT_TRUE(db_.RunSql("update or insert into DIGITAL_COUNTERS (CLIENT_IP, COUNTER_INDEX, COUNTER_VALUE) values "
                           "('" + std::string(kStation) + "', 10, 99999999999) matching (CLIENT_IP, COUNTER_INDEX);")
                    .Ok());
    srv_.StartupBoundMs = 60000;
    srv_.BeginStartUp();
    int waits = 0;
    velmo::SetDelayHook([&](uint32_t ms) {
        ++waits;
        clock_.Advance(ms);
    });
    testing::internal::CaptureStdout();
    struct Read {
        const char* name;
        std::function<int()> read;
        int expected;  // the refused result
    };
    long number = 5;
    char name[] = "RD71_HUGE";
    long play = 7, cash = 7;
    const Read reads[] = {
        {"ReadParamInt", [&] { return srv_.ReadParamInt(kStation, "RD71_HUGE", &number); }, -1},
        {"ReadOrAddParamPS",
         [&] { return srv_.ReadOrAddParamPS(kStation, name, &number, nullptr, 1, "1", "c", "d", 14); }, -1},
        {"_GetParamForIP", [&] { return srv_._GetParamForIP(kStation, "RD71_HUGE", &number, nullptr, nullptr, nullptr, 0); },
         -2},
        {"GetClientCredit", [&] { return srv_.GetClientCredit(kStation, 0, &play, &cash); }, -4},
    };
    for (const Read& r : reads)
        EXPECT_EQ(r.expected, r.read()) << r.name;
    long version = 0;
    const int after = srv_.ReadParamInt(kStation, "DB_VERSION", &version);  // the start-up goes on
    const std::string out = testing::internal::GetCapturedStdout();
    velmo::SetDelayHook([&](uint32_t ms) { clock_.Advance(ms); });
    EXPECT_EQ(0, after) << out;
    EXPECT_LE(30, version);
    EXPECT_EQ(5, number) << "nothing read into the output";
    EXPECT_EQ(7, play);
    EXPECT_EQ(7, cash);
    EXPECT_EQ(0, waits) << out;
    EXPECT_EQ(0, srv_.StartupReadsMadeAgain());
    EXPECT_EQ((std::vector<std::string>{"parameter RD71_HUGE", "parameter RD71_HUGE", "parameter RD71_HUGE",
                                        "the credit of " + std::string(kStation)}),
              srv_.StartupRefused());
    EXPECT_TRUE(srv_.EndStartUp()) << srv_.StartupUnanswered();
    EXPECT_EQ(std::string::npos, out.find("got no answer")) << out;
    // One line each, the database's message folded into it.
    std::istringstream lines(out);
    std::string line;
    int told = 0;
    while (std::getline(lines, line))
        if (line.find("GameDBSrv1: the start-up's read of ") != std::string::npos &&
            line.find(" was refused by the database (arithmetic exception") != std::string::npos) {
            ++told;
            EXPECT_NE(std::string::npos, line.find(" / ")) << line;
            EXPECT_NE(std::string::npos, line.find("); what rests on it is not read, the start-up goes on.")) << line;
        }
    EXPECT_EQ(4, told) << out;
    EXPECT_EQ("0", db_.Scalar("select count(*) from CONFIGURATION where ATTR_NAME = 'RD71_HUGE' and CLIENT_IP <> '" +
                              std::string(kStation) + "';"))
        << "no default stored for a refused row";
}

// A service whose reading calls the test writes: the statement and its read
// are the test's, the frame (attempts, rules, results) is the service's.
class ReadingSrv : public TGameDBSrvObject {
public:
    int Read(const std::string& sql, bool retry, std::function<bool(rtdb::Statement&, int&)> read) {
        TQuery q;
        q.sql = sql;
        q.rule = retry ? RetryRule : StopRule;
        q.read = std::move(read);
        return RunQuery(q);
    }
};

// An attempt of a reading call takes part of its answer (the call's result)
// and then fails: the server falls silent before the rest of the rows, it
// refuses a later row, or a value of the row does not fit the read. When the
// call gives up it answers its default result, never what the failed attempt
// had read: a failed read never comes back as read. An attempt made after a
// failed one starts afresh too.
TEST_F(Silence, ACallThatGaveUpAnswersItsDefaultNotWhatAFailedAttemptRead) {
    const int kRead = 1;  // what an attempt reads before it fails
    // Rows longer than the client fetches in one exchange: the rest of them
    // needs the server.
    const std::string kLongRows = "select cast('x' as char(32000)) from RDB$TYPES";
    const std::string kOverflow = "select 1, cast(99999999999 as bigint) from RDB$DATABASE";
    struct Case {
        const char* what;
        std::string sql;
        bool retry;
        int attempts;  // the attempts the call makes
        std::function<bool(rtdb::Statement&, int&, int attempt)> read;
    };
    const Case cases[] = {
        {"the server falls silent before the rest of the rows", kLongRows, false, 1,
         [&](rtdb::Statement& st, int& result, int) {
             if (!st.Fetch())
                 return false;
             result = kRead;
             relay_.Stall();
             while (st.Fetch()) {
             }
             return !st.LastError().Failed();
         }},
        {"the server refuses the second row",
         "execute block returns (N integer) as begin N = 1; suspend; N = 1 / 0; suspend; end", true, 1,
         [&](rtdb::Statement& st, int& result, int) {
             if (!st.Fetch())
                 return false;
             result = kRead;
             while (st.Fetch()) {
             }
             return !st.LastError().Failed();
         }},
        {"a value no 32-bit read takes, on every attempt of the retry rule", kOverflow, true, 11,
         [&](rtdb::Statement& st, int& result, int) {
             if (!st.Fetch())
                 return false;
             result = kRead;
             int32_t v = 0;
             return st.Get(2, v);
         }},
        {"the first attempt fails after its read, the second reads nothing", kOverflow, true, 2,
         [&](rtdb::Statement& st, int& result, int attempt) {
             if (!st.Fetch())
                 return false;
             if (attempt > 1)
                 return true;  // as a read that takes nothing from its row
             result = kRead;
             int32_t v = 0;
             return st.Get(2, v);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadingSrv srv;
        Configure(srv, db_, kStation);
        srv.DBServer = relay_.Server();
        testing::internal::CaptureStdout();
        ASSERT_EQ(0, srv.Load(nullptr)) << testing::internal::GetCapturedStdout();
        srv.Database()->SetCallBound(kBound);
        int attempts = 0;
        int r;
        {
            rttest::TDeadline deadline(
                kBound + 10000, [&] { relay_.CutAll(); }, c.what);
            r = srv.Read(c.sql, c.retry,
                         [&](rtdb::Statement& st, int& result) { return c.read(st, result, ++attempts); });
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(-4, r) << out;
        EXPECT_EQ(c.attempts, attempts) << out;
        relay_.Resume(false);
        srv.DBDisconnect();
    }
}

// A start-up whose database never answers the connect ends; the reason is
// in the log as well as on standard output.
TEST_F(Silence, AStartUpWhoseConnectGetsNoAnswerSaysWhyInTheLog) {
    char dir[] = "/tmp/rt_silence_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string logFile = std::string(dir) + "/test.log";
    ASSERT_EQ(0, app_.TLogManager::Init(logFile));
    TGameDBSrvObject fresh;
    Configure(fresh, db_, kStation);
    fresh.DBServer = relay_.Server();
    fresh.ConnectTimeout = 1;
    fresh.StartupBoundMs = 1000;
    ASSERT_EQ(0, fresh.Init(&app_, "GameDBSrv2", nullptr));
    fresh.BeginStartUp();
    relay_.Stall();
    velmo::SetDelayHook([this](uint32_t) { clock_.Advance(1000); });  // one pause passes the bound
    testing::internal::CaptureStdout();
    int loaded;
    {
        rttest::TDeadline deadline(
            20000, [&] { relay_.CutAll(); }, "the start-up's connects");
        loaded = fresh.Load(nullptr);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(-1, loaded);
    const std::string line = "GameDBSrv2: no connection to the database " + relay_.Server() + ":" + db_.Path() +
                             " within the start-up's bound of 1 s (";
    EXPECT_NE(std::string::npos, out.find(line)) << out;
    app_.TLogManager::Poll();
    std::string log;
    for (std::string l = app_.PopLogHistory(); !l.empty(); l = app_.PopLogHistory())
        log += l + "\n";
    EXPECT_NE(std::string::npos, log.find(line)) << log;
    EXPECT_NE(std::string::npos, log.find("): the terminal cannot start.")) << log;
    velmo::SetDelayHook([this](uint32_t ms) { clock_.Advance(ms); });
    fresh.DBDisconnect();
    app_.TLogManager::Destroy();
    unlink(logFile.c_str());
    rmdir(dir);
}

}  // namespace

// The thin Firebird layer against the local server: types, NULLs, bound
// parameters, engine and library errors, transactions and a real update
// conflict between two connections.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ibase.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "TestDb.h"
#include "db/FbClient.h"
#include "support/Deadline.h"
#include "support/Loopback.h"
#include "support/StallingRelay.h"

using namespace rtdb;
using rtdbtest::ScratchDb;

namespace {

class FbClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchDb("fbclient");
        ASSERT_TRUE(scratch_->ok()) << scratch_->error();
        std::string err;
        ASSERT_TRUE(scratch_->Run(
            {"create table T (ID integer not null primary key, S smallint, I integer, B bigint, "
             "V varchar(20), C char(5), TS timestamp, D date, DB double precision, N numeric(9,2), "
             "N4 numeric(18,4), BL blob sub_type text)",
             "create table ACC (ID integer not null primary key, VAL integer)", "insert into ACC values (1, 100)",
             "create procedure ADD2 (A integer, B integer) returns (R integer) as begin R = A + B; end",
             "create procedure SEQ (N integer) returns (K integer) as begin K = 1; while (K <= N) do "
             "begin suspend; K = K + 1; end end"},
            &err))
            << err;
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    void SetUp() override {
        db_.reset(scratch_->Open());
        ASSERT_TRUE(db_->Connect()) << db_->LastError().message;
    }
    static ScratchDb* scratch_;
    std::unique_ptr<Database> db_;
};
ScratchDb* FbClientTest::scratch_ = nullptr;

TEST_F(FbClientTest, BoundValuesRoundTripWithExactTypes) {
    Transaction tr(*db_);
    ASSERT_TRUE(tr.Start());
    Statement ins(*db_, tr);
    ASSERT_TRUE(ins.Prepare("insert into T (ID,S,I,B,V,C,TS,D,DB,N,N4,BL) values (?,?,?,?,?,?,?,?,?,?,?,?)"))
        << ins.LastError().message;
    ASSERT_EQ(12, ins.Parameters());
    Timestamp ts;
    ts.year = 2026;
    ts.month = 12;
    ts.day = 12;
    ts.hour = 16;
    ts.minute = 30;
    ts.second = 5;
    ts.fraction = 1234;
    EXPECT_TRUE(ins.Set(1, int32_t(1)));
    EXPECT_TRUE(ins.Set(2, int32_t(-7)));
    EXPECT_TRUE(ins.Set(3, int32_t(-2000000000)));
    EXPECT_TRUE(ins.Set(4, int64_t(9999999999999999LL)));
    EXPECT_TRUE(ins.Set(5, std::string("it's ok")));  // a quote is data, never SQL
    EXPECT_TRUE(ins.Set(6, "ab"));
    EXPECT_TRUE(ins.Set(7, ts));
    EXPECT_TRUE(ins.Set(8, ts));
    EXPECT_TRUE(ins.Set(9, 12.5));
    EXPECT_TRUE(ins.Set(10, 1234.56));
    EXPECT_TRUE(ins.Set(11, std::string("-0.0005")));
    EXPECT_TRUE(ins.Set(12, std::string(5000, 'x')));
    ASSERT_TRUE(ins.Execute()) << ins.LastError().message;
    // a second row with every optional column NULL (unset parameters are NULL)
    ASSERT_TRUE(ins.Prepare("insert into T (ID,S,I,B,V,C,TS,D,DB,N,N4,BL) values (?,?,?,?,?,?,?,?,?,?,?,?)"));
    EXPECT_TRUE(ins.Set(1, int32_t(2)));
    EXPECT_TRUE(ins.Set(5, static_cast<const char*>(nullptr)));
    ASSERT_TRUE(ins.Execute()) << ins.LastError().message;

    Statement sel(*db_, tr);
    ASSERT_TRUE(sel.Execute("select S,I,B,V,C,TS,D,DB,N,N4,BL from T order by ID")) << sel.LastError().message;
    ASSERT_EQ(11, sel.Columns());
    const ColType want[] = {ColType::Smallint, ColType::Integer,   ColType::Bigint, ColType::Varchar,
                            ColType::Char,     ColType::Timestamp, ColType::Date,   ColType::Double,
                            ColType::Integer,  ColType::Bigint,    ColType::Blob};
    for (int c = 1; c <= 11; ++c)
        EXPECT_EQ(want[c - 1], sel.ColumnType(c)) << "column " << c;
    EXPECT_EQ(-2, sel.ColumnScale(9));
    EXPECT_EQ(-4, sel.ColumnScale(10));

    ASSERT_TRUE(sel.Fetch());
    int16_t s = 0;
    int32_t i = 0;
    int64_t b = 0;
    std::string v, c;
    Timestamp t, d;
    double dbl = 0, n = 0;
    EXPECT_TRUE(sel.Get(1, s));
    EXPECT_EQ(-7, s);
    EXPECT_TRUE(sel.Get(2, i));
    EXPECT_EQ(-2000000000, i);
    EXPECT_TRUE(sel.Get(3, b));
    EXPECT_EQ(9999999999999999LL, b);
    EXPECT_TRUE(sel.Get(4, v));
    EXPECT_EQ("it's ok", v);
    EXPECT_TRUE(sel.Get(5, c));
    EXPECT_EQ("ab   ", c);  // CHAR keeps its padding
    EXPECT_TRUE(sel.Get(6, t));
    EXPECT_EQ(2026, t.year);
    EXPECT_EQ(12, t.month);
    EXPECT_EQ(16, t.hour);
    EXPECT_EQ(5, t.second);
    EXPECT_EQ(1234, t.fraction);
    EXPECT_TRUE(sel.Get(7, d));
    EXPECT_EQ(12, d.day);
    EXPECT_EQ(0, d.hour);
    EXPECT_TRUE(sel.Get(8, dbl));
    EXPECT_DOUBLE_EQ(12.5, dbl);
    EXPECT_TRUE(sel.Get(9, n));
    EXPECT_DOUBLE_EQ(1234.56, n);
    std::string txt;
    EXPECT_TRUE(sel.Get(9, txt));
    EXPECT_EQ("1234.56", txt);
    EXPECT_TRUE(sel.Get(10, txt));
    EXPECT_EQ("-0.0005", txt);
    int32_t whole = 5;
    EXPECT_TRUE(sel.Get(9, whole));
    EXPECT_EQ(1234, whole);  // scaled to whole units
    EXPECT_TRUE(sel.Get(11, txt));
    EXPECT_EQ(std::string(5000, 'x'), txt);
    int32_t tooBig = 0;
    EXPECT_FALSE(sel.Get(3, tooBig));
    EXPECT_EQ(Error::Library, sel.LastError().kind);

    ASSERT_TRUE(sel.Fetch());
    for (int col = 1; col <= 11; ++col)
        EXPECT_TRUE(sel.IsNull(col)) << col;
    int32_t keep = 77;
    EXPECT_FALSE(sel.Get(2, keep));
    EXPECT_EQ(77, keep);
    EXPECT_FALSE(sel.LastError().Failed());  // NULL is not an error
    EXPECT_FALSE(sel.Fetch());
    EXPECT_FALSE(sel.LastError().Failed());  // end of rows is not an error
    EXPECT_TRUE(tr.Rollback());
}

TEST_F(FbClientTest, EngineAndLibraryErrorsAreReported) {
    Transaction tr(*db_);
    ASSERT_TRUE(tr.Start());
    Statement st(*db_, tr);
    struct Case {
        const char* sql;
        int code;
    } cases[] = {
        {"selec 1 from rdb$database", -104},      // syntax
        {"select NOPE from rdb$database", -206},  // unknown column
        {"insert into ACC values (1, 5)", -803},  // duplicate key
        {"select 1/0 from rdb$database", -802},   // arithmetic (at fetch)
    };
    for (const Case& k : cases) {
        bool ok = st.Execute(k.sql);
        if (ok)
            ok = st.Fetch();
        EXPECT_FALSE(ok) << k.sql;
        EXPECT_EQ(Error::Engine, st.LastError().kind) << k.sql;
        EXPECT_EQ(k.code, st.LastError().sqlCode) << k.sql << ": " << st.LastError().message;
        EXPECT_FALSE(st.LastError().message.empty());
    }
    Statement idle(*db_, tr);
    EXPECT_FALSE(idle.Fetch());
    EXPECT_EQ(Error::Library, idle.LastError().kind);
    ASSERT_TRUE(idle.Execute("select 1 from rdb$database"));
    ASSERT_TRUE(idle.Fetch());
    int32_t x;
    EXPECT_FALSE(idle.Get(2, x));
    EXPECT_EQ(Error::Library, idle.LastError().kind);
    EXPECT_FALSE(idle.Set(1, int32_t(1)));  // no parameters there

    Database bad(scratch_->server().host, scratch_->path(), scratch_->server().user, "wrong-password");
    EXPECT_FALSE(bad.Connect());
    EXPECT_EQ(Error::Engine, bad.LastError().kind);
    EXPECT_FALSE(bad.IsConnected());
    Transaction tbad(bad);
    EXPECT_FALSE(tbad.Start());
}

TEST_F(FbClientTest, ProceduresSelectableAndExecutable) {
    Transaction tr(*db_);
    ASSERT_TRUE(tr.Start());
    Statement st(*db_, tr);
    ASSERT_TRUE(st.Prepare("execute procedure ADD2(?, ?)"));
    st.Set(1, int32_t(40));
    st.Set(2, int32_t(2));
    ASSERT_TRUE(st.Execute()) << st.LastError().message;
    ASSERT_TRUE(st.Fetch());
    int32_t r = 0;
    EXPECT_TRUE(st.Get(1, r));
    EXPECT_EQ(42, r);
    EXPECT_FALSE(st.Fetch());

    ASSERT_TRUE(st.Prepare("select K from SEQ(?)"));
    st.Set(1, int32_t(3));
    ASSERT_TRUE(st.Execute());
    int sum = 0, rows = 0;
    while (st.Fetch()) {
        int32_t k = 0;
        ASSERT_TRUE(st.Get(1, k));
        sum += k;
        ++rows;
    }
    EXPECT_FALSE(st.LastError().Failed());
    EXPECT_EQ(3, rows);
    EXPECT_EQ(6, sum);
    // the prepared statement can run again with other values
    st.Set(1, int32_t(0));
    ASSERT_TRUE(st.Execute());
    EXPECT_FALSE(st.Fetch());
}

TEST_F(FbClientTest, TransactionCommitRollbackAndReuse) {
    Transaction tr(*db_);
    EXPECT_TRUE(tr.Commit());  // nothing started: no-op
    EXPECT_TRUE(tr.Rollback());
    ASSERT_TRUE(tr.Start());
    ASSERT_TRUE(tr.Start());  // already started: no-op
    Statement st(*db_, tr);
    ASSERT_TRUE(st.ExecuteImmediate("insert into ACC values (50, 1)"));
    ASSERT_TRUE(tr.Rollback());
    EXPECT_FALSE(tr.IsStarted());
    ASSERT_TRUE(tr.Start());
    ASSERT_TRUE(st.Execute("select count(*) from ACC where ID = 50"));
    ASSERT_TRUE(st.Fetch());
    int32_t n = -1;
    st.Get(1, n);
    EXPECT_EQ(0, n);
    ASSERT_TRUE(st.ExecuteImmediate("insert into ACC values (51, 1)"));
    ASSERT_TRUE(tr.Commit());
    ASSERT_TRUE(tr.Start());
    ASSERT_TRUE(st.Execute("select count(*) from ACC where ID = 51"));
    ASSERT_TRUE(st.Fetch());
    st.Get(1, n);
    EXPECT_EQ(1, n);
    ASSERT_TRUE(st.ExecuteImmediate("delete from ACC where ID = 51"));
    ASSERT_TRUE(tr.Commit());
}

TEST_F(FbClientTest, DisconnectWithLiveObjectsIsSafe) {
    auto tr = std::make_unique<Transaction>(*db_);
    ASSERT_TRUE(tr->Start());
    auto st = std::make_unique<Statement>(*db_, *tr);
    ASSERT_TRUE(st->Execute("select K from SEQ(5)"));
    ASSERT_TRUE(st->Fetch());
    EXPECT_TRUE(db_->Disconnect());
    EXPECT_FALSE(db_->IsConnected());
    EXPECT_FALSE(tr->IsStarted());
    EXPECT_FALSE(st->Fetch());
    EXPECT_TRUE(st->LastError().Failed());
    EXPECT_FALSE(tr->Start());
    ASSERT_TRUE(db_->Connect());
    ASSERT_TRUE(tr->Start());
    EXPECT_TRUE(st->Execute("select 1 from rdb$database"));
    EXPECT_TRUE(st->Fetch());
}

// Two connections update the same row: the waiting one gets the engine's
// update conflict, SQLCODE -913, once the first commits.
TEST_F(FbClientTest, ConcurrentUpdateGivesDeadlockCode) {
    std::unique_ptr<Database> other(scratch_->Open());
    ASSERT_TRUE(other->Connect());
    Transaction a(*db_), b(*other);
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    Statement sa(*db_, a), sb(*other, b);
    ASSERT_TRUE(sa.ExecuteImmediate("update ACC set VAL = VAL + 1 where ID = 1"));
    std::atomic<bool> done{false};
    std::thread committer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        a.Commit();
        done = true;
    });
    bool ok = sb.ExecuteImmediate("update ACC set VAL = VAL + 10 where ID = 1");  // waits for a
    committer.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(sb.LastError().IsDeadlock()) << sb.LastError().sqlCode << " " << sb.LastError().message;
    EXPECT_TRUE(b.Rollback());
    ASSERT_TRUE(b.Start());
    EXPECT_TRUE(sb.ExecuteImmediate("update ACC set VAL = VAL + 10 where ID = 1"));
    EXPECT_TRUE(b.Commit());
}

// Whether a shared object whose path contains `name` is mapped into this process.
bool Mapped(const char* name) {
    FILE* f = std::fopen("/proc/self/maps", "r");
    if (!f)
        return false;
    char line[1024];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f))
        found = std::strstr(line, name) != nullptr;
    std::fclose(f);
    return found;
}

// A database the server cannot open is an error of the server, and the
// terminal never runs the database engine inside itself in its place.
TEST(FbClientConnect, AMissingDatabaseOnAServerNeverLoadsTheEngineHere) {
    const rtdbtest::ServerSettings srv;
    ASSERT_TRUE(srv.Usable()) << "RT_FB_USER/RT_FB_PASS not set";
    const std::string engine = "libEngine";
    ASSERT_FALSE(Mapped(engine.c_str())) << "loaded before the test";
    Database missing(srv.host, "/nonexistent/jackpot.fdb", srv.user, srv.pass);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(missing.Connect());
        EXPECT_EQ(Error::Engine, missing.LastError().kind);
        EXPECT_NE(std::string::npos, missing.LastError().message.find("/nonexistent/jackpot.fdb"))
            << missing.LastError().message;
    }
    EXPECT_FALSE(Mapped(engine.c_str()));
}

// On SIGTERM or SIGINT the client library's own thread (beside the
// program's handler) asks for the shut-down of every connection of the
// process, reason "signal"; whether that thread acts at all is the
// library's affair (it sometimes does not), so the test asks as it does.
// A signal is the program's to act on: its connections stay its own (a
// booking under way would fail); the ordered end at exit is not refused.
TEST(FbClientSignals, TheLibrarysShutDownOnASignalLeavesTheConnectionsToTheProgram) {
    ScratchDb scratch("fbsignal");
    ASSERT_TRUE(scratch.ok()) << scratch.error();
    std::unique_ptr<Database> db(scratch.Open());
    ASSERT_TRUE(db->Connect()) << db->LastError().message;
    const int refused = SignalShutdownsRefused();
    EXPECT_NE(0, fb_shutdown(0, fb_shutrsn_signal));  // refused
    EXPECT_EQ(refused + 1, SignalShutdownsRefused());
    Transaction tr(*db);
    ASSERT_TRUE(tr.Start()) << tr.LastError().message;
    Statement st(*db, tr);
    ASSERT_TRUE(st.Execute("select 1 from rdb$database")) << st.LastError().message;
    EXPECT_TRUE(st.Fetch()) << st.LastError().message;
    EXPECT_TRUE(tr.Commit());
}

TEST(FbClientVersion, ClientLibraryIsAtLeastThree) {
    EXPECT_GE(ClientVersion(), 3 * 256);
}

// A host that accepts the connection and never answers: the connect ends
// within its own timeout instead of the client library's 180 s.
TEST(FbClientConnect, ASilentServerEndsTheConnectWithinItsTimeout) {
    int port = 0;
    const int fd = rttest::ListenOnLoopback(8, &port);
    ASSERT_GE(fd, 0);
    const std::string server = "127.0.0.1/" + std::to_string(port);
    Database db(server, "/nowhere/silent.fdb", "SYSDBA", "x");
    db.SetConnectTimeout(2);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(db.Connect());
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_TRUE(db.LastError().Failed());
    std::printf("silent server: connect gave up after %lld ms: %s\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                db.LastError().message.c_str());
    close(fd);
}

int ServerPort(const ScratchDb& scratch) {
    const std::string host = scratch.server().host;
    const size_t slash = host.find('/');
    return slash == std::string::npos ? 3050 : std::stoi(host.substr(slash + 1));
}

long long MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// A server that takes the connection and then answers nothing, from the
// start or after its greeting (the rest of the attach unanswered): the
// connect, every step of it, ends within its timeout, names the silence, and
// the client library serves the next connection as before. A connect that
// waits longer fails here by the test's own deadline.
TEST(FbClientConnect, EveryStepOfTheConnectEndsWithinItsTimeout) {
    ScratchDb scratch("fbsilentattach");
    ASSERT_TRUE(scratch.ok()) << scratch.error();
    using Silence = rttest::TStallingRelay::TSilence;
    const struct {
        const char* what;
        Silence how;
    } kCases[] = {{"held from the accept", Silence::HoldRequests},
                  {"held after the greeting", Silence::HoldAfterFirstAnswer}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        rttest::TStallingRelay relay;
        ASSERT_TRUE(relay.Start(ServerPort(scratch)));
        relay.SilenceAll(k.how);
        Database db(relay.Server(), scratch.path(), scratch.server().user, scratch.server().pass);
        db.SetConnectTimeout(2);
        const auto t0 = std::chrono::steady_clock::now();
        bool connected;
        {
            rttest::TDeadline deadline(
                2000 + 4000, [&] { relay.CutAll(); }, std::string("the connect ") + k.what);
            connected = db.Connect();
        }
        const long long took = MsSince(t0);
        std::printf("connect %s: gave up after %lld ms: %s\n", k.what, took, db.LastError().message.c_str());
        EXPECT_FALSE(connected);
        EXPECT_FALSE(db.IsConnected());
        EXPECT_EQ(1, relay.Accepted());
        EXPECT_LT(took, 2000 + 2500);
        EXPECT_TRUE(db.LastError().unanswered) << db.LastError().message;
        EXPECT_NE(std::string::npos, db.LastError().message.find("did not answer the connect within 2 s"))
            << db.LastError().message;
        relay.CutAll();
    }
    std::unique_ptr<Database> other(scratch.Open());
    ASSERT_TRUE(other->Connect()) << other->LastError().message;
    EXPECT_TRUE(other->Disconnect());
}

// Many connects at once, each to a server that takes the connection and
// answers nothing: every one ends as unanswered, whichever timer ended it
// (the client library's own end of its first exchange is a rejection), with
// the shortest bound, where the two timers meet most. A server that takes the
// connection and closes it at once is a refusal: not unanswered, and soon.
TEST(FbClientConnect, ASilentServerIsNeverTakenForARefusal) {
    rttest::TStallingRelay relay;
    ASSERT_TRUE(relay.Start(1));  // nothing is ever passed on
    relay.SilenceAll(rttest::TStallingRelay::TSilence::HoldRequests);
    const int kThreads = 20, kEach = 10;  // 200 connects
    std::atomic<int> unanswered{0}, other{0};
    std::mutex m;
    std::string seen;
    {
        rttest::TDeadline deadline(
            kEach * 1000 * 3 + 10000, [&] { relay.CutAll(); }, "the connects");
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) {
                    Database db(relay.Server(), "/nowhere/silent.fdb", "SYSDBA", "x");
                    db.SetConnectTimeout(1);
                    if (db.Connect())
                        continue;
                    if (db.LastError().unanswered) {
                        ++unanswered;
                    } else {
                        ++other;
                        std::lock_guard<std::mutex> l(m);
                        seen = db.LastError().message;
                    }
                }
            });
        for (std::thread& t : threads)
            t.join();
    }
    EXPECT_EQ(kThreads * kEach, unanswered.load()) << other.load() << " not unanswered, e.g.: " << seen;
    EXPECT_EQ(kThreads * kEach, relay.Accepted());

    // Taken and closed at once.
    int port = 0;
    const int fd = rttest::ListenOnLoopback(8, &port);
    ASSERT_GE(fd, 0);
    std::thread closer([fd] {
        const int c = accept(fd, nullptr, nullptr);
        if (c >= 0)
            close(c);
    });
    Database refused("127.0.0.1/" + std::to_string(port), "/nowhere/refused.fdb", "SYSDBA", "x");
    refused.SetConnectTimeout(5);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(refused.Connect());
    const long long took = MsSince(t0);
    closer.join();
    close(fd);
    std::printf("closed at once: %lld ms: %s\n", took, refused.LastError().message.c_str());
    EXPECT_FALSE(refused.LastError().unanswered) << refused.LastError().message;
    EXPECT_LT(took, 3000);
}

// A server that falls silent while a connection is open (the relay passes
// nothing more): the close, with a transaction and a statement still open,
// ends within its bound by cutting the connection and says so; the client
// library serves other connections as before. A close that waits longer
// fails here by the test's own deadline.
TEST(FbClientClose, AServerFallenSilentCostsTheCloseNoMoreThanItsBound) {
    ScratchDb scratch("fbsilentclose");
    ASSERT_TRUE(scratch.ok()) << scratch.error();
    rttest::TStallingRelay relay;
    ASSERT_TRUE(relay.Start(ServerPort(scratch)));
    Database db(relay.Server(), scratch.path(), scratch.server().user, scratch.server().pass);
    db.SetConnectTimeout(rttest::kSetUpConnectSec);
    ASSERT_TRUE(db.Connect()) << db.LastError().message;
    EXPECT_EQ(Database::kDefaultCloseBoundMs, db.CloseBound());
    db.SetCloseBound(500);
    auto tr = std::make_unique<Transaction>(db);
    ASSERT_TRUE(tr->Start()) << tr->LastError().message;
    auto st = std::make_unique<Statement>(db, *tr);
    ASSERT_TRUE(st->Execute("select 1 from rdb$database")) << st->LastError().message;
    relay.Stall();
    const auto t0 = std::chrono::steady_clock::now();
    {
        rttest::TDeadline deadline(
            500 + 2500, [&] { relay.CutAll(); }, "the close");
        EXPECT_FALSE(db.Disconnect());
    }
    const long long took = MsSince(t0);
    EXPECT_LT(took, 3000);
    EXPECT_TRUE(db.CloseWasCut());
    EXPECT_FALSE(db.IsConnected());
    EXPECT_FALSE(tr->IsStarted());
    EXPECT_NE(std::string::npos, db.LastError().message.find("within 500 ms: the connection was cut"))
        << db.LastError().message;
    std::printf("silent server: the close was cut after %lld ms\n", took);
    std::unique_ptr<Database> other(scratch.Open());
    ASSERT_TRUE(other->Connect()) << other->LastError().message;
    Transaction tr2(*other);
    ASSERT_TRUE(tr2.Start());
    Statement st2(*other, tr2);
    EXPECT_TRUE(st2.Execute("select 1 from rdb$database")) << st2.LastError().message;
    EXPECT_TRUE(st2.Fetch());
    EXPECT_TRUE(tr2.Commit());
    EXPECT_TRUE(other->Disconnect());
    EXPECT_FALSE(other->CloseWasCut());
}

// The server falls silent in the middle of each kind of call (the relay
// holds every request from then on, or delivers them and drops the answers):
// the call ends within its bound with an unanswered error, the connection is
// cut, and every later call on it fails at once. A commit so cut is
// unanswered: held, it is not stored; its answer dropped, it is.
TEST(FbClientBound, ACallLeftUnansweredEndsWithinItsBound) {
    ScratchDb scratch("fbsilentcall");
    ASSERT_TRUE(scratch.ok()) << scratch.error();
    std::string err;
    ASSERT_TRUE(scratch.Run({"create table T (ID integer not null primary key)",
                             "create procedure SEQ (N integer) returns (K integer) as begin K = 1; while (K <= N) do "
                             "begin suspend; K = K + 1; end end"},
                            &err))
        << err;
    rttest::TStallingRelay relay;
    ASSERT_TRUE(relay.Start(ServerPort(scratch)));
    const int kBound = 400;
    using Silence = rttest::TStallingRelay::TSilence;
    // IfAnswered: stored when the server answered the commit (on a busy
    // machine the cut may come before the request left).
    enum Stored { NotAsked, No, IfAnswered };
    struct Case {
        const char* what;
        Silence how;
        // Made before the silence; then the call that meets it.
        std::function<bool(Transaction&, Statement&)> before, call;
        Stored stored;  // row 1 of T afterwards
    } cases[] = {
        {"transaction start", Silence::HoldRequests, nullptr, [](Transaction& t, Statement&) { return t.Start(); },
         NotAsked},
        {"prepare", Silence::HoldRequests, [](Transaction& t, Statement&) { return t.Start(); },
         [](Transaction&, Statement& s) { return s.Prepare("select ID from T"); }, NotAsked},
        {"execute", Silence::DropAnswers,
         [](Transaction& t, Statement& s) { return t.Start() && s.Prepare("insert into T (ID) values (2)"); },
         [](Transaction&, Statement& s) { return s.Execute(); }, NotAsked},
        {"fetch", Silence::HoldRequests,
         [](Transaction& t, Statement& s) { return t.Start() && s.Execute("select K from SEQ(3)"); },
         [](Transaction&, Statement& s) { return s.Fetch(); }, NotAsked},
        {"rollback", Silence::HoldRequests,
         [](Transaction& t, Statement& s) { return t.Start() && s.Execute("insert into T (ID) values (3)"); },
         [](Transaction& t, Statement&) { return t.Rollback(); }, NotAsked},
        {"commit, request held", Silence::HoldRequests,
         [](Transaction& t, Statement& s) { return t.Start() && s.Execute("insert into T (ID) values (1)"); },
         [](Transaction& t, Statement&) { return t.Commit(); }, No},
        {"commit, answer dropped", Silence::DropAnswers,
         [](Transaction& t, Statement& s) { return t.Start() && s.Execute("insert into T (ID) values (1)"); },
         [](Transaction& t, Statement&) { return t.Commit(); }, IfAnswered},
    };
    std::unique_ptr<Database> direct(scratch.Open());
    ASSERT_TRUE(direct->Connect()) << direct->LastError().message;
    auto rowOne = [&] {
        Transaction t(*direct);
        Statement s(*direct, t);
        int n = -1;
        return t.Start() && s.Execute("select count(*) from T where ID = 1") && s.Fetch() && s.Get(1, n) && t.Commit()
                   ? n
                   : -1;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        relay.Resume(false);
        Database db(relay.Server(), scratch.path(), scratch.server().user, scratch.server().pass);
        db.SetConnectTimeout(rttest::kSetUpConnectSec);
        EXPECT_EQ(Database::kDefaultCallBoundMs, db.CallBound());
        ASSERT_TRUE(db.Connect()) << db.LastError().message;
        Transaction tr(db);
        Statement st(db, tr);
        if (k.before) {
            ASSERT_TRUE(k.before(tr, st)) << tr.LastError().message << st.LastError().message;
        }
        // The calls before had the default bound (a busy machine may be
        // slow to answer them); the one that meets the silence a short one.
        db.SetCallBound(kBound);
        const long droppedBefore = relay.Dropped();
        relay.SilenceOpen(k.how);
        const auto t0 = std::chrono::steady_clock::now();
        bool ok;
        {
            rttest::TDeadline deadline(
                kBound + 3000, [&] { relay.CutAll(); }, k.what);
            ok = k.call(tr, st);
        }
        const long long took = MsSince(t0);
        EXPECT_FALSE(ok);
        EXPECT_GE(took, kBound - 50);
        EXPECT_LT(took, kBound + 2000);
        const Error& e = tr.LastError().Failed() ? tr.LastError() : st.LastError();
        EXPECT_TRUE(e.unanswered) << e.message;
        EXPECT_TRUE(e.IsConnectionLost());
        EXPECT_NE(std::string::npos, e.message.find("did not answer within 400 ms: the connection was cut"))
            << e.message;
        EXPECT_TRUE(db.WasCut());
        EXPECT_FALSE(db.IsConnected());
        EXPECT_EQ(k.stored != NotAsked, tr.CommitUnanswered());
        if (k.stored != NotAsked) {
            EXPECT_FALSE(tr.IsStarted());
        }
        // Nothing more is asked of the cut connection: later calls and the
        // close end at once.
        const auto t1 = std::chrono::steady_clock::now();
        Transaction again(db);
        EXPECT_FALSE(again.Start());
        EXPECT_TRUE(again.LastError().unanswered);
        EXPECT_FALSE(db.Disconnect());
        EXPECT_FALSE(db.CloseWasCut());
        EXPECT_LT(MsSince(t1), 300);
        const int stored = k.stored == IfAnswered && relay.Dropped() > droppedBefore ? 1 : 0;
        if (k.stored != NotAsked) {
            EXPECT_EQ(stored, rowOne());
            relay.Resume(false);  // the held commit is lost with its connection
            EXPECT_EQ(stored, rowOne());
            std::unique_ptr<Database> clean(scratch.Open());
            ASSERT_TRUE(clean->Connect());
            Transaction t(*clean);
            Statement s(*clean, t);
            ASSERT_TRUE(t.Start() && s.ExecuteImmediate("delete from T where ID = 1") && t.Commit());
        }
        std::printf("%s: unanswered after %lld ms\n", k.what, took);
    }
}

}  // namespace

// The meters module "CounterSystem1": cache, wrap, database calls, the action
// bindings and the counting families, against the stand-in database.
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ServiceFixture.h"
#include "board/FakeDBSrv.h"
#include "app/wiring/Wiring.h"
#include "db/CounterSystem.h"
#include "support/StallingRelay.h"

using namespace dbtest;

namespace {

TEST(CounterWrap, OnlyAboveTheLimit) {
    const long long W = TCounterSystem::WRAP;
    struct Case {
        long long in, out;
    } cases[] = {{0, 0}, {W - 1, W - 1}, {W, W}, {W + 1, 1}, {W + 12, 12}, {2 * W + 5, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(c.out, TCounterSystem::Wrap(c.in)) << c.in;
}

TEST(CounterDenomination, MetersOfNoteValues) {
    struct Case {
        unsigned v;
        int meter;
    } cases[] = {{1, 331}, {5, 333}, {20, 335}, {25, 336}, {1000, 342}, {1000000, 354}, {3, 0}, {0, 0}, {30, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(c.meter, TCounterSystem::DenominationMeter(c.v)) << c.v;
}

struct Recorder {
    std::vector<int> ids;
    void On(std::string, void* d) { ids.push_back(static_cast<int>(reinterpret_cast<intptr_t>(d))); }
};

class CounterTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_FALSE(HasFatalFailure()) << "the test database could not be made";
        char dir[] = "/tmp/rt_counter_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(dir));
        dir_ = dir;
        app.SetParam("", "OldGamesDir", dir_, false);  // where the kept power-up count is recorded
        ASSERT_EQ(0, app.TLogManager::Init(dir_ + "/test.log"));
        ASSERT_EQ(0, client.Init(&app, "GameClient1", nullptr));
        ASSERT_EQ(0, cs.Init(&app, "CounterSystem1", nullptr));
        ASSERT_EQ(0, cs.Load(nullptr));
        cs.ClientLastBet = [this]() { return client.GetClientLastBet(); };
        cs.MoneyToCredit = [this](double money) { return client.MoneyToCredit(money); };
        app.AddActionListener("CounterUpdated", new velmo::TahMember<Recorder>(&rec, &Recorder::On));
        cs.MechanicalCounter = [this](int counter, unsigned int amount) {
            mech.push_back({counter, amount});
            return mechAnswer;
        };
    }
    void TearDown() override {
        app.TLogManager::Destroy();
        if (!dir_.empty()) {
            unlink((dir_ + "/test.log").c_str());
            unlink(Record().c_str());
            rmdir(dir_.c_str());
        }
        ServiceTest::TearDown();
    }
    void Deliver() {
        for (int i = 0; i < 3; ++i)
            app.ProcessActions();
    }
    void Raise(const std::string& action, intptr_t data) {
        app.GenerateAction(action, reinterpret_cast<void*>(data));
        Deliver();
    }
    long long Db(int id) {
        long long v = -1;
        srv.GetCounter(Station(), id, &v, nullptr);
        return v;
    }
    std::string Record() const { return dir_ + "/" + TCounterSystem::PowerUpRecord; }
    std::string Log() {
        app.TLogManager::Poll();
        std::string all;
        for (std::string l = app.PopLogHistory(); !l.empty(); l = app.PopLogHistory())
            all += l + "\n";
        return all;
    }
    // The next start of the meters (the database service "GameDBSrv1"
    // answering); it stays until the test ends and listens to the actions:
    // none is raised after it.
    TCounterSystem& Start() {
        starts_.emplace_back(new TCounterSystem());
        TCounterSystem& m = *starts_.back();
        m.pApplication = &app;
        EXPECT_EQ(0, m.Load(nullptr));
        m.Unload();
        return m;
    }

    std::string dir_;
    std::vector<std::unique_ptr<TCounterSystem>> starts_;
    FakeGameClient client;
    TCounterSystem cs;
    Recorder rec;
    std::vector<std::pair<int, unsigned>> mech;
    int mechAnswer = 2;
};

TEST_F(CounterTest, LoadNeedsTheService) {
    TestApp other;
    TCounterSystem lone;
    lone.pApplication = &other;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-1, lone.Load(nullptr));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("CRITICAL: ERROR LOADING COUNTER SYSTEM"));
}

TEST_F(CounterTest, CacheReadsAndIncrements) {
    EXPECT_EQ(0, cs.IncrementCounter(300, 0));  // nothing sent, nothing raised
    Deliver();
    EXPECT_TRUE(rec.ids.empty());
    EXPECT_EQ(0, Db(300));

    // not read yet: the database counts, the cache stays unread
    EXPECT_EQ(0, cs.IncrementCounter(300, 4));
    Deliver();
    EXPECT_EQ((std::vector<int>{300}), rec.ids);
    EXPECT_EQ(-1, cs.Counters[300]);
    EXPECT_EQ(4, Db(300));

    rec.ids.clear();
    std::string from = "x";
    EXPECT_EQ(4, cs.GetCounter(300, &from, false));  // first read fetches and announces
    EXPECT_NE("x", from);
    Deliver();
    EXPECT_EQ((std::vector<int>{300}), rec.ids);
    EXPECT_EQ(0, cs.IncrementCounter(300, 3));
    EXPECT_EQ(7, cs.Counters[300]);
    from = "kept";
    EXPECT_EQ(7, cs.GetCounter(300, &from, false));  // from the cache: text untouched
    EXPECT_EQ("kept", from);
    long long v = 0;
    EXPECT_EQ(-1, cs.GetCounter(300, nullptr, nullptr, false));
    EXPECT_EQ(0, cs.GetCounter(300, &v, nullptr, true));
    EXPECT_EQ(7, v);

    // the cache wraps, the database just adds
    cs.Counters[300] = TCounterSystem::WRAP;
    EXPECT_EQ(0, cs.IncrementCounter(300, 12));
    EXPECT_EQ(12, cs.Counters[300]);
    EXPECT_EQ(19, Db(300));

    EXPECT_EQ(0, cs.ResetCounter(300));
    EXPECT_EQ(0, cs.Counters[300]);
    EXPECT_EQ(0, Db(300));
}

TEST_F(CounterTest, FailedIncrementIsLoggedAndChangesNothing) {
    cs.Counters[10] = 50;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-2, cs.IncrementCounter(10, 5));  // the stand-in refuses the balance meters
    testing::internal::GetCapturedStdout();
    Deliver();
    EXPECT_TRUE(rec.ids.empty());
    EXPECT_EQ(50, cs.Counters[10]);
    app.TLogManager::Poll();
    std::string all;
    for (std::string l = app.PopLogHistory(); !l.empty(); l = app.PopLogHistory())
        all += l + "\n";
    EXPECT_NE(std::string::npos, all.find("Can't incr_counter 10 for 5 counts. Result=-2")) << all;
}

// A database service whose meter increments fail: with no commit on its way
// (silent), or with a commit that got no answer.
class FailingMeters : public boardtest::FakeDBSrv {
public:
    bool silent = true, commitUnknown = false;
    std::vector<std::pair<int, long>> stored;  // meter, amount
    std::function<void()> duringCall;
    int IncCounter(std::string, int id, long amount) override {
        if (duringCall)
            duringCall();
        if (silent)
            return -2;
        stored.push_back({id, amount});
        return 0;
    }
    bool CommitUnknown() override { return silent && commitUnknown; }
};

// A power-up counted while the database does not answer is kept and stored
// once it answers, once; one whose commit got no answer is not made again.
TEST_F(CounterTest, APowerUpCountedWhileTheDatabaseIsSilentIsStoredWhenItAnswers) {
    FailingMeters db;
    cs.pGameDBSrv = &db;
    Raise("PowerUP", 0);
    Raise("PowerUP", 0);
    EXPECT_EQ(2, cs.PowerUpsUnstored);
    EXPECT_NE(0, cs.StorePowerUps());  // the retry's task while still silent
    EXPECT_TRUE(db.stored.empty());
    db.silent = false;
    EXPECT_EQ(0, cs.StorePowerUps());
    EXPECT_EQ((std::vector<std::pair<int, long>>{{305, 2}}), db.stored);
    EXPECT_EQ(0, cs.PowerUpsUnstored);
    EXPECT_EQ(0, cs.StorePowerUps());
    EXPECT_EQ(1u, db.stored.size());
    app.TLogManager::Poll();
    std::string all;
    for (std::string l = app.PopLogHistory(); !l.empty(); l = app.PopLogHistory())
        all += l + "\n";
    EXPECT_NE(std::string::npos, all.find("Can't incr_counter 305 for 1 counts. Result=-2")) << all;
    EXPECT_NE(std::string::npos, all.find("the count is kept and stored when the database answers")) << all;
    EXPECT_NE(std::string::npos, all.find("2 count(s) kept while the database did not answer are stored now")) << all;

    db.silent = true;
    db.commitUnknown = true;
    Raise("PowerUP", 0);
    EXPECT_EQ(0, cs.PowerUpsUnstored);  // maybe stored: never counted twice
    db.silent = false;
    EXPECT_EQ(0, cs.StorePowerUps());
    EXPECT_EQ(1u, db.stored.size());
    cs.pGameDBSrv = &srv;
}

// A power-up counted while the database does not answer is still counted
// when the terminal stops before it answers: the next start stores it first,
// once; a start after that stores nothing more.
TEST_F(CounterTest, APowerUpKeptAtAStopIsStoredOnceByTheNextStart) {
    rttest::TStallingRelay relay;
    ASSERT_TRUE(relay.StartToServer(ServiceTest::Db().Host()));
    TGameDBSrvObject far;
    Configure(far, ServiceTest::Db(), Station());
    far.DBServer = relay.Server();
    far.CallBoundMs = 400;
    ASSERT_EQ(0, far.Init(&app, "GameDBSrv2", nullptr));
    ASSERT_EQ(0, far.Load(nullptr));
    cs.pGameDBSrv = &far;
    relay.Stall();
    Raise("PowerUP", 0);
    Raise("PowerUP", 0);
    EXPECT_NE(0, cs.StorePowerUps());  // the retry while still silent
    EXPECT_EQ(2, cs.PowerUpsUnstored);
    cs.Unload();  // the stop, the database silent to the end
    cs.pGameDBSrv = &srv;
    relay.Resume(false);
    ASSERT_EQ(0, Db(305));

    EXPECT_EQ(0, Start().PowerUpsUnstored);
    EXPECT_EQ(2, Db(305));
    EXPECT_NE(0, access(Record().c_str(), F_OK));
    const std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("2 count(s) kept by the last run are stored now")) << log;
    Start();
    EXPECT_EQ(2, Db(305));
    app.DropModule(&far);
}

// A kept count whose increment is on its way when the run ends (the
// terminal killed during the call), or whose commit got no answer before the
// stop, may be stored: the next start does not make it again.
TEST_F(CounterTest, AKeptPowerUpWhoseIncrementMayBeStoredIsNotMadeAgainAtTheNextStart) {
    for (const bool killedDuringTheCall : {true, false}) {
        SCOPED_TRACE(killedDuringTheCall ? "the run ended during the call" : "the commit got no answer");
        FailingMeters db;
        cs.pGameDBSrv = &db;
        cs.aaPowerUp("PowerUP", nullptr, nullptr);  // kept (no action: the starts below listen too)
        ASSERT_EQ(1, cs.PowerUpsUnstored);
        std::string atTheCall;
        db.duringCall = [&] {
            std::ifstream f(Record());
            std::stringstream text;
            text << f.rdbuf();
            atTheCall = text.str();
        };
        if (killedDuringTheCall) {
            db.silent = false;
            EXPECT_EQ(0, cs.StorePowerUps());
            ASSERT_FALSE(atTheCall.empty());  // the record the run leaves if it ends there
            std::ofstream(Record()) << atTheCall;
        } else {
            db.commitUnknown = true;
            EXPECT_NE(0, cs.StorePowerUps());
        }
        cs.pGameDBSrv = &srv;
        Log();
        Start();
        EXPECT_EQ(0, Db(305));
        EXPECT_NE(0, access(Record().c_str(), F_OK));
        if (killedDuringTheCall) {
            const std::string log = Log();
            EXPECT_NE(std::string::npos, log.find("the increment of 1 count(s) was on its way when the last run "
                                                  "ended; not made again"))
                << log;
        }
    }
}

TEST_F(CounterTest, ActionBindings) {
    client.LastBet = 10;
    Raise("ClientAfterBet", 0);
    EXPECT_EQ(1, Db(300));
    EXPECT_EQ(1, Db(303));
    EXPECT_EQ(1, Db(304));
    Raise("PowerUP", 0);
    EXPECT_EQ(0, Db(303));
    EXPECT_EQ(1, Db(305));
    Raise("zqdrvOpenBigDoor", 0);
    Raise("zqdrvOpenCashBox", 0);
    EXPECT_EQ(2, Db(306));
    Raise("zqdrvCloseCashBox", 0);
    EXPECT_EQ(0, Db(304));
    EXPECT_EQ(1, Db(300));

    Raise("BillStacked", 3);  // no denomination meter for 3
    Raise("BillStacked", 20);
    EXPECT_EQ(2, Db(320));
    EXPECT_EQ(2300, Db(321));
    EXPECT_EQ(2300, Db(322));
    EXPECT_EQ(23, Db(323));
    EXPECT_EQ(1, Db(335));
    Raise("BillStackerClosed", 0);
    EXPECT_EQ(0, Db(320));
    EXPECT_EQ(0, Db(321));
    EXPECT_EQ(2300, Db(322));

    Raise("OnAttendantPayin", 250);
    Raise("OnAttendantPayout", 40);
    Raise("OnAttendantHandpayDone", 7);
    EXPECT_EQ(250, Db(500));
    EXPECT_EQ(250, Db(700));
    EXPECT_EQ(40, Db(501));
    EXPECT_EQ(40, Db(701));
    EXPECT_EQ(7, Db(504));

    Raise("SACalculateWinsExit", 0);   // a bet, no win
    Raise("SACalculateWinsExit", 35);  // a bet and a win
    client.LastBet = 0;
    Raise("SACalculateWinsExit", 35);  // no bet: neither
    EXPECT_EQ(1, Db(301));
    EXPECT_EQ(1, Db(302));

    Raise("JackpotWon", 1234);
    EXPECT_EQ(1234, Db(517));
    EXPECT_EQ(1, Db(518));
    EXPECT_EQ(1234, Db(54));
    EXPECT_EQ(2, Db(4));  // the central server's units
}

TEST_F(CounterTest, CountingFamilies) {
    struct Case {
        int (TCounterSystem::*family)(unsigned long);
        int counter;
        int units[3];
        int credits[4];
    } cases[] = {
        {&TCounterSystem::IncrementPayINCounters, 1, {1, 101, 201}, {1001, 51, 105, 205}},
        {&TCounterSystem::IncrementPayOUTCounters, 2, {2, 102, 202}, {1002, 52, 106, 206}},
        {&TCounterSystem::IncrementBetsCounters, 3, {3, 103, 203}, {1003, 53, 107, 207}},
        {&TCounterSystem::IncrementWinsCounters, 4, {4, 104, 204}, {1004, 54, 108, 208}},
    };
    for (const Case& c : cases) {
        mech.clear();
        EXPECT_EQ(0, (cs.*c.family)(0));
        EXPECT_TRUE(mech.empty());
        mechAnswer = 3;
        EXPECT_EQ(0, (cs.*c.family)(150));
        ASSERT_EQ(1u, mech.size());
        EXPECT_EQ(c.counter, mech[0].first);
        EXPECT_EQ(150u, mech[0].second);
        mechAnswer = -3;  // central server unreachable: credit meters still count
        EXPECT_EQ(0, (cs.*c.family)(50));
        for (int u : c.units)
            EXPECT_EQ(3, Db(u)) << u;
        for (int m : c.credits)
            EXPECT_EQ(200, Db(m)) << m;
    }
    cs.MechanicalCounter = nullptr;  // unbound: counted as not answered
    EXPECT_EQ(0, cs.IncrementPayINCounters(1));
    EXPECT_EQ(201, Db(51));
    EXPECT_EQ(3, Db(1));
}

// Bound to the central-server driver: without a driver handle the counter is
// not answered (-1), the unit meters are skipped and the credit meters count.
TEST_F(CounterTest, MechanicalCounterThroughTheDriver) {
    wiring::BindCounterSystem(&cs, &app, nullptr);
    ASSERT_TRUE(static_cast<bool>(cs.MechanicalCounter));
    EXPECT_EQ(-1, cs.MechanicalCounter(1, 5));
    EXPECT_EQ(0, cs.IncrementPayINCounters(7));
    EXPECT_EQ(7, Db(51));
    EXPECT_EQ(0, Db(1));
    wiring::BindCounterSystem(nullptr, &app, nullptr);  // no module: nothing happens
}

}  // namespace

// The game client's money paths against the stand-in central database: the
// real database service, meters and bet table, loaded by name as at start-up.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/wiring/Wiring.h"
#include "db/CounterSystem.h"
#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/Seams.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "support/AppStubs.h"
#include "support/Deadline.h"
#include "support/StallingRelay.h"
#include "support/TestDatabase.h"

namespace {

const char* const kTable = "192.168.0.0";

using TestApp = rttest::ValuesApp;
// Stands for the modules the game client only looks up here.
using rttest::StubModule;

rttest::TestDatabase& Db() {
    static rttest::TestDatabase db(rttest::TestDatabase::Kind::Central);
    return db;
}

// The real database service; on request another connection books on the
// station's own balance row right after the station's transaction began,
// as a pay-in of the same station booked elsewhere at that moment would.
// Reached through a relay, it can also make the relay fall silent right
// before a transfer (every connection) or a commit (the one open).
class RacedDBSrv : public TGameDBSrvObject {
public:
    using TSilence = rttest::TStallingRelay::TSilence;
    int racesToMake = 0;
    rttest::TStallingRelay* relay = nullptr;
    TSilence silenceAtCommit = TSilence::None, silenceAtTransfer = TSilence::None;
    TSilence silenceAtResolve = TSilence::None;  // at the commit of the next settle of a pending note
    int resolves = 0;                            // settles of a pending note asked for
    // The call that meets the silence has a short bound; the others keep the
    // set-up's (a busy machine may be slow to answer them).
    static const int kShortBoundMs = 400;
    // The calls made meanwhile (and the connections made for them) get the
    // short bound too: they meet the locks of a booking that is held.
    void ShortBound(bool on) {
        CallBoundMs = on ? kShortBoundMs : rttest::kSetUpCallMs;
        if (Database())
            Database()->SetCallBound(CallBoundMs);
    }
    void CommitTransaction() override {
        if (relay && silenceAtCommit != TSilence::None) {
            if (silenceAtCommit != TSilence::ResetOnAnswer)  // ended by the reset, not by its bound
                Database()->SetCallBound(kShortBoundMs);
            relay->SilenceOpen(silenceAtCommit);
            silenceAtCommit = TSilence::None;
        }
        TGameDBSrvObject::CommitTransaction();
    }
    int ResolveMoneyIN(long moneyId, int outcome, long* credits) override {
        ++resolves;
        if (silenceAtResolve != TSilence::None) {
            silenceAtCommit = silenceAtResolve;
            silenceAtResolve = TSilence::None;
        }
        return TGameDBSrvObject::ResolveMoneyIN(moneyId, outcome, credits);
    }
    int ClientCreditTransfer(std::string requester, long game, std::string from, std::string to, long amount,
                             int cashable, bool commit) override {
        if (relay && silenceAtTransfer != TSilence::None) {
            Database()->SetCallBound(kShortBoundMs);
            relay->SilenceAll(silenceAtTransfer);
            silenceAtTransfer = TSilence::None;
        }
        if (racesToMake > 0 && InTransaction() && !commit) {
            --racesToMake;
            const rttest::SqlOutput out =
                Db().RunSql("update DIGITAL_COUNTERS set COUNTER_VALUE = COUNTER_VALUE + 0 where CLIENT_IP='" + from +
                            "' and COUNTER_INDEX in (10, 11);");
            EXPECT_TRUE(out.Ok()) << out.text;
        }
        return TGameDBSrvObject::ClientCreditTransfer(requester, game, from, to, amount, cashable, commit);
    }
};

// One station's modules, created and loaded in the terminal's order.
struct Station {
    TestApp app;
    RacedDBSrv db;
    TCounterSystem meters;
    StubModule lang, board;
    TBets bets;
    TGameClientObject client;
    std::string ip;

    explicit Station(const std::string& address) : ip(address) {
        app.values = {{"ClientIP", ip},         {"RouletteIP", kTable}, {"IS_DOUBLE_ZERO", "0"},
                      {"BILL_CURRENCY", "EUR"}, {"OUT_OF_ORDER", "0"},  {"PlaystationName", "Playboard 5"}};
        db.DBServer = Db().Host();
        db.DBPath = Db().Path();
        db.DBUser = Db().User();
        db.DBPass = Db().Password();
        db.ClientIP = ip;
        db.RouletteIP = kTable;
        db.ConnectTimeout = rttest::kSetUpConnectSec;
        db.CallBoundMs = rttest::kSetUpCallMs;
        meters.ClientIP = ip;
    }
    ::testing::AssertionResult Start() {
        wiring::InstallAll();
        if (db.Init(&app, "GameDBSrv1", nullptr) != 0 || db.Load(nullptr) != 0)
            return ::testing::AssertionFailure() << "database service";
        meters.Init(&app, "CounterSystem1", nullptr);
        wiring::BindCounterSystem(&meters, &app, nullptr);
        lang.Init(&app, "LangMessages1", nullptr);
        client.Init(&app, "GameClient1", nullptr);
        bets.Init(&app, "Bets1", nullptr);
        board.Init(&app, "BoardGraphics1", nullptr);
        if (meters.Load(nullptr) != 0)
            return ::testing::AssertionFailure() << "meters";
        if (bets.Load(nullptr) != 0)
            return ::testing::AssertionFailure() << "bet table";
        if (client.Load(nullptr) != 0)
            return ::testing::AssertionFailure() << "game client";
        return ::testing::AssertionSuccess();
    }
    ~Station() {
        client.Unload();
        bets.Unload();
        db.DBDisconnect();
    }
    // A station's meter, or a table's (summed over its stations and transfers).
    long long Meter(const std::string& address, int id) {
        const std::string v = Db().Scalar("select RES_COUNTER_VALUE from GET_DIGITAL_CNT('" + address + "', " +
                                          std::to_string(id) + ");");
        return v.empty() ? 0 : std::stoll(v);
    }
};

// A relay in front of the stand-in database.
bool StartRelay(rttest::TStallingRelay& relay) {
    return relay.StartToServer(Db().Host());
}

// The station started with its database reached through the relay.
::testing::AssertionResult StartBehind(Station& s, rttest::TStallingRelay& relay) {
    if (!StartRelay(relay))
        return ::testing::AssertionFailure() << "relay";
    s.db.DBServer = relay.Server();
    s.db.relay = &relay;
    return s.Start();
}

class GameClientDb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Db().Ok()) << Db().Error();
        clock_.Install();
    }
    // Tries until it holds, as the main loop's later turns would (calls fail
    // at once until the connection made aside serves); for as long as a
    // connect may take on a loaded machine.
    template <class F>
    bool WhenItServes(F ready) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(rttest::kSetUpConnectSec);
        while (std::chrono::steady_clock::now() < until) {
            if (ready())
                return true;
            clock_.Advance(TGameDBSrvObject::kAsideAgainMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    velmo::FakeClock clock_;
};

TEST_F(GameClientDb, CreditsAreConservedThroughPayInBetsWinsAndPayOut) {
    Station s("192.168.0.5");
    ASSERT_TRUE(s.Start());
    TGameClientObject& c = s.client;
    const long long tableBefore = s.Meter(kTable, 10) + s.Meter(kTable, 11);
    ASSERT_EQ(0, c.PayIN(1002, 10.0, 1));  // 1000 cashable
    ASSERT_EQ(0, c.PayIN(1001, 5.0, 1));   // 500 playable
    EXPECT_EQ(1500, c.GetClientPlayCredit());
    ASSERT_EQ(0, c.RegisterClient(9001));
    c.PrepareForBets();
    c.AllowBets();
    ASSERT_EQ(0, c._AddBet(12, 3, 30));   // 17
    ASSERT_EQ(0, c._AddBet(15, 7, 200));  // red
    ASSERT_EQ(0, c._AddBet(5, 8, 300));   // first dozen: 270 playable spent, 30 cashable
    c.DenyBets();
    ASSERT_EQ(0, c.SaveBets());
    EXPECT_EQ(0, s.Meter(s.ip, 10));
    EXPECT_EQ(970, s.Meter(s.ip, 11));
    EXPECT_EQ(500 + 30, s.Meter(kTable, 10) + s.Meter(kTable, 11) - tableBefore);
    EXPECT_EQ("1", Db().Scalar("select count(*) from BETS_HISTORY where GAME_ID=9001;"));
    EXPECT_EQ(1080, c.CalculateWins(17));  // 17 is black and in the second dozen
    EXPECT_EQ(970 + 1080, c.GetClientPlayCredit());
    ASSERT_EQ(0, c.UnregisterClient(9001));
    ASSERT_EQ(0, c.PayOUT(1002, 2050));
    EXPECT_EQ(0, c.GetClientPlayCredit());
    // Money in 1500, out 2050: the table paid the difference.
    EXPECT_EQ(0, s.Meter(s.ip, 10) + s.Meter(s.ip, 11));
    EXPECT_EQ(1500 - 2050, s.Meter(kTable, 10) + s.Meter(kTable, 11) - tableBefore);
    // Each movement metered once.
    EXPECT_EQ(1500, s.Meter(s.ip, 51));
    EXPECT_EQ(2050, s.Meter(s.ip, 52));
    EXPECT_EQ(530, s.Meter(s.ip, 53));
    EXPECT_EQ(1080, s.Meter(s.ip, 54));
    EXPECT_EQ(500, s.Meter(s.ip, 55));
}

TEST_F(GameClientDb, BetsCloseBooksBothPartsOrNothing) {
    Station s("192.168.0.6");
    ASSERT_TRUE(s.Start());
    TGameClientObject& c = s.client;
    ASSERT_EQ(0, c.PayIN(1001, 0.25, 1));  // 25 playable
    ASSERT_EQ(0, c.PayIN(1002, 1.0, 1));   // 100 cashable
    ASSERT_EQ(0, c.RegisterClient(9002));
    c.AllowBets();
    ASSERT_EQ(0, c._AddBet(12, 3, 30));  // 25 playable and 5 cashable
    c.DenyBets();
    // The playable part is gone from the database meanwhile: its transfer is
    // refused and the cashable one made before it must not stay.
    ASSERT_TRUE(
        Db().RunSql("update DIGITAL_COUNTERS set COUNTER_VALUE=0 where CLIENT_IP='" + s.ip + "' and COUNTER_INDEX=10;")
            .Ok());
    const long long table10 = s.Meter(kTable, 10), table11 = s.Meter(kTable, 11);
    EXPECT_EQ(0, c.SaveBets());
    EXPECT_EQ(100, s.Meter(s.ip, 11));
    EXPECT_EQ(table11, s.Meter(kTable, 11));
    EXPECT_EQ(table10, s.Meter(kTable, 10));
    EXPECT_EQ("0", Db().Scalar("select count(*) from CREDIT_TRANSFERS where GAME_ID=9002;"));
    EXPECT_EQ("0", Db().Scalar("select count(*) from BETS_HISTORY where GAME_ID=9002;"));
    EXPECT_EQ(0, s.Meter(s.ip, 53));
    EXPECT_EQ(0, c.GetClientBetCredit());
    EXPECT_EQ(0, s.bets.Count());
}

TEST_F(GameClientDb, FailedWinTransferLeavesTheGameRecoverable) {
    const std::string ip = "192.168.0.7";
    {
        Station s(ip);
        ASSERT_TRUE(s.Start());
        TGameClientObject& c = s.client;
        ASSERT_EQ(0, c.PayIN(1002, 1.0, 1));
        ASSERT_EQ(0, c.RegisterClient(9003));
        c.AllowBets();
        ASSERT_EQ(0, c._AddBet(12, 3, 10));
        c.DenyBets();
        ASSERT_EQ(0, c.SaveBets());
        // The station is moved to another table: the win transfer is refused.
        const rttest::SqlOutput moved = Db().RunSql(
            "update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, STR_VALUE, PARAM_MODE, AUTHOR) values ('" + ip +
            "', 'RouletteIP', '192.168.0.99', 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);");
        ASSERT_TRUE(moved.Ok()) << moved.text;
        EXPECT_EQ(-4, c.CalculateWins(17));
        EXPECT_EQ(0, s.Meter(ip, 54));
        EXPECT_EQ(90, s.Meter(ip, 11));
        EXPECT_EQ(9003, c.RegisteredGameID);
    }
    ASSERT_TRUE(Db().RunSql("delete from CONFIGURATION where CLIENT_IP='" + ip + "' and ATTR_NAME='RouletteIP';").Ok());
    // After a restart the station finds itself in the game and pays the win.
    Station s(ip);
    ASSERT_TRUE(s.Start());
    EXPECT_EQ(9003, s.client.RegisteredGameID);
    ASSERT_EQ(0, s.client.RecoverBets());
    EXPECT_EQ(10, s.bets.getBet(12, 3));
    EXPECT_EQ(10, s.client.GetClientBetCredit());
    EXPECT_EQ(360, s.client.CalculateWins(17));
    EXPECT_EQ(90 + 360, s.Meter(ip, 11));
    EXPECT_EQ(360, s.Meter(ip, 54));
    EXPECT_EQ(90 + 360, s.client.GetClientPlayCredit());
}

// A write conflict inside bets close undoes the booking and books it again:
// the bets are taken once and stay on the table.
TEST_F(GameClientDb, WriteConflictAtBetsCloseIsRetriedAsAWhole) {
    Station s("192.168.0.8");
    ASSERT_TRUE(s.Start());
    TGameClientObject& c = s.client;
    ASSERT_EQ(0, c.PayIN(1001, 0.25, 1));  // 25 playable
    ASSERT_EQ(0, c.PayIN(1002, 1.0, 1));   // 100 cashable
    ASSERT_EQ(0, c.RegisterClient(9004));
    c.AllowBets();
    ASSERT_EQ(0, c._AddBet(12, 3, 30));  // 25 playable and 5 cashable
    c.DenyBets();
    clock_.ClearDelays();
    s.db.racesToMake = 2;  // both tries of the cashable transfer meet a conflict
    EXPECT_EQ(0, c.SaveBets());
    EXPECT_EQ(0, s.db.racesToMake);
    EXPECT_EQ(2u, clock_.Delays().size());
    EXPECT_EQ(30, c.GetClientBetCredit());
    EXPECT_EQ(30, s.bets.Count());
    EXPECT_EQ(0, s.Meter(s.ip, 10));
    EXPECT_EQ(95, s.Meter(s.ip, 11));
    EXPECT_EQ(30, s.Meter(s.ip, 53));
    EXPECT_EQ("2", Db().Scalar("select count(*) from CREDIT_TRANSFERS where GAME_ID=9004;"));
    EXPECT_EQ("1", Db().Scalar("select count(*) from BETS_HISTORY where GAME_ID=9004;"));
}

// Two stations of one table close their bets at the same moment, game after
// game: every booking lands once, none is lost or refunded.
TEST_F(GameClientDb, TwoStationsCloseBetsAtOnce) {
    Station a("192.168.0.9"), b("192.168.0.10");
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    const long long tableBefore = a.Meter(kTable, 10) + a.Meter(kTable, 11);
    const int kGames = 5;
    for (Station* s : {&a, &b})
        ASSERT_EQ(0, s->client.PayIN(1002, 10.0, 1));  // 1000 cashable each
    for (int g = 0; g < kGames; ++g) {
        const long game = 9100 + g;
        for (Station* s : {&a, &b}) {
            ASSERT_EQ(0, s->client.RegisterClient(game));
            s->client.PrepareForBets();
            s->client.AllowBets();
            ASSERT_EQ(0, s->client._AddBet(12, 3, 10));  // 17
            ASSERT_EQ(0, s->client._AddBet(15, 7, 20));  // red
            s->client.DenyBets();
        }
        int results[2] = {-99, -99};
        if (g == 0) {
            // The first game one after the other: parameters read off the main
            // thread are answered from the cache only.
            results[0] = a.client.SaveBets();
            results[1] = b.client.SaveBets();
        } else {
            std::thread ta([&] { results[0] = a.client.SaveBets(); });
            std::thread tb([&] { results[1] = b.client.SaveBets(); });
            ta.join();
            tb.join();
        }
        EXPECT_EQ(0, results[0]) << game;
        EXPECT_EQ(0, results[1]) << game;
        for (Station* s : {&a, &b}) {
            EXPECT_EQ(30, s->client.GetClientBetCredit()) << game;
            EXPECT_EQ(0, s->client.CalculateWins(0)) << game;  // nothing won
            ASSERT_EQ(0, s->client.UnregisterClient(game));
        }
        EXPECT_EQ("2", Db().Scalar("select count(*) from BETS_HISTORY where GAME_ID=" + std::to_string(game) + ";"));
    }
    for (Station* s : {&a, &b}) {
        EXPECT_EQ(1000 - 30 * kGames, s->Meter(s->ip, 11));
        EXPECT_EQ(30 * kGames, s->Meter(s->ip, 53));
    }
    EXPECT_EQ(2 * 30 * kGames, a.Meter(kTable, 10) + a.Meter(kTable, 11) - tableBefore);
}

// The relay in front of the database falls silent at the bets close: in the
// middle of a transfer, or at the commit (its answer dropped, or the request
// held and then delivered late or lost, or the connection reset when the
// answer comes). The bets are booked once or not at all, as the database's
// rows say: found out at once when the database answers, otherwise by the
// recovery of the game (as the game automaton runs it) once it answers again;
// the win is paid once, for bets that were booked only.
TEST_F(GameClientDb, ABetsCloseLeftUnansweredIsBookedOnceOrNotAtAll) {
    using S = rttest::TStallingRelay::TSilence;
    enum Decided { Later, AtOnce, Either };  // Either: as soon as a new connection serves
    // IfAnswered: when the server answered the commit (the cut may come
    // before the request left on a busy machine); AsTheRowsSay: a held
    // request delivered late may land or not.
    enum Booked { No, Yes, IfAnswered, AsTheRowsSay };
    struct Case {
        const char* what;
        S atTransfer, atCommit;
        bool deliverLate;  // held requests reach the server when it answers again
        Decided decided;
        Booked booked;
    } cases[] = {
        {"silent during a transfer", S::HoldRequests, S::None, false, AtOnce, No},
        {"reset at the commit's answer", S::None, S::ResetOnAnswer, false, AtOnce, Yes},
        {"commit answer dropped", S::None, S::DropAnswers, false, Either, IfAnswered},
        {"commit held, delivered late", S::None, S::HoldRequests, true, Later, AsTheRowsSay},
        {"commit held, lost", S::None, S::HoldRequests, false, Later, No},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string ip = "192.168.0." + std::to_string(30 + n);
        const long game = 9300 + n++;
        rttest::TStallingRelay relay;
        Station s(ip);
        ASSERT_TRUE(StartBehind(s, relay));
        TGameClientObject& c = s.client;
        ASSERT_EQ(0, c.PayIN(1002, 1.0, 1));  // 100 cashable
        ASSERT_EQ(0, c.RegisterClient(game));
        c.PrepareForBets();
        c.AllowBets();
        ASSERT_EQ(0, c._AddBet(12, 3, 10));  // 17
        ASSERT_EQ(0, c._AddBet(15, 7, 20));  // red
        c.DenyBets();
        s.db.silenceAtTransfer = k.atTransfer;
        s.db.silenceAtCommit = k.atCommit;
        const std::string where = " where GAME_ID=" + std::to_string(game) + ";";
        {
            rttest::TDeadline deadline(
                15000, [&] { relay.CutAll(); }, "the bets close");
            c.SaveBets();
        }
        // Until the rows have told, nothing counts as staked or won here.
        const bool decided = c.UndecidedBetsGame == 0;
        if (k.decided != Either) {
            EXPECT_EQ(k.decided == AtOnce, decided);
        }
        bool booked = k.booked == Yes || (k.booked == IfAnswered && relay.Dropped() > 0);
        if (k.booked != AsTheRowsSay) {
            EXPECT_EQ(decided && booked ? 30 : 0, c.GetClientBetCredit());
        } else {
            EXPECT_FALSE(decided);
        }
        relay.Resume(k.deliverLate);
        if (!decided) {
            EXPECT_EQ(CALCULATE_WINS_NOT_PAID, c.CalculateWins(17));
            // The recovery, once the database answers again (calls fail at
            // once until the connection made aside serves).
            ASSERT_TRUE(WhenItServes([&] { return s.db.SettleBookings(ip) == 0; }));
            if (k.booked == AsTheRowsSay)
                booked = Db().Scalar("select count(*) from BETS_HISTORY" + where) == "1";
            EXPECT_EQ(0, s.db.GetWinCreditForGame(ip, game));
            EXPECT_EQ(booked ? 0 : 1, c.RecoverBets());
            EXPECT_EQ(0, c.UndecidedBetsGame);
        }
        EXPECT_EQ(booked ? "1" : "0", Db().Scalar("select count(*) from BETS_HISTORY" + where));
        EXPECT_EQ(booked ? 30 : 0, c.GetClientBetCredit());
        if (booked) {
            EXPECT_EQ(360, c.CalculateWins(17));  // 17 pays 36 x 10, red loses
        }
        EXPECT_EQ(booked ? 100 - 30 + 360 : 100, s.Meter(ip, 11));
        EXPECT_EQ(booked ? "2" : "0", Db().Scalar("select count(*) from CREDIT_TRANSFERS" + where));
        EXPECT_EQ(booked ? 30 : 0, s.Meter(ip, 53));
        s.db.relay = nullptr;
    }
}

// A money booking whose commit gets no answer: the answer dropped (booked
// when the server answered it), or the request held and then delivered late
// (booked or not) or lost (not booked). The call answers as the rows say when
// they tell at once; otherwise no other money is booked until they have told,
// and the polls find it out once the database answers. In the end the
// booking is made once or not at all, and the credit, the pay-in and pay-out
// meters and the money records agree. A stacked note's confirmation is made
// again until it holds; a note booked pending while nobody could tell is
// handed back, so its record ends up not credited.
TEST_F(GameClientDb, AMoneyBookingLeftUnansweredIsFoundOutBeforeMoneyIsBookedAgain) {
    using S = rttest::TStallingRelay::TSilence;
    enum Call { In, Pending, Confirm, Out, OutKeeping };
    struct Case {
        const char* what;
        Call call;
        S how;
        bool deliverLate;
    } cases[] = {
        {"pay-in, answer dropped", In, S::DropAnswers, false},
        {"pay-in, held, delivered late", In, S::HoldRequests, true},
        {"pay-in, held, lost", In, S::HoldRequests, false},
        {"note booked pending, held, delivered late", Pending, S::HoldRequests, true},
        {"note booked pending, answer dropped", Pending, S::DropAnswers, false},
        {"note confirmed, held, delivered late", Confirm, S::HoldRequests, true},
        {"note confirmed, held, lost", Confirm, S::HoldRequests, false},
        {"pay-out, answer dropped", Out, S::DropAnswers, false},
        {"pay-out, held, delivered late", Out, S::HoldRequests, true},
        {"pay-out, held, lost", Out, S::HoldRequests, false},
        {"pay-out with its row, held, delivered late", OutKeeping, S::HoldRequests, true},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string ip = "192.168.0." + std::to_string(60 + n++);
        const std::string mine = " from MONETARY where CLIENT_IP = '" + ip + "'";
        rttest::TStallingRelay relay;
        Station s(ip);
        ASSERT_TRUE(StartBehind(s, relay));
        TGameClientObject& c = s.client;
        ASSERT_EQ(0, c.PayIN(1002, 5.0, 1));  // 500 cashable
        long note = 0;
        if (k.call == Confirm) {
            note = c.PayIN(1002, 1.0, 0);  // a note of 100, booked pending
            ASSERT_LT(0, note);
        }
        const std::string records = Db().Scalar("select count(*)" + mine + ";");
        s.db.silenceAtCommit = k.how;
        int r = 0;
        {
            rttest::TDeadline deadline(
                15000, [&] { relay.CutAll(); }, "the booking");
            switch (k.call) {
                case In:
                    r = c.PayIN(1002, 2.0, 1);
                    break;
                case Pending:
                    r = c.PayIN(1002, 2.0, 0);
                    break;
                case Confirm:
                    r = c.ConfirmPayIN(note);
                    break;
                case Out:
                    r = c.PayOUT(1002, 200);
                    break;
                case OutKeeping:
                    r = c.PayOUTKeeping(1002, 200, {"TICKET_CASHOUT", 200, "7:200:0:1:200:0"});
                    break;
            }
        }
        const bool decided = c.UndecidedMoney.empty();
        if (k.how == S::HoldRequests) {
            // The booking is still on its way: nobody can tell yet, not even
            // once a new connection serves.
            EXPECT_FALSE(decided);
            EXPECT_TRUE(WhenItServes([&] { return s.db.IsClientInGame(ip) == 0; }));
        }
        if (!decided) {
            // Until the rows tell, no money is booked in or out (the rows of
            // a held booking stay locked: the reads of them wait their bound).
            s.db.ShortBound(true);
            EXPECT_NE(0, c.PayIN(1002, 1.0, 1));
            EXPECT_NE(0, c.PayOUT(1002, 100));
            s.db.ShortBound(false);
            const std::string made = Db().Scalar("select count(*)" + mine + ";");
            EXPECT_TRUE(made == records || (k.call != Confirm && made == std::to_string(std::stoi(records) + 1)))
                << made;
        }
        relay.Resume(k.deliverLate);
        ASSERT_TRUE(WhenItServes([&] {
            s.db.ShortBound(false);  // a connection made aside meanwhile had the short one
            c.Poll();
            return c.UndecidedMoney.empty();
        }));
        // What the rows say now is final.
        const bool booked = Db().Scalar("select count(*)" + mine + ";") != records;
        const bool answered = relay.Dropped() > 0;
        if (k.call != Confirm) {  // a confirmation makes no record
            if (k.how == S::DropAnswers) {
                EXPECT_EQ(answered, booked);
            } else if (!k.deliverLate) {
                EXPECT_FALSE(booked);
            }
            if (decided) {
                EXPECT_EQ(booked, k.call == Pending ? r >= 1 : r == 0) << r;
            }
        }
        long expected = 500;
        switch (k.call) {
            case In:
                expected += booked ? 200 : 0;
                break;
            case Pending:
                // Handed back unless the call said it was booked.
                EXPECT_EQ(decided && r >= 1 ? "1" : "0", Db().Scalar("select count(*)" + mine + " and CONFIRMED = 0;"));
                break;
            case Confirm:
                expected += 100;  // made again until it held: credited once
                EXPECT_EQ("0", Db().Scalar("select count(*)" + mine + " and CONFIRMED = 0;"));
                break;
            case Out:
            case OutKeeping:
                expected -= booked ? 200 : 0;
                break;
        }
        if (k.call == OutKeeping) {
            EXPECT_EQ(booked ? "200" : "", Db().Scalar("select NUM_VALUE from CONFIGURATION where CLIENT_IP = '" + ip +
                                                       "' and ATTR_NAME = 'TICKET_CASHOUT';"));
        }
        EXPECT_EQ(expected, s.Meter(ip, 11));
        EXPECT_EQ(expected, c.GetClientPlayCredit());
        EXPECT_EQ(Db().Scalar("select coalesce(sum(MON_CREDIT_VALUE), 0)" + mine +
                              " and MON_OPERATION_TYPE = 'IN' and CONFIRMED = 1;"),
                  std::to_string(s.Meter(ip, 51)));
        EXPECT_EQ(Db().Scalar("select coalesce(sum(MON_CREDIT_VALUE), 0)" + mine + " and MON_OPERATION_TYPE = 'OUT';"),
                  std::to_string(s.Meter(ip, 52)));
        s.db.relay = nullptr;
    }
}

// A note booked pending whose booking got no answer is handed back; once the
// rows say the booking is stored, it is marked not credited.  When that mark
// gets no answer too (lost, or done and its answer dropped), it is made again
// at the next polls until the database has it: the booking never stays
// pending, and nothing is credited.
TEST_F(GameClientDb, AHandedBackNoteWhoseMarkGotNoAnswerIsMarkedAgain) {
    using S = rttest::TStallingRelay::TSilence;
    struct Case {
        const char* what;
        S how;
        bool deliverLate;
    } cases[] = {
        {"the mark held and lost", S::HoldRequests, false},
        {"the mark's answer dropped", S::DropAnswers, false},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string ip = "192.168.0." + std::to_string(80 + n++);
        const std::string mine = " from MONETARY where CLIENT_IP = '" + ip + "'";
        rttest::TStallingRelay relay;
        Station s(ip);
        ASSERT_TRUE(StartBehind(s, relay));
        TGameClientObject& c = s.client;
        ASSERT_EQ(0, c.PayIN(1002, 5.0, 1));  // 500 cashable
        s.db.silenceAtCommit = S::HoldRequests;
        {
            rttest::TDeadline deadline(
                15000, [&] { relay.CutAll(); }, "the booking");
            EXPECT_EQ(-4, c.PayIN(2004, 1.0, 0));  // a note, booked pending: no answer
        }
        const long id = c.UndecidedMoneyID();
        ASSERT_LT(0, id) << "the booking is undecided";
        const std::string row = "select CONFIRMED from MONETARY where MON_ID = " + std::to_string(id) + ";";
        s.db.silenceAtResolve = k.how;
        relay.Resume(true);  // the booking is stored, pending
        ASSERT_TRUE(WhenItServes([&] {
            c.Poll();
            return s.db.resolves > 0;
        })) << "the mark is made once the rows tell";
        relay.Resume(k.deliverLate);
        ASSERT_TRUE(WhenItServes([&] {
            c.Poll();
            return c.UndecidedMoney.empty();
        }));
        EXPECT_EQ("2", Db().Scalar(row)) << "marked not credited";
        EXPECT_EQ("0", Db().Scalar("select count(*)" + mine + " and CONFIRMED = 0;"));
        EXPECT_EQ(500, c.GetClientPlayCredit());
        EXPECT_EQ(500, s.Meter(ip, 11));
        EXPECT_EQ(500, s.Meter(ip, 51));
        s.db.relay = nullptr;
    }
}

}  // namespace

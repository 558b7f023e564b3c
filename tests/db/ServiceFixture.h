// Shared pieces of the service tests: a test application, a fresh database
// per test program, a service connected to it, and a small game client fake.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/Seams.h"
#include "game/GameClient.h"
#include "support/TestDatabase.h"

namespace dbtest {

class TestApp : public velmo::TApplication {
public:
    int Init() override { return 0; }
    void Destroy() override {}
    void Run() override {}
    // Names whose reads fail (the database refused them or did not answer);
    // every other name not set is missing.
    std::set<std::string> UnreadNames;
    bool OnRequestValue(std::string, std::string name, std::string&, std::string&, std::string&) override {
        if (UnreadNames.count(name))
            RequestFailed();
        return false;
    }
};

// Records AddBet placements; answers MoneyToCredit at 100 credits per unit.
class FakeGameClient : public TGameClient {
public:
    std::vector<std::pair<std::pair<int, int>, int>> Added;
    std::map<std::pair<int, int>, int> Bets;  // what GetBet answers
    int LastBet = 0;
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
    int LockClient(short) override { return 0; }
    int UnlockClient() override { return 0; }
    int GetClientLock() override { return 0; }
    int GetClientLastBet() override { return LastBet; }
    int GetClientLastWin() override { return 0; }
    int GetClientMaxPossibleWin() override { return 0; }
    int GetClientBetCredit() override { return 0; }
    int GetClientWinCredit() override { return 0; }
    int GetClientPlayCredit() override { return 0; }
    int GetClientPlayableCredit() override { return 0; }
    int GetClientCashableCredit() override { return 0; }
    double CreditToMoney(long c) override { return c / 100.0; }
    int MoneyToCredit(double m) override { return static_cast<int>(m * 100 + 0.5); }
    int CreditToVirtualCredit(long c) override { return static_cast<int>(c); }
    int VirtualCreditToCredit(long c) override { return static_cast<int>(c); }
    void SetVirtualCreditCoefficient(long) override {}
    int GetVirtualCreditCoefficient() override { return 1; }
    int WasCreditCoefficientSet() override { return 1; }
    void StartUnattendedPayOUT(int) override {}
    int PayOUT(int, long) override { return 0; }
    int PayIN(int, double, int) override { return 0; }
    int ConfirmPayIN(long) override { return 0; }
    int PrepareForBets() override { return 0; }
    int SaveBets() override { return 0; }
    int RecoverBets() override { return 0; }
    int RestoreBetsCredit(bool) override { return 0; }
    int CalculateWins(int) override { return 0; }
    int RegisterClient(long) override { return 0; }
    int UnregisterClient(long) override { return 0; }
    int SetBettingChipValue(int) override { return 0; }
    int GetBettingChipValue() override { return 1; }
    int GetLastBetX() override { return 0; }
    int GetLastBetY() override { return 0; }
    int GetCurrentBetX() override { return 0; }
    int GetCurrentBetY() override { return 0; }
    int GetBet(int x, int y) override {
        auto it = Bets.find({x, y});
        return it == Bets.end() ? 0 : it->second;
    }
    int ClrBet(int, int) override { return 0; }
    int AddBet(int, int) override { return 0; }
    int AddBet(int x, int y, int credits) override {
        Added.push_back({{x, y}, credits});
        return 0;
    }
    int BigSeries() override { return 0; }
    int ZerroGame() override { return 0; }
    int Orphans() override { return 0; }
    int Serie58() override { return 0; }
    int TrackBigSeries(bool) override { return 0; }
    int TrackZerroGame(bool) override { return 0; }
    int TrackOrphans(bool) override { return 0; }
    int TrackSerie58(bool) override { return 0; }
    int Lateral(int, int) override { return 0; }
    int SetBetFull() override { return 0; }
    int ClrLastBet() override { return 0; }
    int ClrBets() override { return 0; }
    int MemoryGame() override { return 0; }
    int RepeatBets() override { return 0; }
    int IsPlayerPresent() override { return 0; }
    void DenyBets() override {}
    void AllowBets() override {}
    bool AreBetsAllowed() override { return true; }
    void ToggleAutoPlay() override {}
    void SetWideBet(int) override {}
    int CheckBetsBoardCompatibility() override { return 0; }
    void PushGameEvent(std::string, void*, int) override {}
    int GetGameEvent(int, std::string*, void**, int*) override { return -1; }
    int GetGameEvent(std::string*, void**, int*) override { return -1; }
    TGameEvent* GetGameEvent(int) override { return nullptr; }
    int PopGameEvent() override { return 0; }
    int CountGameEvents() override { return 0; }
};

// A module that stands for "Bets1" in the registry.
class StubModule : public velmo::TAppModule {
public:
    int Load(void*) override { return 0; }
    int Unload() override { return 0; }
};

// One fresh database for the whole test program (each test runs in its own
// process under ctest, so tests never see each other's rows there).
template <rttest::TestDatabase::Kind K>
class DbHolder {
public:
    static rttest::TestDatabase& Get() {
        static rttest::TestDatabase db(K);
        return db;
    }
};

inline void Configure(TGameDBSrvObject& s, const rttest::TestDatabase& db, const std::string& station) {
    s.DBServer = db.Host();
    s.DBPath = db.Path();
    s.DBUser = db.User();
    s.DBPass = db.Password();
    s.ClientIP = station;
    s.RouletteIP = "192.168.0.0";
    s.ConnectTimeout = rttest::kSetUpConnectSec;
    s.CallBoundMs = rttest::kSetUpCallMs;
}

class ServiceTest : public ::testing::Test {
protected:
    static rttest::TestDatabase& Db() { return DbHolder<rttest::TestDatabase::Kind::Central>::Get(); }

    void SetUp() override {
        ASSERT_TRUE(Db().Ok()) << Db().Error();
        static int next = 20;  // a station of its own for every test of the process
        station_ = "192.168.0." + std::to_string(next++);
        clock_.Install();  // retry pauses pass at once and are recorded
        Configure(srv, Db(), Station());
        // The service reads and refills the bet table through the game client
        // registered as "GameClient1" (the terminal's wiring does the same
        // through the bet table "Bets1").
        TGameDBSrvObject::ReadBet = [this](velmo::TAppModule*, int x, int y) {
            auto* c = dynamic_cast<TGameClient*>(app.GetModuleByName("GameClient1"));
            return c ? c->GetBet(x, y) : 0;
        };
        TGameDBSrvObject::RestoreBet = [](velmo::TAppModule* client, int x, int y, int credits) {
            if (auto* c = dynamic_cast<TGameClient*>(client))
                c->AddBet(x, y, credits);
        };
        ASSERT_EQ(0, srv.Init(&app, "GameDBSrv1", nullptr));
        ASSERT_EQ(0, srv.Load(nullptr));
    }
    void TearDown() override { srv.DBDisconnect(); }

    // Each test uses its own station so that tests run in one process do not
    // meet (balances and meters start at 0).
    std::string Station() const { return station_; }
    std::string Scalar(const std::string& sql) { return Db().Scalar(sql); }

    std::string station_;
    TestApp app;
    velmo::FakeClock clock_;
    TGameDBSrvObject srv;
};

}  // namespace dbtest

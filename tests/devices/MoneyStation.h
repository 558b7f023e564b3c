// One station's game client on a fresh stand-in central database, with a log
// and action recorder, for the money module and key system tests.
#pragma once

#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/wiring/Wiring.h"
#include "db/CounterSystem.h"
#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "serial/DevCore.h"
#include "support/AppStubs.h"
#include "support/TestDatabase.h"

namespace moneytest {

const char* const kTable = "192.168.0.0";

inline rttest::TestDatabase& Db() {
    static rttest::TestDatabase db(rttest::TestDatabase::Kind::Central);
    return db;
}

// A station parameter row in the central database (number and text).
inline void SetRow(const std::string& ip, const std::string& name, const std::string& text, long number = 0) {
    const rttest::SqlOutput out = Db().RunSql(
        "update or insert into CONFIGURATION (CLIENT_IP, ATTR_NAME, NUM_VALUE, STR_VALUE, PARAM_MODE, AUTHOR) "
        "values (" +
        rttest::SqlQuote(ip) + ", " + rttest::SqlQuote(name) + ", " + std::to_string(number) + ", " +
        rttest::SqlQuote(text) + ", 0, 'TEST') matching (CLIENT_IP, ATTR_NAME);");
    EXPECT_TRUE(out.Ok()) << out.text;
}

// Removes a test's folder and everything in it.
inline void RemoveTree(const std::string& dir) {
    if (!dir.empty())
        nftw(
            dir.c_str(), [](const char* p, const struct stat*, int, FTW*) { return remove(p); }, 8,
            FTW_DEPTH | FTW_PHYS);
}

struct Raised {
    std::string name;
    intptr_t data;
};

class RecordingApp : public rttest::ValuesApp {
public:
    std::vector<std::pair<unsigned, std::string>> lines;
    std::vector<Raised> actions;

    RecordingApp() {
        TLogManager::Init(
            "", [](void*, velmo::TLogEntry*) {}, nullptr);
    }
    void OnWriteLog(velmo::TLogEntry* e) override { lines.push_back({e->LogType, e->Message}); }
    // Stores of these parameters fail (the database does not answer) while they are named.
    std::set<std::string> storeFails;
    void OnStoreValue(std::string address, std::string name, std::string value, std::string caption,
                      std::string description, bool quiet) override {
        if (storeFails.count(name))
            return StoreFailed();
        rttest::ValuesApp::OnStoreValue(address, name, value, caption, description, quiet);
    }
    // Reads of these parameters fail (the database does not answer) while they are named.
    std::set<std::string> readFails;
    bool OnRequestValue(std::string address, std::string name, std::string& value, std::string& caption,
                        std::string& description) override {
        if (readFails.count(name)) {
            RequestFailed();
            return false;
        }
        return rttest::ValuesApp::OnRequestValue(address, name, value, caption, description);
    }
    // Records the actions of these names (a handler hears its own name).
    void Record(std::initializer_list<const char*> prefixes) {
        for (const char* p : prefixes)
            AddActionListener(p, velmo::MakeHandler([this](const std::string& n, void* d) {
                                  actions.push_back({n, reinterpret_cast<intptr_t>(d)});
                              }));
    }
    std::vector<std::string> ActionNames() {
        std::vector<std::string> out;
        for (const auto& a : actions)
            out.push_back(a.name);
        return out;
    }
    // Lines (log type and the text after the time stamp) that contain the text.
    std::vector<std::string> Lines(const std::string& part) {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.second.find(part) != std::string::npos)
                out.push_back(l.second);
        return out;
    }
    // Index of the first line containing the text, -1 when none.
    int LineIndex(const std::string& part) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].second.find(part) != std::string::npos)
                return static_cast<int>(i);
        return -1;
    }
    bool HasLine(unsigned type, const std::string& part) {
        for (const auto& l : lines)
            if (l.first == type && l.second.find(part) != std::string::npos)
                return true;
        return false;
    }
};

// Driver events, captured from the drivers' threads and handed to a module
// on the test's thread as the main loop would.
class EventQueue {
public:
    EventQueue() {
        devcore::SetEventHook([this](int code, intptr_t d1, intptr_t d2) {
            std::lock_guard<std::mutex> g(m_);
            queue_.push_back({code, d1, d2});
            seen_.push_back(code);
        });
    }
    ~EventQueue() { devcore::ResetEventHook(); }
    struct Ev {
        int code;
        intptr_t d1, d2;
    };
    std::vector<Ev> Take() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<Ev> out;
        out.swap(queue_);
        return out;
    }
    // Forgets what was posted so far.
    void Reset() {
        std::lock_guard<std::mutex> g(m_);
        queue_.clear();
        seen_.clear();
    }
    bool Seen(int code) { return Count(code) > 0; }
    int Count(int code) {
        std::lock_guard<std::mutex> g(m_);
        int n = 0;
        for (int c : seen_)
            n += c == code;
        return n;
    }

private:
    std::mutex m_;
    std::vector<Ev> queue_;
    std::vector<int> seen_;
};

inline SDL_Event UserEvent(int code, intptr_t d1 = 0, intptr_t d2 = 0) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_USEREVENT;
    e.user.code = code;
    e.user.data1 = reinterpret_cast<void*>(d1);
    e.user.data2 = reinterpret_cast<void*>(d2);
    return e;
}

// The database service, with something done right before its next commit,
// its next read of the pending notes or its next settle of a pending note (a relay in front of the database told
// to fall silent, say).
struct HookedDBSrv : TGameDBSrvObject {
    std::function<void()> beforeCommit;
    std::function<void()> beforePendingRead;  // before the next read of the pending notes
    std::function<void()> beforeResolve;      // before the next settle of a pending note
    std::vector<std::string> unanswered;      // settings whose reads get no answer
    std::atomic<int> keyRowReads{0};          // reads of admin key rows made on this service
    int _GetParamForIP(std::string Address, std::string Name, long* Number, char* Text, char* Caption,
                       char* Description, long Mode) override {
        if (Name.rfind("KEY_", 0) == 0 || Name.rfind("OWNER_KEY_", 0) == 0)
            ++keyRowReads;
        return TGameDBSrvObject::_GetParamForIP(Address, Name, Number, Text, Caption, Description, Mode);
    }
    int ReadParamInt(std::string Address, std::string Name, long* Number) override {
        if (std::find(unanswered.begin(), unanswered.end(), Name) != unanswered.end())
            return -4;
        return TGameDBSrvObject::ReadParamInt(Address, Name, Number);
    }
    int GetParamIntForIP(std::string Address, std::string Name) override {
        if (std::find(unanswered.begin(), unanswered.end(), Name) != unanswered.end())
            return 0;  // what this read gives for a read that failed
        return TGameDBSrvObject::GetParamIntForIP(Address, Name);
    }
    int ResolveMoneyIN(long MoneyID, int Outcome, long* Credits) override {
        if (beforeResolve) {
            std::function<void()> f;
            f.swap(beforeResolve);
            f();
        }
        return TGameDBSrvObject::ResolveMoneyIN(MoneyID, Outcome, Credits);
    }
    int PendingMoneyIN(std::string ClientAddress, std::vector<TPendingMoney>* Out) override {
        if (beforePendingRead) {
            std::function<void()> f;
            f.swap(beforePendingRead);
            f();
        }
        return TGameDBSrvObject::PendingMoneyIN(ClientAddress, Out);
    }
    void CommitTransaction() override {
        if (beforeCommit) {
            std::function<void()> f;
            f.swap(beforeCommit);
            f();
        }
        TGameDBSrvObject::CommitTransaction();
    }
};

// The database service, meters, bet table and game client of one station,
// loaded as at start-up.
struct Station {
    RecordingApp app;
    HookedDBSrv db;
    TCounterSystem meters;
    rttest::StubModule lang, board;
    TBets bets;
    TGameClientObject client;
    std::string ip;

    explicit Station(const std::string& address) : ip(address) {
        velmo::pApp = &app;
        app.values = {{"ClientIP", ip},         {"RouletteIP", kTable}, {"IS_DOUBLE_ZERO", "0"},
                      {"BILL_CURRENCY", "EUR"}, {"OUT_OF_ORDER", "0"},  {"PlaystationName", "Playboard 3"}};
        db.DBServer = Db().Host();
        db.DBPath = Db().Path();
        db.DBUser = Db().User();
        db.DBPass = Db().Password();
        db.ClientIP = ip;
        db.RouletteIP = kTable;
        db.ConnectTimeout = rttest::kSetUpConnectSec;
        meters.ClientIP = ip;
        SetRow(ip, "RouletteIP", kTable);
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
        if (velmo::pApp == &app)
            velmo::pApp = nullptr;
    }
    std::string Scalar(const std::string& sql) { return Db().Scalar(sql); }
};

}  // namespace moneytest

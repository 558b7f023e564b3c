// Stand-ins for the neighbours of the game automaton: the server link, the
// game client, the central database and the application.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/GameSA.h"

namespace satest {

// While ok is false, GamePhase reports 71 instead of phase; the other getters are unaffected.
class FakeLink : public gamesa::ISALink {
public:
    short phase = 30;
    long gameId = 0;
    short win = -1;
    bool ok = true;
    // Keeps the last poll time the automaton set.
    unsigned pollTime = 0;
    short GamePhase() override { return ok ? phase : 71; }
    long GameID() override { return gameId; }
    short WinNumber() override { return win; }
    bool IsLinkOK() override { return ok; }
    void SetGamePollTime(unsigned ms) override { pollTime = ms; }
};

// Records each call as a string, with its argument where it has one, such as Register:42 or
// CalculateWins:17. count tallies exact matches.
class FakeClient : public gamesa::ISAClient {
public:
    std::vector<std::string> calls;
    std::vector<std::string> events;
    std::deque<int> registerResults;    // front used first; empty: 0
    std::deque<int> unregisterResults;  // front used first; empty: 0
    // Returned on every PrepareForBets call.
    int prepareResult = 1;
    int recoverResult = 0;
    std::deque<int> recoverFailures;  // answered before recoverResult, front first
    std::deque<int> restoreResults;   // front used first; empty: 1
    int calcResult = 0;
    long registeredGameId = 0;
    // Lets a test check that SetRegisteredGameID ran before these calls.
    long registeredAtCall = -1;  // RegisteredGameID when RecoverBets/RestoreBetsCredit/CalculateWins ran

    int count(const std::string& call) const {
        int n = 0;
        for (const auto& c : calls)
            n += (c == call);
        return n;
    }
    int PrepareForBets() override {
        calls.push_back("PrepareForBets");
        return prepareResult;
    }
    void AllowBets() override { calls.push_back("AllowBets"); }
    void DenyBets() override { calls.push_back("DenyBets"); }
    int SaveBets() override {
        calls.push_back("SaveBets");
        return 0;
    }
    int RecoverBets() override {
        calls.push_back("RecoverBets");
        registeredAtCall = registeredGameId;
        // Queued failures are answered first; after that every call returns recoverResult.
        if (!recoverFailures.empty()) {
            int r = recoverFailures.front();
            recoverFailures.pop_front();
            return r;
        }
        return recoverResult;
    }
    int RestoreBetsCredit(bool keep) override {
        calls.push_back(keep ? "RestoreBetsCredit(true)" : "RestoreBetsCredit(false)");
        registeredAtCall = registeredGameId;
        // Once the queue is empty every call returns 1.
        if (restoreResults.empty())
            return 1;
        int r = restoreResults.front();
        restoreResults.pop_front();
        return r;
    }
    int RepeatBets() override {
        calls.push_back("RepeatBets");
        return 0;
    }
    int CalculateWins(int n) override {
        calls.push_back("CalculateWins:" + std::to_string(n));
        registeredAtCall = registeredGameId;
        return calcResult;
    }
    int RegisterClient(long g) override {
        calls.push_back("Register:" + std::to_string(g));
        if (registerResults.empty())
            return 0;
        int r = registerResults.front();
        registerResults.pop_front();
        return r;
    }
    int UnregisterClient(long g) override {
        calls.push_back("Unregister:" + std::to_string(g));
        if (unregisterResults.empty())
            return 0;
        int r = unregisterResults.front();
        unregisterResults.pop_front();
        return r;
    }
    void PushGameEvent(const std::string& text) override { events.push_back(text); }
    void SetRegisteredGameID(long g) override { registeredGameId = g; }
};

class FakeDB : public gamesa::ISADatabase {
public:
    // front is returned, but popped only while more than one answer is left, so the last answer
    // repeats forever. For example, 1, 1, 0 gives 1, 1, 0, 0 and so on. The deque must not be
    // emptied.
    std::deque<int> inGame{0};  // answers of IsClientInGame; the last one repeats
    std::map<long, int> winNumber;
    std::map<long, int> winCredit;
    std::deque<int> winNumberFailures;  // answered before the map, front first
    std::deque<int> winCreditFailures;
    std::map<std::string, long> params;
    std::deque<int> connectResults;  // empty: 0
    int disconnects = 0, pilotDisconnects = 0, pilotConnects = 0;
    std::vector<std::vector<std::string>> connects;
    bool pilot = true;
    int inGameCalls = 0;

    std::deque<int> settleResults;   // answers of SettleBookings, front first; empty: 0
    // Lets tests check the order of settling and reading.
    std::vector<std::string> reads;  // SettleBookings, GetWinNumberForGame, GetWinCreditForGame in order

    int SettleBookings(const std::string&) override {
        reads.push_back("SettleBookings");
        if (settleResults.empty())
            return 0;
        int r = settleResults.front();
        settleResults.pop_front();
        return r;
    }
    int IsClientInGame(const std::string&) override {
        ++inGameCalls;
        int r = inGame.front();
        if (inGame.size() > 1)
            inGame.pop_front();
        return r;
    }
    int GetWinNumberForGame(long g) override {
        reads.push_back("GetWinNumberForGame");
        // Queued failures come first. After that the map is used, with -1 for a game it does not
        // hold.
        if (!winNumberFailures.empty()) {
            int r = winNumberFailures.front();
            winNumberFailures.pop_front();
            return r;
        }
        auto it = winNumber.find(g);
        return it == winNumber.end() ? -1 : it->second;
    }
    int GetWinCreditForGame(const std::string&, long g) override {
        reads.push_back("GetWinCreditForGame");
        if (!winCreditFailures.empty()) {
            int r = winCreditFailures.front();
            winCreditFailures.pop_front();
            return r;
        }
        // A game with no entry has won 0 credits.
        auto it = winCredit.find(g);
        return it == winCredit.end() ? 0 : it->second;
    }
    long ReadOrAddParamPS(const std::string& address, const char* name, long def, const char*, const char*,
                          int group) override {
        // Keeps the address and group of the latest call. Unknown names are stored with their
        // default, so later reads return the same value.
        lastParamAddress = address;
        lastParamGroup = group;
        auto it = params.find(name);
        if (it == params.end()) {
            params[name] = def;
            return def;
        }
        return it->second;
    }
    int DBDisconnect() override {
        ++disconnects;
        return 0;
    }
    int DBConnect(const std::string& s, const std::string& p, const std::string& u, const std::string& w) override {
        // Each call's four strings are kept, and a queued result is consumed per call.
        connects.push_back({s, p, u, w});
        if (connectResults.empty())
            return 0;
        int r = connectResults.front();
        connectResults.pop_front();
        return r;
    }
    bool HasPilot() override { return pilot; }
    int PilotDisconnect() override {
        ++pilotDisconnects;
        return 0;
    }
    int PilotConnect() override {
        ++pilotConnects;
        return 0;
    }
    std::string lastParamAddress;
    int lastParamGroup = 0;
};

struct LogLine {
    unsigned type;
    long gameId;
    std::string text;
};

// Nothing runs by itself. onceTasks are only stored with their delay, and listeners run only when
// a test calls Deliver.
class FakeHost : public gamesa::ISAHost {
public:
    std::vector<std::pair<std::string, long>> actions;
    std::vector<LogLine> logs;
    // Preloaded with ClientIP. ClientIP reads it through operator[], which inserts an empty value
    // if the entry was erased.
    std::map<std::string, std::string> params{{"ClientIP", "192.168.0.7"}};
    std::vector<std::pair<unsigned, std::function<void()>>> onceTasks;
    std::multimap<std::string, std::function<void()>> runOnce;
    std::multimap<std::string, std::function<void()>> listeners;
    int escapes = 0;

    void GenerateAction(const std::string& name, void* data) override {
        actions.emplace_back(name, static_cast<long>(reinterpret_cast<intptr_t>(data)));
    }
    void WriteLog(unsigned type, long gameId, const std::string& text) override {
        logs.push_back({type, gameId, text});
    }
    std::string GetParamString(const std::string& name) override {
        auto it = params.find(name);
        return it == params.end() ? std::string() : it->second;
    }
    std::string ClientIP() override { return params["ClientIP"]; }
    std::string TimeStampString() override { return "12:00:00 2026-12-12"; }
    void AddOnceTask(unsigned delayMs, std::function<void()> body) override { onceTasks.emplace_back(delayMs, body); }
    void AddRunOnceListener(const std::string& name, std::function<void()> body) override {
        runOnce.emplace(name, body);
    }
    void AddListener(const std::string& name, std::function<void()> body) override { listeners.emplace(name, body); }
    void PostEscapeKey() override { ++escapes; }

    // Delivers an action to the listeners as the action turn would.
    void Deliver(const std::string& name) {
        // Listeners match by prefix: one registered under A also runs for AB.
        for (auto& l : listeners)
            if (name.compare(0, l.first.size(), l.first) == 0)
                l.second();
        // Run-once listeners need the exact name. They are copied and erased before any of them
        // runs, so one registered during this delivery waits for the next.
        auto range = runOnce.equal_range(name);
        std::vector<std::function<void()>> once;
        for (auto it = range.first; it != range.second; ++it)
            once.push_back(it->second);
        runOnce.erase(range.first, range.second);
        for (auto& f : once)
            f();
    }
    int countAction(const std::string& name) const {
        int n = 0;
        for (const auto& a : actions)
            n += (a.first == name);
        return n;
    }
    // Returns the oldest matching action's data, or -99999 if there is none.
    long actionData(const std::string& name) const {
        for (const auto& a : actions)
            if (a.first == name)
                return a.second;
        return -99999;
    }
    int countLog(const std::string& text) const {
        int n = 0;
        for (const auto& l : logs)
            n += (l.text == text);
        return n;
    }
    // The pointer refers into logs and can be invalidated when a later WriteLog makes the vector
    // reallocate.
    const LogLine* findLog(const std::string& text) const {
        for (const auto& l : logs)
            if (l.text == text)
                return &l;
        return nullptr;
    }
    std::vector<std::string> actionNames() const {
        std::vector<std::string> v;
        for (const auto& a : actions)
            v.push_back(a.first);
        return v;
    }
};

}  // namespace satest

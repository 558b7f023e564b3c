// Small stand-ins for the modules around the game client: an in-memory
// central database with two accounts per address, meters read from it, a
// board cursor, the server link and the application.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "game/GamePorts.h"

namespace gametest {

// Holds two balances per address. FakeMeters reads counters 10 and 11 from the station's entry, so
// moving credit here also changes what the meters report.
struct Account {
    long playable = 0;
    long cashable = 0;
};

// Every answer is scripted through public fields set before the call. The calls vector records the
// order of operations such as START, C_CRE_TRANS and COMMIT, so tests can compare whole sequences.
// Parameter, credit and IsClientInGame reads are not recorded.
class FakeDB : public game::IGameDB {
public:
    std::map<std::string, long> params;  // numbers read by ReadOrAddParamPS / ReadParamInt
    std::set<std::string> unanswered;    // parameters whose reads get no answer
    std::set<std::string> refused;       // parameters whose reads the database refuses
    bool creditUnanswered = false;       // the balance's read gets no answer
    // Only OutOfService returns this flag; it does not change the result of any other call.
    bool outOfService = false;           // failed calls failed for an outage
    // Keyed by address. Acc inserts a zeroed entry the first time an address is used.
    std::map<std::string, Account> accounts;
    TGameClient* client = nullptr;  // receives the restored bets
    TBets* bets = nullptr;          // read when bets are saved

    // Scripted answers
    long isClientInGame = 0;
    // RegisterClient returns this value unchanged on every call.
    int registerResult = 0;
    int unregisterResult = 0;
    std::vector<int> transferResults;  // consumed in order; 0 once empty
    int saveBetsResult = 0;
    std::vector<int> saveBetsResults;  // consumed in order before saveBetsResult
    int restoreResult = -100;          // -100: use the saved rows
    int eraseResult = 0;
    int moneyInResult = -100;         // -100: simulate
    std::vector<int> confirmResults;  // consumed in order; 0 (success) once empty
    double moneyOutValue = -100;      // -100: simulate (1 money per credit)
    bool moneyOutTakesCredit = true;
    long creditsPerMoney = 1;  // conversion of money into credits in C_MONEY_IN

    // ClientCreditTransfer adds one record per call, failed ones included. inTransaction captures
    // whether a transaction was open at that moment.
    struct Transfer {
        std::string from, to;
        long amount;
        int cashable, commit;
        bool inTransaction;
    };
    // Records every transfer attempt in call order, including those that returned an error.
    std::vector<Transfer> transfers;
    // SaveClientBets fills this row: the balance passed in and every positive bet cell, keyed by
    // (x, y).
    struct SavedRow {
        long balance = 0;
        std::map<std::pair<int, int>, int> cells;
    };
    std::map<long, SavedRow> savedRows;  // by game id
    // Operation names in call order. SaveClientBets logs a different name inside a transaction.
    std::vector<std::string> calls;
    bool inTransaction = false;
    // StartTransaction copies accounts and savedRows here. RollbackTransaction restores both from
    // these copies, and CommitTransaction leaves them untouched.
    std::map<std::string, Account> snapshot;
    std::map<long, SavedRow> snapshotRows;
    // ClientMoneyIN pre-increments this counter, so the first id it hands out is 101.
    int moneyId = 100;
    // Money-ins made without confirmation wait here until ConfirmMoneyIN books them.
    std::map<long, std::pair<std::string, long>> pending;  // money id -> address, credits
    // Both registered values stay at -1 until RegisterClient runs.
    int registeredLanguage = -1;
    long registeredCredit = -1;

    // std::map operator[] inserts a zeroed Account for an unknown address, so reading an unknown
    // address yields 0 and also adds the entry.
    Account& Acc(const std::string& a) { return accounts[a]; }

    // unanswered is checked before refused, so a name in both sets gets -4.
    int ReadOrAddParamPS(const std::string&, const char* name, long* number, long def, const char*, const char*,
                         const char*, int) override {
        if (unanswered.count(name))
            return -4;
        if (refused.count(name))
            return -1;
        // An unknown name is stored with its default and reported as 1. For example, with def 5
        // the first read gives 1 and 5, and a second read gives 0 and 5.
        auto it = params.find(name);
        if (it == params.end()) {
            params[name] = def;
            *number = def;
            return 1;
        }
        *number = it->second;
        return 0;
    }
    // Unlike ReadOrAddParamPS, this never adds the name: a missing parameter yields 0 with result
    // 1.
    int ReadParamInt(const std::string&, const std::string& name, long* number) override {
        if (unanswered.count(name))
            return -4;
        if (refused.count(name))
            return -1;
        auto it = params.find(name);
        *number = it == params.end() ? 0 : it->second;
        return it == params.end() ? 1 : 0;
    }
    bool OutOfService() override { return outOfService; }
    long IsClientInGame(const std::string&) override { return isClientInGame; }
    int RegisterClient(const std::string&, long, long credit, int lang) override {
        calls.push_back("C_REG");
        registeredLanguage = lang;
        registeredCredit = credit;
        return registerResult;
    }
    int UnregisterClient(const std::string&, long) override {
        calls.push_back("C_UNREG");
        return unregisterResult;
    }
    int GetClientCredit(const std::string& a, long, long* p, long* c) override {
        // -4 leaves both outputs untouched.
        if (creditUnanswered)
            return -4;
        *p = Acc(a).playable;
        *c = Acc(a).cashable;
        return 0;
    }
    int ClientCreditTransfer(const std::string&, long, const std::string& from, const std::string& to, long amount,
                             int cashable, int commit) override {
        calls.push_back("C_CRE_TRANS");
        transfers.push_back({from, to, amount, cashable, commit, inTransaction});
        int r = 0;
        // The scripted result is taken before any balance changes. A nonzero result leaves
        // balances as they were but stays logged in calls and transfers.
        if (!transferResults.empty()) {
            r = transferResults.front();
            transferResults.erase(transferResults.begin());
        }
        if (r != 0)
            return r;
        // The same flag chooses the field on both sides. For example, amount 50 with cashable 1
        // takes 50 from the source's cashable and adds 50 to the destination's cashable, with no
        // check of the source balance.
        long& src = cashable ? Acc(from).cashable : Acc(from).playable;
        // Credit that comes into the station from the table is cashable.
        long& dst = cashable ? Acc(to).cashable : Acc(to).playable;
        src -= amount;
        dst += amount;
        return 0;
    }
    int StartTransaction() override {
        calls.push_back("START");
        inTransaction = true;
        // The snapshot is taken on every start, so a rollback restores the state as of the most
        // recent StartTransaction.
        snapshot = accounts;
        snapshotRows = savedRows;
        return 0;
    }
    std::vector<int> commitResults;  // consumed in order; 0 once empty
    int CommitTransaction() override {
        calls.push_back("COMMIT");
        if (!commitResults.empty()) {
            const int r = commitResults.front();
            commitResults.erase(commitResults.begin());
            // Returning here skips clearing inTransaction, so a later RollbackTransaction still
            // restores the snapshot.
            if (r != 0)
                return r;  // still in the transaction
        }
        inTransaction = false;
        return 0;
    }
    // Restores whatever snapshot was last taken, even if no transaction is open; before the first
    // start both snapshots are empty.
    int RollbackTransaction() override {
        calls.push_back("ROLLBACK");
        inTransaction = false;
        accounts = snapshot;
        savedRows = snapshotRows;
        return 0;
    }
    int SaveClientBets(const std::string&, long game, long balance) override {
        calls.push_back(inTransaction ? "SAVE_BETS_IN_TR" : "SAVE_BETS");
        // Queued results take precedence. saveBetsResult applies only once the queue is empty, so
        // a queued 0 saves the row even if saveBetsResult is nonzero.
        if (!saveBetsResults.empty()) {
            const int r = saveBetsResults.front();
            saveBetsResults.erase(saveBetsResults.begin());
            if (r != 0)
                return r;
        } else if (saveBetsResult != 0) {
            return saveBetsResult;
        }
        SavedRow row;
        row.balance = balance;
        // Scans a 26 by 11 grid and keeps only positive cells. If bets is null the saved row has
        // no cells.
        for (int x = 0; x < 26; ++x)
            for (int y = 0; y < 11; ++y)
                if (bets && bets->getBet(x, y) > 0)
                    row.cells[{x, y}] = bets->getBet(x, y);
        // Replaces any earlier row saved for the same game.
        savedRows[game] = row;
        return 0;
    }
    int RestoreClientBets(const std::string&, long game, long* balance, long* total) override {
        calls.push_back("RESTORE_BETS");
        if (restoreResult != -100)
            return restoreResult;
        auto it = savedRows.find(game);
        // A game with no saved row gives 1 and leaves balance and total untouched.
        if (it == savedRows.end())
            return 1;
        long sum = 0;
        // Replays each saved cell through client->AddBet in map order, so client must be set.
        // total is the sum of the cells: cells of 5 and 10 give 15.
        for (auto& c : it->second.cells) {
            client->AddBet(c.first.first, c.first.second, c.second);
            sum += c.second;
        }
        if (balance)
            *balance = it->second.balance;
        if (total)
            *total = sum;
        return 0;
    }
    int EraseClientBets(const std::string&, long game) override {
        calls.push_back("ERASE_BETS");
        // Any nonzero eraseResult keeps the row and is returned.
        if (eraseResult == 0)
            savedRows.erase(game);
        return eraseResult;
    }
    int ClientMoneyIN(const std::string& a, long, int kind, double value, int confirm, long* credits) override {
        calls.push_back("C_MONEY_IN");
        if (moneyInResult != -100)
            return moneyInResult;
        // Credits are truncated toward zero: value 2.5 at one credit per money gives 2.
        const long c = static_cast<long>(value * creditsPerMoney);
        if (credits)
            *credits = c;
        const int id = ++moneyId;
        // A confirmed money-in is booked at once, to playable for odd kinds and cashable for even
        // ones. An unconfirmed one is parked under its id. The returned id doubles as the success
        // value.
        if (confirm) {
            (kind % 2 ? Acc(a).playable : Acc(a).cashable) += c;
        } else {
            pending[id] = {a, c};
        }
        return id;
    }
    int ConfirmMoneyIN(long id, long* credits) override {
        calls.push_back("C_MONEY_CONFIRM");
        if (!confirmResults.empty()) {
            const int r = confirmResults.front();
            confirmResults.erase(confirmResults.begin());
            if (r != 0)
                return r;
        }
        // An unknown id gives -1. A successful confirm erases the entry, so confirming the same id
        // twice gives -1 the second time.
        auto it = pending.find(id);
        if (it == pending.end())
            return -1;
        // Pending credit is always booked to cashable, whatever kind the money-in had.
        Acc(it->second.first).cashable += it->second.second;
        if (credits)
            *credits = it->second.second;
        pending.erase(it);
        return 0;
    }
    double ClientMoneyOutKeeping(const std::string& a, long game, int kind, long credits, const std::string& name,
                                 long number, const std::string&) override {
        const double v = ClientMoneyOut(a, game, kind, credits);
        // The parameter is written only when a positive amount was paid.
        if (v > 0)
            params[name] = number;
        return v;
    }
    double ClientMoneyOut(const std::string& a, long, int kind, long credits) override {
        calls.push_back("C_MONEY_OUT");
        // With a scripted value, credits are deducted only if the value is positive and
        // moneyOutTakesCredit is set. The scripted value is returned either way.
        if (moneyOutValue != -100) {
            if (moneyOutValue > 0 && moneyOutTakesCredit)
                (kind % 2 ? Acc(a).playable : Acc(a).cashable) -= credits;
            return moneyOutValue;
        }
        long& part = kind % 2 ? Acc(a).playable : Acc(a).cashable;
        // In simulation a request above the chosen balance pays 0 and changes nothing; otherwise
        // it pays one money per credit.
        if (credits > part)
            return 0;
        part -= credits;
        return static_cast<double>(credits);
    }
};

// Counter 10 reads the station's playable balance and counter 11 its cashable balance; any other
// id reads 0. Every increment call is appended to increments in order.
class FakeMeters : public game::IMeters {
public:
    FakeDB* db = nullptr;
    std::string station = "192.168.0.5";
    std::vector<std::pair<std::string, unsigned long>> increments;  // kind, credits
    // When set, counter 10 reports playable instead of the database balance, letting the meter and
    // the database disagree.
    bool overridePlayable = false;
    int64_t playable = 0;

    bool unanswered = false;  // the database does not answer meter reads

    // db must be set before reading counters 10 or 11; -4 leaves value untouched.
    int ReadCounter(int id, int64_t* value) override {
        if (unanswered)
            return -4;
        *value = 0;
        if (id == 10)
            *value = overridePlayable ? playable : db->Acc(station).playable;
        if (id == 11)
            *value = db->Acc(station).cashable;
        return 0;
    }
    int IncrementCounter(int id, unsigned long c) override {
        // The generic counter is labelled by its id: id 3 records meter3.
        increments.push_back({"meter" + std::to_string(id), c});
        return 0;
    }
    int IncrementBetsCounters(unsigned long c) override {
        increments.push_back({"bets", c});
        return 0;
    }
    int IncrementWinsCounters(unsigned long c) override {
        increments.push_back({"wins", c});
        return 0;
    }
    int IncrementPayINCounters(unsigned long c) override {
        increments.push_back({"payin", c});
        return 0;
    }
    int IncrementPayOUTCounters(unsigned long c) override {
        increments.push_back({"payout", c});
        return 0;
    }
};

// chips mirrors what the client currently shows: DrawBet overwrites a cell, ClrBet removes it, and
// ClearChips empties all cells and counts the call in clears.
class FakeBoard : public game::IBoardView {
public:
    int cx = 0, cy = 0;
    std::map<std::pair<int, int>, int> chips;  // virtual credits drawn
    int clears = 0;
    int CursorX() override { return cx; }
    int CursorY() override { return cy; }
    void DrawBet(int x, int y, int v) override { chips[{x, y}] = v; }
    void ClrBet(int x, int y) override { chips.erase({x, y}); }
    void ClearChips() override {
        chips.clear();
        ++clears;
    }
};

// Counts the flag calls and keeps the texts sent. Each comma expression performs the side effect
// and then returns 0.
class FakeLink : public game::IServerLink {
public:
    int betFlags = 0, creditFlags = 0;
    std::vector<std::string> sms, scripts;
    int SetBetFlag() override { return ++betFlags, 0; }
    int SetCreditOnTableFlag() override { return ++creditFlags, 0; }
    int SendSMSInfo(const std::string& t) override { return sms.push_back(t), 0; }
    int ExecuteBashScriptDetach(const std::string& s) override { return scripts.push_back(s), 0; }
};

// Keeps the interval, the enabled state and the body given to AddTask. The fake never runs body
// itself, and Rearm only counts its calls.
class FakeTask : public game::ITimedTask {
public:
    unsigned interval;
    bool enabled;
    std::function<void()> body;
    int rearms = 0;
    FakeTask(unsigned i, bool e, std::function<void()> b) : interval(i), enabled(e), body(std::move(b)) {}
    void SetEnabled(bool e) override { enabled = e; }
    bool IsEnabled() override { return enabled; }
    void Rearm() override { ++rearms; }
};

// The mutex guards actions and logs in GenerateAction, WriteLog and the query helpers. The other
// fields are touched without it.
class FakeHost : public game::IGameHost {
public:
    struct Raised {
        std::string name;
        long data;
    };
    std::mutex m;
    std::vector<Raised> actions;
    std::vector<std::string> listeners;  // names with a listener
    struct LogLine {
        unsigned type;
        long game;
        std::string text;
    };
    std::vector<LogLine> logs;
    std::map<std::string, std::string> params;
    std::vector<std::string> sounds;
    unsigned ticks = 1000;
    std::vector<long> randoms;
    std::vector<unsigned> delays;
    std::vector<std::tuple<int, int, int>> userEvents;
    int lang = 11;
    std::vector<std::unique_ptr<FakeTask>> tasks;

    void GenerateAction(const std::string& n, void* d) override {
        std::lock_guard<std::mutex> g(m);
        // The data pointer is kept as an integer so tests can compare the value that was passed as
        // a pointer.
        actions.push_back({n, static_cast<long>(reinterpret_cast<intptr_t>(d))});
    }
    // True only for names a test has put into listeners.
    bool HasAction(const std::string& n) override {
        return std::find(listeners.begin(), listeners.end(), n) != listeners.end();
    }
    void WriteLog(unsigned t, long g, const std::string& s) override {
        std::lock_guard<std::mutex> lk(m);
        logs.push_back({t, g, s});
    }
    std::string GetParamString(const std::string&, const std::string& n) override {
        auto it = params.find(n);
        return it == params.end() ? std::string() : it->second;
    }
    void PlaySound(const char* f) override { sounds.push_back(f); }
    unsigned Ticks() override { return ticks; }
    // Returns the queued values in order, then 0 once the queue is empty.
    long Random() override {
        if (randoms.empty())
            return 0;
        long r = randoms.front();
        randoms.erase(randoms.begin());
        return r;
    }
    void Delay(unsigned ms) override { delays.push_back(ms); }
    void PostUserEvent(int c, int a, int b) override { userEvents.emplace_back(c, a, b); }
    std::string ClientIP() override { return "192.168.0.5"; }
    std::string RouletteIP() override { return "192.168.0.0"; }
    int CurrentLanguageId() override { return lang; }
    std::string TimeStampString() override { return "12:00:00 2026-01-01"; }
    // The host owns each task through unique_ptr. The returned pointer stays valid as long as the
    // host lives.
    game::ITimedTask* AddTask(unsigned i, bool e, std::function<void()> b) override {
        tasks.emplace_back(new FakeTask(i, e, std::move(b)));
        return tasks.back().get();
    }

    int Count(const std::string& name) {
        std::lock_guard<std::mutex> g(m);
        return static_cast<int>(
            std::count_if(actions.begin(), actions.end(), [&](const Raised& r) { return r.name == name; }));
    }
    bool Has(const std::string& name) { return Count(name) > 0; }
    // Searches from the newest action, so it returns the data of the latest one raised under that
    // name, or -999999 if none was raised.
    long DataOf(const std::string& name) {
        std::lock_guard<std::mutex> g(m);
        for (auto it = actions.rbegin(); it != actions.rend(); ++it)
            if (it->name == name)
                return it->data;
        return -999999;
    }
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> g(m);
        std::vector<std::string> v;
        for (auto& a : actions)
            v.push_back(a.name);
        return v;
    }
    bool Logged(const std::string& text) {
        std::lock_guard<std::mutex> g(m);
        for (auto& l : logs)
            if (l.text == text)
                return true;
        return false;
    }
    // Drops actions, logs and sounds only; tasks, delays, userEvents and queued randoms are kept.
    void Clear() {
        std::lock_guard<std::mutex> g(m);
        actions.clear();
        logs.clear();
        sounds.clear();
    }
};

// A loaded game client with its real bet table over the fakes.
struct Rig {
    FakeDB db;
    FakeMeters meters;
    FakeBoard board;
    FakeLink link;
    FakeHost host;
    TBets bets;
    TGameClientObject client;
    const std::string station = "192.168.0.5";
    const std::string table = "192.168.0.0";

    // IS_DOUBLE_ZERO goes into the host's parameters before Load, which is why parameters must be
    // set before calling Load.
    explicit Rig(bool doubleZero = false, long playable = 0, long cashable = 0) {
        if (doubleZero)
            host.params["IS_DOUBLE_ZERO"] = "1";
        // The fakes are wired to each other here. Acc creates the station's account with the
        // starting balances.
        db.client = &client;
        db.bets = &bets;
        meters.db = &db;
        db.Acc(station).playable = playable;
        db.Acc(station).cashable = cashable;
    }
    // Loads both modules; call after setting parameters.
    void Load() {
        // The bet table is loaded first, then handed to the client among its ports.
        bets.LoadWith(&client, &db, &host);
        TGameClientPorts p;
        p.bets = &bets;
        p.db = &db;
        p.meters = &meters;
        p.board = &board;
        p.link = &link;
        p.host = &host;
        client.LoadWith(p);
        // Discards actions and logs raised while loading, so tests see only what follows.
        host.Clear();
    }
    // Bets open, limits as loaded, balance re-read.
    void Open() {
        // Re-reads the balance, opens bets, then pops queued game events until PopGameEvent
        // returns false, and finally clears the host record.
        client._getClientCredit();
        client.AllowBets();
        while (client.PopGameEvent()) {
        }
        host.Clear();
    }
    std::vector<std::string> Events() {
        std::vector<std::string> v;
        std::string t;
        // Reads events by index from 0 until GetGameEvent returns false, keeping only their texts.
        for (int i = 0; client.GetGameEvent(i, &t, nullptr, nullptr); ++i)
            v.push_back(t);
        return v;
    }
    bool HasEvent(const std::string& text) {
        auto v = Events();
        return std::find(v.begin(), v.end(), text) != v.end();
    }
};

}  // namespace gametest

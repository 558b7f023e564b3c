// The operator screens' own connection to the central database ("DBPilot1"):
// one connection, one transaction, statements handed out on demand.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/FbClient.h"
#include "framework/AppModule.h"

// One value bound to a "?" of a statement, in order.
struct TDBValue {
    enum Kind { Null, Int, Text };
    Kind kind = Null;
    int64_t number = 0;
    std::string text;

    static TDBValue None() { return TDBValue(); }
    static TDBValue Num(int64_t v) {
        TDBValue r;
        r.kind = Int;
        r.number = v;
        return r;
    }
    static TDBValue Str(std::string v) {
        TDBValue r;
        r.kind = Text;
        r.text = std::move(v);
        return r;
    }
};
using TDBValues = std::vector<TDBValue>;

// Where the pilot connects (LoadWith); Load reads the parameters DBServer,
// DBPath, DBUser and DBPass of this station, and DBConnectTimeout (seconds,
// 1 to 600), the connect bound the game's database service uses too.
struct TDBPilotSettings {
    std::string server;
    std::string path;
    std::string user;
    std::string password;
    int connectTimeout = rtdb::Database::kDefaultConnectTimeout;
};

// Every operation answers by its result; none lets an exception out. All
// callers run on the main thread.
//
// The order of a user: dbCreateStatement, dbExecuteSQL, dbFetch per row with
// dbGetIntValue / dbGetStrValue per column, dbCommitTR, dbDestroyStatement.
// Every dbExecuteSQL rolls back what the previous statement left uncommitted.
//
// A connection that was lost (the server restarted, say) is made again by
// the next dbExecuteSQL, the start of a user's operation, as long as the
// connection is wanted (connected once, or asked for by dbConnect, and not
// closed by dbDisconnect since). That connect runs on the caller's thread
// within the connect timeout; after a failed one calls fail at once for
// kReconnectCoolMs instead of connecting again.
//
// A server that leaves a call or a connect unanswered for its bound puts the
// pilot out of service: every call then fails at once, without waiting,
// while a connect made aside, on a thread of its own and within the connect
// timeout, finds out whether the server answers again (one more after
// kAsideAgainMs when it did not). The first use after one that was answered
// connects again and serves. While out of service the module probes on its
// own, every kAsideAgainMs in the application's task turn (Probe), so that
// the silence ends once the server answers, before any page reads.
// A statement in the middle of a unit of work
// (dbExecuteInTR, dbFetch, dbCommitTR) never connects again: what the lost
// connection did is gone, so it fails, and so does the commit.
class TDBPilot : public velmo::TAppModule {
public:
    std::string LastSQL;  // text of the last statement given to dbExecuteSQL
    // No new connect sooner after a failed one or a call left unanswered.
    static const uint32_t kReconnectCoolMs = 1000;
    // A connect aside that found the server silent is made again after this.
    static const uint32_t kAsideAgainMs = 1000;

    TDBPilot();
    ~TDBPilot() override;

    // Builds the connection objects and tries to connect. Always 0: an
    // unreachable server leaves the module loaded, disconnected.
    int Load(void* init) override;
    int LoadWith(const TDBPilotSettings& settings);
    int Unload() override;

    int dbConnect();     // 0 connected (or already), -1 no database object or failure
    int dbDisconnect();  // 0, -1 when not connected or on failure
    void* dbCreateStatement();
    int dbDestroyStatement(void* statement);
    // Runs one statement in a fresh transaction, its "?" bound to params in order.
    int dbExecuteSQL(std::string sql, void* statement);
    int dbExecuteSQL(std::string sql, void* statement, const TDBValues& params);
    int dbFetch(void* statement);  // 1 a row, 0 otherwise
    // Text of a CHAR/VARCHAR column (from 1) of the current row; "" otherwise.
    std::string dbGetStrValue(void* statement, int column);
    // SMALLINT/INTEGER column: 0 and value set; -1 and value unchanged otherwise.
    int dbGetIntValue(void* statement, int column, int& value);
    int dbCommitTR();
    // Runs one more statement in the transaction that is open (one is started
    // when none is), so that several statements make one unit of work; the
    // caller ends it with dbCommitTR or dbRollbackTR. 0 or -1.
    int dbExecuteInTR(std::string sql, void* statement, const TDBValues& params);
    // Undoes what the open transaction did; 0, -1 when not connected or on failure.
    int dbRollbackTR();

    int Check();                                    // 1 when connected
    int isConnected();                              // -1 no database object, 1 connected, 0 not
    int Prepared();                                 // 1 when connected
    int ShowMessage(std::string text, int number);  // the sink of the status texts

    // The statement inside a handle (the result set reads columns by type).
    static rtdb::Statement* StatementOf(void* statement);
    bool IsStarted() const { return pTransaction && pTransaction->IsStarted(); }
    // The connection object (bounds may be set on it); null before Load.
    rtdb::Database* Database() const { return pDatabase.get(); }
    // The server left a call or a connect unanswered and has not been heard
    // from since: calls fail at once.
    bool OutOfService() const { return Silent; }
    // A connect aside is under way.
    bool ConnectingAside() const;
    // Out of service: ends the silence once a connect aside was answered,
    // starting one when none runs (after kAsideAgainMs from a failed one).
    // Never waits. Run by a timed task of the application that loaded the pilot.
    int Probe();
    // Why a call failed, as the pages say it: "The database does not answer",
    // "No connection to the database" or "The database refused the query".
    std::string FailureText();

private:
    struct THolder;
    void CloseCursors();
    int Connect(bool asked);
    bool Usable();
    void Note(const rtdb::Error& err);
    void Cool();
    bool Attempt(const std::string& sql, rtdb::Statement* st, const TDBValues& params, bool fresh);
    int Execute(std::string sql, void* statement, const TDBValues& params, bool fresh);
    void EnterSilence(const std::string& why);
    // True once a connect aside was answered (the silence is over); starts
    // one when none is under way and the last failed long enough ago.
    bool AnsweredAside();
    void StartAside();
    // Waits for the connect aside no longer than its own bounds, then leaves it.
    void EndAside();
    struct TAside;
    bool Wanted = false;           // the connection is to be open
    bool Lost = false;             // a call found the connection lost
    bool Cooling = false;          // a connect failed ...
    uint32_t CoolSince = 0;        // ... at this tick
    bool Silent = false;           // out of service (see above)
    uint32_t AsideFailedTick = 0;  // when the last connect aside failed; 0 none
    std::shared_ptr<TAside> Aside;
    std::thread AsideThread;
    TDBPilotSettings Settings;  // where the connects aside go
    std::unique_ptr<rtdb::Database> pDatabase;
    std::unique_ptr<rtdb::Transaction> pTransaction;
    std::set<THolder*> Live;
    void* ProbeApp = nullptr;  // the application whose task runs Probe
};

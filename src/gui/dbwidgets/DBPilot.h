// The operator screens' own connection to the central database ("DBPilot1"):
// one connection, one transaction, statements handed out on demand.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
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
// DBPath, DBUser and DBPass of this station.
struct TDBPilotSettings {
    std::string server;
    std::string path;
    std::string user;
    std::string password;
};

// Every operation answers by its result; none lets an exception out. All
// callers run on the main thread.
//
// The order of a user: dbCreateStatement, dbExecuteSQL, dbFetch per row with
// dbGetIntValue / dbGetStrValue per column, dbCommitTR, dbDestroyStatement.
// Every dbExecuteSQL rolls back what the previous statement left uncommitted.
class TDBPilot : public velmo::TAppModule {
public:
    std::string LastSQL;  // text of the last statement given to dbExecuteSQL
    // A connect gives up after this long (the main thread waits for it).
    static const int ConnectTimeoutSec = 10;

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

private:
    struct THolder;
    void CloseCursors();
    int Execute(std::string sql, void* statement, const TDBValues& params, bool fresh);
    std::unique_ptr<rtdb::Database> pDatabase;
    std::unique_ptr<rtdb::Transaction> pTransaction;
    std::set<THolder*> Live;
};

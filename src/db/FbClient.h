// Thin C++ layer over the Firebird client library (fbclient, the OO API of
// <firebird/Interface.h>).
//
// It offers what the terminal needs of a database client and nothing more:
//
//   rtdb::Database     one connection (server, path, user, password, charset);
//                      Connect/Create/Disconnect/Drop.
//   rtdb::Transaction  one transaction on a database (write or read,
//                      concurrency / read committed / consistency, wait or
//                      no wait); Start/Commit/Rollback; reusable after commit
//                      or rollback.
//   rtdb::Statement    a statement on a database and a transaction: run at once
//                      (ExecuteImmediate) or prepared with bound parameters
//                      (Prepare, Set..., Execute) and fetched row by row
//                      (Fetch); columns are read by number (1-based) with a
//                      NULL test and the exact column type and scale.
//   rtdb::Error        the last failure of an object: Engine errors carry the
//                      engine's SQLCODE (-913 deadlock / update conflict,
//                      -901 and the rest) and its message; Library errors are
//                      misuse (fetch without a cursor, column out of range,
//                      value that cannot be converted).
//
// No C++ exception leaves any public operation: every operation reports by its
// result (true/false) and keeps the cause in LastError().
//
// Lifetimes: a Transaction or Statement refers to its Database (and a Statement
// to its Transaction); they must not outlive them. Disconnecting a Database
// rolls back its live transactions and frees its statements first, so the
// objects stay safe to use (they then report errors) or to destroy.
//
// Bounds: every call that waits for the server (a transaction's start, commit
// or rollback, a statement's prepare, execute or fetch, the close) has a bound
// of its own (CallBound, CloseBound). A server that holds the connection and
// answers nothing costs the caller no more: when the bound passes, a watch of
// the Database cuts the connection on this side, the call fails with an
// "unanswered" error, and every later call on that connection fails at once.
// A commit cut so (or lost with its connection) may have been stored or not:
// Transaction::CommitUnanswered() says so, and only the database's rows tell.
//
// Threads: one object graph (a Database with its transactions and statements)
// must be used by one thread at a time; different Databases are independent.
// Each Database keeps one watch thread of its own (made on its first call),
// ended by a flag and joined when the Database goes.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
}  // namespace Firebird

namespace rtdb {

struct Error {
    enum Kind { None = 0, Engine = 1, Library = 2 };
    Kind kind = None;
    int sqlCode = 0;   // engine SQLCODE; 0 for library errors
    long gdsCode = 0;  // first engine error code (isc_...), 0 when none
    std::string message;
    // The server did not answer within the call's bound: the connection was
    // cut on this side.
    bool unanswered = false;

    void Clear() {
        kind = None;
        sqlCode = 0;
        gdsCode = 0;
        message.clear();
        unanswered = false;
    }
    bool Failed() const { return kind != None; }
    bool IsDeadlock() const { return kind == Engine && sqlCode == -913; }
    // The connection is gone (network error, lost or shut-down attachment,
    // database shut down, a call left unanswered): only a new connection
    // serves again.
    bool IsConnectionLost() const;
};

// The client library's version as major * 256 + minor (3.0 gives 768).
int ClientVersion();

// How often the client library wanted to shut every connection down on a
// signal and was refused (the program ends itself, in order).
int SignalShutdownsRefused();

// Tests: a connect that runs out of its bound keeps its sockets (false), as
// one the library holds where no socket of its own reaches would go on; what
// waits for such a connect is then seen keeping its own bound. True (the
// program's) shuts them down.
void SetConnectSocketsShutAtBound(bool shut);

enum class ColType {
    Unknown,
    Smallint,
    Integer,
    Bigint,
    Float,
    Double,
    Char,
    Varchar,
    Timestamp,
    Date,
    Time,
    Boolean,
    Blob
};

struct Timestamp {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int fraction = 0;  // ten-thousandths of a second
};

class Statement;
class Transaction;

class Database {
public:
    // server: host name or address, optionally "host/port"; empty for a local
    // (embedded) connection. path: the database file or alias on that server.
    Database(std::string server, std::string path, std::string user, std::string password,
             std::string charset = std::string(), std::string role = std::string());
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Seconds a connect may take, every step of it (also for a server that
    // accepts, or greets, and then answers nothing): past it the connect's
    // sockets are shut down and Connect fails with an unanswered error. 0
    // leaves the client library's own bound.
    static const int kDefaultConnectTimeout = 5;
    void SetConnectTimeout(int seconds) { connectTimeout_ = seconds < 0 ? 0 : seconds; }
    int ConnectTimeout() const { return connectTimeout_; }

    // Milliseconds the close (rollbacks and detach) may wait for the server.
    // A peer that holds the connection and never answers would otherwise hold
    // the caller as long as the network lets it: when the bound passes the
    // connection is cut on this side, the close fails and LastError says so.
    static constexpr int kDefaultCloseBoundMs = 3000;
    void SetCloseBound(int ms) { closeBoundMs_ = ms < 1 ? 1 : ms; }
    int CloseBound() const { return closeBoundMs_; }

    // Milliseconds any other call on the connection may wait for the server
    // (a transaction's start, commit or rollback, a statement's prepare,
    // execute, fetch or free): past it the connection is cut on this side and
    // the call fails with an unanswered error (Error::unanswered).
    static constexpr int kDefaultCallBoundMs = 3000;
    void SetCallBound(int ms) { callBoundMs_ = ms < 1 ? 1 : ms; }
    int CallBound() const { return callBoundMs_; }

    bool Connect();                 // no-op when connected
    bool Create(int pageSize = 0);  // creates the database file and stays connected
    bool Disconnect();              // rolls back live transactions, detaches (within CloseBound)
    // The last Disconnect ran out of its bound and cut the connection.
    bool CloseWasCut() const { return closeCut_; }
    // A call ran out of its bound and the connection was cut: every call on
    // it fails now; only a new connection (Disconnect, Connect) serves again.
    bool WasCut() const;
    bool Drop();  // drops the connected database (file removed)
    // Connected, and not cut (a cut connection serves no more; Connect then
    // drops it and connects anew).
    bool IsConnected() const { return att_ != nullptr && !cut_; }

    const std::string& Server() const { return server_; }
    const std::string& Path() const { return path_; }
    const std::string& User() const { return user_; }
    std::string ConnectString() const;  // "server:path" or "path"
    const Error& LastError() const { return err_; }

    // For the layer's own classes.
    Firebird::IAttachment* Handle() const { return att_; }
    void Attach(Transaction* t) { trs_.insert(t); }
    void Detach(Transaction* t) { trs_.erase(t); }
    void Attach(Statement* s) { sts_.insert(s); }
    void Detach(Statement* s) { sts_.erase(s); }

    // One call that waits for the server, for the layer's own classes: the
    // outermost one in a thread's stack arms the watch with its bound
    // (CallBound, or the given one) and End (or the destructor) takes it off.
    class Call {
    public:
        explicit Call(Database& db, int boundMs = 0);
        ~Call() { End(); }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        void End();

    private:
        Database& db_;
        bool armed_ = false;
    };
    // Turns the error of a call made on a connection that was cut for
    // silence into the unanswered error.
    void Blame(Error& e) const;

private:
    struct Watch;
    bool Open(bool create, int pageSize);
    // Ends the watch of a connect: true when it shut the connect down.
    bool EndConnect();
    void DropChildren();

    std::string server_, path_, user_, password_, charset_, role_;
    int connectTimeout_ = kDefaultConnectTimeout;
    int closeBoundMs_ = kDefaultCloseBoundMs;
    int callBoundMs_ = kDefaultCallBoundMs;
    int armedBoundMs_ = 0;  // the bound of the call in progress
    int calls_ = 0;         // depth of Calls in progress
    bool closeCut_ = false;
    bool cut_ = false;  // the watch cut this connection
    std::unique_ptr<Watch> watch_;
    Firebird::IAttachment* att_ = nullptr;
    std::set<Transaction*> trs_;
    std::set<Statement*> sts_;
    Error err_;
};

enum class TrAccess { Write, Read };
enum class TrIsolation { Concurrency, ReadCommitted, Consistency };
enum class TrLock { Wait, NoWait };

class Transaction {
public:
    explicit Transaction(Database& db, TrAccess access = TrAccess::Write, TrIsolation iso = TrIsolation::Concurrency,
                         TrLock lock = TrLock::Wait);
    ~Transaction();  // rolls back when still started
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool Start();  // no-op when started
    // No-op (true) when not started. A commit the server refused leaves the
    // transaction started (the owner may roll back); one whose connection was
    // lost or cut on the way ends it, unanswered (CommitUnanswered).
    bool Commit();
    bool Rollback();  // no-op (true) when not started
    bool IsStarted() const { return tra_ != nullptr; }
    // The last Commit went out and its answer never came (the connection was
    // lost or cut): it may have been stored or not. Cleared by Start.
    bool CommitUnanswered() const { return commitUnanswered_; }
    const Error& LastError() const { return err_; }

    Database& Db() const { return db_; }
    Firebird::ITransaction* Handle() const { return tra_; }
    void Invalidate();  // called by the database before it detaches

private:
    Database& db_;
    TrAccess access_;
    TrIsolation iso_;
    TrLock lock_;
    Firebird::ITransaction* tra_ = nullptr;
    bool commitUnanswered_ = false;
    Error err_;
};

class Statement {
public:
    Statement(Database& db, Transaction& tr);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Runs a statement without parameters and result rows at once.
    bool ExecuteImmediate(const std::string& sql);

    // Prepares a statement with "?" placeholders; parameters are then set by
    // number (1-based) and the statement run by Execute (again and again if
    // wanted). Unset parameters are sent as NULL.
    bool Prepare(const std::string& sql);
    int Parameters() const { return static_cast<int>(params_.size()); }
    bool SetNull(int i);
    bool Set(int i, int32_t v);
    bool Set(int i, int64_t v);
    bool Set(int i, double v);
    bool Set(int i, const std::string& v);
    bool Set(int i, const char* v);  // null pointer gives NULL
    bool Set(int i, const Timestamp& v);
    bool Execute();
    bool Execute(const std::string& sql) { return Prepare(sql) && Execute(); }

    // Fetches the next row of a statement that returns rows. False at the end
    // (LastError() clear) or on a failure (LastError() set).
    bool Fetch();
    void Close();  // closes an open cursor; the prepared statement stays
    int AffectedRows();

    int Columns() const;
    ColType ColumnType(int c) const;
    int ColumnScale(int c) const;  // 0, or the negative decimal scale of NUMERIC/DECIMAL
    std::string ColumnName(int c) const;
    bool IsNull(int c) const;  // also true for a column out of range (and sets the error)

    // Reads column c of the current row. False for a NULL column (value left
    // unchanged, error clear), a column out of range or a value that cannot be
    // converted (error set). Scaled numbers are scaled (integers round toward 0).
    bool Get(int c, int16_t& v);
    bool Get(int c, int32_t& v);
    bool Get(int c, int64_t& v);
    bool Get(int c, double& v);
    bool Get(int c, std::string& v);  // numbers are given as decimal text
    bool Get(int c, Timestamp& v);    // TIMESTAMP, DATE (time 0) or TIME (date 0)
    bool Get(int c, bool& v);

    const Error& LastError() const { return err_; }
    void Invalidate();  // called by the database before it detaches

private:
    struct Param {
        enum Kind { Null, Int, Dbl, Str, Ts } kind = Null;
        int64_t i = 0;
        double d = 0;
        std::string s;
        Timestamp ts;
    };
    bool CheckParam(int i);
    const unsigned char* Col(int c, unsigned* type) const;
    bool Ready(int c);
    void FreeAll();
    bool GetInt64Scaled(int c, int64_t& v, bool& isNull);

    Database& db_;
    Transaction& tr_;
    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IResultSet* rs_ = nullptr;
    Firebird::IMessageMetadata* outMeta_ = nullptr;
    std::vector<unsigned char> outBuf_;
    std::vector<Param> params_;
    bool hasRow_ = false;
    bool selectable_ = false;
    bool singleton_ = false;  // EXECUTE PROCEDURE row waiting for Fetch
    Error err_;
};

}  // namespace rtdb

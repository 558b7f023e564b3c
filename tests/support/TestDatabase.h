// Fresh databases for tests: every TestDatabase is a new, uniquely named
// database on the running Firebird server, built from the scripts in db/
// (the central schema with or without the demo seed, or the jackpot schema),
// and dropped again by the destructor.  Parallel test programs never share
// one.  RunSql/Query send SQL text through isql-fb for fixtures and checks.
//
// Server settings come from the environment (source scripts/env.sh):
// RT_FB_HOST (127.0.0.1), RT_FB_USER/RT_FB_PASS (else ISC_USER/ISC_PASSWORD),
// RT_FB_DATA_DIR (/var/lib/firebird/3.0/data); without a user and password in
// the environment, those of the Firebird package's password file (as
// scripts/env.sh reads them).  The password is handed to
// isql-fb through its environment, never on a command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rttest {

// The bound, in seconds, of a connect that a test makes (or has the program
// make) to set itself up, where the connect is not what the test is about:
// on a loaded machine the server may take far longer than the program's 5 s
// to accept a connection, for minutes, while a server that is not there
// refuses at once. Tests of the connect's own bound set theirs.
constexpr int kSetUpConnectSec = 120;
// The same for the bound of every other database call a test makes (or has
// the program make) where the call's bound is not what the test is about: on
// a loaded machine the program's 3 s pass with nothing wrong (the machine
// alone stalls a process for seconds). A test of the bound, or one whose step
// meets a server that answers nothing (or a lock that is held), gives that
// step its own short bound, and that step only.
constexpr int kSetUpCallMs = kSetUpConnectSec * 1000;

struct FbServer {
    std::string host;
    std::string user;
    std::string password;
    std::string dataDir;
    // Reads the settings above from the environment.
    static FbServer FromEnvironment();
    bool Usable() const { return !user.empty() && !password.empty(); }
};

// Output of one isql-fb run: its exit status (-1 when it could not be run or
// was stopped after the time limit) and everything it printed.
struct SqlOutput {
    int status = -1;
    std::string text;
    // True when isql-fb ended with 0 and reported no failed statement.
    bool Ok() const;
};

// One row of a query, its columns in the order of the select list.
struct SqlRow {
    std::vector<std::pair<std::string, std::string>> columns;
    // The value of a column by (upper-case) name; "<null>" for NULL; "" when
    // the row has no such column.
    std::string operator[](const std::string& name) const;
    bool Has(const std::string& name) const;
};

class TestDatabase {
public:
    enum class Kind {
        Central,        // db/central/*.sql, db/jackpot/*.sql and db/seed/*.sql (as db/create.sh)
        CentralNoSeed,  // db/central/*.sql and db/jackpot/*.sql
        Jackpot         // a jackpot server's own: 10_configuration.sql, 90_jackpot_switch.sql, db/jackpot/*.sql
    };

    explicit TestDatabase(Kind kind = Kind::Central);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // True when the database was created; otherwise Error() tells why.
    bool Ok() const { return ok_; }
    const std::string& Error() const { return error_; }

    // The database file as the server sees it, and "host:path".
    const std::string& Path() const { return path_; }
    std::string ConnectionString() const { return server_.host + ":" + path_; }
    const std::string& Host() const { return server_.host; }
    const std::string& User() const { return server_.user; }
    const std::string& Password() const { return server_.password; }

    // Runs SQL text (statements ending in ";", SET TERM allowed) through isql-fb
    // against this database. The statements are committed at the end unless
    // the text says otherwise.  Time limit: kSetUpConnectSec (a loaded
    // machine may hold the server that long).
    SqlOutput RunSql(const std::string& sql) const;

    // Runs one or more selects (or selectable procedures) and returns their
    // rows; *ok (when given) tells whether isql-fb reported success.
    std::vector<SqlRow> Query(const std::string& sql, bool* ok = nullptr) const;

    // The first column of the first row of a query ("" when there is none).
    std::string Scalar(const std::string& sql) const;

    // Outages: ends every other connection to this database (through the
    // monitoring tables), or shuts the database down (every connection ends,
    // new ones are refused) and brings it back online (gfix).
    bool DropOtherAttachments() const;
    // On failure *why (when given) holds what gfix said.
    bool Shutdown(std::string* why = nullptr) const;
    bool Online(std::string* why = nullptr) const;

    // Where the db/ scripts are (compiled in; RT_DB_SCRIPT_DIR overrides).
    static std::string ScriptDir();

private:
    bool CreateFromScripts(const std::string& path, const std::string& scripts);
    std::string TemplateBackup(const std::string& scripts);

    FbServer server_;
    std::string path_;
    bool ok_ = false;
    std::string error_;
};

// Runs a program (argv[0] a path or a name looked up in PATH) with extra
// environment entries ("NAME=value", replacing inherited ones), the input on
// its standard input and its output and errors gathered; bounded by timeoutMs
// (the program is killed when it runs longer).
SqlOutput RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                     const std::string& input, int timeoutMs);

// Drops a database on the server (used for databases made outside TestDatabase).
// Tries `attempts` times, 200 ms apart (a connection that has just ended may
// still hold the database for a moment).
bool DropDatabase(const FbServer& server, const std::string& path, int attempts = 20);

// Runs isql-fb with the given arguments, SQL text on its standard input, the
// server's user and password in its environment; bounded by timeoutMs.
SqlOutput RunIsql(const FbServer& server, const std::vector<std::string>& args, const std::string& input,
                  int timeoutMs);

// The tag that this run of the suite gives its databases' names (RT_TEST_RUN,
// "0" when unset or not plain letters and digits).
std::string TestRunTag();

// Drops this run's test databases ("rt_t_<tag>_<pid>_...") whose program is
// gone; other runs' databases are left alone.
void SweepOrphans(const FbServer& server, int attempts = 1);

// Quotes a text as an SQL string literal ('it''s').
std::string SqlQuote(const std::string& text);

}  // namespace rttest

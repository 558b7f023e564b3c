// Booking of the simulated table's games and winning numbers in the central database.
#include "WinRecorder.h"

#include <ibase.h>

#include "db/FbClient.h"

namespace gm {

// Keeps the database handle behind a pointer so that the header needs no client-library types; the
// constructor creates it and the destructor deletes it, which is why copying is deleted.
struct WinRecorder::Impl {
    std::unique_ptr<rtdb::Database> db;
};

namespace {

// Splits "host:path" (host may carry "/port"); a text without ":" is a local path.
void SplitDatabase(const std::string& database, std::string* server, std::string* path) {
    // Only the first colon splits, so "dbhost/3050:/data/gm.fdb" gives server "dbhost/3050" and
    // path "/data/gm.fdb", and an empty server means a local attachment.
    size_t colon = database.find(':');
    if (colon == std::string::npos) {
        server->clear();
        *path = database;
    } else {
        *server = database.substr(0, colon);
        *path = database.substr(colon + 1);
    }
}

// True only for the codes that mean the attachment or the server is gone; the callers then call
// Disconnect so that the next Connect opens a fresh attachment. SQL errors and a missing row leave
// the connection as it is.
bool LinkLost(const rtdb::Error& e) {
    switch (e.gdsCode) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_shutdown:
        case isc_att_shutdown:
        case isc_lost_db_connection:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Nothing is connected here; the first call that needs the database does it through Connect. The
// database text is kept only for error messages.
WinRecorder::WinRecorder(const std::string& database, const std::string& user, const std::string& password)
    : impl_(new Impl) {
    std::string server, path;
    SplitDatabase(database, &server, &path);
    impl_->db.reset(new rtdb::Database(server, path, user, password));
    database_ = database;
}

WinRecorder::~WinRecorder() {
    impl_->db->Disconnect();
    delete impl_;
}

// An open connection is reused; on failure the message names the database text but never the user
// or password.
bool WinRecorder::Connect() {
    if (impl_->db->IsConnected())
        return true;
    if (impl_->db->Connect())
        return true;
    lastError_ = "cannot connect to " + database_ + ": " + impl_->db->LastError().message;
    return false;
}

void WinRecorder::Disconnect() {
    impl_->db->Disconnect();
}

// Runs one selectable procedure call with integer arguments and reads the
// integer in its first column. -100 when the database was not reached.
int WinRecorder::CallProcedure(const char* sql, long long gameId, int number, bool withNumber) {
    // At most two attempts. The second runs only after LinkLost, so a lost link costs one
    // reconnect and one repeat of the whole transaction, while any other failure returns at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!Connect())
            return -100;
        // Declared outside the block so that the error outlives the Transaction and Statement
        // destroyed at its closing brace.
        rtdb::Error failure;
        {
            rtdb::Transaction tr(*impl_->db);
            rtdb::Statement st(*impl_->db, tr);
            int32_t result = 0;
            // The chain stops at the first failing step; parameter 2 is bound only with
            // withNumber, since G_OPEN_GAME takes a single argument.
            bool ok = tr.Start() && st.Prepare(sql) && st.Set(1, static_cast<int64_t>(gameId)) &&
                      (!withNumber || st.Set(2, static_cast<int32_t>(number))) && st.Execute() && st.Fetch();
            if (ok) {
                // A Get that returns false while the statement reports no error still counts as
                // success, and result keeps its 0.
                if (!st.Get(1, result) && st.LastError().Failed())
                    ok = false;
            }
            if (ok) {
                st.Close();
                ok = tr.Commit();
            }
            if (ok) {
                lastError_.clear();
                return result;
            }
            // The statement's error wins over the transaction's. When Fetch found no row and
            // neither failed, failure stays empty: the message becomes "procedure gave no row" and
            // the call returns -1.
            failure = st.LastError().Failed() ? st.LastError() : tr.LastError();
            tr.Rollback();
        }
        lastError_ = failure.message.empty() ? "procedure gave no row" : failure.message;
        // Worked cases: no row gives -1; an SQL error gives -100; a network error on the first
        // attempt disconnects and runs the loop again.
        if (!LinkLost(failure))
            return failure.Failed() ? -100 : -1;
        // The server went away: connect again once and repeat the booking.
        Disconnect();
    }
    // Reached only when both attempts lost the link.
    return -100;
}

int WinRecorder::OpenGame(long long gameId) {
    // The 0 passed as number is never bound because withNumber is false.
    return CallProcedure("SELECT RESULT FROM G_OPEN_GAME(?)", gameId, 0, false);
}

int WinRecorder::SetWinNumber(long long gameId, int number) {
    return CallProcedure("SELECT RESULT FROM G_SET_WIN_NUM(?, ?)", gameId, number, true);
}

// Unlike CallProcedure there is one attempt only; a lost link just disconnects so that the next
// call reconnects.
int WinRecorder::JackpotStatus(const std::string& jackpotId, int* potCents, std::string* status) {
    if (!Connect())
        return -100;
    rtdb::Error failure;
    {
        rtdb::Transaction tr(*impl_->db);
        rtdb::Statement st(*impl_->db, tr);
        bool ok = tr.Start() &&
                  st.Prepare("SELECT RES_POT_VALUE_CENTS, RES_JACKPOT_STATUS, RES_RESULT FROM J_STATUS(?)") &&
                  st.Set(1, jackpotId.substr(0, 16)) && st.Execute() && st.Fetch();
        int32_t pot = 0, result = -1;
        std::string text;
        if (ok) {
            // Only the pot's Get is checked. result starts at -1, so an unread third column counts
            // as an unknown jackpot.
            bool havePot = st.Get(1, pot);
            st.Get(2, text);
            st.Get(3, result);
            st.Close();
            ok = tr.Commit();
            if (ok) {
                lastError_.clear();
                // The transaction committed, but a non-zero procedure result or a missing pot
                // gives -1 and leaves *potCents and *status untouched.
                if (result != 0 || !havePot)
                    return -1;
                *potCents = pot;
                *status = text;
                return 0;
            }
        }
        failure = st.LastError().Failed() ? st.LastError() : tr.LastError();
        tr.Rollback();
    }
    lastError_ = failure.message.empty() ? "J_STATUS gave no row" : failure.message;
    if (LinkLost(failure))
        Disconnect();  // connect again on the next call
    // No row with no error gives -1, the same as an unknown jackpot; a database error gives -100.
    return failure.Failed() ? -100 : -1;
}

int WinRecorder::SetSoftwareVersion(const std::string& address, const std::string& version) {
    if (!Connect())
        return -100;
    rtdb::Transaction tr(*impl_->db);
    rtdb::Statement st(*impl_->db, tr);
    int32_t result = -1;
    // The address is cut to 40 characters. Here the Get is part of the chain, so a failed read
    // counts as a failure and gives -100.
    bool ok = tr.Start() &&
              st.Prepare("SELECT RESULT FROM SET_PARAM(?, 'GAMEMASTER', 'SOFTWARE_VERSION', 'Software version', NULL, "
                         "11, NULL, ?)") &&
              st.Set(1, address.substr(0, 40)) && st.Set(2, version) && st.Execute() && st.Fetch() &&
              st.Get(1, result);
    if (ok) {
        st.Close();
        ok = tr.Commit();
    }
    if (!ok) {
        const rtdb::Error& e = st.LastError().Failed() ? st.LastError() : tr.LastError();
        lastError_ = e.message;
        tr.Rollback();
        if (LinkLost(e))
            Disconnect();
        return -100;
    }
    lastError_.clear();
    // Any non-negative procedure result maps to 0 and a negative one is passed on: 3 gives 0, -2
    // gives -2.
    return result >= 0 ? 0 : result;
}

long long WinRecorder::LastGameId() {
    if (!Connect())
        return -1;
    rtdb::Transaction tr(*impl_->db, rtdb::TrAccess::Read);
    rtdb::Statement st(*impl_->db, tr);
    int64_t last = 0;
    // COALESCE turns the MAX of an empty table into 0, and the cast makes the column a BIGINT to
    // match the int64_t it is read into.
    bool ok = tr.Start() && st.Prepare("SELECT CAST(COALESCE(MAX(GAME_ID), 0) AS BIGINT) FROM GAMES") && st.Execute() &&
              st.Fetch();
    if (ok) {
        st.Get(1, last);
        st.Close();
        ok = tr.Commit();
    }
    // Any failure, a missing row included, gives -1; only a lost link also disconnects.
    if (!ok) {
        const rtdb::Error& e = st.LastError().Failed() ? st.LastError() : tr.LastError();
        lastError_ = e.message;
        bool lost = LinkLost(e);
        tr.Rollback();
        if (lost)
            Disconnect();
        return -1;
    }
    return last;
}

}  // namespace gm

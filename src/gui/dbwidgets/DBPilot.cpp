// The operator screens' database module: connection, one transaction, statements.
#include "gui/dbwidgets/DBPilot.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "framework/Application.h"
#include "framework/Seams.h"

struct TDBPilot::THolder {
    std::unique_ptr<rtdb::Statement> st;
};

// A connect made on a thread of its own while the server is silent: it only
// finds out whether the server answers (connects and closes again, each
// within its bound); the pilot connects itself once it did.
struct TDBPilot::TAside {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool answered = false;
    std::string error;
    int boundMs = 0;  // the most the connect and its close may take
};

TDBPilot::TDBPilot() = default;

TDBPilot::~TDBPilot() {
    Unload();
    for (THolder* h : Live)
        delete h;
    Live.clear();
}

int TDBPilot::ShowMessage(std::string, int) {
    return 1;
}

int TDBPilot::Load(void*) {
    TDBPilotSettings s;
    velmo::TApplication* app = pApplication ? pApplication : velmo::pApp;
    if (app) {
        s.password = app->GetParam("DBPass")->AsString();
        s.user = app->GetParam("DBUser")->AsString();
        s.path = app->GetParam("DBPath")->AsString();
        s.server = app->GetParam("DBServer")->AsString();
        const std::string timeout = app->GetParamFromCache("DBConnectTimeout")->AsString();
        if (!timeout.empty()) {
            char* end = nullptr;
            const long t = std::strtol(timeout.c_str(), &end, 10);
            if (end && *end == 0 && t >= 1 && t <= 600)
                s.connectTimeout = static_cast<int>(t);
        }
    }
    return LoadWith(s);
}

int TDBPilot::LoadWith(const TDBPilotSettings& s) {
    try {
        Unload();
        Settings = s;
        pDatabase.reset(new rtdb::Database(s.server, s.path, s.user, s.password));
        pDatabase->SetConnectTimeout(s.connectTimeout);
        pTransaction.reset(new rtdb::Transaction(*pDatabase, rtdb::TrAccess::Write, rtdb::TrIsolation::Concurrency,
                                                 rtdb::TrLock::Wait));
        Connect(false);
        if (velmo::TApplication* app = pApplication ? pApplication : velmo::pApp) {
            app->AddTimedTask(
                new velmo::TtthMember<TDBPilot, int>(this, &TDBPilot::Probe, kAsideAgainMs, velmo::ENDLESS));
            ProbeApp = app;
        }
    } catch (...) {
        // Nothing may leave the module: a pilot that could not be built stays
        // without database object and answers -1.
        pTransaction.reset();
        pDatabase.reset();
    }
    return 0;
}

int TDBPilot::Unload() {
    // The task goes with the pilot; an application that is gone took its tasks along.
    if (ProbeApp && ProbeApp == velmo::pApp)
        while (velmo::TTimedTaskHandler* t = velmo::pApp->GetTimedTask(this))
            velmo::pApp->RemoveTimedTask(t, true);
    ProbeApp = nullptr;
    EndAside();
    Wanted = false;
    Lost = false;
    Cooling = false;
    Silent = false;
    AsideFailedTick = 0;
    // Statements refer to the transaction and the database: free them first;
    // their holders stay until their owners destroy them.
    for (THolder* h : Live)
        h->st.reset();
    pTransaction.reset();
    pDatabase.reset();
    return 0;
}

int TDBPilot::dbConnect() {
    return Connect(true);
}

// asked: the owner asks for the connection, which is then wanted even when
// this connect fails. The connect at load makes it wanted only when it serves:
// a station that could not reach the server at start stays disconnected until
// it is asked to connect.
int TDBPilot::Connect(bool asked) {
    if (!pDatabase)
        return -1;
    if (asked)
        Wanted = true;
    if (pDatabase->IsConnected() && !Lost) {
        ShowMessage("<DB_CONNECT> WARNING - ALREADY CONNECTED", 0);
        Wanted = true;
        return 0;
    }
    // Out of service: no connect here (it would hold the caller for the
    // whole connect timeout) until one made aside was answered.
    if (Silent) {
        if (!AnsweredAside())
            return -1;
        Silent = false;
        std::printf("Operator pages' database connection: the database answers again.\n");
    }
    ShowMessage("<DB_CONNECT> START", 0);
    CloseCursors();
    if (Lost) {
        pDatabase->Disconnect();  // its end on this side: the server is gone from it
        Lost = false;
    }
    if (!pDatabase->Connect()) {
        ShowMessage("<DB_CONNECT> ERROR - UNKNOWN ERROR", 0);
        if (pDatabase->LastError().unanswered)
            EnterSilence(pDatabase->LastError().message);
        else
            Cool();
        return -1;
    }
    ShowMessage("<DB_CONNECT> OK", 0);
    Wanted = true;
    Cooling = false;
    return 0;
}

// Before a user's operation starts: a wanted connection that was cut or lost
// is made again, unless a connect failed a moment ago or the server is out
// of service (Connect). True when the connection serves.
bool TDBPilot::Usable() {
    if (!pDatabase || !pTransaction)
        return false;
    if (pDatabase->IsConnected() && !Lost)
        return true;
    if (!Wanted)
        return false;
    if (!Silent && Cooling && velmo::GetTicks() - CoolSince < kReconnectCoolMs)
        return false;
    return Connect(false) == 0;
}

void TDBPilot::EnterSilence(const std::string& why) {
    if (!Silent) {
        Silent = true;
        std::printf(
            "Operator pages' database connection: %s; out of service until it answers again (calls fail at once "
            "meanwhile).\n",
            why.c_str());
    }
    if (!Aside)
        StartAside();
}

bool TDBPilot::AnsweredAside() {
    if (!Aside) {
        if (AsideFailedTick == 0 || velmo::GetTicks() - AsideFailedTick >= kAsideAgainMs)
            StartAside();
        return false;
    }
    {
        std::lock_guard<std::mutex> l(Aside->m);
        if (!Aside->done)
            return false;
    }
    if (AsideThread.joinable())
        AsideThread.join();  // it has done its work: ends at once
    const bool answered = Aside->answered;
    Aside.reset();
    AsideFailedTick = answered ? 0 : (velmo::GetTicks() | 1);
    return answered;
}

void TDBPilot::StartAside() {
    if (Aside || !pDatabase)
        return;
    auto aside = std::make_shared<TAside>();
    rtdb::Database* db = nullptr;
    try {
        db = new rtdb::Database(Settings.server, Settings.path, Settings.user, Settings.password);
        // Bounded by the call bound too (in whole seconds), as the game's
        // service does: the stop of the program waits for it no longer.
        const int connectSec =
            std::max(1, std::min(pDatabase->ConnectTimeout(), (pDatabase->CallBound() + 999) / 1000));
        db->SetConnectTimeout(connectSec);
        db->SetCloseBound(pDatabase->CloseBound());
        aside->boundMs = connectSec * 1000 + pDatabase->CloseBound();
        AsideThread = std::thread([aside, db] {
            std::unique_ptr<rtdb::Database> mine(db);
            const bool answered = mine->Connect();
            const std::string error = answered ? std::string() : mine->LastError().message;
            mine.reset();  // closes it, within its close bound
            {
                std::lock_guard<std::mutex> l(aside->m);
                aside->done = true;
                aside->answered = answered;
                aside->error = error;
            }
            aside->cv.notify_all();
        });
        Aside = aside;
    } catch (...) {
        delete db;  // no thread took it
        AsideFailedTick = velmo::GetTicks() | 1;
    }
}

int TDBPilot::Probe() {
    if (Silent && AnsweredAside()) {
        Silent = false;
        std::printf("Operator pages' database connection: the database answers again.\n");
    }
    return 0;
}

std::string TDBPilot::FailureText() {
    if (!pDatabase || Silent)
        return "The database does not answer";
    if (Check() != 1 || Lost)
        return "No connection to the database";
    return "The database refused the query";
}

bool TDBPilot::ConnectingAside() const {
    if (!Aside)
        return false;
    std::lock_guard<std::mutex> l(Aside->m);
    return !Aside->done;
}

void TDBPilot::EndAside() {
    if (AsideThread.joinable()) {
        bool done;
        {
            std::unique_lock<std::mutex> l(Aside->m);
            done =
                Aside->cv.wait_for(l, std::chrono::milliseconds(Aside->boundMs + 1000), [this] { return Aside->done; });
        }
        if (done) {
            AsideThread.join();
        } else {
            // Its connect outlived its own bound: it is left to end by itself
            // (it holds nothing of the pilot's).
            std::printf("Operator pages' database connection: a connect aside still runs; left behind.\n");
            AsideThread.detach();
        }
    }
    Aside.reset();
}

void TDBPilot::Cool() {
    Cooling = true;
    CoolSince = velmo::GetTicks();
}

// What a failed call tells of the connection.
void TDBPilot::Note(const rtdb::Error& err) {
    if (!err.IsConnectionLost())
        return;
    Lost = true;
    if (err.unanswered)
        EnterSilence(err.message);  // the server is silent: no connect here
}

int TDBPilot::dbDisconnect() {
    Wanted = false;
    if (pDatabase && (Lost || pDatabase->WasCut())) {
        // The connection was gone already: only this side of it is dropped.
        CloseCursors();
        pDatabase->Disconnect();
        Lost = false;
    }
    if (!pDatabase || !pDatabase->IsConnected()) {
        ShowMessage("<DB_DISCONNECT> WARNING - NOT CONNECTED", 0);
        return -1;
    }
    ShowMessage("<DB_DISCONNECT> START", 0);
    CloseCursors();
    // The database rolls back the live transaction and frees the statements'
    // engine objects; our statement objects stay usable (they report errors).
    if (!pDatabase->Disconnect()) {
        ShowMessage("<DB_DISCONNECT> ERROR - UNKNOWN ERROR", 0);
        return -1;
    }
    ShowMessage("<DB_DISCONNECT> OK", 0);
    return 0;
}

void* TDBPilot::dbCreateStatement() {
    if (!pDatabase || !pTransaction)
        return nullptr;
    try {
        auto* h = new THolder();
        h->st.reset(new rtdb::Statement(*pDatabase, *pTransaction));
        Live.insert(h);
        return h;
    } catch (...) {
        return nullptr;
    }
}

int TDBPilot::dbDestroyStatement(void* statement) {
    if (!statement)
        return 0;
    auto* h = static_cast<THolder*>(statement);
    auto it = Live.find(h);
    if (it == Live.end())
        return -1;  // not one of ours (or destroyed already)
    Live.erase(it);
    delete h;
    return 0;
}

rtdb::Statement* TDBPilot::StatementOf(void* statement) {
    return statement ? static_cast<THolder*>(statement)->st.get() : nullptr;
}

void TDBPilot::CloseCursors() {
    for (THolder* h : Live)
        if (h->st)
            h->st->Close();
}

int TDBPilot::dbExecuteSQL(std::string sql, void* statement) {
    return dbExecuteSQL(std::move(sql), statement, TDBValues());
}

int TDBPilot::dbExecuteSQL(std::string sql, void* statement, const TDBValues& params) {
    return Execute(std::move(sql), statement, params, true);
}

int TDBPilot::dbExecuteInTR(std::string sql, void* statement, const TDBValues& params) {
    return Execute(std::move(sql), statement, params, false);
}

int TDBPilot::dbRollbackTR() {
    if (!pDatabase || !pDatabase->IsConnected() || !pTransaction)
        return -1;
    if (!pTransaction->IsStarted())
        return 0;
    CloseCursors();
    if (pTransaction->Rollback())
        return 0;
    Note(pTransaction->LastError());
    return -1;
}

bool TDBPilot::Attempt(const std::string& sql, rtdb::Statement* st, const TDBValues& params, bool fresh) {
    CloseCursors();
    // A fresh statement loses whatever an earlier one left uncommitted.
    if (fresh && pTransaction->IsStarted() && !pTransaction->Rollback()) {
        Note(pTransaction->LastError());
        return false;
    }
    if (!pTransaction->Start()) {
        Note(pTransaction->LastError());
        return false;
    }
    bool ok = st->Prepare(sql);
    for (size_t i = 0; ok && i < params.size(); ++i) {
        const TDBValue& v = params[i];
        const int n = static_cast<int>(i) + 1;
        switch (v.kind) {
            case TDBValue::Null:
                ok = st->SetNull(n);
                break;
            case TDBValue::Int:
                ok = st->Set(n, static_cast<int64_t>(v.number));
                break;
            case TDBValue::Text:
                ok = st->Set(n, v.text);
                break;
        }
    }
    ok = ok && st->Execute();
    if (!ok)
        Note(st->LastError());
    return ok;
}

int TDBPilot::Execute(std::string sql, void* statement, const TDBValues& params, bool fresh) {
    rtdb::Statement* st = StatementOf(statement);
    if (!st) {
        ShowMessage("<DB_EXECUTE> ERROR - NO STATEMENT", 0);
        return -1;
    }
    LastSQL = sql;
    // Only the start of an operation connects again: within a unit of work
    // the statements before this one went with the lost connection.
    if (fresh ? !Usable() : (!pDatabase || !pDatabase->IsConnected() || Lost || !pTransaction))
        return -1;
    ShowMessage("<DB_EXECUTE> START", 0);
    ShowMessage(sql, 0);
    bool ok = Attempt(sql, st, params, fresh);
    // A connection that was lost before this statement (the server restarted,
    // say) is made again once, and the statement runs anew in a new
    // transaction: nothing of it was committed. A silent server is not
    // waited for twice.
    if (!ok && fresh && Lost && !Silent && !Cooling && Usable())
        ok = Attempt(sql, st, params, fresh);
    if (!ok) {
        ShowMessage("<DB_EXECUTE> ERROR - UNKNOWN ERROR", 0);
        ShowMessage(LastSQL, 0);
        return -1;
    }
    ShowMessage("<DB_EXECUTE> OK", 0);
    return 0;
}

int TDBPilot::dbFetch(void* statement) {
    rtdb::Statement* st = StatementOf(statement);
    if (!st) {
        ShowMessage("<DB_FETCH> ERROR - NO STATEMENT", 0);
        return 0;
    }
    if (!pDatabase || !pDatabase->IsConnected()) {
        ShowMessage("<DB_FETCH> WARNING - NOT CONNECTED", 0);
        return 0;
    }
    if (!IsStarted())
        return 0;
    if (st->Columns() <= 0)
        return 0;
    if (st->Fetch())
        return 1;
    Note(st->LastError());
    if (st->LastError().Failed()) {
        ShowMessage("<DB_FETCH> ERROR - UNKNOWN ERROR", 0);
        ShowMessage(LastSQL, 0);
    }
    return 0;
}

std::string TDBPilot::dbGetStrValue(void* statement, int column) {
    rtdb::Statement* st = StatementOf(statement);
    if (!st) {
        ShowMessage("<DB_GET> ERROR - NO STATEMENT", 0);
        return std::string();
    }
    try {
        if (column < 1 || column > st->Columns()) {
            ShowMessage("<DB_GET> COLUMN IX DOES NOT EXIST", 0);
            return std::string();
        }
        const rtdb::ColType t = st->ColumnType(column);
        if (t != rtdb::ColType::Char && t != rtdb::ColType::Varchar) {
            ShowMessage("<DB_GET> DATA - NOT STRING", 0);
            return std::string();
        }
        std::string v;
        if (st->IsNull(column) || !st->Get(column, v))
            return std::string();
        return v;
    } catch (...) {
        return std::string();
    }
}

int TDBPilot::dbGetIntValue(void* statement, int column, int& value) {
    rtdb::Statement* st = StatementOf(statement);
    if (!st) {
        ShowMessage("<DB_GET> ERROR - NO STATEMENT", 0);
        return -1;
    }
    try {
        if (column < 1 || column > st->Columns()) {
            ShowMessage("<DB_GET> COLUMN IX DOES NOT EXIST", 0);
            return -1;
        }
        const rtdb::ColType t = st->ColumnType(column);
        if (t != rtdb::ColType::Smallint && t != rtdb::ColType::Integer) {
            ShowMessage("<DB_GET> DATA - NOT INTEGER", 0);
            return -1;
        }
        int32_t v = 0;
        if (st->IsNull(column) || !st->Get(column, v))
            return -1;
        value = v;
        return 0;
    } catch (...) {
        return -1;
    }
}

int TDBPilot::dbCommitTR() {
    if (!pDatabase || !pDatabase->IsConnected() || Lost || !pTransaction) {
        ShowMessage("<DB_COMMIT> ERROR - NOT CONNECTED - CHANGES WILL BE LOST", 0);
        return -1;
    }
    ShowMessage("<DB_COMMIT> START", 0);
    if (!pTransaction->IsStarted())
        return 0;
    CloseCursors();
    // A commit left unanswered (or lost with its connection) fails: the
    // operator saves again, and a save is the same whether it was stored.
    if (!pTransaction->Commit()) {
        Note(pTransaction->LastError());
        ShowMessage("<DB_COMMIT> ERROR - UNKNOWN ERROR - CHANGES WILL BE LOST", 0);
        return -1;
    }
    ShowMessage("<DB_COMMIT> OK", 0);
    return 0;
}

int TDBPilot::Check() {
    return pDatabase && pDatabase->IsConnected() ? 1 : 0;
}

int TDBPilot::isConnected() {
    if (!pDatabase)
        return -1;
    return pDatabase->IsConnected() ? 1 : 0;
}

int TDBPilot::Prepared() {
    if (Check() == 1)
        return 1;
    ShowMessage("<DB_PILOT> UNPREPARED TO USE", 0);
    return 0;
}

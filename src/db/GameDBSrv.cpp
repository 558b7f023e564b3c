// The game database service: connection, retry frame, parameters, log, bets, credit and money.
#include "db/GameDBSrv.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "db/LangMessages.h"
#include "framework/Application.h"
#include "framework/Seams.h"

namespace {

// The client library this service was written against: 3.0 or later.
const int kRequiredClientVersion = 3 * 256;

void CopyText(char* dst, size_t size, const std::string& src) {
    if (!dst || size == 0)
        return;
    size_t n = src.size() < size - 1 ? src.size() : size - 1;
    std::memcpy(dst, src.data(), n);
    dst[n] = 0;
}

bool Bind(rtdb::Statement& st, const TSqlArgs& args) {
    for (size_t i = 0; i < args.size(); ++i) {
        const int n = static_cast<int>(i) + 1;
        const TSqlValue& v = args[i];
        bool ok = false;
        switch (v.kind) {
            case TSqlValue::Null:
                ok = st.SetNull(n);
                break;
            case TSqlValue::Int:
                ok = st.Set(n, v.i);
                break;
            case TSqlValue::Double:
                ok = st.Set(n, v.d);
                break;
            case TSqlValue::Text:
                ok = st.Set(n, v.s);
                break;
        }
        if (!ok)
            return false;
    }
    return true;
}

// "12.34" for 1234 cents: the exact amount, for a NUMERIC or DOUBLE column.
std::string CentsToMoneyText(long cents) {
    const bool neg = cents < 0;
    unsigned long mag = neg ? 0UL - static_cast<unsigned long>(cents) : static_cast<unsigned long>(cents);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lu.%02lu", neg ? "-" : "", mag / 100, mag % 100);
    return buf;
}

}  // namespace

// ---------------------------------------------------------------- interface defaults

int TGameDBSrv::GetParamIntForIP(std::string Address, std::string Name) {
    long number = 0;
    _GetParamForIP(Address, Name, &number, nullptr, nullptr, nullptr, 0);
    return static_cast<int>(number);
}

std::string TGameDBSrv::GetParamStrForIP(std::string Address, std::string Name) {
    char text[PARAM_TEXT_SIZE];
    text[0] = 0;
    _GetParamForIP(Address, Name, nullptr, text, nullptr, nullptr, 0);
    return text;
}

namespace {
// A parameter read's result as ReadParamInt and ReadParamStr give it.
int ParamReadResult(int r) {
    if (r >= 0)
        return 0;
    if (r == -1)
        return 1;  // the procedure answered: no row
    if (r == -2)
        return -1;  // the procedure refused the name
    return r < -2 ? r : -4;
}
}  // namespace

int TGameDBSrv::ReadParamInt(std::string Address, std::string Name, long* Number) {
    if (Name.empty() || Name.size() > PARAM_NAME_MAX)
        return -1;
    long number = 0;
    const int r = ParamReadResult(_GetParamForIP(Address, Name, &number, nullptr, nullptr, nullptr, 0));
    if (Number && r >= 0)
        *Number = number;
    return r;
}

int TGameDBSrv::ReadParamStr(std::string Address, std::string Name, std::string* Text) {
    if (Name.empty() || Name.size() > PARAM_NAME_MAX)
        return -1;
    char text[PARAM_TEXT_SIZE];
    text[0] = 0;
    const int r = ParamReadResult(_GetParamForIP(Address, Name, nullptr, text, nullptr, nullptr, 0));
    if (Text && r >= 0)
        *Text = text;
    return r;
}

bool TGameDBSrv::StartStoreRows(std::vector<TStoreRow>& Rows) {
    for (TStoreRow& row : Rows)
        row.Result = kNotWritten;
    for (const TStoreRow& row : Rows)
        if (row.Name.size() > PARAM_NAME_MAX)
            return false;
    return true;
}

int TGameDBSrv::StoreParams(std::string Author, std::vector<TStoreRow>& Rows, long Mode,
                            const std::function<bool()>& Cut) {
    if (!StartStoreRows(Rows))
        return -1;
    for (TStoreRow& row : Rows) {
        if (Cut && Cut())
            break;
        const int r = _SetParam(row.Address, Author, row.Name, static_cast<long*>(nullptr), row.Text.c_str(),
                                row.Caption.c_str(), row.Description.c_str(), Mode, row.LogChange);
        if (r < -2)
            break;  // no answer: this row and the rest are not written
        row.Result = r;
    }
    return 0;
}

// ---------------------------------------------------------------- object

TGameDBSrvObject::TBetReader TGameDBSrvObject::ReadBet;
TGameDBSrvObject::TBetRestorer TGameDBSrvObject::RestoreBet;

TGameDBSrvObject::TGameDBSrvObject() {}

// A connect made on a thread of its own while the server is silent: the
// calls meanwhile fail at once, and the first one after it served takes it.
// The thread touches only this (it shares it) and its own database object,
// never the service: a stop may leave it behind.
struct TGameDBSrvObject::TAside {
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    std::unique_ptr<rtdb::Database> db;  // connected, once done, when it served
    std::string error;
    std::chrono::steady_clock::time_point until;  // when its connect is out of time
};

TGameDBSrvObject::~TGameDBSrvObject() {
    ReleaseHandles();
    JoinAside();  // a connect under way ends within its own timeout, or is left behind
}

std::string TGameDBSrvObject::Name() const {
    return ModuleName.empty() ? std::string("Database service") : ModuleName;
}

rtdb::Database* TGameDBSrvObject::NewDatabase(const std::string& server, const std::string& path,
                                              const std::string& user, const std::string& password) const {
    auto* d = new rtdb::Database(server, path, user, password);
    d->SetConnectTimeout(ConnectTimeout);
    d->SetCallBound(CallBoundMs);
    d->SetCloseBound(CallBoundMs);
    return d;
}

bool TGameDBSrvObject::StopOverdue() {
    if (!velmo::StopOverdue())
        return false;
    if (!stopOverTold_) {
        stopOverTold_ = true;
        const std::string line = Name() + ": the stop's deadline of " + std::to_string(velmo::kStopDeadlineMs / 1000) +
                                 " s has passed: no database call is made any more, what is left of the stop goes "
                                 "without the database.";
        std::printf("%s\n", line.c_str());
        if (pApplication)
            pApplication->WriteLog(kLogStopOver, 0, line);
    }
    return true;
}

void TGameDBSrvObject::EnterSilence(const std::string& Why) {
    LastFailure = Why;
    if (silentTick_ == 0) {
        silentTick_ = velmo::GetTicks();
        if (silentTick_ == 0)
            silentTick_ = 1;
        const std::string line =
            Name() + ": " + Why + "; out of service until it answers again (calls fail at once meanwhile).";
        std::printf("%s\n", line.c_str());
        if (pApplication)
            pApplication->WriteLog(kLogSilence, 0, line);
        silentReminded_ = silentTick_;
        if (pApplication && !SilentAction.empty())
            pApplication->GenerateAction(SilentAction, nullptr);
    }
    if (!asideThread_.joinable())
        StartAside();
}

void TGameDBSrvObject::RemindSilence() {
    if (silentTick_ == 0)
        return;
    const uint32_t now = velmo::GetTicks();
    if (now - silentReminded_ < kSilentReminderMs)
        return;
    silentReminded_ = now;
    if (pApplication && !SilentAction.empty())
        pApplication->GenerateAction(SilentAction, nullptr);
}

void TGameDBSrvObject::LeaveSilence() {
    if (silentTick_ == 0)
        return;
    silentTick_ = 0;
    const std::string line = Name() + ": the database answers again.";
    std::printf("%s\n", line.c_str());
    if (pApplication)
        pApplication->WriteLog(kLogAnswersAgain, 0, line);
}

void TGameDBSrvObject::StartAside() {
    if (asideThread_.joinable())
        return;
    auto aside = std::make_shared<TAside>();
    std::unique_ptr<rtdb::Database> db(NewDatabase(DBServer, DBPath, DBUser, DBPass));
    // A connect aside ends within the call bound (in whole seconds): the
    // stop of the program waits for it no longer.
    const int seconds = std::max(1, std::min(ConnectTimeout, (CallBoundMs + 999) / 1000));
    db->SetConnectTimeout(seconds);
    aside->until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds) + AsideEndGrace;
    try {
        rtdb::Database* d = db.release();
        asideThread_ = std::thread([aside, d] {
            std::unique_ptr<rtdb::Database> mine(d);
            const bool ok = mine->Connect();
            {
                std::lock_guard<std::mutex> l(aside->m);
                aside->done = true;
                if (ok)
                    aside->db = std::move(mine);
                else
                    aside->error = mine->LastError().message;
            }
            aside->ended.notify_all();
        });
        aside_ = aside;
    } catch (...) {
        asideFailedTick_ = velmo::GetTicks() | 1;
    }
}

void TGameDBSrvObject::JoinAside() {
    if (!asideThread_.joinable())
        return;
    bool done = true;
    if (aside_) {
        std::unique_lock<std::mutex> l(aside_->m);
        done = aside_->ended.wait_until(l, aside_->until, [this] { return aside_->done; });
    }
    if (done) {
        asideThread_.join();
        return;
    }
    // Still connecting past its bound: left to end by itself (it frees what
    // it made); this service no longer waits for it nor takes it.
    const std::string line = Name() + ": the connect made aside did not end within its bound; it is left behind.";
    std::printf("%s\n", line.c_str());
    asideThread_.detach();
    aside_.reset();
}

bool TGameDBSrvObject::ConnectingAside() const {
    if (!aside_)
        return false;
    std::lock_guard<std::mutex> l(aside_->m);
    return !aside_->done;
}

bool TGameDBSrvObject::TakeAside() {
    if (!aside_) {
        if (asideFailedTick_ == 0 || velmo::GetTicks() - asideFailedTick_ >= kAsideAgainMs)
            StartAside();
        return false;
    }
    {
        std::lock_guard<std::mutex> l(aside_->m);
        if (!aside_->done)
            return false;
    }
    JoinAside();  // it has done its work: ends at once
    std::unique_ptr<rtdb::Database> db = std::move(aside_->db);
    const std::string error = aside_->error;
    aside_.reset();
    if (!db) {
        asideFailedTick_ = velmo::GetTicks() | 1;
        LastFailure = error;
        return false;
    }
    asideFailedTick_ = 0;
    ReleaseHandles();  // the connection that was cut
    pDB = db.release();
    lastConnectFailTick_ = 0;
    LeaveSilence();
    return true;
}

void TGameDBSrvObject::ReleaseHandles() {
    betsInsert_.reset();  // made on the connection that goes
    if (pDB && velmo::StopOverdue()) {
        // Past the stop's deadline the close (and the rollback of a
        // transaction still open) is not waited for: it is cut after a
        // moment and the server drops the connection, undoing what it holds.
        pDB->SetCallBound(kStopCloseMs);
        pDB->SetCloseBound(kStopCloseMs);
    }
    delete pTR;
    pTR = nullptr;
    // A server that does not answer the close costs its bound, no more: the
    // connection is then cut on this side and left for the server to drop.
    if (pDB && !pDB->Disconnect() && pDB->CloseWasCut()) {
        const std::string line = (ModuleName.empty() ? std::string("Database service") : ModuleName) + ": " +
                                 pDB->LastError().message + "; the server is left to drop it.";
        std::printf("%s\n", line.c_str());
        if (pApplication)
            pApplication->WriteLog(kLogCloseCut, 0, line);
    }
    delete pDB;
    pDB = nullptr;
}

std::string TGameDBSrvObject::OwnAddress() {
    if (!ClientIP.empty() || !pApplication)
        return ClientIP;
    return pApplication->GetParam("ClientIP")->AsString();
}

std::string TGameDBSrvObject::TableAddress() {
    if (!RouletteIP.empty() || !pApplication)
        return RouletteIP;
    return pApplication->GetParam("RouletteIP")->AsString();
}

int TGameDBSrvObject::Load(void*) {
    pBets = nullptr;
    pGameClient = nullptr;
    if (rtdb::ClientVersion() < kRequiredClientVersion) {
        std::printf("\nFirebird client Invalid version. Required %d\n", kRequiredClientVersion);
        return -1;
    }
    if (pApplication) {
        if (DBPath.empty())
            DBPath = pApplication->GetParam("DBPath")->AsString();
        if (DBServer.empty())
            DBServer = pApplication->GetParam("DBServer")->AsString();
        if (DBUser.empty())
            DBUser = pApplication->GetParam("DBUser")->AsString();
        if (DBPass.empty())
            DBPass = pApplication->GetParam("DBPass")->AsString();
        // Whole seconds from 1 to 600; a value out of range keeps the one set.
        auto seconds = [this](const char* name, int scale, int& value) {
            const std::string text = pApplication->GetParamFromCache(name)->AsString();
            if (text.empty())
                return;
            char* end = nullptr;
            const long t = std::strtol(text.c_str(), &end, 10);
            if (end && *end == 0 && t >= 1 && t <= 600)
                value = static_cast<int>(t) * scale;
            else
                std::printf("%s '%s' is not 1 to 600 seconds; %d used\n", name, text.c_str(), value / scale);
        };
        seconds("DBConnectTimeout", 1, ConnectTimeout);
        seconds("DBCallTimeout", 1000, CallBoundMs);
        seconds("DBStartTimeout", 1000, StartupBoundMs);
    }
    LastStatement = "NONE";
    // In the start-up a server that does not answer (or refuses) the connect
    // is asked again within the start-up's bound.
    bool told = false;
    while (DBConnect(DBServer, DBPath, DBUser, DBPass) != 0) {
        if (!startingUp_ || velmo::Terminate || velmo::GetTicks() - startupBegan_ >= uint32_t(StartupBoundMs)) {
            if (startingUp_ && !velmo::Terminate) {
                // Said on standard output and in the log: the terminal ends here.
                std::string why = pDB ? pDB->LastError().message : std::string();
                if (why.empty())
                    why = LastFailure;
                const std::string line = Name() + ": no connection to the database " + DBServer + ":" + DBPath +
                                         " within the start-up's bound of " + std::to_string(StartupBoundMs / 1000) +
                                         " s (" + (why.empty() ? std::string("no answer") : why) +
                                         "): the terminal cannot start.";
                std::printf("%s\n", line.c_str());
                if (pApplication)
                    pApplication->WriteLog(kLogSilence, 0, line);
            }
            return -1;
        }
        if (!told)
            std::printf("%s: no connection to %s:%s yet; tried again within the start-up's bound of %d s.\n",
                        Name().c_str(), DBServer.c_str(), DBPath.c_str(), StartupBoundMs / 1000);
        told = true;
        velmo::Delay(kStartupRetryPauseMs);
    }
    std::printf("Connected to database %s:%s with username %s.\n", DBServer.c_str(), DBPath.c_str(), DBUser.c_str());
    if (CheckVersion() == 0)
        return 0;
    DBDisconnect();
    return -1;
}

int TGameDBSrvObject::CheckVersion() {
    long version = 0;
    const int read = ReadParamInt(OwnAddress(), "DB_VERSION", &version);
    if (read == 0 && version >= 30 && version <= 39)
        return 0;
    std::string line;
    if (read < -1) {
        // Not an answer: nothing is known of the schema.
        line = "The database " + DBServer + ":" + DBPath + " did not answer the read of DB_VERSION within its bound of " +
               std::to_string(CallBoundMs) + " ms";
        if (startingUp_)
            line += ", nor again within the start-up's bound of " + std::to_string(StartupBoundMs / 1000) + " s";
        line += " (" + LastFailure + ").";
    } else {
        line = "Incompatible DB_VERSION. Required 30, connected to version " + std::to_string(version);
    }
    std::printf("\n%s\n", line.c_str());
    // The terminal ends here: its log says why too.
    if (pApplication)
        pApplication->WriteLog(kLogSilence, 0, line + ": the terminal cannot start.");
    std::printf("PROGRAM CAN NOT CONTINUE\n");
    return -1;
}

void TGameDBSrvObject::BeginStartUp() {
    startingUp_ = true;
    startupBegan_ = velmo::GetTicks();
    startupUnanswered_.clear();
    startupRefused_.clear();
    startupReadsAgain_ = 0;
}

std::string TGameDBSrvObject::OneLine(const std::string& Text) {
    std::string line;
    bool cut = false;  // a line feed (or several) waits for the next text
    for (char c : Text) {
        if (c == '\n' || c == '\r') {
            cut = !line.empty();
            continue;
        }
        if (cut)
            line += " / ";
        cut = false;
        line += c;
    }
    return line;
}

bool TGameDBSrvObject::EndStartUp() {
    startingUp_ = false;
    return startupUnanswered_.empty();
}

int TGameDBSrvObject::StartupRead(const std::string& What, const std::function<int()>& Read,
                                  const std::function<bool(int)>& Answered) {
    if (!startingUp_)
        return Read();
    if (!startupUnanswered_.empty()) {
        // One read went unanswered past the bound: the station does not take
        // play, and the rest of the start-up does not wait again.
        LastFailure = "the database did not answer the start-up's reads (" + startupUnanswered_ + ")";
        return -4;
    }
    bool told = false;
    for (;;) {
        const int r = Read();
        if (lastRefused_) {
            // An answer: made again it is refused again. Only what rests on
            // this row fails (its reader says how); the start-up goes on
            // and its bound is left to the reads after it.
            startupRefused_.push_back(What);
            const std::string line = Name() + ": the start-up's read of " + What + " was refused by the database (" +
                                     OneLine(LastFailure) + "); what rests on it is not read, the start-up goes on.";
            std::printf("%s\n", line.c_str());
            if (pApplication)
                pApplication->WriteLog(kLogSilence, 0, line);
            return r;
        }
        if (Answered(r) || velmo::StopOverdue())
            return r;  // past the stop's deadline the read was not made: the start-up ends anyway
        if (velmo::Terminate || velmo::GetTicks() - startupBegan_ >= uint32_t(StartupBoundMs)) {
            startupUnanswered_ = What;
            const std::string line = Name() + ": the start-up's read of " + What + " got no answer from " + DBServer +
                                     " within the start-up's bound of " + std::to_string(StartupBoundMs / 1000) +
                                     " s (" + LastFailure + "); no default is taken: the station does not take play.";
            std::printf("%s\n", line.c_str());
            if (pApplication)
                pApplication->WriteLog(kLogSilence, 0, line);
            return r;
        }
        if (!told)
            std::printf("%s: the read of %s got no answer within %d ms (%s); made again when the server answers.\n",
                        Name().c_str(), What.c_str(), CallBoundMs, LastFailure.c_str());
        told = true;
        ++startupReadsAgain_;
        velmo::Delay(kStartupRetryPauseMs);
    }
}

int TGameDBSrvObject::Unload() {
    WinNumbers.clear();
    return 0;
}

int TGameDBSrvObject::DBConnect(std::string server, std::string path, std::string user, std::string password) {
    if (ConnectAsideWhenSilent && silentTick_ != 0 && server == DBServer && path == DBPath && user == DBUser &&
        password == DBPass) {
        if (pDB && pDB->IsConnected() && !pDB->WasCut())
            return 0;
        return TakeAside() ? 0 : -1;
    }
    DBDisconnect();
    pDB = NewDatabase(server, path, user, password);
    if (!pDB->Connect()) {
        std::printf("TrStart IBPP:EXCEPTION %s\n", pDB->LastError().message.c_str());
        if (pDB->LastError().unanswered)
            EnterSilence(pDB->LastError().message);
        return -1;
    }
    LeaveSilence();
    // A connection made aside and not taken is not needed any more.
    if (aside_ && !ConnectingAside()) {
        JoinAside();
        aside_.reset();
    }
    return 0;
}

int TGameDBSrvObject::DBDisconnect() {
    ReleaseHandles();
    return 0;
}

bool TGameDBSrvObject::isConnected() {
    return pDB && pDB->IsConnected();
}

bool TGameDBSrvObject::OutOfService() const {
    return silentTick_ != 0 || !pDB || !pDB->IsConnected() || pDB->WasCut();
}

bool TGameDBSrvObject::InTransaction() const {
    return pTR && pTR->IsStarted();
}

void TGameDBSrvObject::StartTransaction() {
    if (InTransaction())
        return;  // started (on a connection that may have been cut: its statements say so)
    if (StopOverdue())
        return;  // no connect and no transaction on the stop's time: the call fails at once
    if (pDB && pDB->WasCut())
        ReleaseHandles();  // cut for silence: only a new connection serves
    if (!pDB || !pDB->IsConnected()) {
        if (silentTick_ != 0) {
            if (!TakeAside()) {
                RemindSilence();
                return;  // fails at once: no wait for a server that does not answer
            }
        } else {
            if (!pDB)
                pDB = NewDatabase(DBServer, DBPath, DBUser, DBPass);
            if (!pDB->Connect()) {
                std::printf("TrStart IBPP:EXCEPTION %s\n", pDB->LastError().message.c_str());
                lastConnectFailTick_ = velmo::GetTicks();
                if (lastConnectFailTick_ == 0)
                    lastConnectFailTick_ = 1;
                if (pDB->LastError().unanswered)
                    EnterSilence(pDB->LastError().message);
                return;
            }
        }
    }
    lastConnectFailTick_ = 0;
    if (!pTR)
        pTR = new rtdb::Transaction(*pDB, rtdb::TrAccess::Write, rtdb::TrIsolation::Concurrency, rtdb::TrLock::Wait);
    if (!pTR->IsStarted() && !pTR->Start()) {
        std::printf("TrStart IBPP:EXCEPTION %s\n", pTR->LastError().message.c_str());
        if (pTR->LastError().unanswered)
            EnterSilence(pTR->LastError().message);
    }
}

void TGameDBSrvObject::CommitTransaction() {
    commitUnknown_ = false;
    if (pTR && !pTR->Commit()) {
        std::printf("Commit IBPP:EXCEPTION %s\n", pTR->LastError().message.c_str());
        commitUnknown_ = pTR->CommitUnanswered();
        if (pTR->LastError().unanswered)
            EnterSilence(pTR->LastError().message);
    }
}

void TGameDBSrvObject::RollbackTransaction() {
    if (pTR && !pTR->Rollback())
        std::printf("Rollback IBPP:EXCEPTION %s\n", pTR->LastError().message.c_str());
}

void TGameDBSrvObject::RetryPause() {
    velmo::Delay(100 + static_cast<uint32_t>(velmo::Random(400)));
}

namespace {
// The error of a call that found no transaction to run in.
rtdb::Error NoConnection() {
    rtdb::Error err;
    err.kind = rtdb::Error::Library;
    err.message = "no database connection";
    return err;
}

// The log line of a failed statement.
void PrintError(const rtdb::Error& err) {
    if (err.kind == rtdb::Error::Engine)
        std::printf("IBPP:SQLEXCEPTION %s\n", err.message.c_str());
    else
        std::printf("%s\nNot an engine error\n", err.message.c_str());
}
}  // namespace

TGameDBSrvObject::TOneAttempt::TOneAttempt(TGameDBSrvObject* s) : srv_(s), was_(s ? s->oneAttempt_ : false) {
    if (srv_)
        srv_->oneAttempt_ = true;
}

TGameDBSrvObject::TOneAttempt::~TOneAttempt() {
    if (srv_)
        srv_->oneAttempt_ = was_;
}

// The one retry frame of the service: every statement runs here.
//
// `body` does the work of one attempt on a statement and answers false when it
// failed (the cause in the statement's error). Without a `given` statement each
// attempt makes its own on the current handles, so the frame can replace a lost
// connection; with the caller's statement it cannot.
//
// A transaction started on entry belongs to the caller: the frame then neither
// retries, commits (unless `commitAlways`) nor rolls back. Otherwise, after
//   - a lock conflict (-913): roll back, pause, start again and retry;
//   - a lost connection, or no connection at all: drop the handles, pause and
//     connect again (at most kReconnects times per call, each connect bounded by
//     the connect timeout; within kReconnectCoolMs of a failed connect a call
//     fails at once instead of connecting again);
//   - another -901: roll back and retry;
//   - a library error: under the retry rule commit, pause and retry;
// at most 11 attempts in all, 1 inside a TOneAttempt scope.
// A call that the server left unanswered for its bound (its connection cut)
// gives up at once, and so does every call while the server is silent: no
// pause and no connect on the caller's thread (the new connection is made
// aside). A commit that got no answer is FrameCommitUnknown.
TGameDBSrvObject::TFrameResult TGameDBSrvObject::Frame(const std::string& Text, TLibErrorRule Rule, bool CommitAlways,
                                                       rtdb::Statement* Given,
                                                       const std::function<bool(rtdb::Statement&)>& Body,
                                                       std::unique_ptr<rtdb::Statement>* Kept) {
    const bool held = InTransaction();
    const int attempts = oneAttempt_ ? 1 : 11;
    int reconnects = 0;
    rtdb::Error last = NoConnection();  // why the frame gives up
    commitUnknown_ = false;
    lastRefused_ = false;
    bool quiet = false;  // the cause is the silence, already told
    bool overdue = false;  // the stop's time is over: no call is made
    try {
        for (int attempt = 1;; ++attempt) {
            if (StopOverdue()) {
                overdue = true;
                break;
            }
            if (!Given && !pDB && silentTick_ == 0 && lastConnectFailTick_ != 0 &&
                velmo::GetTicks() - lastConnectFailTick_ < kReconnectCoolMs)
                break;  // a connect failed a moment ago: fail at once, the next call tries again
            if (!Given)
                StartTransaction();
            rtdb::Error err;
            bool connection = false;  // the attempt failed for want of a connection
            bool lost = false;        // ... one that had been there
            if (!InTransaction()) {
                if (silentTick_ != 0) {
                    quiet = true;
                    break;
                }
                err = pDB && pDB->LastError().Failed()   ? pDB->LastError()
                      : pTR && pTR->LastError().Failed() ? pTR->LastError()
                                                         : NoConnection();
                connection = true;
                lost = err.IsConnectionLost() && pDB && pDB->IsConnected();
            } else {
                std::unique_ptr<rtdb::Statement> own;
                rtdb::Statement* st = Given;
                if (!st && Kept) {
                    if (!*Kept)
                        Kept->reset(new rtdb::Statement(*pDB, *pTR));
                    st = Kept->get();
                } else if (!st) {
                    own.reset(new rtdb::Statement(*pDB, *pTR));
                    st = own.get();
                }
                if (Body(*st)) {
                    if (Given || (held && !CommitAlways))
                        return FrameDone;
                    CommitTransaction();
                    if (commitUnknown_) {
                        LastFailure = pTR ? pTR->LastError().message : std::string("commit unanswered");
                        if (!held && pDB && pDB->WasCut()) {
                            own.reset();
                            ReleaseHandles();
                        }
                        return FrameCommitUnknown;
                    }
                    if (InTransaction()) {  // the commit failed: nothing is stored
                        RollbackTransaction();
                        return FrameNotStored;
                    }
                    return FrameDone;
                }
                err = st->LastError();
                connection = lost = err.IsConnectionLost();
                if (err.unanswered)
                    EnterSilence(err.message);
            }
            last = err;
            if (connection && !held && !Given) {
                if (lost && !err.unanswered)
                    std::printf("Database connection lost: %s\n", err.message.c_str());
                ReleaseHandles();  // the next attempt (or call) connects again
                if (silentTick_ != 0)
                    break;  // connected again aside: no wait here
                if (attempt < attempts && reconnects < kReconnects) {
                    ++reconnects;
                    RetryPause();
                    continue;
                }
                if (!lost)
                    PrintError(err);
                break;
            }
            if (err.kind == rtdb::Error::Engine && !held && attempt < attempts && !err.unanswered &&
                (err.sqlCode == -913 || err.sqlCode == -901)) {
                if (err.sqlCode == -913) {
                    std::printf("deadlock detected, waiting..(%s)\n", Text.c_str());
                    RollbackTransaction();
                    RetryPause();
                } else {
                    RollbackTransaction();
                }
                if (Given)
                    StartTransaction();  // the caller's statement keeps the handles
                continue;
            }
            PrintError(err);
            if (err.kind != rtdb::Error::Engine && Rule == RetryRule && !held && !Given && attempt < attempts) {
                CommitTransaction();
                RetryPause();
                continue;
            }
            break;
        }
    } catch (...) {
        std::printf("Unknown exception while executing %s\n", Text.c_str());
        last.message = "unknown exception";
    }
    if (overdue)
        LastFailure = "the stop's time is over: the call was not made";
    else if (quiet)
        LastFailure = "the database does not answer (out of service)";
    else
        LastFailure = last.message.empty() ? std::string("no database connection") : last.message;
    // The server answered the statement with an error of its own: refused.
    lastRefused_ = !overdue && !quiet && last.kind == rtdb::Error::Engine && !last.unanswered && !last.IsDeadlock() &&
                   !last.IsConnectionLost();
    if (!held && !Given)
        RollbackTransaction();
    return FrameGaveUp;
}

// A statement that runs in a transaction its caller started (a booking of
// several statements): a diagnostic of some kilobytes (the bets insert alone
// is 3 KB), so it goes to the log file only, at the debug level (not to
// standard output, and not to the central log, which this service writes).
void TGameDBSrvObject::StartedOnEnter(const std::string& Statement) {
    if (pApplication)
        pApplication->WriteLogFileOnly(kLogStartedOnEnter, 0,
                                       "StartedOnEnter:SQL:" + Statement + ", previous SQL was:  " + LastStatement);
}

bool TGameDBSrvObject::SQLExecute(std::string Statement, const TSqlArgs& Args) {
    if (InTransaction())
        StartedOnEnter(Statement);
    LastStatement = Statement;
    return Frame(Statement, StopRule, false, nullptr, [&](rtdb::Statement& st) {
               return Args.empty() ? st.ExecuteImmediate(Statement)
                                   : (st.Prepare(Statement) && Bind(st, Args) && st.Execute());
           }) == FrameDone;
}

bool TGameDBSrvObject::StatementExecute(rtdb::Statement* pStatement, std::string Text, const TSqlArgs& Args) {
    if (!pStatement)
        return false;
    return Frame(Text, StopRule, false, pStatement,
                 [&](rtdb::Statement& st) { return st.Prepare(Text) && Bind(st, Args) && st.Execute(); }) == FrameDone;
}

int TGameDBSrvObject::RunQuery(TQuery& q) {
    int result = q.result;
    const TFrameResult r = Frame(q.sql, q.rule, q.commitAlways, nullptr, [&](rtdb::Statement& st) {
        if (q.beforeExecute)
            q.beforeExecute();
        if (!(st.Prepare(q.sql) && Bind(st, q.args) && st.Execute()))
            return false;
        // Every attempt reads afresh: nothing a failed one read is kept.
        int got = q.result;
        const bool ok = q.read(st, got);
        result = got;
        return ok;
    });
    // A commit that failed stored nothing (or, unanswered, maybe something:
    // CommitUnknown tells): the call reports no answer. A call that gave up
    // has no result either, whatever its read took before it failed.
    return r == FrameDone ? result : q.result;
}

// ---------------------------------------------------------------- helpers for reads

namespace {

// Fetches the first row; true with row=false when there is none.
bool FirstRow(rtdb::Statement& st, bool& row) {
    row = st.Fetch();
    return row || !st.LastError().Failed();
}

// Reads an integer column; a NULL leaves v unchanged. False on a failure.
template <typename T>
bool ReadInt(rtdb::Statement& st, int c, T& v) {
    if (st.IsNull(c))
        return !st.LastError().Failed();
    int64_t x = 0;
    if (!st.Get(c, x))
        return false;
    v = static_cast<T>(x);
    return true;
}

bool ReadText(rtdb::Statement& st, int c, std::string& v, bool& isNull) {
    isNull = st.IsNull(c);
    if (isNull)
        return !st.LastError().Failed();
    return st.Get(c, v);
}

// The read of a money procedure's one row (RESULT, RES_CREDIT_VALUE): the
// result, and the credits where the caller wants them.
std::function<bool(rtdb::Statement&, int&)> ResultAndCredits(long* Credits) {
    return [Credits](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row)
            return true;
        if (!ReadInt(st, 1, result))
            return false;
        if (Credits) {
            long c = *Credits;
            if (!ReadInt(st, 2, c))
                return false;
            *Credits = c;
        }
        return true;
    };
}

}  // namespace

// ---------------------------------------------------------------- parameters

int TGameDBSrvObject::_GetParamForIP(std::string Address, std::string Name, long* Number, char* Text, char* Caption,
                                     char* Description, long Mode) {
    if (Name.size() > PARAM_NAME_MAX)
        return -1;
    TQuery q;
    q.rule = RetryRule;
    q.sql =
        "SELECT cast (RES_NUM_VALUE as integer), RES_STR_VALUE, RES_PARAM_CAPTION, RES_PARAM_DESCRIPTION, "
        "RESULT from GET_PARAM(?, ?, ?)";
    q.args = {Address, Name, Mode};
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row)
            return true;
        int res = result;
        if (!ReadInt(st, 5, res))
            return false;
        result = res;
        if (res < 0)
            return true;
        bool numNull = st.IsNull(1);
        int64_t num = 0;
        if (!numNull && !st.Get(1, num))
            return false;
        if (Number && !numNull)
            *Number = static_cast<long>(num);
        std::string s;
        bool isNull;
        if (!ReadText(st, 2, s, isNull))
            return false;
        if (Text) {
            if (!isNull)
                CopyText(Text, PARAM_TEXT_SIZE, s);
            else if (!numNull)
                CopyText(Text, PARAM_TEXT_SIZE, std::to_string(num));
        }
        if (!ReadText(st, 3, s, isNull))
            return false;
        if (Caption)
            CopyText(Caption, PARAM_CAPTION_SIZE, isNull ? std::string() : s);
        if (!ReadText(st, 4, s, isNull))
            return false;
        if (Description)
            CopyText(Description, PARAM_DESCRIPTION_SIZE, isNull ? std::string() : s);
        return true;
    };
    // -1 and -2 are the procedure's answers (no row, a refused name); a row
    // the database refused to read is refused too (-2), not unanswered.
    return StartupRead(
        "parameter " + Name,
        [&] {
            const int r = RunQuery(q);
            return r < -2 && lastRefused_ ? -2 : r;
        },
        [](int r) { return r >= -2; });
}

int TGameDBSrvObject::_SetParam(std::string Address, std::string Author, std::string Name, long* Number,
                                const char* Text, const char* Caption, const char* Description, long Mode,
                                bool LogChange) {
    if (Name.size() > PARAM_NAME_MAX)
        return -1;
    TQuery q;
    q.rule = RetryRule;
    q.sql = "SELECT RESULT from SET_PARAM(?, ?, ?, ?, ?, ?, ?, ?)";
    q.args = {Address,
              LogChange ? Author : std::string("NOCHANGELOG"),
              Name,
              (Caption && *Caption) ? TSqlValue(Caption) : TSqlValue(),
              (Description && *Description) ? TSqlValue(Description) : TSqlValue(),
              Mode,
              Number ? TSqlValue(*Number) : TSqlValue(),
              Text ? TSqlValue(Text) : TSqlValue()};
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        return !row || ReadInt(st, 1, result);
    };
    return RunQuery(q);
}

int TGameDBSrvObject::_SetParam(std::string Address, std::string Author, std::string Name, long Number,
                                const char* Text, const char* Caption, const char* Description, long Mode,
                                bool LogChange) {
    return _SetParam(Address, Author, Name, &Number, Text, Caption, Description, Mode, LogChange);
}

int TGameDBSrvObject::SetParams(std::string Address, std::string Author, const std::vector<TParamRow>& Rows, long Mode,
                                bool LogChange, std::string* Refused) {
    if (Refused)
        Refused->clear();
    if (Address.empty())
        return -1;
    for (const TParamRow& row : Rows)
        if (row.Name.empty() || row.Name.size() > PARAM_NAME_MAX) {
            if (Refused)
                *Refused = row.Name;
            return -1;
        }
    if (Rows.empty())
        return 0;
    const std::string sql = "SELECT RESULT from SET_PARAM(?, ?, ?, ?, ?, ?, ?, ?)";
    const std::string author = LogChange ? Author : std::string("NOCHANGELOG");
    size_t at = 0;         // the row being written
    bool refused = false;  // the procedure answered that it did not write the row
    // One frame for all rows: a lock conflict or a lost connection takes the
    // whole set again from its first row; anything else gives up, and the
    // rows written so far go with the transaction (no commit on the way: the
    // stop rule never commits a part).
    const TFrameResult r = Frame(sql, StopRule, false, nullptr, [&](rtdb::Statement& st) {
        for (at = 0; at < Rows.size(); ++at) {
            const TParamRow& row = Rows[at];
            const TSqlArgs args = {Address,
                                   author,
                                   row.Name,
                                   TSqlValue(),
                                   TSqlValue(),
                                   Mode,
                                   row.HasNumber ? TSqlValue(row.Number) : TSqlValue(),
                                   row.HasText ? TSqlValue(row.Text) : TSqlValue()};
            if (!(st.Prepare(sql) && Bind(st, args) && st.Execute()))
                return false;
            bool got = false;
            int result = -4;
            if (!FirstRow(st, got) || (got && !ReadInt(st, 1, result)))
                return false;
            if (!got || result < 0) {
                refused = true;
                return false;
            }
        }
        return true;
    });
    if (r == FrameDone)
        return 0;
    if (Refused && r == FrameGaveUp)
        *Refused = Rows[at < Rows.size() ? at : 0].Name;
    return refused ? -2 : -4;
}

namespace {
// Declared length of a text parameter: the text's own (at least 1).
size_t DeclaredLength(const std::string& text) {
    return text.empty() ? 1 : text.size();
}
// The author SET_PARAM gets: "NOCHANGELOG" for a change that is not logged.
std::string LogChangeAuthor(const TGameDBSrv::TStoreRow& row, const std::string& author) {
    return row.LogChange ? author : std::string("NOCHANGELOG");
}
size_t DeclaredChars(const TGameDBSrv::TStoreRow& row, const std::string& author) {
    return DeclaredLength(row.Address) + DeclaredLength(author) + DeclaredLength(row.Name) +
           DeclaredLength(row.Caption) + DeclaredLength(row.Description) + DeclaredLength(row.Text);
}
}  // namespace

int TGameDBSrvObject::StoreParams(std::string Author, std::vector<TStoreRow>& Rows, long Mode,
                                  const std::function<bool()>& Cut) {
    if (!StartStoreRows(Rows))
        return -1;
    if (Rows.empty())
        return 0;
    // Several rows to a statement: an EXECUTE BLOCK whose parameters are the
    // rows' arguments of SET_PARAM (each declared as long as its text) and
    // whose one row holds their results.
    std::vector<int> results(Rows.size(), kNotWritten);
    rtdb::Error failure;
    const TFrameResult r = Frame("SET_PARAM rows", StopRule, false, nullptr, [&](rtdb::Statement& st) {
        std::fill(results.begin(), results.end(), kNotWritten);
        failure.Clear();
        size_t at = 0;
        while (at < Rows.size()) {
            if (Cut && Cut())
                break;
            size_t n = 0, chars = 0;
            while (at + n < Rows.size() && n < kStoreRowsPerStatement) {
                const size_t more = DeclaredChars(Rows[at + n], LogChangeAuthor(Rows[at + n], Author));
                if (n > 0 && chars + more > kStoreCharsPerStatement)
                    break;
                chars += more;
                ++n;
            }
            std::string inputs, outputs, body;
            TSqlArgs args;
            for (size_t k = 0; k < n; ++k) {
                const TStoreRow& row = Rows[at + k];
                const std::string author = LogChangeAuthor(row, Author);
                const std::string i = std::to_string(k);
                auto text = [&](const char* p, const std::string& v) {
                    inputs += std::string(inputs.empty() ? "" : ", ") + p + i + " VARCHAR(" +
                              std::to_string(DeclaredLength(v)) + ") = ?";
                };
                text("A", row.Address);
                text("U", author);
                text("N", row.Name);
                text("C", row.Caption);
                text("D", row.Description);
                inputs += ", M" + i + " INTEGER = ?, X" + i + " BIGINT = ?";
                text("V", row.Text);
                outputs += std::string(outputs.empty() ? "" : ", ") + "R" + i + " INTEGER";
                body += "  SELECT RESULT FROM SET_PARAM(:A" + i + ", :U" + i + ", :N" + i + ", :C" + i + ", :D" + i +
                        ", :M" + i + ", :X" + i + ", :V" + i + ") INTO :R" + i + ";\n";
                args.push_back(row.Address);
                args.push_back(author);
                args.push_back(row.Name);
                args.push_back(row.Caption.empty() ? TSqlValue() : TSqlValue(row.Caption));
                args.push_back(row.Description.empty() ? TSqlValue() : TSqlValue(row.Description));
                args.push_back(Mode);
                args.push_back(TSqlValue());
                args.push_back(row.Text);
            }
            const std::string sql =
                "EXECUTE BLOCK (" + inputs + ")\nRETURNS (" + outputs + ")\nAS\nBEGIN\n" + body + "  SUSPEND;\nEND";
            bool got = false;
            if (!(st.Prepare(sql) && Bind(st, args) && st.Execute()) || !FirstRow(st, got) || !got) {
                failure = st.LastError();
                return false;
            }
            for (size_t k = 0; k < n; ++k) {
                int v = kNotWritten;
                if (!ReadInt(st, static_cast<int>(k) + 1, v)) {
                    failure = st.LastError();
                    return false;
                }
                results[at + k] = v;
            }
            at += n;
        }
        return true;
    });
    if (r == FrameDone) {
        for (size_t k = 0; k < Rows.size(); ++k)
            Rows[k].Result = results[k];
        return 0;
    }
    const bool refused = failure.kind == rtdb::Error::Engine && !failure.unanswered && !failure.IsDeadlock() &&
                         !failure.IsConnectionLost();
    return refused ? -2 : -4;
}

int TGameDBSrvObject::ReadOrAddParamPS(std::string Address, char* Name, long* Number, char* Text, long DefaultNumber,
                                       const char* DefaultText, const char* Caption, const char* Description,
                                       int Mode) {
    const std::string name = Name ? Name : "";
    if (name.empty() || name.size() > PARAM_NAME_MAX)
        return -1;
    const int read = _GetParamForIP(Address, name, Number, Text, nullptr, nullptr, 0);
    if (read >= 0)
        return 0;
    if (read == -2)
        return -1;
    if (read != -1) {
        // No answer is not a missing row: the table's row stays as it is, and
        // the caller gets no default.
        std::printf("Reading '%s' for client ip %s got no answer from the database (%s): no default taken or stored.\n",
                    name.c_str(), Address.c_str(), LastFailure.c_str());
        return read < -2 ? read : -4;
    }
    const std::string table = TableAddress();
    _SetParam(table, "DEFAULT", name, DefaultNumber, DefaultText, Caption, Description, Mode, true);
    std::printf("Adding '%s=%ld,%s' in database for client ip %s.\n", name.c_str(), DefaultNumber,
                DefaultText ? DefaultText : "(null)", table.c_str());
    if (Number)
        *Number = DefaultNumber;
    if (Text && DefaultText)
        CopyText(Text, PARAM_TEXT_SIZE, DefaultText);
    return 1;
}

int TGameDBSrvObject::DeleteKey(std::string Prefix) {
    if (Prefix.size() <= 2)
        return -1;
    // A literal prefix: "_" and "%" in it are plain characters.
    return SQLExecute("delete from CONFIGURATION where attr_name starting with ?", {Prefix}) ? 0 : -2;
}

int TGameDBSrvObject::DeleteParams(std::string Address, const std::vector<std::string>& Names) {
    if (Address.empty())
        return -1;
    const std::string sql = "delete from CONFIGURATION where CLIENT_IP = ? AND ATTR_NAME = ?";
    // One frame for all rows: a lock conflict or a lost connection takes the
    // whole drop again from its first row, never a part of it.
    const TFrameResult r = Frame(sql, StopRule, false, nullptr, [&](rtdb::Statement& st) {
        for (const std::string& name : Names)
            if (!(st.Prepare(sql) && Bind(st, {Address, name}) && st.Execute()))
                return false;
        return true;
    });
    return r == FrameDone ? 0 : -4;
}

int TGameDBSrvObject::SettleParamWrites(const std::vector<std::string>& Prefixes, std::string Address,
                                        const std::vector<std::string>& Names) {
    // Each row is written to and the write undone: the write waits for a
    // transaction that holds the row (or a row of its key not stored yet)
    // until that one ends, committed or not. The conflict that a committed
    // one leaves is the answer looked for, not a failure.
    const std::string byPrefix =
        "EXECUTE BLOCK (P VARCHAR(40) = ?) AS DECLARE VARIABLE Z INTEGER; "
        "BEGIN "
        "UPDATE CONFIGURATION SET ATTR_NAME = ATTR_NAME WHERE ATTR_NAME STARTING WITH :P; "
        "Z = 1 / 0; "
        "WHEN ANY DO Z = 0; "
        "END";
    const std::string byName =
        "EXECUTE BLOCK (A VARCHAR(40) = ?, N VARCHAR(40) = ?) AS DECLARE VARIABLE Z INTEGER; "
        "BEGIN "
        "UPDATE OR INSERT INTO CONFIGURATION (CLIENT_IP, ATTR_NAME) VALUES (:A, :N) MATCHING (CLIENT_IP, ATTR_NAME); "
        "Z = 1 / 0; "
        "WHEN ANY DO Z = 0; "
        "END";
    for (const std::string& p : Prefixes)
        if (p.empty() || p.size() > PARAM_NAME_MAX)
            return -1;
    for (const std::string& n : Names)
        if (n.empty() || n.size() > PARAM_NAME_MAX)
            return -1;
    if (!Names.empty() && (Address.empty() || Address.size() > PARAM_NAME_MAX))
        return -1;
    const TFrameResult r = Frame("settle parameter writes", StopRule, false, nullptr, [&](rtdb::Statement& st) {
        for (const std::string& p : Prefixes)
            if (!(st.Prepare(byPrefix) && Bind(st, {p}) && st.Execute()))
                return false;
        for (const std::string& n : Names)
            if (!(st.Prepare(byName) && Bind(st, {Address, n}) && st.Execute()))
                return false;
        return true;
    });
    return r == FrameDone ? 0 : -4;
}

// ---------------------------------------------------------------- central log

std::vector<std::string> TGameDBSrvObject::LogPieces(const std::string& Text) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    while (pos < Text.size() && pieces.size() < 20) {
        std::string piece;
        if (pos > 0)
            piece = "\xCB\x87";
        const size_t n = Text.size() - pos < 115 ? Text.size() - pos : 115;
        piece.append(Text, pos, n);
        pos += n;
        if (pos < Text.size())
            piece += "^";
        pieces.push_back(piece);
    }
    return pieces;
}

int TGameDBSrvObject::WriteLog(std::string Address, unsigned long GameID, unsigned long LogType, std::string Text) {
    for (const std::string& piece : LogPieces(Text))
        SQLExecute("EXECUTE PROCEDURE WRITE_LOG(?,?,?,?)", {Address, GameID, LogType, piece});
    return 0;
}

// ---------------------------------------------------------------- saved bets

int TGameDBSrvObject::SaveClientBets(std::string ClientAddress, int GameID, int CreditsOnTable) {
    if (!pBets && pApplication)
        pBets = pApplication->GetModuleByName("Bets1");
    if (!pBets || !ReadBet)
        return -1;
    static const std::string sql = [] {
        std::string cols = "insert into bets_history(GAME_ID,CLIENT_IP,CREDITS_ON_TABLE";
        std::string marks = ") values (?,?,?";
        for (int x = 0; x < 26; ++x)
            for (int y = 0; y < 11; ++y) {
                cols += ",X" + std::to_string(x) + "Y" + std::to_string(y);
                marks += ",?";
            }
        return cols + marks + ")";
    }();
    TSqlArgs args = {GameID, ClientAddress, CreditsOnTable};
    args.reserve(3 + 26 * 11);
    for (int x = 0; x < 26; ++x)
        for (int y = 0; y < 11; ++y)
            args.push_back(ReadBet(pBets, x, y));
    if (InTransaction())
        StartedOnEnter(sql);
    LastStatement = sql;
    // Prepared once per connection: a booking then only sends its values.
    return Frame(
               sql, StopRule, false, nullptr,
               [&](rtdb::Statement& st) {
                   return (st.Parameters() > 0 || st.Prepare(sql)) && Bind(st, args) && st.Execute();
               },
               &betsInsert_) == FrameDone
               ? 0
               : -2;
}

int TGameDBSrvObject::RestoreClientBets(std::string ClientAddress, int GameID, long* CreditsOnTable, long* BetsTotal) {
    if (!pGameClient && pApplication)
        pGameClient = pApplication->GetModuleByName("GameClient1");
    if (!pGameClient || !RestoreBet)
        return -1;
    TQuery q;
    q.rule = StopRule;
    q.sql = "select ";
    for (int x = 0; x < 26; ++x)
        for (int y = 0; y < 11; ++y)
            q.sql += std::string(x || y ? "," : "") + "cast (X" + std::to_string(x) + "Y" + std::to_string(y) +
                     " as integer)";
    q.sql += ", cast (CREDITS_ON_TABLE as integer) from bets_history where bets_history.GAME_ID=? and CLIENT_IP = ?";
    q.args = {GameID, ClientAddress};
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row) {
            result = 1;
            return true;
        }
        long total = 0;
        int c = 1;
        for (int x = 0; x < 26; ++x)
            for (int y = 0; y < 11; ++y, ++c) {
                long v = 0;
                if (st.IsNull(c))
                    continue;
                if (!ReadInt(st, c, v))
                    return false;
                if (v > 0) {
                    RestoreBet(pGameClient, x, y, static_cast<int>(v));
                    total += v;
                }
            }
        long onTable = 0;
        if (!ReadInt(st, c, onTable))
            return false;
        if (CreditsOnTable)
            *CreditsOnTable = onTable;
        if (BetsTotal)
            *BetsTotal = total;
        result = 0;
        return true;
    };
    return RunQuery(q);
}

int TGameDBSrvObject::EraseClientBets(std::string ClientAddress, int GameID) {
    return SQLExecute("delete from BETS_HISTORY where GAME_ID=? and CLIENT_IP = ?", {GameID, ClientAddress}) ? 0 : -2;
}

// ---------------------------------------------------------------- registration

namespace {
bool FirstInt(rtdb::Statement& st, int& result) {
    bool row;
    if (!FirstRow(st, row))
        return false;
    return !row || ReadInt(st, 1, result);
}
}  // namespace

int TGameDBSrvObject::RegisterClient(std::string ClientAddress, int GameID, int Credit, int Language) {
    TQuery q;
    q.sql = "SELECT cast(RESULT as INTEGER) FROM C_REG (?,?,?,?)";
    q.args = {ClientAddress, GameID, Credit, Language};
    q.read = FirstInt;
    return RunQuery(q);
}

int TGameDBSrvObject::UnregisterClient(std::string ClientAddress, int GameID) {
    TQuery q;
    q.sql = "SELECT cast(RESULT as INTEGER) FROM C_UNREG(?,?)";
    q.args = {ClientAddress, GameID};
    q.read = FirstInt;
    return RunQuery(q);
}

int TGameDBSrvObject::IsClientInGame(std::string ClientAddress) {
    TQuery q;
    q.sql = "SELECT cast(RESULT as INTEGER) FROM C_IS_REG(?)";
    q.args = {ClientAddress};
    q.read = FirstInt;
    return RunQuery(q);
}

// ---------------------------------------------------------------- win numbers

int TGameDBSrvObject::GetWinNumberForGame(unsigned long GameID) {
    TQuery q;
    q.sql = "SELECT cast(RES_WIN_NUM as INTEGER) FROM C_GET_WIN_NUM(?)";
    q.args = {GameID};
    q.read = FirstInt;
    return RunQuery(q);
}

int TGameDBSrvObject::GetWinCreditForGame(std::string, unsigned long GameID) {
    TQuery q;
    q.sql = "SELECT cast(RES_WIN_CRE as INTEGER) FROM C_GET_WIN_CRE(?,?,?)";
    q.args = {OwnAddress(), TableAddress(), GameID};
    q.read = FirstInt;
    return RunQuery(q);
}

// Empties WinNumbers and fills it with one column of every row, in the order
// the rows come; 0, or the frame's failure result.
int TGameDBSrvObject::LoadNumberList(const std::string& Sql, int Count, int Column) {
    TQuery q;
    q.rule = RetryRule;
    q.sql = Sql;
    q.args = {Count};
    q.read = [&](rtdb::Statement& st, int& result) {
        WinNumbers.clear();
        while (st.Fetch()) {
            int n = 0;
            if (!ReadInt(st, Column, n))
                return false;
            WinNumbers.push_back(n);
        }
        if (st.LastError().Failed())
            return false;
        result = 0;
        return true;
    };
    return RunQuery(q);
}

int TGameDBSrvObject::LoadWinNums(int Count) {
    return LoadNumberList(
        "select cast(RES_WIN_NUM as INTEGER), RES_GAME_ID from C_WIN_NUM_HIST(?) ORDER BY RES_GAME_ID ASCENDING", Count,
        1);
}

int TGameDBSrvObject::LoadHotCold(int Count) {
    return LoadNumberList(
        "select count(RES_WIN_NUM) as NUM_COUNT, RES_WIN_NUM from c_WIN_NUM_HIST(?) group by RES_WIN_NUM "
        "order by NUM_COUNT ASCENDING",
        Count, 2);
}

// ---------------------------------------------------------------- credit

int TGameDBSrvObject::GetClientCredit(std::string ClientAddress, long GameID, long* Playable, long* Cashable) {
    TQuery q;
    q.rule = RetryRule;
    q.sql = "SELECT cast (RES_CRE_PLAY as INTEGER), cast (RES_CRE_CACHE as INTEGER) FROM C_GET_CRE(?,?)";
    q.args = {ClientAddress, GameID};
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row) {
            result = -1;  // answered: no credit row
            return true;
        }
        long p = Playable ? *Playable : 0, c = Cashable ? *Cashable : 0;
        if (!ReadInt(st, 1, p) || !ReadInt(st, 2, c))
            return false;
        if (Playable)
            *Playable = p;
        if (Cashable)
            *Cashable = c;
        result = 0;
        return true;
    };
    return StartupRead(
        "the credit of " + ClientAddress, [&] { return RunQuery(q); }, [](int r) { return r >= -1; });
}

int TGameDBSrvObject::ClientCreditTransfer(std::string Requester, long GameID, std::string FromAddress,
                                           std::string ToAddress, long Amount, int Cashable, bool ForceCommit) {
    TQuery q;
    q.rule = StopRule;
    q.commitAlways = ForceCommit;
    q.sql = "select cast(result as integer) from C_CRE_TRANS(?,?,?,?,?,?)";
    q.args = {Requester, GameID, FromAddress, ToAddress, Amount, Cashable};
    q.read = FirstInt;
    return RunQuery(q);
}

// ---------------------------------------------------------------- money

int TGameDBSrvObject::ClientMoneyIN(std::string ClientAddress, long GameID, int MonConvID, double Value, int Confirm,
                                    long* Credits) {
    return MoneyIn(
        "SELECT cast(RESULT as INTEGER), cast(RES_MONEY_ID as INTEGER), cast(RES_CREDIT_VALUE as INTEGER) "
        "FROM C_MONEY_IN(?,?,?,?,?)",
        {ClientAddress, GameID, MonConvID, Value, Confirm}, Credits);
}

int TGameDBSrvObject::ClientMoneyINKeeping(std::string ClientAddress, long GameID, int MonConvID, double Value,
                                           int Confirm, long* Credits, const std::string& Name, long Number,
                                           const std::string& Text) {
    unansweredMoneyId_ = 0;
    if (Name.empty() || Name.size() > PARAM_NAME_MAX)
        return -1;
    return MoneyIn(
        "SELECT cast(RESULT as INTEGER), cast(RES_MONEY_ID as INTEGER), cast(RES_CREDIT_VALUE as INTEGER) "
        "FROM C_MONEY_IN_KEEP(?,?,?,?,?,?,?,?)",
        {ClientAddress, GameID, MonConvID, Value, Confirm, Name, Number, Text}, Credits);
}

int TGameDBSrvObject::MoneyIn(const char* sql, TSqlArgs args, long* Credits) {
    TQuery q;
    q.rule = StopRule;
    q.commitAlways = true;
    q.sql = sql;
    q.args = std::move(args);
    long made = 0;  // the record the booking made, known before its commit
    q.read = [&](rtdb::Statement& st, int& result) {
        made = 0;
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row)
            return true;
        int res = 0;
        if (!ReadInt(st, 1, res))
            return false;
        if (res < 0) {
            result = res;
        } else {
            int id = result;
            if (!ReadInt(st, 2, id))
                return false;
            result = id;
            made = id;
        }
        if (Credits) {
            long c = *Credits;
            if (!ReadInt(st, 3, c))
                return false;
            *Credits = c;
        }
        return true;
    };
    const int r = RunQuery(q);
    unansweredMoneyId_ = commitUnknown_ ? made : 0;
    return r;
}

int TGameDBSrvObject::ConfirmMoneyIN(long MoneyID, long* Credits) {
    TQuery q;
    q.rule = StopRule;
    q.commitAlways = true;
    q.sql = "SELECT cast(RESULT as INTEGER), cast(RES_CREDIT_VALUE as INTEGER) FROM C_MONEY_CONFIRM(?)";
    q.args = {MoneyID};
    q.read = ResultAndCredits(Credits);
    const int r = RunQuery(q);
    unansweredMoneyId_ = commitUnknown_ ? MoneyID : 0;
    return r;
}

int TGameDBSrvObject::PendingMoneyIN(std::string ClientAddress, std::vector<TPendingMoney>* Out) {
    TQuery q;
    q.rule = RetryRule;
    q.sql =
        "SELECT RES_MONEY_ID, RES_MON_C_ID, RES_CREDIT_VALUE, cast(RES_OPERATION_TIME as VARCHAR(24)) "
        "FROM C_MONEY_PENDING(?)";
    q.args = {ClientAddress};
    q.read = [&](rtdb::Statement& st, int& result) {
        std::vector<TPendingMoney> rows;
        while (st.Fetch()) {
            TPendingMoney m;
            bool isNull = false;
            if (!ReadInt(st, 1, m.MoneyID) || !ReadInt(st, 2, m.MonConvID) || !ReadInt(st, 3, m.Credits) ||
                !ReadText(st, 4, m.Time, isNull))
                return false;
            rows.push_back(m);
        }
        if (st.LastError().Failed())
            return false;
        if (Out)
            Out->swap(rows);
        result = 0;
        return true;
    };
    return RunQuery(q);
}

int TGameDBSrvObject::ResolveMoneyIN(long MoneyID, int Outcome, long* Credits) {
    TQuery q;
    q.rule = StopRule;
    q.commitAlways = true;
    q.sql = "SELECT cast(RESULT as INTEGER), cast(RES_CREDIT_VALUE as INTEGER) FROM C_MONEY_RESOLVE(?,?)";
    q.args = {MoneyID, Outcome};
    q.read = ResultAndCredits(Credits);
    return RunQuery(q);
}

// Locks the station's balance rows (meters 10 and 11) in a transaction of its
// own: a transaction still changing them (a booking whose commit is on its
// way, or was cut with its connection) is waited for; one that committed
// meanwhile is a conflict, and the frame tries again on a newer view. Once it
// has the locks, every earlier booking of the station is stored or undone
// for good, and the rows read after it tell which.
int TGameDBSrvObject::SettleBookings(std::string ClientAddress) {
    if (InTransaction())
        return -1;  // inside a transaction it would wait for nothing newer than its own view
    TQuery q;
    q.rule = StopRule;
    q.sql = "SELECT COUNTER_VALUE FROM DIGITAL_COUNTERS WHERE CLIENT_IP = ? AND COUNTER_INDEX IN (10, 11) WITH LOCK";
    q.args = {ClientAddress};
    q.read = [](rtdb::Statement& st, int& result) {
        while (st.Fetch()) {
        }
        if (st.LastError().Failed())
            return false;
        result = 0;
        return true;
    };
    return RunQuery(q);
}

int TGameDBSrvObject::ClientBetsSaved(std::string ClientAddress, int GameID) {
    TQuery q;
    q.rule = StopRule;
    q.sql = "SELECT COUNT(*) FROM BETS_HISTORY WHERE GAME_ID = ? AND CLIENT_IP = ?";
    q.args = {GameID, ClientAddress};
    q.read = [](rtdb::Statement& st, int& result) {
        int n = 0;
        if (!FirstInt(st, n))
            return false;
        result = n > 0 ? 1 : 0;
        return true;
    };
    return RunQuery(q);
}

// A money-out names no record in its answer.  The record it made is the
// station's money-out row that the booking's own transaction wrote (its
// record version is that transaction), read in the booking's own statement
// right after the procedure ran: never the newest or highest row of the
// station, which may be one another system wrote or a restored database
// holds above the generator.  The booking runs alone in its transaction, so
// exactly one such row is there; when none or more than one is, the booking
// names no record.  Known before the commit goes out, it tells later
// whether the commit held.
namespace {
std::string MoneyOutMade(const char* call, const char* keepParams) {
    return std::string("EXECUTE BLOCK (ADDR VARCHAR(40) = ?, GID BIGINT = ?, KIND INTEGER = ?, CREDITS INTEGER = ?") +
           keepParams +
           ") RETURNS (RES_MONEY_VALUE DOUBLE PRECISION, RES_MONEY_ID BIGINT) AS "
           "DECLARE VARIABLE R INTEGER; "
           "BEGIN "
           "SELECT RES_MONEY_VALUE, RESULT FROM " +
           call +
           " INTO :RES_MONEY_VALUE, :R; "
           "RES_MONEY_ID = NULL; "
           "IF (R = 0) THEN SELECT IIF(COUNT(*) = 1, MAX(M.MON_ID), NULL) FROM MONETARY M "
           "WHERE M.CLIENT_IP = :ADDR AND M.MON_OPERATION_TYPE = 'OUT' "
           "AND M.RDB$RECORD_VERSION = CURRENT_TRANSACTION INTO :RES_MONEY_ID; "
           "SUSPEND; "
           "END";
}
}  // namespace

double TGameDBSrvObject::ClientMoneyOut(std::string ClientAddress, long GameID, int MonConvID, long Credits) {
    static const std::string sql = MoneyOutMade("C_MONEY_OUT(:ADDR, :GID, :KIND, :CREDITS)", "");
    return MoneyOut(sql, {ClientAddress, GameID, MonConvID, Credits});
}

double TGameDBSrvObject::ClientMoneyOutKeeping(std::string ClientAddress, long GameID, int MonConvID, long Credits,
                                               const std::string& Name, long Number, const std::string& Text) {
    unansweredMoneyId_ = 0;
    if (Name.empty() || Name.size() > PARAM_NAME_MAX)
        return 0;
    static const std::string sql = MoneyOutMade("C_MONEY_OUT_KEEP(:ADDR, :GID, :KIND, :CREDITS, :NAME, :NUM, :STR)",
                                                ", NAME VARCHAR(40) = ?, NUM BIGINT = ?, STR VARCHAR(1024) = ?");
    return MoneyOut(sql, {ClientAddress, GameID, MonConvID, Credits, Name, Number, Text});
}

double TGameDBSrvObject::MoneyOut(const std::string& sql, TSqlArgs args) {
    TQuery q;
    q.rule = StopRule;
    q.commitAlways = true;
    q.result = 0;  // 1 once a money value was read and stored
    q.sql = sql;
    q.args = std::move(args);
    double money = 0;
    long made = 0;  // the record the booking made, known before its commit
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        money = 0;
        made = 0;
        if (!FirstRow(st, row))
            return false;
        if (!row || st.IsNull(1))
            return true;
        if (!st.Get(1, money))
            return false;
        if (money > 0 && !ReadInt(st, 2, made))
            return false;
        result = 1;
        return true;
    };
    const double paid = RunQuery(q) == 1 ? money : 0;
    unansweredMoneyId_ = commitUnknown_ ? made : 0;
    return paid;
}

// Whether a money record is stored is asked by trying to make one with its
// id, undone at once: a booking still on its way that made it holds the id,
// so the try waits for that booking's end (within the call's bound); then a
// committed record answers "exists", and an id free again means it never was
// stored. A record that takes no balance row (a note booked pending) is found
// out as surely as one that does.
int TGameDBSrvObject::MoneyRecordState(std::string ClientAddress, long MoneyID) {
    if (MoneyID <= 0)
        return -1;
    TQuery probe;
    probe.rule = StopRule;
    probe.sql =
        "EXECUTE BLOCK (ID BIGINT = ?) RETURNS (STORED INTEGER) AS "
        "DECLARE VARIABLE Z INTEGER; "
        "BEGIN "
        "STORED = 0; "
        "BEGIN "
        "INSERT INTO MONETARY (MON_ID, MON_OPERATION_TYPE, CLIENT_IP, MON_C_ID, MON_MONEY_VALUE, MON_CREDIT_VALUE) "
        "VALUES (:ID, 'IN', '-', 0, 0, 0); "
        "Z = 1 / 0; "  // the try is never kept
        "WHEN SQLCODE -803 DO STORED = 1; "
        "WHEN SQLCODE -802 DO STORED = 0; "
        "END "
        "SUSPEND; "
        "END";
    probe.args = {MoneyID};
    probe.read = FirstInt;
    const int stored = RunQuery(probe);
    if (stored != 1)
        return stored == 0 ? -1 : stored < -1 ? stored : -4;
    TQuery q;
    q.rule = StopRule;
    q.sql = "SELECT CONFIRMED FROM MONETARY WHERE MON_ID = ? AND CLIENT_IP = ?";
    q.args = {MoneyID, ClientAddress};
    q.read = [](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        int c = -1;
        if (row && !ReadInt(st, 1, c))
            return false;
        result = row ? c : -1;
        return true;
    };
    return RunQuery(q);
}

// ---------------------------------------------------------------- meters

int TGameDBSrvObject::GetCounter(std::string Address, int CounterID, long long* Value, std::string* CountingFrom) {
    TQuery q;
    q.rule = RetryRule;
    q.sql =
        "select cast(RES_COUNTER_VALUE as BIGINT), cast(RES_COUNTING_FROM  as VARCHAR(24)) from  "
        "GET_DIGITAL_CNT(?,?)";
    q.args = {Address, CounterID};
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (row) {
            long long v = Value ? *Value : 0;
            if (!ReadInt(st, 1, v))
                return false;
            std::string from;
            bool isNull = true;
            if (!ReadText(st, 2, from, isNull))
                return false;
            if (Value)
                *Value = v;
            if (CountingFrom && !isNull)
                *CountingFrom = from;
        }
        result = 0;
        return true;
    };
    return StartupRead(
        "meter " + std::to_string(CounterID), [&] { return RunQuery(q); }, [](int r) { return r == 0; });
}

int TGameDBSrvObject::IncCounter(std::string Address, int CounterID, long Amount) {
    const int32_t amount = static_cast<int32_t>(Amount);
    return SQLExecute("execute procedure INC_DIGITAL_CNT(?,?,?)", {Address, CounterID, static_cast<long>(amount)}) ? 0
                                                                                                                   : -2;
}

int TGameDBSrvObject::ResetCounter(std::string, int CounterID) {
    return SQLExecute("execute procedure  RESET_DIGITAL_CNT(?)", {CounterID}) ? 0 : -2;
}

int TGameDBSrvObject::IsMachineRamCleared() {
    TQuery q;
    q.rule = RetryRule;
    q.result = 0;  // any failure answers "not cleared"
    q.sql =
        "select coalesce(sum(COUNTER_VALUE),0) from DIGITAL_COUNTERS where COUNTER_INDEX=51 or "
        "COUNTER_INDEX=52 or COUNTER_INDEX=53 or COUNTER_INDEX=54";
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row)
            return true;
        int64_t sum = -1;
        if (!ReadInt(st, 1, sum))
            return false;
        result = sum == 0 ? 1 : 0;
        return true;
    };
    return RunQuery(q) == 1 ? 1 : 0;
}

int TGameDBSrvObject::GetGlobalCreditStatus() {
    TQuery q;
    q.rule = RetryRule;
    q.sql = "select sum(COUNTER_VALUE) from DIGITAL_COUNTERS where COUNTER_INDEX=10 or COUNTER_INDEX=11";
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row || st.IsNull(1))
            return true;
        int64_t sum = 0;
        if (!st.Get(1, sum))
            return false;
        result = sum > INT_MAX ? INT_MAX : (sum < INT_MIN ? INT_MIN : static_cast<int>(sum));
        return true;
    };
    return RunQuery(q);
}

// ---------------------------------------------------------------- texts

int TGameDBSrvObject::LoadLangDesc(void* pLangMessages) {
    TLangMessages* lm = static_cast<TLangMessages*>(pLangMessages);
    if (!lm)
        return -1;
    TQuery q;
    q.rule = RetryRule;
    q.sql =
        "select cast (LANG_ID as INTEGER), LANG_CAPTION from LANGUAGES where LANGUAGES.LANG_ID>10 and "
        "LANGUAGES.VISIBLE>0";
    q.read = [&](rtdb::Statement& st, int& result) {
        while (st.Fetch()) {
            int id = 0;
            std::string caption;
            bool isNull;
            if (!ReadInt(st, 1, id) || !ReadText(st, 2, caption, isNull))
                return false;
            lm->AddDescriptor(id, caption);
        }
        if (st.LastError().Failed())
            return false;
        result = 0;
        return true;
    };
    return RunQuery(q);
}

int TGameDBSrvObject::LoadLangMsgs(int LangID, void* pLangMessages) {
    TLangMessages* lm = static_cast<TLangMessages*>(pLangMessages);
    if (!lm)
        return -1;
    TQuery q;
    q.rule = RetryRule;
    q.sql =
        "select cast(LANG_MSG_ID as INTEGER),cast(LANG_MSG_SUB_ID as INTEGER), LANG_MESSAGE from LANG_MESSAGES "
        "where LANG_ID = ?";
    q.args = {LangID};
    q.read = [&](rtdb::Statement& st, int& result) {
        while (st.Fetch()) {
            int id = 0, sub = 0;
            std::string text;
            bool isNull;
            if (!ReadInt(st, 1, id) || !ReadInt(st, 2, sub) || !ReadText(st, 3, text, isNull))
                return false;
            if (TLangDescriptor* d = lm->GetDescriptor(LangID))
                d->AddLangMessage(id, sub, text);
        }
        if (st.LastError().Failed())
            return false;
        result = 0;
        return true;
    };
    return RunQuery(q);
}

int TGameDBSrvObject::tmpInsertLangMessage(int MsgID, std::string Text) {
    return SQLExecute("insert into lang_messages(lang_msg_id,lang_msg_sub_id,lang_id,lang_message) values (?,0,11,?)",
                      {MsgID, Text})
               ? 0
               : -2;
}

// ---------------------------------------------------------------- jackpot

namespace {
// Column 1 the result, column 2 the caption.
bool ResultAndCaption(rtdb::Statement& st, int& result, std::string& caption) {
    bool row;
    if (!FirstRow(st, row))
        return false;
    if (!row)
        return true;
    int r = result;
    std::string c;
    bool isNull;
    if (!ReadInt(st, 1, r) || !ReadText(st, 2, c, isNull))
        return false;
    result = r;
    caption = isNull ? std::string() : c;
    return true;
}
}  // namespace

int TGameDBSrvObject::jBet(std::string JackpotID, std::string ClientAddress, long Cents, std::string& Caption) {
    TQuery q;
    q.rule = RetryRule;
    q.sql = "select RES_RESULT, RES_CAPTION from J_BET(?, ?,?)";
    q.args = {JackpotID, ClientAddress, Cents};
    q.read = [&](rtdb::Statement& st, int& result) { return ResultAndCaption(st, result, Caption); };
    return RunQuery(q);
}

int TGameDBSrvObject::jGetStatus(std::string JackpotID, long& PotCents, std::string& Status, long& ClientsIn,
                                 long& ClientsOut, long& ClientsWin, long& ClientsTimeout, std::string& Caption) {
    TQuery q;
    q.rule = RetryRule;
    q.sql =
        "select RES_POT_VALUE_CENTS, RES_JACKPOT_STATUS, RES_CLIENTS_IN, RES_CLIENTS_OUT, RES_CLIENTS_WIN, "
        "RES_CLIENTS_TIMEOUT, RES_RESULT, RES_CAPTION from J_STATUS(?)";
    q.args = {JackpotID};
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row)
            return true;
        long pot = PotCents, in = ClientsIn, out = ClientsOut, win = ClientsWin, to = ClientsTimeout;
        int r = result;
        std::string status, caption;
        bool n1, n2;
        if (!ReadInt(st, 1, pot) || !ReadText(st, 2, status, n1) || !ReadInt(st, 3, in) || !ReadInt(st, 4, out) ||
            !ReadInt(st, 5, win) || !ReadInt(st, 6, to) || !ReadInt(st, 7, r) || !ReadText(st, 8, caption, n2))
            return false;
        PotCents = pot;
        Status = n1 ? std::string() : status;
        ClientsIn = in;
        ClientsOut = out;
        ClientsWin = win;
        ClientsTimeout = to;
        result = r;
        Caption = n2 ? std::string() : caption;
        return true;
    };
    return RunQuery(q);
}

int TGameDBSrvObject::jReset(std::string JackpotID, std::string& Caption) {
    Caption = "jReset: Transaction start error";
    TQuery q;
    q.rule = RetryRule;
    q.sql = "select RES_RESULT, RES_CAPTION from J_RESET(?)";
    q.args = {JackpotID};
    q.beforeExecute = [&] { Caption = "jReset: Statement execute error"; };
    q.read = [&](rtdb::Statement& st, int& result) {
        Caption = "jReset: Statement fetch error";
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row) {
            Caption = "jReset: Statement fetch2 error";
            return true;
        }
        int r = result;
        std::string c;
        bool isNull;
        if (!ReadInt(st, 1, r) || !ReadText(st, 2, c, isNull))
            return false;
        result = r;
        Caption = isNull ? std::string() : c;
        return true;
    };
    return RunQuery(q);
}

int TGameDBSrvObject::jOnOff(std::string JackpotID, short On, std::string& Caption) {
    TQuery q;
    q.rule = RetryRule;
    q.sql = "select RES_RESULT, RES_CAPTION from J_ON_OFF(?,?)";
    q.args = {JackpotID, static_cast<int>(On)};
    q.read = [&](rtdb::Statement& st, int& result) { return ResultAndCaption(st, result, Caption); };
    return RunQuery(q);
}

int TGameDBSrvObject::jGamble(std::string JackpotID, std::string ClientAddress, short Outcome, long Count,
                              long& WinCents, std::string& Caption) {
    TQuery q;
    q.rule = RetryRule;
    q.sql = "select RES_RESULT, RES_CAPTION, RES_WIN_CENTS from J_GAMBLE(?, ?,?,?)";
    q.args = {JackpotID, ClientAddress, static_cast<int>(Outcome), Count};
    q.read = [&](rtdb::Statement& st, int& result) {
        bool row;
        if (!FirstRow(st, row))
            return false;
        if (!row)
            return true;
        int r = result;
        long win = WinCents;
        std::string c;
        bool isNull;
        if (!ReadInt(st, 1, r) || !ReadText(st, 2, c, isNull) || !ReadInt(st, 3, win))
            return false;
        result = r;
        Caption = isNull ? std::string() : c;
        WinCents = win;
        return true;
    };
    return RunQuery(q);
}

int TGameDBSrvObject::jSetToValue(std::string JackpotID, int ValueCents, std::string&) {
    // The exact amount (12.34 for 1234 cents), not three significant digits.
    return SQLExecute("update JACKPOT_PHASE_DATA set POT_VALUE_MONEY=? where JACKPOT_ID=?",
                      {CentsToMoneyText(ValueCents), JackpotID})
               ? 0
               : -2;
}

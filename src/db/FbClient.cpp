// The thin layer over the Firebird client library: databases, transactions, statements, errors.
#include "db/FbClient.h"

#include <dlfcn.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

using namespace Firebird;

namespace rtdb {
namespace {

// The sockets a connect in progress has opened, each with its identity (a
// number closed and opened again by someone else is not the same socket).
// When the connect runs out of its bound the watch shuts them down: the
// client library waits for the answers after its first exchange without a
// bound of its own, and there is no attachment yet that could be aborted.
struct ConnectSockets {
    // Add runs on the thread that is connecting and ShutAll on the watch's thread, so every touch
    // of the list is made under this lock.
    std::mutex m;
    // A noted socket is the descriptor number together with the device and inode fstat gave when
    // it was noted. ShutAll acts only when all three still match, so a number the library has
    // closed and that now names another file is left alone.
    struct Socket {
        int fd;
        dev_t dev;
        ino_t ino;
    };
    std::vector<Socket> sockets;

    // Called from the connect hook before the library's own connect runs. A descriptor fstat
    // cannot read is not noted, and the list only grows for as long as the connect lasts.
    void Add(int fd) {
        struct stat sb;
        if (fstat(fd, &sb) != 0)
            return;
        std::lock_guard<std::mutex> l(m);
        sockets.push_back({fd, sb.st_dev, sb.st_ino});
    }
    // Shuts down those still open: the connect's wait ends with a network error.
    void ShutAll() {
        std::lock_guard<std::mutex> l(m);
        for (const Socket& s : sockets) {
            struct stat sb;
            if (fstat(s.fd, &sb) == 0 && sb.st_dev == s.dev && sb.st_ino == s.ino)
                ::shutdown(s.fd, SHUT_RDWR);
        }
    }
};

// The connect in progress on this thread (set only around the library's attach).
thread_local ConnectSockets* tConnecting = nullptr;

// Read by the watch when a connect runs out of time. While false the watch only marks the connect
// as fired and leaves the sockets open. SetConnectSocketsShutAtBound sets it.
std::atomic<bool> shutConnectSockets{true};

// The client library's own timer of a connect's first exchange runs this
// much longer than the watch of the whole connect: the watch ends a silent
// connect first, and it is told as silent (the library's own end would be
// a refusal, "connection rejected by remote interface").
const int kLibraryConnectMargin = 2;

}  // namespace
}  // namespace rtdb

// Every socket the client library connects on a thread that is attaching a
// database is noted for that attach (see ConnectSockets); all others pass
// untouched. The library's own connect is the next one in the lookup order.
extern "C" int connect(int fd, const struct sockaddr* addr, socklen_t len) {
    // Every connect of the process comes through here, so the hook does nothing but note the
    // descriptor and pass the call on with its arguments unchanged.
    typedef int (*Connect)(int, const struct sockaddr*, socklen_t);
    // Looked up once, on the first connect; a static local's initialisation runs once even when
    // threads race to it.
    static const Connect next = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    // Without a next connect in the lookup order no socket can be connected: the call fails as not
    // implemented.
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    // tConnecting is set only on a thread inside Open's watched attach, so sockets on any other
    // thread are never noted.
    if (rtdb::tConnecting)
        rtdb::tConnecting->Add(fd);
    return next(fd, addr, len);
}

namespace rtdb {
namespace {

// At exit the client library is ended in order: its connections close and
// its own threads are told to stop before the process tears down what they
// use, instead of being left to the library's unload.
struct ClientEnd {
    // Runs at process exit, giving the library up to 5000 ms to close its connections and stop its
    // threads. The reason is "app stopped", which RefuseSignalShutdown lets through. Anything
    // thrown is swallowed, since nothing may leave a destructor run at exit.
    ~ClientEnd() {
        try {
            fb_shutdown(kEndTimeoutMs, fb_shutrsn_app_stopped);
        } catch (...) {
        }
    }
    static constexpr unsigned kEndTimeoutMs = 5000;
};

// The client library catches SIGINT and SIGTERM itself (beside the program's
// own handler) and then cuts every connection of the process at once, in a
// thread of its own: a booking under way fails, and a program ending in
// order meets its connections shut under it (the library's thread has
// aborted the process while doing so). The program decides how it ends, so
// the library's own shut-down on a signal is refused; the one at exit is not.
std::atomic<int> signalShutdownsRefused{0};

// The callback the library calls before it shuts down. Only the signal reason is refused, and each
// refusal is counted for SignalShutdownsRefused; any other reason returns 0 and the shut-down goes
// on.
int RefuseSignalShutdown(const int reason, const int, void*) {
    if (reason != fb_shutrsn_signal)
        return 0;  // go on
    signalShutdownsRefused++;
    return 1;  // refused
}

// The master interface is fetched once, on first use from any thread, and the refusing callback is
// registered in that same step, so no library call is made before it is in place.
IMaster* Master() {
    static IMaster* m = [] {
        IMaster* master = fb_get_master_interface();
        ISC_STATUS_ARRAY st{};
        // Registered for the confirmation phase, where a non-zero return from the callback refuses
        // the shut-down.
        fb_shutdown_callback(st, RefuseSignalShutdown, fb_shut_confirmation, nullptr);
        return master;
    }();
    static ClientEnd end;  // constructed after the library's first use, so destroyed before its unload
    return m;
}

// A status object that is disposed with its scope.
struct Status {
    // Every library call in this file takes &st: operator& hands out the wrapper, and the
    // destructor disposes the status object fetched from the master.
    CheckStatusWrapper w;
    Status() : w(Master()->getStatus()) {}
    ~Status() { w.dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    // Only the error bit counts as failure; warnings do not.
    bool Failed() const { return (w.getState() & IStatus::STATE_ERRORS) != 0; }
    CheckStatusWrapper* operator&() { return &w; }
};

// The first code of the status vector is kept as gdsCode only when the vector starts with a gds
// argument; otherwise gdsCode is 0. The formatted text is cut to fit the 1023 characters of the
// buffer, and the last byte is forced to 0 so a cut text stays terminated.
void FromStatus(Error& e, Status& st) {
    e.kind = Error::Engine;
    const intptr_t* v = st.w.getErrors();
    e.sqlCode = static_cast<int>(isc_sqlcode(v));
    e.gdsCode = (v && v[0] == isc_arg_gds) ? static_cast<long>(v[1]) : 0;
    char buf[1024];
    buf[0] = 0;
    Master()->getUtilInterface()->formatStatus(buf, sizeof(buf) - 1, &st.w);
    buf[sizeof(buf) - 1] = 0;
    e.message = buf;
    if (e.sqlCode == 0)
        e.sqlCode = -999;  // an engine failure always carries a code
}

// A failure on this side, with no codes. IsConnectionLost takes such an error as a lost connection
// only when unanswered is set as well.
void LibError(Error& e, const std::string& msg) {
    e.kind = Error::Library;
    e.sqlCode = 0;
    e.gdsCode = 0;
    e.message = msg;
}

// Ends a library object by its own call (a rollback, a close, a free), which
// releases the object when it succeeds.  On a connection that was cut the
// call is not made; when it was not made or failed, the object is released
// here (also when the library took a lost connection for an ended one).  st
// keeps the call's status.
template <class T, class EndCall>
void EndOrRelease(Database& db, T*& object, Status& st, EndCall end) {
    // The end call is made under a Call, so the watch bounds it too. If the watch fires during it,
    // the status has failed and the object is released here; if the connection was cut beforehand,
    // the call is never made. Either way object is null when this returns.
    bool called = false;
    if (!db.WasCut()) {
        Database::Call call(db);
        end(object, &st);
        called = true;
    }
    if (!called || st.Failed())
        object->release();
    object = nullptr;
}

// 10 to the power n, by repeated multiplication; 1 for n of 0 or below. Up to n = 18 the result
// fits an int64.
int64_t Pow10(int n) {
    int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Turns a raw integer and its scale into decimal text. Scale 2 with v = 3 appends zeros: "300".
// Scale -2 with v = 12345 gives "123.45". Scale -3 with v = 5: "5" has no more digits than the
// scale, so it is padded to "0005" and the point goes in before the last three digits: "0.005".
// With v = -7 and scale -1, the magnitude 7 becomes "0.7" and then "-0.7".
std::string ScaledText(int64_t v, int scale) {
    if (scale >= 0) {
        std::string s = std::to_string(v);
        if (scale > 0)
            s.append(static_cast<size_t>(scale), '0');
        return s;
    }
    const int digits = -scale;
    const bool neg = v < 0;
    // work on the magnitude as unsigned so INT64_MIN is safe
    uint64_t mag = neg ? (~static_cast<uint64_t>(v) + 1) : static_cast<uint64_t>(v);
    std::string s = std::to_string(mag);
    // The padding leaves one digit in front of the point, so the text never starts with ".".
    if (s.size() <= static_cast<size_t>(digits))
        s.insert(0, static_cast<size_t>(digits) + 1 - s.size(), '0');
    s.insert(s.size() - static_cast<size_t>(digits), ".");
    if (neg)
        s.insert(0, "-");
    return s;
}

}  // namespace

// unanswered, set by Blame or by Open's silent-connect case, counts as lost whatever the codes
// say. Engine errors count only for the network, shutdown and bad-handle codes listed, or for SQL
// code -902 carrying no gds code.
bool Error::IsConnectionLost() const {
    if (unanswered)
        return true;
    if (kind != Engine)
        return false;
    switch (gdsCode) {
        case isc_network_error:
        case isc_net_read_err:
        case isc_net_write_err:
        case isc_lost_db_connection:
        case isc_conn_lost:
        case isc_att_shutdown:
        case isc_shutdown:
        case isc_bad_db_handle:
            return true;
        default:
            return sqlCode == -902 && gdsCode == 0;
    }
}

// The number of signal shut-downs the library asked for and was refused.
int SignalShutdownsRefused() {
    return signalShutdownsRefused.load();
}

// Whether a connect that ran out of its bound has its sockets shut down, or is only marked as
// fired.
void SetConnectSocketsShutAtBound(bool shut) {
    shutConnectSockets = shut;
}

// The library's own version number as its util interface gives it, or 0 when asking throws.
int ClientVersion() {
    try {
        return static_cast<int>(Master()->getUtilInterface()->getClientVersion());
    } catch (...) {
        return 0;
    }
}

// ---------------------------------------------------------------- Database

// Cuts a connection whose call has not ended within its bound: the client
// library's abort of an attachment closes its socket on this side, so every
// call waiting on that connection (a statement, a commit, a rollback, the
// detach) ends at once with a network error. One thread per Database, made
// on its first armed call; it waits on its own condition only, so it ends at
// once when told to. The abort is made under the watch's lock, and a call
// takes the watch off under that lock too: the attachment (alive while its
// call is in progress) is never aborted after its call has ended.
struct Database::Watch {
    // Every field below is read and written under this lock, by the calling thread and by Run
    // alike.
    std::mutex m;
    std::condition_variable cv;
    // armed: a call or connect is being watched. fired: its deadline passed while it was armed.
    // stop: the thread is to end.
    bool armed = false, fired = false, stop = false;
    IAttachment* att = nullptr;
    // When set, the watch shuts these sockets down instead of aborting att.
    ConnectSockets* connecting = nullptr;  // armed for a connect instead of a call
    std::chrono::steady_clock::time_point deadline;
    // Made by the first Arm; it lives until the Watch is destroyed.
    std::thread thread;

    // stop is set under the lock and then announced, so Run either sees it before it waits or is
    // woken from its wait; the join then returns promptly.
    ~Watch() {
        {
            std::lock_guard<std::mutex> l(m);
            stop = true;
        }
        cv.notify_all();
        if (thread.joinable())
            thread.join();
    }
    // Armed for a call on the attachment a, or for a connect c (its sockets
    // are shut down when it runs out of time).
    void Arm(IAttachment* a, int ms, ConnectSockets* c = nullptr) {
        // Re-arming replaces the deadline and clears fired, and the notify wakes Run so it waits
        // on the new deadline instead of the old one.
        std::lock_guard<std::mutex> l(m);
        if (!thread.joinable())
            thread = std::thread([this] { Run(); });
        att = a;
        connecting = c;
        deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        armed = true;
        fired = false;
        cv.notify_all();
    }
    // True when the watch cut the connection while it was armed.
    bool Disarm() {
        // Returns fired as it stood at the moment of disarming, so the call that just ended learns
        // whether its connection was cut. Cleared only by the next Arm.
        std::lock_guard<std::mutex> l(m);
        armed = false;
        att = nullptr;
        connecting = nullptr;
        return fired;
    }
    // Only a watch that is still armed reports fired, so a watch disarmed since it fired reads as
    // not fired here.
    bool Fired() {
        std::lock_guard<std::mutex> l(m);
        return armed && fired;
    }
    // Runs on the watch's own thread for the whole life of the Watch, holding the lock except
    // while it waits.
    void Run() {
        std::unique_lock<std::mutex> l(m);
        while (!stop) {
            if (!armed || fired) {
                // Idle, or already fired for this arming: nothing to time until the next Arm or
                // stop.
                cv.wait(l);
                continue;
            }
            // The deadline is copied so a re-arm during the wait is seen: the later check compares
            // it with the live one.
            const auto until = deadline;
            cv.wait_until(l, until);
            // A spurious wake-up, a stop, a disarm, a re-arm or an early wake all go round the
            // loop again without firing.
            if (stop || !armed || fired || deadline != until || std::chrono::steady_clock::now() < until)
                continue;
            // Marked fired before acting, under the same lock that Disarm takes, so the call's End
            // or EndConnect always learns of it.
            fired = true;
            // A connect has no attachment yet: its noted sockets are shut down instead, and its
            // wait ends with a network error.
            if (connecting) {
                if (shutConnectSockets)
                    connecting->ShutAll();
                continue;
            }
            if (!att)
                continue;
            try {
                Status st;
                // The abort is made while the lock is held, and Disarm needs that lock, so the
                // attachment cannot be aborted after its call has ended. A failure of the abort
                // itself is ignored.
                att->cancelOperation(&st, fb_cancel_abort);
            } catch (...) {
            }
        }
    }
};

// Calls nest: only the outermost Call on a connected Database arms the watch, and inner ones only
// count. A bound of 0 or less takes callBoundMs_; the bound used is kept for Blame's message.
Database::Call::Call(Database& db, int boundMs) : db_(db) {
    if (db_.calls_++ == 0 && db_.att_) {
        if (!db_.watch_)
            db_.watch_.reset(new Watch());
        db_.armedBoundMs_ = boundMs > 0 ? boundMs : db_.callBoundMs_;
        db_.watch_->Arm(db_.att_, db_.armedBoundMs_);
        armed_ = true;
    }
}

// Does nothing when no call is counted. When the outermost armed call ends and the watch had
// fired, the cut is kept in cut_ after the call.
void Database::Call::End() {
    if (db_.calls_ == 0)
        return;
    if (--db_.calls_ == 0 && armed_ && db_.watch_->Disarm())
        db_.cut_ = true;
    armed_ = false;
}

// cut_ holds a cut after its call has ended; during a call the watch's fired flag tells it as soon
// as it happens.
bool Database::WasCut() const {
    return cut_ || (calls_ > 0 && watch_ && watch_->Fired());
}

// Only on a cut connection is the error replaced by a network error marked unanswered, whatever
// the library itself reported; otherwise e is left as it is.
void Database::Blame(Error& e) const {
    if (!WasCut())
        return;
    e.kind = Error::Engine;
    e.sqlCode = -902;
    e.gdsCode = isc_network_error;
    e.unanswered = true;
    e.message = "the server of " + ConnectString() + " did not answer within " + std::to_string(armedBoundMs_) +
                " ms: the connection was cut";
}

// Only stores the settings; nothing is connected until Connect or Create.
Database::Database(std::string server, std::string path, std::string user, std::string password, std::string charset,
                   std::string role)
    : server_(std::move(server)),
      path_(std::move(path)),
      user_(std::move(user)),
      password_(std::move(password)),
      charset_(std::move(charset)),
      role_(std::move(role)) {}

// Ends the children and the connection, like Disconnect.
Database::~Database() {
    Disconnect();
}

// An empty server names a local database by its path alone; otherwise "server:path".
std::string Database::ConnectString() const {
    if (server_.empty())
        return path_;
    return server_ + ":" + path_;
}

// Connected and not cut: true with the error cleared. A cut attachment is dropped first, so the
// call opens a new connection.
bool Database::Connect() {
    if (att_ && cut_)
        Disconnect();  // a connection cut for silence: dropped on this side only
    return att_ ? (err_.Clear(), true) : Open(false, 0);
}

// Clears the thread's pointer to the sockets, which live only on Open's stack. Returns true when
// the watch cut the connect; with no watch ever made, false.
bool Database::EndConnect() {
    tConnecting = nullptr;
    return watch_ && watch_->Disarm();
}

// Creating needs an unconnected Database; the new database is attached on success.
bool Database::Create(int pageSize) {
    if (att_) {
        LibError(err_, "Create: already connected");
        return false;
    }
    return Open(true, pageSize);
}

// Builds the connect parameters one by one, each only while the status has not failed, then
// attaches or creates. A failure of any step disposes the builder and leaves the Database
// unconnected, with err_ set.
bool Database::Open(bool create, int pageSize) {
    err_.Clear();
    Status st;
    IXpbBuilder* dpb = nullptr;
    try {
        dpb = Master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        if (!st.Failed() && !user_.empty())
            dpb->insertString(&st, isc_dpb_user_name, user_.c_str());
        if (!st.Failed() && !password_.empty())
            dpb->insertString(&st, isc_dpb_password, password_.c_str());
        if (!st.Failed() && !charset_.empty())
            dpb->insertString(&st, isc_dpb_lc_ctype, charset_.c_str());
        if (!st.Failed() && !role_.empty())
            dpb->insertString(&st, isc_dpb_sql_role_name, role_.c_str());
        // Only an attach to a server with a connect timeout is watched; a create, or a local
        // database, is bounded by nothing here.
        const bool watched = !create && connectTimeout_ > 0 && !server_.empty();
        if (!st.Failed() && connectTimeout_ > 0 && !server_.empty())
            dpb->insertInt(&st, isc_dpb_connect_timeout, connectTimeout_ + (watched ? kLibraryConnectMargin : 0));
        // A database on a server is reached over the network alone. Otherwise a
        // refused open falls through to the embedded engine, which the client
        // loads into this process with its threads (and leaves there).
        if (!st.Failed() && !server_.empty())
            dpb->insertString(&st, isc_dpb_config, "Providers=Remote");
        // Page size and dialect 3 are given only when creating; a page size of 0 or less leaves
        // the server's default.
        if (!st.Failed() && create && pageSize > 0)
            dpb->insertInt(&st, isc_dpb_page_size, pageSize);
        if (!st.Failed() && create)
            dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        if (st.Failed()) {
            FromStatus(err_, st);
            if (dpb)
                dpb->dispose();
            return false;
        }
        // The dispatcher is released right after the attach or create, on success and failure
        // alike.
        IProvider* prov = Master()->getDispatcher();
        const std::string cs = ConnectString();
        // Start of the connect, for telling a silent server from one that refused promptly.
        const auto t0 = std::chrono::steady_clock::now();
        // The library bounds only the first exchange of a connect by its
        // timeout (given a margin); the watch bounds the whole attach.
        ConnectSockets sockets;
        if (watched) {
            if (!watch_)
                watch_.reset(new Watch());
            watch_->Arm(nullptr, connectTimeout_ * 1000, &sockets);
            tConnecting = &sockets;
        }
        IAttachment* a = create ? prov->createDatabase(&st, cs.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st))
                                : prov->attachDatabase(&st, cs.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        // Short-circuit: EndConnect runs only for a watched connect, the one case in which
        // tConnecting was set.
        const bool cutConnect = watched && EndConnect();
        prov->release();
        dpb->dispose();
        dpb = nullptr;
        // A connect the watch cut can still hand back an attachment, which is only released below.
        if (st.Failed() || !a || cutConnect) {
            if (st.Failed() || !a)
                FromStatus(err_, st);
            else
                LibError(err_, "its connection was shut down");
            // A server that took the connection and answered nothing for the
            // whole connect timeout: silent, not refusing, whichever timer
            // ended it (the library's own end of a connect it waited on is a
            // rejection: only a prompt one is a refusal).
            if (cutConnect ||
                (connectTimeout_ > 0 && !server_.empty() &&
                 (err_.IsConnectionLost() || (err_.kind == Error::Engine && err_.gdsCode == isc_connect_reject)) &&
                 std::chrono::steady_clock::now() - t0 >= std::chrono::milliseconds(connectTimeout_ * 1000 - 250))) {
                err_.kind = Error::Engine;
                // A gds code the library gave is kept; only an error without one gets the
                // network-error codes.
                if (err_.gdsCode == 0) {
                    err_.sqlCode = -902;
                    err_.gdsCode = isc_network_error;
                }
                err_.unanswered = true;
                err_.message = "the server of " + cs + " did not answer the connect within " +
                               std::to_string(connectTimeout_) + " s (" + err_.message + ")";
            }
            if (a)
                a->release();  // a connection shut down under it: only our side is left
            return false;
        }
        // A new attachment is never marked cut, whatever happened to the last one.
        att_ = a;
        cut_ = false;
        return true;
    } catch (const std::exception& e) {
        // Clears the thread-local pointer to the stack's sockets and disarms the watch before this
        // frame is left.
        EndConnect();
        if (dpb)
            dpb->dispose();
        LibError(err_, e.what());
    } catch (...) {
        EndConnect();
        if (dpb)
            dpb->dispose();
        LibError(err_, "unknown failure while connecting");
    }
    return false;
}

// Statements are ended before the transactions they run in.
void Database::DropChildren() {
    // Copies, since Invalidate may detach the child from the sets.
    std::set<Statement*> sts = sts_;
    for (Statement* s : sts)
        s->Invalidate();
    std::set<Transaction*> trs = trs_;
    for (Transaction* t : trs)
        t->Invalidate();
}

// Ends every child and then the attachment. False when the detach failed, when the connection had
// been cut already, or when this close itself ran out of closeBoundMs_; att_ is null in every
// case.
bool Database::Disconnect() {
    err_.Clear();
    closeCut_ = false;
    if (!att_)
        return true;
    bool failed = false, cut = false;
    const bool cutBefore = cut_;  // a call cut it: the server is not asked again
    {
        // The close has its own bound, and the children's rollbacks and frees run inside the same
        // Call: a child ended after the watch fired is released instead of asked.
        Call call(*this, closeBoundMs_);
        DropChildren();
        Status st;
        if (!cutBefore)
            att_->detach(&st);
        if (cutBefore || st.Failed()) {
            if (st.Failed())
                FromStatus(err_, st);
            else
                LibError(err_, "the connection to " + ConnectString() + " had been cut");
            att_->release();  // the connection is gone or unusable: drop our side
            failed = true;
        }
        // else detach released the interface
        cut = !cutBefore && WasCut();
        // Ended before att_ is cleared, while the watch still refers to the attachment it was
        // armed with.
        call.End();
        att_ = nullptr;
    }
    // The connection is gone either way; a cut during the close is reported by closeCut_ and the
    // message instead.
    cut_ = false;
    if (cut) {
        closeCut_ = true;
        LibError(err_, "the server did not answer the close of " + ConnectString() + " within " +
                           std::to_string(closeBoundMs_) + " ms: the connection was cut");
        return false;
    }
    return !failed;
}

// The children are ended first, outside any Call. On failure the attachment stays, and err_ tells,
// through Blame, whether it was cut. On success att_ is cleared without a release.
bool Database::Drop() {
    err_.Clear();
    if (!att_) {
        LibError(err_, "Drop: not connected");
        return false;
    }
    DropChildren();
    Status st;
    {
        Call call(*this);
        att_->dropDatabase(&st);
    }
    if (st.Failed()) {
        FromStatus(err_, st);
        Blame(err_);
        return false;
    }
    att_ = nullptr;
    return true;
}

// ---------------------------------------------------------------- Transaction

Transaction::Transaction(Database& db, TrAccess access, TrIsolation iso, TrLock lock)
    : db_(db), access_(access), iso_(iso), lock_(lock) {
    // Registered with the Database so that a disconnect can end it through DropChildren.
    db_.Attach(this);
}

Transaction::~Transaction() {
    Invalidate();
    db_.Detach(this);
}

// Rolls back the transaction, or only releases it when the connection was cut or the rollback
// failed. Not started: nothing to do.
void Transaction::Invalidate() {
    if (!tra_)
        return;
    Status st;
    EndOrRelease(db_, tra_, st, [](ITransaction* t, CheckStatusWrapper* w) { t->rollback(w); });
}

// A transaction already started gives true without a new start. A new start clears
// commitUnanswered_, and a cut connection is refused before anything is sent.
bool Transaction::Start() {
    err_.Clear();
    if (tra_)
        return true;
    commitUnanswered_ = false;
    if (db_.WasCut()) {
        db_.Blame(err_);
        return false;
    }
    if (!db_.IsConnected()) {
        LibError(err_, "Transaction start: database not connected");
        return false;
    }
    Status st;
    IXpbBuilder* tpb = Master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
    if (st.Failed()) {
        FromStatus(err_, st);
        if (tpb)
            tpb->dispose();
        return false;
    }
    // The parameters are write or read access, one isolation and wait or no-wait. Read committed
    // is taken with record versions.
    tpb->insertTag(&st, access_ == TrAccess::Write ? isc_tpb_write : isc_tpb_read);
    switch (iso_) {
        case TrIsolation::Concurrency:
            tpb->insertTag(&st, isc_tpb_concurrency);
            break;
        case TrIsolation::Consistency:
            tpb->insertTag(&st, isc_tpb_consistency);
            break;
        case TrIsolation::ReadCommitted:
            tpb->insertTag(&st, isc_tpb_read_committed);
            tpb->insertTag(&st, isc_tpb_rec_version);
            break;
    }
    tpb->insertTag(&st, lock_ == TrLock::Wait ? isc_tpb_wait : isc_tpb_nowait);
    ITransaction* t = nullptr;
    // Started only when every tag went in; the builder is disposed either way.
    if (!st.Failed()) {
        Database::Call call(db_);
        t = db_.Handle()->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    }
    tpb->dispose();
    if (st.Failed() || !t) {
        FromStatus(err_, st);
        db_.Blame(err_);
        if (t)
            t->release();
        return false;
    }
    tra_ = t;
    return true;
}

// A transaction not started, or already ended, commits to true.
bool Transaction::Commit() {
    err_.Clear();
    if (!tra_)
        return true;
    Status st;
    // On a cut connection the commit is never sent, so the transaction is dropped on this side and
    // known not stored.
    if (db_.WasCut()) {
        db_.Blame(err_);  // nothing was sent: it can never be stored
        tra_->release();
        tra_ = nullptr;
        return false;
    }
    {
        Database::Call call(db_);
        tra_->commit(&st);
    }
    if (st.Failed()) {
        FromStatus(err_, st);
        db_.Blame(err_);
        // A refusal from a live server leaves tra_ in place, so Rollback can still end it.
        if (!err_.IsConnectionLost())
            return false;  // refused and still active: the owner may roll back
        // The request may have reached the server before the connection went.
        commitUnanswered_ = true;
        tra_->release();
        tra_ = nullptr;
        return false;
    }
    tra_ = nullptr;
    return true;
}

// The transaction is forgotten whether the rollback succeeded, failed or was never sent. On a cut
// connection it is skipped and Blame makes the result false.
bool Transaction::Rollback() {
    err_.Clear();
    if (!tra_)
        return true;
    Status st;
    // A rollback that failed (lost connection) forgets the transaction.
    EndOrRelease(db_, tra_, st, [](ITransaction* t, CheckStatusWrapper* w) { t->rollback(w); });
    if (st.Failed())
        FromStatus(err_, st);
    db_.Blame(err_);  // cut, before or during the call: said so
    return !err_.Failed();
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Database& db, Transaction& tr) : db_(db), tr_(tr) {
    // Registered with the Database so that a disconnect can free it through DropChildren.
    db_.Attach(this);
}

Statement::~Statement() {
    FreeAll();
    db_.Detach(this);
}

// Called by the Database's DropChildren; frees the same as the destructor does.
void Statement::Invalidate() {
    FreeAll();
}

// Drops the fetched row and any pending procedure row, then closes or releases an open cursor.
void Statement::Close() {
    hasRow_ = false;
    singleton_ = false;
    if (rs_) {
        Status st;
        EndOrRelease(db_, rs_, st, [](IResultSet* r, CheckStatusWrapper* w) { r->close(w); });
    }
}

// Frees in order: the cursor, the output metadata, the prepared statement, the buffers. Afterwards
// the object is as if never prepared.
void Statement::FreeAll() {
    Close();
    selectable_ = false;
    if (outMeta_) {
        outMeta_->release();
        outMeta_ = nullptr;
    }
    if (stmt_) {
        Status st;
        EndOrRelease(db_, stmt_, st, [](IStatement* t, CheckStatusWrapper* w) { t->free(w); });
    }
    outBuf_.clear();
    params_.clear();
}

// Runs text that is not kept, in the started transaction. A prepared statement on this object is
// freed first.
bool Statement::ExecuteImmediate(const std::string& sql) {
    err_.Clear();
    FreeAll();
    if (db_.WasCut()) {
        db_.Blame(err_);
        return false;
    }
    if (!db_.IsConnected() || !tr_.IsStarted()) {
        LibError(err_, "ExecuteImmediate: no connection or transaction not started");
        return false;
    }
    Status st;
    {
        Database::Call call(db_);
        db_.Handle()->execute(&st, tr_.Handle(), 0, sql.c_str(), SQL_DIALECT_V6, nullptr, nullptr, nullptr, nullptr);
    }
    if (st.Failed()) {
        FromStatus(err_, st);
        db_.Blame(err_);
        return false;
    }
    return true;
}

// Prepares in the started transaction, replacing anything already prepared. It keeps the output
// metadata and sizes the parameter list from the input count.
bool Statement::Prepare(const std::string& sql) {
    err_.Clear();
    FreeAll();
    if (db_.WasCut()) {
        db_.Blame(err_);
        return false;
    }
    if (!db_.IsConnected() || !tr_.IsStarted()) {
        LibError(err_, "Prepare: no connection or transaction not started");
        return false;
    }
    Status st;
    IStatement* s = nullptr;
    {
        Database::Call call(db_);
        s = db_.Handle()->prepare(&st, tr_.Handle(), 0, sql.c_str(), SQL_DIALECT_V6,
                                  IStatement::PREPARE_PREFETCH_METADATA);
    }
    if (st.Failed() || !s) {
        FromStatus(err_, st);
        db_.Blame(err_);
        if (s)
            s->release();
        return false;
    }
    stmt_ = s;
    IMessageMetadata* in = stmt_->getInputMetadata(&st);
    unsigned nin = (!st.Failed() && in) ? in->getCount(&st) : 0;
    if (in)
        in->release();
    // Each step below runs only while the status has not failed, so one failure is reported once
    // and everything prepared is freed.
    outMeta_ = st.Failed() ? nullptr : stmt_->getOutputMetadata(&st);
    unsigned type = st.Failed() ? 0 : stmt_->getType(&st);
    if (st.Failed()) {
        FromStatus(err_, st);
        FreeAll();
        return false;
    }
    params_.assign(nin, Param());
    selectable_ = (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd);
    unsigned len = outMeta_ ? outMeta_->getMessageLength(&st) : 0;
    // At least 1 byte, so outBuf_.data() points into the buffer even for a statement without
    // outputs.
    outBuf_.assign(len ? len : 1, 0);
    return true;
}

// Parameters are numbered from 1 up to the count the prepare found.
bool Statement::CheckParam(int i) {
    if (!stmt_) {
        LibError(err_, "parameter set on a statement that is not prepared");
        return false;
    }
    if (i < 1 || i > static_cast<int>(params_.size())) {
        LibError(err_, "parameter number " + std::to_string(i) + " out of range");
        return false;
    }
    return true;
}

// The parameter goes back to a default Param.
bool Statement::SetNull(int i) {
    if (!CheckParam(i))
        return false;
    params_[i - 1] = Param();
    return true;
}
// Widened, so it is sent as a 64-bit integer like any other integer.
bool Statement::Set(int i, int32_t v) {
    return Set(i, static_cast<int64_t>(v));
}
bool Statement::Set(int i, int64_t v) {
    if (!CheckParam(i))
        return false;
    Param p;
    p.kind = Param::Int;
    p.i = v;
    params_[i - 1] = p;
    return true;
}
bool Statement::Set(int i, double v) {
    if (!CheckParam(i))
        return false;
    Param p;
    p.kind = Param::Dbl;
    p.d = v;
    params_[i - 1] = p;
    return true;
}
bool Statement::Set(int i, const std::string& v) {
    if (!CheckParam(i))
        return false;
    // Texts up to 32000 bytes; the length is sent as a 16-bit prefix.
    if (v.size() > 32000) {
        LibError(err_, "text parameter too long");
        return false;
    }
    Param p;
    p.kind = Param::Str;
    p.s = v;
    params_[i - 1] = p;
    return true;
}
// A null pointer is a NULL parameter, not an empty text.
bool Statement::Set(int i, const char* v) {
    if (!v)
        return SetNull(i);
    return Set(i, std::string(v));
}
bool Statement::Set(int i, const Timestamp& v) {
    if (!CheckParam(i))
        return false;
    Param p;
    p.kind = Param::Ts;
    p.ts = v;
    params_[i - 1] = p;
    return true;
}

// Closes any cursor still open, then sends the parameters as given. A selecting statement opens a
// cursor; any other runs at once, and procedure outputs go to outBuf_. The Call spans building,
// binding and executing.
bool Statement::Execute() {
    err_.Clear();
    Close();
    if (!stmt_) {
        LibError(err_, "Execute: statement not prepared");
        return false;
    }
    if (db_.WasCut()) {
        db_.Blame(err_);
        return false;
    }
    if (!db_.IsConnected() || !tr_.IsStarted()) {
        LibError(err_, "Execute: no connection or transaction not started");
        return false;
    }
    Database::Call call(db_);
    Status st;
    IMessageMetadata* inMeta = nullptr;
    std::vector<unsigned char> inBuf;
    // With parameters, the input message is rebuilt from the prepared one: each parameter's type
    // is set to that of the value bound, and the engine converts to the declared type.
    if (!params_.empty()) {
        IMessageMetadata* orig = stmt_->getInputMetadata(&st);
        IMetadataBuilder* b = st.Failed() ? nullptr : orig->getBuilder(&st);
        for (unsigned i = 0; i < params_.size() && !st.Failed(); ++i) {
            const Param& p = params_[i];
            // Bit 0 of a type is the nullable flag: it is cleared to read the type, and every type
            // set below adds it back.
            unsigned otype = orig->getType(&st, i) & ~1u;
            switch (p.kind) {
                case Param::Null:
                    // A NULL keeps the declared type and only its indicator is set.
                    b->setType(&st, i, otype + 1);
                    break;
                case Param::Int:
                    b->setType(&st, i, SQL_INT64 + 1);
                    b->setLength(&st, i, sizeof(ISC_INT64));
                    b->setScale(&st, i, 0);
                    break;
                case Param::Dbl:
                    b->setType(&st, i, SQL_DOUBLE + 1);
                    b->setLength(&st, i, sizeof(double));
                    b->setScale(&st, i, 0);
                    break;
                case Param::Str: {
                    // A text sent to a text or blob parameter keeps that parameter's character
                    // set; for any other parameter 0 is given.
                    unsigned cs =
                        (otype == SQL_TEXT || otype == SQL_VARYING || otype == SQL_BLOB) ? orig->getCharSet(&st, i) : 0;
                    b->setType(&st, i, SQL_VARYING + 1);
                    // An empty text still gets a length of 1; its 16-bit prefix holds 0.
                    b->setLength(&st, i, p.s.empty() ? 1 : static_cast<unsigned>(p.s.size()));
                    b->setCharSet(&st, i, cs);
                    b->setScale(&st, i, 0);
                    break;
                }
                case Param::Ts:
                    b->setType(&st, i, SQL_TIMESTAMP + 1);
                    b->setLength(&st, i, sizeof(ISC_TIMESTAMP));
                    b->setScale(&st, i, 0);
                    break;
            }
        }
        if (!st.Failed())
            inMeta = b->getMetadata(&st);
        if (b)
            b->release();
        if (orig)
            orig->release();
        if (st.Failed() || !inMeta) {
            FromStatus(err_, st);
            if (inMeta)
                inMeta->release();
            return false;
        }
        // The message holds each value at its offset and each null indicator at its null offset,
        // as the rebuilt metadata gives them.
        inBuf.assign(inMeta->getMessageLength(&st), 0);
        IUtil* util = Master()->getUtilInterface();
        for (unsigned i = 0; i < params_.size() && !st.Failed(); ++i) {
            const Param& p = params_[i];
            unsigned char* data = &inBuf[inMeta->getOffset(&st, i)];
            int16_t* nul = reinterpret_cast<int16_t*>(&inBuf[inMeta->getNullOffset(&st, i)]);
            *nul = p.kind == Param::Null ? -1 : 0;
            switch (p.kind) {
                case Param::Null:
                    break;
                case Param::Int:
                    std::memcpy(data, &p.i, sizeof(p.i));
                    break;
                case Param::Dbl:
                    std::memcpy(data, &p.d, sizeof(p.d));
                    break;
                case Param::Str: {
                    uint16_t n = static_cast<uint16_t>(p.s.size());
                    std::memcpy(data, &n, sizeof(n));
                    if (n)
                        std::memcpy(data + sizeof(n), p.s.data(), n);
                    break;
                }
                case Param::Ts: {
                    ISC_TIMESTAMP ts;
                    // Date and time are packed by the library's util interface; fraction is taken
                    // as the library's own fraction of a second.
                    ts.timestamp_date = util->encodeDate(p.ts.year, p.ts.month, p.ts.day);
                    ts.timestamp_time = util->encodeTime(p.ts.hour, p.ts.minute, p.ts.second, p.ts.fraction);
                    std::memcpy(data, &ts, sizeof(ts));
                    break;
                }
            }
        }
    }
    if (selectable_) {
        rs_ = st.Failed()
                  ? nullptr
                  : stmt_->openCursor(&st, tr_.Handle(), inMeta, inBuf.empty() ? nullptr : inBuf.data(), outMeta_, 0);
    } else if (!st.Failed()) {
        // Procedure outputs are taken only when the statement has output columns.
        const bool out = outMeta_ && outMeta_->getCount(&st) > 0;
        stmt_->execute(&st, tr_.Handle(), inMeta, inBuf.empty() ? nullptr : inBuf.data(), out ? outMeta_ : nullptr,
                       out ? outBuf_.data() : nullptr);
        // EXECUTE PROCEDURE with outputs: the one row is handed out by the first Fetch.
        if (!st.Failed() && out)
            singleton_ = true;
    }
    if (inMeta)
        inMeta->release();
    // Ended before Blame, so a cut during the execute is already in the Database's cut_ when the
    // error is written.
    call.End();
    if (st.Failed()) {
        FromStatus(err_, st);
        db_.Blame(err_);
        // A cursor that failed to open leaves none behind.
        if (rs_) {
            rs_->release();
            rs_ = nullptr;
        }
        return false;
    }
    return true;
}

// After a procedure's execute, the first Fetch hands out the row already in outBuf_, once. A
// cursor's end of rows closes it and returns false with no error set.
bool Statement::Fetch() {
    err_.Clear();
    hasRow_ = false;
    if (singleton_) {
        singleton_ = false;
        hasRow_ = true;
        return true;
    }
    if (!rs_) {
        LibError(err_, "Fetch: no open cursor");
        return false;
    }
    if (db_.WasCut()) {
        db_.Blame(err_);
        Close();
        return false;
    }
    Status st;
    int r;
    {
        Database::Call call(db_);
        r = rs_->fetchNext(&st, outBuf_.data());
    }
    if (r == IStatus::RESULT_OK) {
        hasRow_ = true;
        return true;
    }
    if (st.Failed()) {
        FromStatus(err_, st);
        db_.Blame(err_);
        Close();
        return false;
    }
    Close();  // end of rows
    return false;
}

// Rows changed by the last execute; 0 when nothing is prepared, the connection is cut or asking
// fails.
int Statement::AffectedRows() {
    if (!stmt_ || db_.WasCut())
        return 0;
    Status st;
    Database::Call call(db_);
    ISC_UINT64 n = stmt_->getAffectedRecords(&st);
    return st.Failed() ? 0 : static_cast<int>(n);
}

// Output columns of the prepared statement; 0 when nothing is prepared.
int Statement::Columns() const {
    if (!outMeta_)
        return 0;
    Status st;
    unsigned n = outMeta_->getCount(&st);
    return st.Failed() ? 0 : static_cast<int>(n);
}

ColType Statement::ColumnType(int c) const {
    if (c < 1 || c > Columns())
        return ColType::Unknown;
    Status st;
    // The nullable flag is cleared, so the nullable and non-nullable forms of a type map alike.
    unsigned t = outMeta_->getType(&st, static_cast<unsigned>(c - 1)) & ~1u;
    switch (t) {
        case SQL_SHORT:
            return ColType::Smallint;
        case SQL_LONG:
            return ColType::Integer;
        case SQL_INT64:
            return ColType::Bigint;
        case SQL_FLOAT:
            return ColType::Float;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            return ColType::Double;
        case SQL_TEXT:
            return ColType::Char;
        case SQL_VARYING:
            return ColType::Varchar;
        case SQL_TIMESTAMP:
            return ColType::Timestamp;
        case SQL_TYPE_DATE:
            return ColType::Date;
        case SQL_TYPE_TIME:
            return ColType::Time;
        case SQL_BOOLEAN:
            return ColType::Boolean;
        case SQL_BLOB:
            return ColType::Blob;
        default:
            return ColType::Unknown;
    }
}

// Negative for decimals: -2 for two digits after the point.
int Statement::ColumnScale(int c) const {
    if (c < 1 || c > Columns())
        return 0;
    Status st;
    return outMeta_->getScale(&st, static_cast<unsigned>(c - 1));
}

// The column's alias, or empty for a column out of range.
std::string Statement::ColumnName(int c) const {
    if (c < 1 || c > Columns())
        return std::string();
    Status st;
    const char* a = outMeta_->getAlias(&st, static_cast<unsigned>(c - 1));
    return a ? std::string(a) : std::string();
}

// Every read by column checks first that a row was fetched and that c lies in 1 to Columns().
bool Statement::Ready(int c) {
    if (!hasRow_) {
        LibError(err_, "column read without a fetched row");
        return false;
    }
    if (c < 1 || c > Columns()) {
        LibError(err_, "column number " + std::to_string(c) + " out of range");
        return false;
    }
    return true;
}

// No checks of its own: Ready must have passed for c. The value lies at its offset in outBuf_.
const unsigned char* Statement::Col(int c, unsigned* type) const {
    Status st;
    const unsigned i = static_cast<unsigned>(c - 1);
    *type = outMeta_->getType(&st, i) & ~1u;
    return &outBuf_[outMeta_->getOffset(&st, i)];
}

// An unreadable column counts as NULL, and err_ tells why through Ready.
bool Statement::IsNull(int c) const {
    if (!hasRow_ || c < 1 || c > Columns()) {
        const_cast<Statement*>(this)->Ready(c);
        return true;
    }
    Status st;
    int16_t n;
    // A non-zero indicator is NULL.
    std::memcpy(&n, &outBuf_[outMeta_->getNullOffset(&st, static_cast<unsigned>(c - 1))], sizeof(n));
    return n != 0;
}

// Reads the column as a whole number. NULL gives false with isNull set and no error. Integer types
// are brought to their scale: 12345 at scale -2 gives 123, the division dropping the fraction
// toward zero. Float and double are cut to their whole part with the scale ignored, and text is
// parsed as a decimal integer.
bool Statement::GetInt64Scaled(int c, int64_t& v, bool& isNull) {
    err_.Clear();
    isNull = false;
    if (!Ready(c))
        return false;
    if (IsNull(c)) {
        isNull = true;
        return false;
    }
    unsigned type;
    const unsigned char* p = Col(c, &type);
    const int scale = ColumnScale(c);
    int64_t raw;
    switch (type) {
        case SQL_SHORT: {
            int16_t x;
            std::memcpy(&x, p, 2);
            raw = x;
            break;
        }
        case SQL_LONG: {
            int32_t x;
            std::memcpy(&x, p, 4);
            raw = x;
            break;
        }
        case SQL_INT64: {
            int64_t x;
            std::memcpy(&x, p, 8);
            raw = x;
            break;
        }
        case SQL_BOOLEAN:
            raw = *p ? 1 : 0;
            break;
        case SQL_FLOAT: {
            float x;
            std::memcpy(&x, p, 4);
            v = static_cast<int64_t>(x);
            return true;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double x;
            std::memcpy(&x, p, 8);
            // Only doubles inside plus or minus 9.2e18 are turned into an int64; a NaN fails this
            // test too.
            if (!(x > -9.2e18 && x < 9.2e18)) {
                LibError(err_, "column " + std::to_string(c) + ": value out of integer range");
                return false;
            }
            v = static_cast<int64_t>(x);
            return true;
        }
        case SQL_TEXT:
        case SQL_VARYING: {
            std::string s;
            if (!Get(c, s))
                return false;
            char* end = nullptr;
            errno = 0;
            long long x = std::strtoll(s.c_str(), &end, 10);
            // Trailing blanks, as a CHAR column pads its text, are allowed; anything else after
            // the digits, an empty text or a value out of range fails.
            while (end && *end == ' ')
                ++end;
            if (s.empty() || errno || !end || *end) {
                LibError(err_, "column " + std::to_string(c) + ": text is not an integer");
                return false;
            }
            v = x;
            return true;
        }
        default:
            LibError(err_, "column " + std::to_string(c) + ": not a number");
            return false;
    }
    if (scale < 0)
        raw /= Pow10(-scale);
    else if (scale > 0)
        raw *= Pow10(scale);
    v = raw;
    return true;
}

bool Statement::Get(int c, int64_t& v) {
    bool isNull;
    int64_t x;
    if (!GetInt64Scaled(c, x, isNull))
        return false;
    v = x;
    return true;
}

// Read as 64 bits, then refused when outside the 32-bit range, with v unchanged.
bool Statement::Get(int c, int32_t& v) {
    bool isNull;
    int64_t x;
    if (!GetInt64Scaled(c, x, isNull))
        return false;
    if (x < INT32_MIN || x > INT32_MAX) {
        LibError(err_, "column " + std::to_string(c) + ": value out of 32-bit range");
        return false;
    }
    v = static_cast<int32_t>(x);
    return true;
}

bool Statement::Get(int c, int16_t& v) {
    bool isNull;
    int64_t x;
    if (!GetInt64Scaled(c, x, isNull))
        return false;
    if (x < INT16_MIN || x > INT16_MAX) {
        LibError(err_, "column " + std::to_string(c) + ": value out of 16-bit range");
        return false;
    }
    v = static_cast<int16_t>(x);
    return true;
}

// Any non-zero value is true.
bool Statement::Get(int c, bool& v) {
    bool isNull;
    int64_t x;
    if (!GetInt64Scaled(c, x, isNull))
        return false;
    v = x != 0;
    return true;
}

// Reads the column as a double. NULL or an unreadable column gives false: err_ tells which, and v
// is left unchanged.
bool Statement::Get(int c, double& v) {
    err_.Clear();
    if (!Ready(c) || IsNull(c))
        return false;
    unsigned type;
    const unsigned char* p = Col(c, &type);
    const int scale = ColumnScale(c);
    switch (type) {
        case SQL_FLOAT: {
            float x;
            std::memcpy(&x, p, 4);
            v = x;
            return true;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double x;
            std::memcpy(&x, p, 8);
            v = x;
            return true;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t raw = 0;
            if (type == SQL_SHORT) {
                int16_t x;
                std::memcpy(&x, p, 2);
                raw = x;
            } else if (type == SQL_LONG) {
                int32_t x;
                std::memcpy(&x, p, 4);
                raw = x;
            } else
                std::memcpy(&raw, p, 8);
            v = static_cast<double>(raw) * std::pow(10.0, scale);
            // For a negative scale the value is recomputed from its decimal text: 123 at scale -2
            // reads "1.23", and strtod gives the double nearest 1.23, which multiplying by an
            // inexact 0.01 need not give.
            if (scale < 0)
                v = std::strtod(ScaledText(raw, scale).c_str(), nullptr);  // nearest double
            return true;
        }
        case SQL_TEXT:
        case SQL_VARYING: {
            std::string s;
            if (!Get(c, s))
                return false;
            char* end = nullptr;
            v = std::strtod(s.c_str(), &end);
            while (end && *end == ' ')
                ++end;
            if (s.empty() || !end || *end) {
                LibError(err_, "column " + std::to_string(c) + ": text is not a number");
                return false;
            }
            return true;
        }
        default:
            LibError(err_, "column " + std::to_string(c) + ": not a number");
            return false;
    }
}

// Reads any column but an unknown type as text, NULL giving false. CHAR comes with its padding at
// the declared length. VARCHAR has its length prefix cut to the declared length. Numbers come in
// decimal, and a blob is read in full.
bool Statement::Get(int c, std::string& v) {
    err_.Clear();
    if (!Ready(c) || IsNull(c))
        return false;
    unsigned type;
    const unsigned char* p = Col(c, &type);
    Status st;
    const unsigned len = outMeta_->getLength(&st, static_cast<unsigned>(c - 1));
    switch (type) {
        case SQL_TEXT:
            v.assign(reinterpret_cast<const char*>(p), len);
            return true;
        case SQL_VARYING: {
            uint16_t n;
            std::memcpy(&n, p, 2);
            if (n > len)
                n = static_cast<uint16_t>(len);
            v.assign(reinterpret_cast<const char*>(p + 2), n);
            return true;
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t raw = 0;
            if (type == SQL_SHORT) {
                int16_t x;
                std::memcpy(&x, p, 2);
                raw = x;
            } else if (type == SQL_LONG) {
                int32_t x;
                std::memcpy(&x, p, 4);
                raw = x;
            } else
                std::memcpy(&raw, p, 8);
            // The scale is kept: 12345 at scale -2 reads "123.45".
            v = ScaledText(raw, ColumnScale(c));
            return true;
        }
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double d = 0;
            Get(c, d);
            char buf[64];
            // Up to 15 significant digits.
            std::snprintf(buf, sizeof buf, "%.15g", d);
            v = buf;
            return true;
        }
        case SQL_BOOLEAN:
            v = *p ? "true" : "false";
            return true;
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME: {
            Timestamp t;
            Get(c, t);
            char buf[64];
            if (type == SQL_TYPE_DATE)
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
            else if (type == SQL_TYPE_TIME)
                std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%04d", t.hour, t.minute, t.second, t.fraction);
            else
                std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%04d", t.year, t.month, t.day, t.hour,
                              t.minute, t.second, t.fraction);
            v = buf;
            return true;
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof(id));
            if (db_.WasCut()) {
                db_.Blame(err_);
                return false;
            }
            Database::Call call(db_);
            // The blob is opened by its id in this statement's transaction; without a connection
            // or a transaction no blob is opened.
            IBlob* blob =
                db_.Handle() && tr_.Handle() ? db_.Handle()->openBlob(&st, tr_.Handle(), &id, 0, nullptr) : nullptr;
            if (st.Failed() || !blob) {
                if (st.Failed()) {
                    FromStatus(err_, st);
                    db_.Blame(err_);
                } else
                    LibError(err_, "blob read without a transaction");
                return false;
            }
            std::string out;
            char buf[4096];
            for (;;) {
                unsigned got = 0;
                // Segments are read 4096 bytes at a time until the library reports neither a full
                // nor a partial segment.
                int r = blob->getSegment(&st, sizeof buf, buf, &got);
                if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                    out.append(buf, got);
                else
                    break;
            }
            if (st.Failed()) {
                FromStatus(err_, st);
                db_.Blame(err_);
                blob->release();
                return false;
            }
            // Closing on success releases the blob; after a failed close it is released here, and
            // the text read is still returned.
            blob->close(&st);
            if (st.Failed())
                blob->release();
            v = out;
            return true;
        }
        default:
            LibError(err_, "column " + std::to_string(c) + ": type cannot be read as text");
            return false;
    }
}

// A date column leaves the time fields 0, and a time column leaves the date fields 0; any type
// other than date or time is refused.
bool Statement::Get(int c, Timestamp& v) {
    err_.Clear();
    if (!Ready(c) || IsNull(c))
        return false;
    unsigned type;
    const unsigned char* p = Col(c, &type);
    IUtil* util = Master()->getUtilInterface();
    Timestamp t;
    unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, f = 0;
    if (type == SQL_TIMESTAMP) {
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, p, sizeof ts);
        util->decodeDate(ts.timestamp_date, &y, &mo, &d);
        util->decodeTime(ts.timestamp_time, &h, &mi, &s, &f);
    } else if (type == SQL_TYPE_DATE) {
        ISC_DATE x;
        std::memcpy(&x, p, sizeof x);
        util->decodeDate(x, &y, &mo, &d);
    } else if (type == SQL_TYPE_TIME) {
        ISC_TIME x;
        std::memcpy(&x, p, sizeof x);
        util->decodeTime(x, &h, &mi, &s, &f);
    } else {
        LibError(err_, "column " + std::to_string(c) + ": not a date or time");
        return false;
    }
    t.year = static_cast<int>(y);
    t.month = static_cast<int>(mo);
    t.day = static_cast<int>(d);
    t.hour = static_cast<int>(h);
    t.minute = static_cast<int>(mi);
    t.second = static_cast<int>(s);
    t.fraction = static_cast<int>(f);
    v = t;
    return true;
}

}  // namespace rtdb

// The game master simulator's XML-RPC methods, recording every call.
#include "SimServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xmlrpcpp/XmlRpcException.h>
#include <xmlrpcpp/XmlRpcServerConnection.h>
#include <xmlrpcpp/XmlRpcServerMethod.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>

using XmlRpc::XmlRpcException;
using XmlRpc::XmlRpcValue;

namespace gm {

namespace {

const char* const kMask = "********";

// A default XmlRpcValue has an invalid type; setSize(0) makes it an array with no elements, so
// Record can call size() and index the copy and Format prints "[]".
XmlRpcValue EmptyArray() {
    XmlRpcValue v;
    v.setSize(0);
    return v;
}

// Any parameter value that is not an array counts as zero parameters, so every argument helper
// reports a missing argument instead of indexing a scalar.
int Count(const XmlRpcValue& params) {
    if (params.getType() != XmlRpcValue::TypeArray)
        return 0;
    return params.size();
}

// Only TypeInt is accepted, so a boolean or double faults too; the fault code is 2 and the number
// is 1-based. For example, a string at index 0 for "phase" gives "parameter 1 (phase) must be an
// int".
int IntArg(const XmlRpcValue& params, int i, const char* what) {
    if (i >= Count(params) || params[i].getType() != XmlRpcValue::TypeInt)
        throw XmlRpcException(std::string("parameter ") + std::to_string(i + 1) + " (" + what + ") must be an int", 2);
    return static_cast<int>(params[i]);
}

// The default applies only when the parameter is absent; a parameter that is present but has the
// wrong type still faults through IntArg.
int IntArgOr(const XmlRpcValue& params, int i, int dflt, const char* what) {
    if (i >= Count(params))
        return dflt;
    return IntArg(params, i, what);
}

// Same rules as IntArg, for strings: absent or not TypeString gives fault code 2.
std::string StringArg(const XmlRpcValue& params, int i, const char* what) {
    if (i >= Count(params) || params[i].getType() != XmlRpcValue::TypeString)
        throw XmlRpcException(std::string("parameter ") + std::to_string(i + 1) + " (" + what + ") must be a string",
                              2);
    return static_cast<std::string>(params[i]);
}

// Index of the access code among the parameters of a method, -1 when it has none.
int AccessCodeIndex(const std::string& method) {
    // These indexes must match the ones the handlers pass to CheckAccessCode (5 after the five
    // date fields, 1 after the script), so Record masks exactly the code.
    if (method == "SetDateTime")
        return 5;
    if (method == "RunScript" || method == "RunScriptDetach")
        return 1;
    return -1;
}

// The element order is the order of the answer on the wire; only element 13 (jackpot status) is a
// string, the other eighteen are ints.
XmlRpcValue GameStateValue(const GameState& s) {
    XmlRpcValue v;
    v.setSize(19);
    v[0] = s.phase;
    v[1] = s.timeLeft;
    v[2] = s.gameId;
    v[3] = s.winNumber;
    v[4] = s.fullGameTime;
    v[5] = s.fullBetTime;
    v[6] = s.timeLeftPercent;
    v[7] = s.doors;
    v[8] = s.ballLaps;
    v[9] = s.blowTime;
    v[10] = s.wheelSpeedAtBlow;
    v[11] = s.luckyNumber;
    v[12] = s.potCents;
    v[13] = s.jackpotStatus;
    v[14] = s.jackpotGame;
    v[15] = s.bonusSpinGame;
    v[16] = s.bonusMultiplicatorPercent;
    v[17] = s.freeSpinNextGame;
    v[18] = s.startPressedByOther;
    return v;
}

}  // namespace

// ---------------------------------------------------------------------------

bool LoopbackServer::Listen(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    // Bound to the loopback address only, so only clients on this machine can connect.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // The listening socket is non-blocking, so an accept with nothing pending returns at once
    // instead of stopping the dispatch loop.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof a;
    // getsockname reads back the bound port; with port 0 the kernel picks a free one, and _port
    // then holds that choice.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        return false;
    }
    _port = ntohs(a.sin_port);
    setfd(fd);
    _disp.addSource(this, XmlRpc::XmlRpcDispatch::ReadableEvent);
    listening_ = true;
    return true;
}

namespace {

// A client connection that reports each complete request to the server and
// can hold it unanswered without stopping the server.
class SimConnection : public XmlRpc::XmlRpcServerConnection {
public:
    // The true argument lets the dispatcher delete the connection when it closes; the destructor
    // then removes it from the server's held set, so ReleaseHeld never reaches a deleted
    // connection.
    SimConnection(int fd, LoopbackServer* server) : XmlRpc::XmlRpcServerConnection(fd, server, true), owner_(server) {}
    ~SimConnection() override { owner_->Unhold(this); }

    // Returning 0 closes the connection; any other value is the event mask the dispatcher waits
    // for next on this socket.
    unsigned handleEvent(unsigned eventType) override {
        if (held_) {
            // holding is SimServer's lambda: true while the hang deadline lies in the future. Once
            // it turns false, the code below drops the hold and the request goes on to be
            // answered.
            if (owner_->holding && owner_->holding()) {
                // Still held: only notice a client that hangs up meanwhile.
                char c;
                // MSG_PEEK leaves any byte in the socket. A result of 0 means the client closed;
                // EAGAIN means the link is still open with nothing new, so the hold goes on.
                ssize_t n = ::recv(getfd(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                    return 0;
                if (n > 0)
                    ::usleep(1000);  // a client that sends more while held must not make us spin
                return XmlRpc::XmlRpcDispatch::ReadableEvent;
            }
            held_ = false;
            owner_->Unhold(this);
        }
        (void)eventType;
        // A false return from either read ends the connection; otherwise the state moves on as the
        // header and body arrive over one or more events.
        if (_connectionState == READ_HEADER && !readHeader())
            return 0;
        if (_connectionState == READ_REQUEST && !readRequest())
            return 0;
        if (_connectionState == WRITE_RESPONSE) {
            // seen_ makes onRequest, and so the recording and the hold decision, happen once per
            // request, although handleEvent comes back here after a hold ends.
            if (_response.empty() && !seen_) {
                seen_ = true;
                XmlRpcValue params;
                std::string name = parseRequest(params);  // parses a copy; the request stays for the answer
                if (owner_->onRequest && owner_->onRequest(name, params)) {
                    // While held, the connection waits for readability only, which the peek above
                    // uses to notice a hang-up; ReleaseHeld later switches it to writable so the
                    // answer goes out.
                    held_ = true;
                    owner_->Hold(this);
                    return XmlRpc::XmlRpcDispatch::ReadableEvent;
                }
            }
            // With no response built yet, writeResponse runs executeRequest first. So a held
            // call's method runs only after the release, and its answer reflects the state at that
            // moment.
            if (!writeResponse())
                return 0;
            // Once the whole answer is sent on a kept-alive connection, the state returns to
            // reading, so seen_ is cleared for the next request.
            if (_connectionState != WRITE_RESPONSE)
                seen_ = false;  // the next request on this connection
        }
        // While part of the answer is still unsent, wait for writability; otherwise wait for the
        // next request.
        return _connectionState == WRITE_RESPONSE ? XmlRpc::XmlRpcDispatch::WritableEvent
                                                  : XmlRpc::XmlRpcDispatch::ReadableEvent;
    }

protected:
    // A non-empty rawAnswer body (deep or big rules) replaces the whole answer, so the method's
    // handler never runs for that call. An empty string falls through to normal dispatch.
    void executeRequest() override {
        if (owner_->rawAnswer) {
            XmlRpcValue params;
            // parseRequest is used here only to learn the method name; the parsed params are
            // dropped.
            const std::string body = owner_->rawAnswer(parseRequest(params));
            if (!body.empty()) {
                // generateHeader adds the HTTP header, including the content length of this body.
                _response = generateHeader(body) + body;
                return;
            }
        }
        XmlRpc::XmlRpcServerConnection::executeRequest();
    }

private:
    LoopbackServer* owner_;
    bool held_ = false;
    bool seen_ = false;
};

}  // namespace

LoopbackServer::~LoopbackServer() {
    Close();
}

// Every accepted client gets the connection class that can be held.
XmlRpc::XmlRpcServerConnection* LoopbackServer::createConnection(int socket) {
    return new SimConnection(socket, this);
}

// This only marks held connections writable. Each one leaves the held set in its own handleEvent,
// and only once holding() returns false, so callers must end the hang first, as both callers do.
void LoopbackServer::ReleaseHeld() {
    for (XmlRpc::XmlRpcSource* c : held_)
        _disp.setSourceEvents(c, XmlRpc::XmlRpcDispatch::WritableEvent);
}

void LoopbackServer::Close() {
    shutdown();  // closes every client connection and the listening socket
    listening_ = false;
}

// ---------------------------------------------------------------------------

class SimServer::Method : public XmlRpc::XmlRpcServerMethod {
public:
    // The null server keeps the base class from registering the method itself; SimServer::Add
    // registers it after storing it.
    Method(SimServer* owner, const std::string& name, Handler handler, bool control)
        : XmlRpc::XmlRpcServerMethod(name, nullptr), owner_(owner), handler_(std::move(handler)), control_(control) {}

    // Every call goes through Invoke, which adds the scripted faults and answer rules and turns
    // exceptions into XML-RPC faults.
    void execute(XmlRpcValue& params, XmlRpcValue& result) override {
        owner_->Invoke(_name, handler_, control_, params, result);
    }

private:
    SimServer* owner_;
    Handler handler_;
    bool control_;
};

SimServer::SimServer(GameCycle& cycle, const ServerOptions& options, Clock clock)
    : cycle_(cycle), options_(options), clock_(std::move(clock)) {
    // startMs_ is the zero for every log line and call record time.
    startMs_ = clock_();
    if (!options_.callLogPath.empty()) {
        log_ = std::fopen(options_.callLogPath.c_str(), "a");
        if (log_)
            std::setvbuf(log_, nullptr, _IOLBF, 0);
        else
            std::fprintf(stderr, "gamemaster: cannot open call log %s: %s\n", options_.callLogPath.c_str(),
                         std::strerror(errno));
    }
    // onRequest sees each complete request before it runs and decides whether to hold it;
    // rawAnswer may replace the answer outright; holding tells held connections whether they must
    // keep waiting.
    server_.onRequest = [this](const std::string& name, const XmlRpcValue& params) { return OnRequest(name, params); };
    server_.rawAnswer = [this](const std::string& name) { return RawAnswer(name); };
    server_.holding = [this]() { return hangUntilMs_ != 0 && clock_() < hangUntilMs_; };
    // Each entry maps an exact script text to its exit status and output for RunScript;
    // SimScriptAnswer adds or replaces entries.
    scripts_["true"] = {0, ""};
    scripts_["false"] = {1, ""};
    scripts_["hostname"] = {0, "gamemaster\n"};
    scripts_["uptime"] = {0, " 00:00:00 up 1 day,  0:00,  0 users,  load average: 0.00, 0.00, 0.00\n"};
    RegisterStationMethods();
    RegisterScriptMethods();
    RegisterControlMethods();
}

SimServer::~SimServer() {
    server_.Close();
    if (log_)
        std::fclose(log_);
}

bool SimServer::Listen(int port) {
    if (!server_.Listen(port))
        return false;
    // port_ keeps the port actually bound, so Tick reopens that same port after a refuse period
    // even when 0 was asked for.
    port_ = server_.Port();
    return true;
}

void SimServer::Add(const std::string& name, Handler handler, bool control) {
    // controlMethods_ lets OnRequest and RawAnswer recognise control methods by name before any
    // Method runs; methods_ owns the Method objects while the server keeps only pointers.
    if (control)
        controlMethods_.insert(name);
    methods_.emplace_back(new Method(this, name, std::move(handler), control));
    server_.addMethod(methods_.back().get());
}

void SimServer::Log(const std::string& line) {
    if (!log_)
        return;
    // Each line starts with the milliseconds since the server was built.
    std::fprintf(log_, "%lld %s\n", static_cast<long long>(clock_() - startMs_), line.c_str());
}

// One-line rendering for the call log. The const_casts are needed because the conversion operators
// of XmlRpcValue are not const. Structs show only as {struct}.
std::string SimServer::Format(const XmlRpcValue& v) {
    switch (v.getType()) {
        case XmlRpcValue::TypeInvalid:
            return "()";
        case XmlRpcValue::TypeBoolean:
            return static_cast<bool>(const_cast<XmlRpcValue&>(v)) ? "true" : "false";
        case XmlRpcValue::TypeInt:
            return std::to_string(static_cast<int>(const_cast<XmlRpcValue&>(v)));
        case XmlRpcValue::TypeDouble:
            return std::to_string(static_cast<double>(const_cast<XmlRpcValue&>(v)));
        case XmlRpcValue::TypeString: {
            std::string in = static_cast<std::string>(const_cast<XmlRpcValue&>(v));
            std::string out = "\"";
            // Escaping keeps a logged string on one line. For example, a, newline, b, quote, c is
            // written as "a\nb\"c"; any other control character becomes ?.
            for (char c : in) {
                if (c == '\n')
                    out += "\\n";
                else if (c == '\r')
                    out += "\\r";
                else if (c == '"' || c == '\\') {
                    out += '\\';
                    out += c;
                } else if (static_cast<unsigned char>(c) < 32)
                    out += '?';
                else
                    out += c;
            }
            return out + "\"";
        }
        case XmlRpcValue::TypeArray: {
            std::string out = "[";
            for (int i = 0; i < v.size(); ++i) {
                if (i)
                    out += ", ";
                out += Format(v[i]);
            }
            return out + "]";
        }
        case XmlRpcValue::TypeStruct:
            return "{struct}";
        default:
            return "?";
    }
}

void SimServer::Record(const std::string& name, const XmlRpcValue& params, bool control) {
    // Masking works on a copy, so the handler still receives the real access code.
    XmlRpcValue copy = params.getType() == XmlRpcValue::TypeArray ? params : EmptyArray();
    int code = AccessCodeIndex(name);
    if (code >= 0 && code < copy.size() && copy[code].getType() == XmlRpcValue::TypeString)
        copy[code] = kMask;
    bool poll = name == "GetGameState" || name == "GetCylinderState";
    // Polls are left out of the log unless logPolls is set, but they are still recorded below.
    if (!poll || options_.logPolls)
        Log(name + " " + Format(copy));
    // Control methods are logged but not recorded, so SimCalls lists only the stations' traffic.
    if (control)
        return;
    CallRecord r;
    // seq keeps rising when old records are dropped or cleared, so a "since" filter stays
    // meaningful across drops.
    r.seq = nextSeq_++;
    r.timeMs = clock_() - startMs_;
    r.method = name;
    r.params = copy;
    calls_.push_back(r);
    // At most maxCalls records are kept; the oldest go first.
    while (calls_.size() > options_.maxCalls)
        calls_.pop_front();
}

bool SimServer::OnRequest(const std::string& name, const XmlRpcValue& params) {
    bool control = controlMethods_.count(name) != 0;
    Record(name, params, control);
    // Control methods are never held, so a test can always clear a hang. A hang whose deadline has
    // passed holds nothing.
    if (control || hangUntilMs_ == 0 || clock_() >= hangUntilMs_)
        return false;
    // An empty hangMethod_ holds every station method; otherwise only that method is held.
    return hangMethod_.empty() || hangMethod_ == name;
}

void SimServer::ApplyRules(const std::string& name, XmlRpcValue& result) {
    auto it = rules_.find(name);
    if (it == rules_.end() || it->second.empty())
        return;
    // Only the rule at the front of the method's queue applies to a call. A count of -1 is never
    // decremented, so that rule stays forever. With count 2, the first call leaves 1 and the
    // second pops the rule.
    Rule& rule = it->second.front();
    // The copy is taken before pop_front destroys the front rule.
    Rule applied = rule;
    if (rule.count > 0 && --rule.count == 0)
        it->second.pop_front();
    switch (applied.kind) {
        case Rule::kFault:
            throw XmlRpcException("simulated fault of " + name, 1);
        case Rule::kShort:
            // Only arrays longer than arg are cut. For example, arg 5 on the 19-element
            // GetGameState answer keeps elements 0 to 4, and a negative arg gives an empty array.
            if (result.getType() == XmlRpcValue::TypeArray && applied.arg < result.size()) {
                XmlRpcValue cut;
                cut.setSize(applied.arg < 0 ? 0 : applied.arg);
                for (int i = 0; i < cut.size(); ++i)
                    cut[i] = result[i];
                result = cut;
            }
            break;
        case Rule::kWrongType:
            // A negative element index, or an answer that is not an array, turns the whole answer
            // into a string. Otherwise a string element becomes int 0 and any other element
            // becomes double 0.5; an index past the end changes nothing.
            if (applied.arg < 0 || result.getType() != XmlRpcValue::TypeArray) {
                result = std::string("not an array");
            } else if (applied.arg < result.size()) {
                XmlRpcValue& e = result[applied.arg];
                if (e.getType() == XmlRpcValue::TypeString)
                    e = 0;
                else
                    e = 0.5;
            }
            break;
        case Rule::kReplace:
            result = applied.value;
            break;
        case Rule::kDeep:
        case Rule::kBig:
            break;  // sent before the method runs (RawAnswer)
    }
}

std::string SimServer::RawAnswer(const std::string& name) {
    // Control methods never get canned answers, so a test can always reach them.
    if (controlMethods_.count(name))
        return std::string();
    auto it = rules_.find(name);
    if (it == rules_.end() || it->second.empty())
        return std::string();
    Rule& rule = it->second.front();
    // Any other kind of rule at the front returns an empty string and stays queued for Invoke and
    // ApplyRules, which consume it.
    if (rule.kind != Rule::kDeep && rule.kind != Rule::kBig)
        return std::string();
    const Rule applied = rule;
    if (rule.count > 0 && --rule.count == 0)
        it->second.pop_front();
    std::string value;
    if (applied.kind == Rule::kDeep) {
        // Arrays inside arrays, as a hostile server would nest them.
        const size_t levels = applied.arg > 0 ? static_cast<size_t>(applied.arg) : 1;
        value.reserve(levels * 40 + 32);
        for (size_t i = 0; i < levels; ++i)
            value += "<value><array><data>";
        value += "<value><i4>1</i4></value>";
        for (size_t i = 0; i < levels; ++i)
            value += "</data></array></value>";
    } else {
        // A big answer is one string of arg 'x' characters, at least one.
        value = "<value><string>" + std::string(applied.arg > 0 ? static_cast<size_t>(applied.arg) : 1, 'x') +
                "</string></value>";
    }
    // The canned value goes inside the usual methodResponse envelope, just as a method's result
    // would.
    return "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t" + value +
           "\r\n</param></params></methodResponse>\r\n";
}

void SimServer::Invoke(const std::string& name, const Handler& handler, bool control, XmlRpcValue& params,
                       XmlRpcValue& result) {
    try {
        // A scripted fault stands for a command the server did not carry out.
        auto it = rules_.find(name);
        // A fault rule is applied before the handler, so the command has no effect. ApplyRules on
        // a dummy value throws and uses up one count. Every other rule kind is applied to the real
        // result after the handler.
        if (!control && it != rules_.end() && !it->second.empty() && it->second.front().kind == Rule::kFault) {
            XmlRpcValue none;
            ApplyRules(name, none);
        }
        handler(params, result);
        if (!control)
            ApplyRules(name, result);
    } catch (const XmlRpcException&) {
        // XML-RPC faults pass through unchanged; any other exception becomes fault code 3 with its
        // message.
        throw;
    } catch (const std::exception& e) {
        throw XmlRpcException(std::string("internal error: ") + e.what(), 3);
    } catch (...) {
        throw XmlRpcException("internal error", 3);
    }
    // A handler that set nothing still answers, with int 0.
    if (!result.valid())
        result = 0;
}

bool SimServer::CheckAccessCode(const XmlRpcValue& params, int index) const {
    if (index >= Count(params) || params[index].getType() != XmlRpcValue::TypeString)
        return false;
    const std::string given = static_cast<std::string>(const_cast<XmlRpcValue&>(params)[index]);
    const std::string& want = options_.accessCode;
    // With no access code configured, every protected call is denied; a code of a different length
    // is rejected before any comparison.
    if (want.empty() || given.size() != want.size())
        return false;
    unsigned diff = 0;  // no early exit: the time taken tells nothing about the code
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(want[i]);
    return diff == 0;
}

// ---------------------------------------------------------------------------
// The methods of the stations.

void SimServer::RegisterStationMethods() {
    Add("GetTimestamp", [this](XmlRpcValue&, XmlRpcValue& r) {
        r.setSize(1);
        // A nonzero timestampOverride_ replaces the wall clock; 0 means no override, so an
        // override cannot give time 0. The value is cut to int.
        r[0] = static_cast<int>(timestampOverride_ ? timestampOverride_ : static_cast<int64_t>(std::time(nullptr)));
    });
    Add("GetGameState", [this](XmlRpcValue& p, XmlRpcValue& r) {
        // Both forms: no parameter (stations recovering their link) or the change flags.
        if (Count(p) > 0) {
            // The flags are only checked to lie between 0 and 3; every valid value gets the same
            // full answer.
            int flags = IntArg(p, 0, "change flags");
            if (flags < 0 || flags > 3)
                throw XmlRpcException("change flags must be 0 to 3", 2);
        }
        r = GameStateValue(cycle_.State());
    });
    Add("GetCylinderState", [this](XmlRpcValue&, XmlRpcValue& r) {
        WheelState w = cycle_.Wheel();
        r.setSize(10);
        for (int i = 0; i < 10; ++i)
            r[i] = w.values[i];
    });

    Add("GameStart", [this](XmlRpcValue&, XmlRpcValue& r) {
        cycle_.GameStart();
        r = 0;
    });
    Add("GameContinue", [this](XmlRpcValue&, XmlRpcValue& r) {
        cycle_.Resume();
        r = 0;
    });
    Add("PauseSA", [this](XmlRpcValue&, XmlRpcValue& r) {
        cycle_.Pause();
        r = 0;
    });
    Add("ResumeSA", [this](XmlRpcValue&, XmlRpcValue& r) {
        cycle_.Resume();
        r = 0;
    });
    Add("ResetSA", [this](XmlRpcValue&, XmlRpcValue& r) {
        cycle_.Reset();
        r = 0;
    });
    Add("RestartGame", [this](XmlRpcValue&, XmlRpcValue& r) {
        cycle_.Restart();
        r = 0;
    });
    Add("RaiseDrum", [](XmlRpcValue&, XmlRpcValue& r) { r = 0; });
    Add("OpenCylinder", [this](XmlRpcValue&, XmlRpcValue& r) {
        // OpenCylinder sets bit 0 (cupola) and keeps the other door bits; CloseCylinder clears
        // only that bit.
        cycle_.SetDoors(cycle_.State().doors | 0x01);
        r = 0;
    });
    Add("StopCylinderDoor", [](XmlRpcValue&, XmlRpcValue& r) { r = 0; });
    Add("CloseCylinder", [this](XmlRpcValue&, XmlRpcValue& r) {
        cycle_.SetDoors(cycle_.State().doors & ~0x01);
        r = 0;
    });

    Add("SetNextPhase", [this](XmlRpcValue& p, XmlRpcValue& r) {
        cycle_.SetNextPhase(IntArg(p, 0, "phase"));
        r = 0;
    });
    Add("FinishGame", [this](XmlRpcValue& p, XmlRpcValue& r) {
        // The value must be an int, but it is not used.
        IntArg(p, 0, "value");
        cycle_.FinishGame();
        r = 0;
    });
    Add("SetAfterGameFinishState", [this](XmlRpcValue& p, XmlRpcValue& r) {
        int state = IntArg(p, 0, "state");
        // An unknown after-game state gives fault code 4 instead of an answer.
        if (cycle_.SetAfterGameFinishState(state) != 0)
            throw XmlRpcException("unknown after-game state " + std::to_string(state), 4);
        r = 0;
    });
    // Builds handlers for commands with no simulated effect: they check two int parameters and
    // answer 0.
    auto twoInts = [](const char* a, const char* b) {
        return [a, b](XmlRpcValue& p, XmlRpcValue& r) {
            IntArg(p, 0, a);
            IntArg(p, 1, b);
            r = 0;
        };
    };
    Add("SetMotorSpeed", twoInts("speed", "second"));
    Add("SetMotorSpeedRaw", twoInts("value", "second"));
    Add("StartBlow", twoInts("value", "second"));
    Add("SetBetCreditStatus", twoInts("bets", "credit"));
    Add("SetDateTime", [this](XmlRpcValue& p, XmlRpcValue& r) {
        for (int i = 0; i < 5; ++i)
            IntArg(p, i, "date field");
        // Here a wrong code gives fault 5, while RunScript answers status 1 with the text instead.
        if (!CheckAccessCode(p, 5))
            throw XmlRpcException("access denied", 5);
        // The simulator never sets the clock of this machine.
        r = 0;
    });

    for (const char* sms : {"SendSMS", "SendSMSInfo", "SendSMSWarning", "SendSMSError"}) {
        std::string name = sms;
        Add(name, [this, name](XmlRpcValue& p, XmlRpcValue& r) {
            // Each text is kept with its method name in front, and only the last 1000 entries
            // stay, until PopLogHistory takes them.
            history_.push_back(name + ": " + StringArg(p, 0, "text") + "\n");
            if (history_.size() > 1000)
                history_.erase(history_.begin());
            r = 0;
        });
    }

    Add("jReset", [this](XmlRpcValue& p, XmlRpcValue& r) {
        // The jackpot name must be a string but is not used; the station name in jBet and jGamble
        // likewise.
        StringArg(p, 0, "jackpot");
        cycle_.JackpotReset();
        r = 0;
    });
    Add("jSetToValue", [this](XmlRpcValue& p, XmlRpcValue& r) {
        StringArg(p, 0, "jackpot");
        cycle_.JackpotSetToValue(IntArg(p, 1, "value"));
        r = 0;
    });
    Add("jOnOff", [this](XmlRpcValue& p, XmlRpcValue& r) {
        StringArg(p, 0, "jackpot");
        cycle_.JackpotOnOff(IntArg(p, 1, "on") != 0);
        r = 0;
    });
    Add("jBet", [this](XmlRpcValue& p, XmlRpcValue& r) {
        StringArg(p, 0, "jackpot");
        StringArg(p, 1, "station");
        cycle_.JackpotBet(IntArg(p, 2, "amount"));
        r = 0;
    });
    Add("jGamble", [](XmlRpcValue& p, XmlRpcValue& r) {
        StringArg(p, 0, "jackpot");
        StringArg(p, 1, "station");
        IntArg(p, 2, "outcome");
        IntArg(p, 3, "count");
        // The draw itself is the jackpot database's; the game master only answers "lost".
        r.setSize(3);
        r[0] = 0;
        r[1] = std::string("Jackpot not won");
        r[2] = 0;
    });
    Add("IncCounters", [this](XmlRpcValue& p, XmlRpcValue& r) {
        int counter = IntArg(p, 0, "counter");
        int amount = IntArg(p, 1, "amount");
        // Amounts add up per counter number and are never subtracted; the answer is the amount
        // just added, not the new total.
        if (amount < 0)
            throw XmlRpcException("amount must not be negative", 2);
        counters_[counter] += amount;
        r.setSize(1);
        r[0] = amount;
    });
}

namespace {

// Runs one line with /bin/bash (stdin and stderr on /dev/null) and gives its
// standard output; a line still running after 30 s (a loaded machine runs a
// line of a few dozen commands in seconds) is killed with its process group.
// The status is the line's exit status, or 1 when it did not end by itself.
std::string RunBash(const std::string& line, int* status) {
    *status = 1;
    int out[2];
    // out[1] becomes the child's standard output; the parent reads from out[0].
    if (pipe(out) != 0)
        return std::string();
    const pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return std::string();
    }
    if (pid == 0) {
        // The child gets its own process group, so kill(-pid) below reaches every process the line
        // started.
        setpgid(0, 0);
        signal(SIGPIPE, SIG_DFL);  // the server ignores it; the line's pipes need it
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 2);
        dup2(out[1], 1);
        close(out[0]);
        execl("/bin/bash", "bash", "-c", line.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and buffered output copied
        // from the server.
        _exit(127);
    }
    // The parent closes its copy of the write end, so read sees end of file once every writer in
    // the line has exited.
    close(out[1]);
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool killed = false;
    for (;;) {
        // The time left is worked out again on each pass, so the 30 s limit covers the whole run,
        // not each read.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            kill(-pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int n = poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A poll timeout loops back to the deadline check, which then kills the group.
        if (n <= 0)
            continue;
        char buf[4096];
        const ssize_t got = read(out[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        // A read of 0 is end of file: the line and its children have closed their output.
        if (got <= 0)
            break;
        // Output past the cap is still read, so the line never blocks on a full pipe. The check
        // comes before the append, so the text can exceed 65536 bytes by at most one 4096-byte
        // chunk.
        if (text.size() < 65536)
            text.append(buf, static_cast<size_t>(got));
    }
    close(out[0]);
    int st = 0;
    // The child is reaped even after a kill, retrying when a signal interrupts the wait.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A killed line or one ended by a signal keeps status 1.
    if (!killed && WIFEXITED(st))
        *status = WEXITSTATUS(st);
    return text;
}

}  // namespace

void SimServer::RegisterScriptMethods() {
    Add("RunScript", [this](XmlRpcValue& p, XmlRpcValue& r) {
        std::string script = StringArg(p, 0, "script");
        // The answer is [status, 0, output]; element 1 is always 0.
        r.setSize(3);
        r[1] = 0;
        if (!CheckAccessCode(p, 1)) {
            r[0] = 1;
            r[2] = std::string("Access denied");
            return;
        }
        // Known commands answer from the table; the rest succeed with no output
        // (the call record keeps the text), or run with --run-scripts.
        auto it = scripts_.find(script);
        if (it != scripts_.end()) {
            r[0] = it->second.first;
            r[2] = it->second.second;
        } else if (script == "date") {
            char buf[64];
            // The date command answers in UTC and follows the same timestamp override as
            // GetTimestamp.
            std::time_t now = timestampOverride_ ? static_cast<std::time_t>(timestampOverride_) : std::time(nullptr);
            std::tm tm;
            gmtime_r(&now, &tm);
            std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S UTC %Y\n", &tm);
            r[0] = 0;
            r[2] = std::string(buf);
        } else if (options_.runScripts) {
            int status = 0;
            // With runScripts on, an unknown script really runs through RunBash; its exit status
            // and output become the answer.
            r[2] = RunBash(script, &status);
            r[0] = status;
        } else {
            r[0] = 0;
            r[2] = std::string();
        }
    });
    Add("RunScriptDetach", [this](XmlRpcValue& p, XmlRpcValue& r) {
        // Nothing is ever run; only the script parameter and the access code are checked.
        StringArg(p, 0, "script");
        if (!CheckAccessCode(p, 1))
            throw XmlRpcException("access denied", 5);
        r = 0;
    });
    Add("PopLogHistory", [this](XmlRpcValue&, XmlRpcValue& r) {
        // Returns every kept line in order and empties the history, so each line is given out
        // once.
        r.setSize(static_cast<int>(history_.size()));
        for (size_t i = 0; i < history_.size(); ++i)
            r[static_cast<int>(i)] = history_[i];
        history_.clear();
    });
}

// ---------------------------------------------------------------------------
// Control methods of the tests.

void SimServer::RegisterControlMethods() {
    Add(
        "SimSetPhase",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            int phase = IntArg(p, 0, "phase");
            int seconds = IntArgOr(p, 1, 0, "seconds");
            int ms = IntArgOr(p, 2, 0, "milliseconds");
            // Seconds and milliseconds add up: 2 and 500 give 2500 ms; both absent give 0, which
            // holds the phase until Resume.
            cycle_.OverridePhase(phase, static_cast<int64_t>(seconds) * 1000 + ms, clock_());
            r = 0;
        },
        true);
    Add(
        "SimPause",
        [this](XmlRpcValue&, XmlRpcValue& r) {
            cycle_.Pause();
            r = 0;
        },
        true);
    Add(
        "SimResume",
        [this](XmlRpcValue&, XmlRpcValue& r) {
            cycle_.Resume();
            r = 0;
        },
        true);
    Add(
        "SimAdvance",
        [this](XmlRpcValue&, XmlRpcValue& r) {
            cycle_.Advance();
            // The tick right after Advance ends the stage within this call, instead of at the next
            // loop step.
            cycle_.Tick(clock_());
            r = 0;
        },
        true);
    Add(
        "SimNextWinNumber",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            int n = IntArg(p, 0, "number");
            if (cycle_.SetNextWinNumber(n) != 0)
                throw XmlRpcException("winning number must be 0 to 37", 2);
            r = 0;
        },
        true);
    Add(
        "SimDoors",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            cycle_.SetDoors(IntArg(p, 0, "door bits"));
            r = 0;
        },
        true);
    Add(
        "SimJackpot",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            // The members are applied in order status, pot, lucky, game, each only when present. A
            // member of the wrong type faults after the earlier ones have already taken effect.
            if (Count(p) < 1 || p[0].getType() != XmlRpcValue::TypeStruct)
                throw XmlRpcException("parameter 1 must be a struct", 2);
            XmlRpcValue& s = p[0];
            auto intMember = [&s](const char* k) {
                if (s[k].getType() != XmlRpcValue::TypeInt)
                    throw XmlRpcException(std::string(k) + " must be an int", 2);
                return static_cast<int>(s[k]);
            };
            if (s.hasMember("status")) {
                if (s["status"].getType() != XmlRpcValue::TypeString)
                    throw XmlRpcException("status must be a string", 2);
                cycle_.SetJackpotStatus(static_cast<std::string>(s["status"]));
            }
            if (s.hasMember("pot"))
                cycle_.SetPot(intMember("pot"));
            if (s.hasMember("lucky"))
                cycle_.SetLuckyNumber(intMember("lucky"));
            if (s.hasMember("game"))
                cycle_.SetJackpotGameOverride(intMember("game"));
            r = 0;
        },
        true);

    auto ruleAdder = [this](Rule::Kind kind) {
        // Parameter layout: the method name, then the size, element, levels or bytes for those
        // kinds, or the answer for SimSetAnswer, then an optional count. The count defaults to 1,
        // and -1 means forever. Rules for one method queue up in order.
        return [this, kind](XmlRpcValue& p, XmlRpcValue& r) {
            std::string method = StringArg(p, 0, "method");
            Rule rule;
            rule.kind = kind;
            rule.arg = 0;
            int countIndex = 1;
            if (kind == Rule::kShort || kind == Rule::kWrongType) {
                rule.arg = IntArg(p, 1, kind == Rule::kShort ? "size" : "element");
                countIndex = 2;
            } else if (kind == Rule::kDeep || kind == Rule::kBig) {
                rule.arg = IntArg(p, 1, kind == Rule::kDeep ? "levels" : "bytes");
                if (rule.arg < 1 || rule.arg > 64 * 1024 * 1024)
                    throw XmlRpcException("parameter 2 must be 1 to 67108864", 2);
                countIndex = 2;
            } else if (kind == Rule::kReplace) {
                if (Count(p) < 2)
                    throw XmlRpcException("parameter 2 (answer) is missing", 2);
                rule.value = p[1];
                countIndex = 2;
            }
            rule.count = IntArgOr(p, countIndex, 1, "count");
            // A count of 0, or less than -1, is refused, since neither could be used up the way
            // ApplyRules counts.
            if (rule.count == 0 || rule.count < -1)
                throw XmlRpcException("count must be positive or -1", 2);
            rules_[method].push_back(rule);
            r = 0;
        };
    };
    Add("SimFault", ruleAdder(Rule::kFault), true);
    Add("SimShortAnswer", ruleAdder(Rule::kShort), true);
    Add("SimWrongType", ruleAdder(Rule::kWrongType), true);
    Add("SimSetAnswer", ruleAdder(Rule::kReplace), true);
    Add("SimDeepAnswer", ruleAdder(Rule::kDeep), true);
    Add("SimBigAnswer", ruleAdder(Rule::kBig), true);
    Add(
        "SimHang",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            int seconds = IntArg(p, 0, "seconds");
            // Milliseconds are the third parameter, after the method, so a hang of every method in
            // whole seconds only needs the first.
            int ms = IntArgOr(p, 2, 0, "milliseconds");
            if (seconds < 0 || ms < 0)
                throw XmlRpcException("time must not be negative", 2);
            // Without a method name, every station method is held until the deadline.
            hangMethod_ = Count(p) > 1 ? StringArg(p, 1, "method") : std::string();
            hangUntilMs_ = clock_() + static_cast<int64_t>(seconds) * 1000 + ms;
            r = 0;
        },
        true);
    Add(
        "SimRefuse",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            int seconds = IntArg(p, 0, "seconds");
            int ms = IntArgOr(p, 1, 0, "milliseconds");
            if (seconds < 0 || ms < 0)
                throw XmlRpcException("time must not be negative", 2);
            // The listener closes right after this answer went out.
            refuseAtMs_ = clock_() + 50;
            // The refuse period starts when the listener actually closes, 50 ms from now, and
            // lasts the given time from then.
            refuseUntilMs_ = refuseAtMs_ + static_cast<int64_t>(seconds) * 1000 + ms;
            r = 0;
        },
        true);
    Add(
        "SimClearFaults",
        [this](XmlRpcValue&, XmlRpcValue& r) {
            // Clears the answer rules and the hang and frees held calls; a refuse period already
            // set is not cancelled.
            rules_.clear();
            hangUntilMs_ = 0;
            hangMethod_.clear();
            server_.ReleaseHeld();
            r = 0;
        },
        true);
    Add(
        "SimCalls",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            std::string filter = Count(p) > 0 ? StringArg(p, 0, "method") : std::string();
            int since = IntArgOr(p, 1, 0, "first sequence number");
            // setSize(0) makes a result with no matches an empty array rather than an invalid
            // value.
            r.setSize(0);
            int n = 0;
            for (const CallRecord& c : calls_) {
                // Records whose seq is below "since" are skipped, as are those of other methods
                // when a filter is given.
                if (c.seq < since || (!filter.empty() && c.method != filter))
                    continue;
                XmlRpcValue e;
                e["seq"] = static_cast<int>(c.seq);
                e["t"] = static_cast<int>(c.timeMs);
                e["method"] = c.method;
                e["params"] = c.params;
                r.setSize(n + 1);
                r[n++] = e;
            }
        },
        true);
    Add(
        "SimClearCalls",
        [this](XmlRpcValue&, XmlRpcValue& r) {
            // nextSeq_ is not reset, so sequence numbers go on rising after a clear.
            calls_.clear();
            r = 0;
        },
        true);
    Add(
        "SimScriptAnswer",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            std::string script = StringArg(p, 0, "script");
            scripts_[script] = {IntArg(p, 1, "status"), StringArg(p, 2, "output")};
            r = 0;
        },
        true);
    Add(
        "SimSetTimestamp",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            timestampOverride_ = IntArg(p, 0, "timestamp");
            r = 0;
        },
        true);
    Add(
        "SimLogHistory",
        [this](XmlRpcValue& p, XmlRpcValue& r) {
            // The text is stored as given, with no method prefix, no added newline and no
            // 1000-entry limit.
            history_.push_back(StringArg(p, 0, "text"));
            r = 0;
        },
        true);
    Add(
        "SimCounters",
        [this](XmlRpcValue&, XmlRpcValue& r) {
            r.setSize(0);
            int n = 0;
            for (const auto& c : counters_) {
                XmlRpcValue e;
                e.setSize(2);
                // Each element is a pair of counter number and total, in the iteration order of
                // counters_.
                e[0] = c.first;
                e[1] = static_cast<int>(c.second);
                r.setSize(n + 1);
                r[n++] = e;
            }
        },
        true);
    Add(
        "SimState",
        [this](XmlRpcValue&, XmlRpcValue& r) {
            GameState s = cycle_.State();
            r["phase"] = s.phase;
            // stage is the cycle's own phase, while phase may be an override; the two differ while
            // a phase is forced.
            r["stage"] = cycle_.Stage();
            r["gameId"] = s.gameId;
            r["winNumber"] = s.winNumber;
            r["timeLeft"] = s.timeLeft;
            r["remainingMs"] = static_cast<int>(cycle_.RemainingMs());
            r["pendingAfterGame"] = cycle_.PendingAfterGameState();
            r["doors"] = s.doors;
            r["jackpotStatus"] = s.jackpotStatus;
            r["pot"] = s.potCents;
            r["lucky"] = s.luckyNumber;
            r["jackpotGame"] = s.jackpotGame;
        },
        true);
}

// ---------------------------------------------------------------------------

void SimServer::Tick() {
    int64_t now = clock_();
    if (periodic_ && now >= nextPeriodicMs_) {
        // The next run is timed from now, so a late tick runs the periodic job once instead of
        // catching up. The clock is read again because the job may take time.
        nextPeriodicMs_ = now + periodMs_;
        periodic_();
        now = clock_();
    }
    cycle_.Tick(now);
    // Once the hang deadline passes, held calls are released, so they run and answer in the next
    // dispatch step.
    if (hangUntilMs_ && now >= hangUntilMs_) {
        hangUntilMs_ = 0;
        hangMethod_.clear();
        server_.ReleaseHeld();
    }
    if (refuseAtMs_ && now >= refuseAtMs_) {
        refuseAtMs_ = 0;
        // Close drops every client connection as well as the listener, so connections are refused
        // until the period ends.
        server_.Close();
        Log("listener closed: connections refused");
    }
    if (!server_.Listening() && refuseAtMs_ == 0 && now >= refuseUntilMs_) {
        if (server_.Listen(port_))
            Log("listener open again");
        else
            refuseUntilMs_ = now + 100;  // try again shortly
    }
}

void SimServer::Step(int ms) {
    // work waits up to ms for socket events. With the listener closed there is nothing to
    // dispatch, so the step just sleeps for the same time.
    if (server_.Listening())
        server_.work(ms / 1000.0);
    else
        ::usleep(static_cast<useconds_t>(ms) * 1000);
    Tick();
}

void SimServer::Run(volatile std::sig_atomic_t* stop) {
    stop_ = stop;
    // The stop flag is checked once per step, about every 20 ms plus the time the handlers take.
    while (!*stop)
        Step(20);
    stop_ = nullptr;
}

}  // namespace gm

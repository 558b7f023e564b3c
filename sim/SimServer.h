// XML-RPC front of the game-master simulator: the methods the stations call,
// the "Sim..." control methods of the tests, the call record and the faults
// that tests script.
#ifndef SIM_SIMSERVER_H
#define SIM_SIMSERVER_H

#include <xmlrpcpp/XmlRpcServer.h>
#include <xmlrpcpp/XmlRpcValue.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "GameCycle.h"

namespace gm {

struct ServerOptions {
    std::string accessCode = "r0t4v1a7";  // same default as the stations' setting
    std::string callLogPath;              // empty: calls are kept in memory only
    bool logPolls = true;                 // write "GetGameState"/"GetCylinderState" to the log file
    size_t maxCalls = 20000;              // calls kept for "SimCalls"
    // "RunScript" runs a text that its table does not know with /bin/bash on
    // this machine (tests of lines that edit files, in folders of their own).
    bool runScripts = false;
};

// One received call as "SimCalls" returns it.
struct CallRecord {
    int64_t seq = 0;
    int64_t timeMs = 0;  // since the simulator started
    std::string method;
    XmlRpc::XmlRpcValue params;  // always an array; access codes masked
};

// Listening server bound to 127.0.0.1 only. Its connections tell onRequest of
// every complete request before it is carried out; when onRequest answers
// true the call is held (no answer, the server goes on serving the others)
// until ReleaseHeld().
class LoopbackServer : public XmlRpc::XmlRpcServer {
public:
    ~LoopbackServer() override;
    bool Listen(int port);  // port 0: ephemeral
    void Close();           // closes the listener and every client connection
    bool Listening() const { return listening_; }
    int Port() const { return _port; }

    std::function<bool(const std::string& method, const XmlRpc::XmlRpcValue& params)> onRequest;
    std::function<bool()> holding;  // true while held calls must wait
    // A whole answer body to send as it is instead of calling the method (empty: call it).
    std::function<std::string(const std::string& method)> rawAnswer;
    void ReleaseHeld();  // held calls are answered on the next turn
    size_t HeldCount() const { return held_.size(); }

    // For the connections.
    void Hold(XmlRpc::XmlRpcSource* c) { held_.insert(c); }
    void Unhold(XmlRpc::XmlRpcSource* c) { held_.erase(c); }

protected:
    XmlRpc::XmlRpcServerConnection* createConnection(int socket) override;

private:
    bool listening_ = false;
    std::set<XmlRpc::XmlRpcSource*> held_;
};

class SimServer {
public:
    using Clock = std::function<int64_t()>;  // milliseconds, monotonic

    SimServer(GameCycle& cycle, const ServerOptions& options, Clock clock);
    ~SimServer();

    bool Listen(int port);
    int Port() const { return server_.Port(); }

    // Serves requests for at most `ms` milliseconds and moves the game on.
    void Step(int ms);
    // Runs `fn` on the server loop every `periodMs` milliseconds (first run at once).
    void SetPeriodic(int periodMs, std::function<void()> fn) {
        periodMs_ = periodMs;
        periodic_ = std::move(fn);
    }
    // Runs until *stop becomes non-zero.
    void Run(volatile std::sig_atomic_t* stop);

    // Formats a value for the log file (strings quoted, newlines escaped).
    static std::string Format(const XmlRpc::XmlRpcValue& v);

    const std::deque<CallRecord>& Calls() const { return calls_; }

private:
    class Method;
    struct Rule {
        enum Kind { kFault, kShort, kWrongType, kReplace, kDeep, kBig } kind;
        int count;                  // answers still affected; -1: until cleared
        int arg;                    // size (short), element (wrong type), levels (deep) or bytes (big)
        XmlRpc::XmlRpcValue value;  // replacement answer
    };
    using Handler = std::function<void(XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result)>;

    void Add(const std::string& name, Handler handler, bool control = false);
    void Invoke(const std::string& name, const Handler& handler, bool control, XmlRpc::XmlRpcValue& params,
                XmlRpc::XmlRpcValue& result);
    bool OnRequest(const std::string& name, const XmlRpc::XmlRpcValue& params);  // true: hold the call
    void Record(const std::string& name, const XmlRpc::XmlRpcValue& params, bool control);
    void ApplyRules(const std::string& name, XmlRpc::XmlRpcValue& result);
    std::string RawAnswer(const std::string& name);  // body of a deep or big answer rule, else empty
    bool CheckAccessCode(const XmlRpc::XmlRpcValue& params, int index) const;
    void Log(const std::string& line);
    void RegisterStationMethods();
    void RegisterScriptMethods();
    void RegisterControlMethods();
    void Tick();

    GameCycle& cycle_;
    ServerOptions options_;
    Clock clock_;
    int64_t startMs_;
    LoopbackServer server_;
    int port_ = 0;
    std::vector<std::unique_ptr<Method>> methods_;
    std::set<std::string> controlMethods_;
    std::deque<CallRecord> calls_;
    int64_t nextSeq_ = 1;
    FILE* log_ = nullptr;
    std::map<std::string, std::deque<Rule>> rules_;
    int64_t hangUntilMs_ = 0;
    std::string hangMethod_;  // empty: every station method
    int64_t refuseUntilMs_ = 0;
    int64_t refuseAtMs_ = 0;  // listener closed at this time (after the answer went out)
    int64_t timestampOverride_ = 0;
    std::map<std::string, std::pair<int, std::string>> scripts_;  // script text -> status, output
    std::vector<std::string> history_;                            // pieces for "PopLogHistory"
    std::map<int, int64_t> counters_;                             // mechanical counters by number
    volatile std::sig_atomic_t* stop_ = nullptr;
    std::function<void()> periodic_;
    int periodMs_ = 1000;
    int64_t nextPeriodicMs_ = 0;
};

}  // namespace gm

#endif

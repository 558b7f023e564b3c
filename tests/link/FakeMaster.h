// A small scriptable XML-RPC server on loopback (ephemeral port) standing in
// for the central server in the driver's tests. Records every call.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xmlrpcpp/XmlRpc.h>

namespace linktest {

struct RecordedCall {
    std::string method;
    std::vector<std::string> params;  // "i:3", "s:text", other types as their XML
};

class FakeMaster {
public:
    // Answer of one call: return false to answer with a fault.
    typedef std::function<bool(XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result)> Handler;

    FakeMaster();
    ~FakeMaster();
    int Port() const { return port_; }

    void On(const std::string& method, Handler h);
    // Convenience: a fixed array of ints for "GetGameState".
    void SetGameState(const std::vector<int>& elements);
    std::vector<RecordedCall> Calls();
    std::vector<RecordedCall> Calls(const std::string& method);
    size_t Count(const std::string& method);
    void ClearCalls();

    struct Method;

private:
    friend struct Method;
    bool Dispatch(const std::string& name, XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result);

    // Listens on 127.0.0.1 only (the library's own bindAndListen takes every address).
    struct LoopbackServer : XmlRpc::XmlRpcServer {
        bool ListenLoopback();
    };
    LoopbackServer server_;
    std::vector<std::unique_ptr<Method>> methods_;
    std::map<std::string, Handler> handlers_;
    std::vector<RecordedCall> calls_;
    std::mutex m_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    int port_ = 0;
};

// A listening socket that never answers (accepts into the backlog only).
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Answers every request with one fixed XML body, as it is (for answers that a
// well-behaved server library could not even write: nested 100,000 deep, huge).
class RawServer {
public:
    explicit RawServer(std::string body);
    ~RawServer();
    int Port() const { return port_; }
    void SetBody(std::string body);
    int Requests() const { return requests_.load(); }

private:
    void Serve();
    int fd_ = -1;
    int port_ = 0;
    std::mutex m_;
    std::string body_;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// The body of a "methodResponse" whose value is `value` (XML).
std::string ResponseBody(const std::string& value);
// A value of arrays nested `levels` deep around one int.
std::string NestedValue(size_t levels);

// A port on which nothing listens (connections are refused).
int RefusedPort();

// Scaled clock: driver time runs kScale times faster than real time.
struct ScaledClock {
    static const int kScale = 5;
    static uint32_t Ticks(void*);
    static void Sleep(void*, uint32_t us);
};

std::string Describe(const XmlRpc::XmlRpcValue& v);

}  // namespace linktest

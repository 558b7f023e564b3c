// Starts the game-master simulator as a child process on an ephemeral port
// and talks to it over XML-RPC with bounded calls.
#pragma once

#include <sys/types.h>

#include <xmlrpcpp/XmlRpcClient.h>

#include <xmlrpcpp/XmlRpcValue.h>
#include "link/RpcCommand.h"

#include <string>
#include <vector>

namespace simtest {

class SimProcess {
public:
    SimProcess() = default;
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Runs the simulator with these options and "--port 0"; extraEnv entries
    // are "NAME=value". True once it printed its "PORT <n>" line (60 s at most).
    bool Start(const std::vector<std::string>& options, const std::vector<std::string>& extraEnv = {});
    // SIGTERM and a bounded wait; returns the exit status, -1 when it had to be killed.
    // The bound leaves room for the leak checker at exit on a loaded machine
    // (seconds); how promptly the simulator stops is a test of its own.
    int Stop(int waitMs = 60000);
    int Port() const { return port_; }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// XML-RPC client whose calls end after a time limit whatever the server does.
// Answers are bounded before they are parsed (64 MiB, 64 levels).
class Client : public zqclientdrv::TBoundedClient {
public:
    enum Result { kOk = 0, kFault = 1, kFailed = -1 };
    explicit Client(int port);
    Result Call(const std::string& method, const XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result,
                int timeoutMs = 3000);
    // Convenience: a call that must succeed; returns the result (invalid on failure).
    XmlRpc::XmlRpcValue Must(const std::string& method, const XmlRpc::XmlRpcValue& params = XmlRpc::XmlRpcValue());
};

// Builds an array parameter list.
XmlRpc::XmlRpcValue Params(std::initializer_list<XmlRpc::XmlRpcValue> values);

}  // namespace simtest

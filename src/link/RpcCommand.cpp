// One queued remote call of the central-server driver.
#include "link/RpcCommand.h"

#include <chrono>

#include <xmlrpcpp/XmlRpcClient.h>
#include <xmlrpcpp/XmlRpcException.h>

namespace zqclientdrv {

bool CallBounded(XmlRpc::XmlRpcClient* client, const std::string& method, const XmlRpc::XmlRpcValue& params,
                 XmlRpc::XmlRpcValue& result, unsigned timeoutMs) {
    if (!client)
        return false;
    result.clear();
    // Socket waits are real time, whatever clock the caller's logic runs on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!client->executeNonBlock(method.c_str(), params)) {
        client->close();
        return false;
    }
    for (;;) {
        if (client->executeCheckDone(result))
            break;
        if (std::chrono::steady_clock::now() >= deadline) {
            client->close();  // abandon the call; the next one reconnects
            result.clear();
            return false;
        }
        client->_disp.work(0.005);
    }
    return result.valid() && !client->isFault();
}

TRpcCommand::TRpcCommand() {}

TRpcCommand::~TRpcCommand() {
    std::lock_guard<std::recursive_mutex> g(Lock);
}

int TRpcCommand::SetInputValue(XmlRpc::XmlRpcValue value) {
    std::lock_guard<std::recursive_mutex> g(Lock);
    Input = value;
    return 0;
}

int TRpcCommand::SetDeleteAfterExecute(bool value) {
    std::lock_guard<std::recursive_mutex> g(Lock);
    DeleteAfterExecute = value;
    return 0;
}

bool TRpcCommand::WasExecuted() {
    std::lock_guard<std::recursive_mutex> g(Lock);
    return Executed;
}

bool TRpcCommand::IsFault() {
    std::lock_guard<std::recursive_mutex> g(Lock);
    return Fault;
}

int TRpcCommand::GetResult(XmlRpc::XmlRpcValue* out) {
    std::lock_guard<std::recursive_mutex> g(Lock);
    if (Fault)
        return -1;
    if (out)
        *out = Result;
    return 0;
}

bool TRpcCommand::MarkDeleteIfPending() {
    std::lock_guard<std::recursive_mutex> g(Lock);
    if (Executed || Fault)
        return false;
    DeleteAfterExecute = true;
    return true;
}

bool TRpcCommand::Drop() {
    bool del;
    {
        std::lock_guard<std::recursive_mutex> g(Lock);
        del = DeleteAfterExecute;
        if (!del)
            Fault = true;
    }
    if (del)
        delete this;
    return del;
}

int TRpcCommand::_DefaultOnExecute(XmlRpc::XmlRpcClient* client, std::string method, XmlRpc::XmlRpcValue params,
                                   XmlRpc::XmlRpcValue* result, unsigned timeoutMs) {
    if (!client || method.empty() || !result)
        return -1;
    return CallBounded(client, method, params, *result, timeoutMs) ? 0 : -2;
}

int TRpcCommand::Execute(XmlRpc::XmlRpcClient* client) {
    bool del;
    int rc;
    {
        std::lock_guard<std::recursive_mutex> g(Lock);
        int fr = -1;
        if (OnExecute) {
            try {
                fr = OnExecute(client, Method, Input, &Result, CallTimeoutMs);
            } catch (const XmlRpc::XmlRpcException&) {
                fr = -3;
            }
        }
        const bool ok = (fr == 0);
        Executed = ok;
        ++Attempts;
        del = DeleteAfterExecute;
        if (ok) {
            Fault = false;
            rc = del ? 1 : 0;
        } else if (Attempts < AttemptLimit) {
            return fr < 0 ? fr : -1;
        } else {
            Fault = true;
            rc = del ? 2 : 0;
        }
    }
    if (del)
        delete this;
    return rc;
}

}  // namespace zqclientdrv

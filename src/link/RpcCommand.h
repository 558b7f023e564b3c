// One queued remote call of the central-server driver.
#ifndef LINK_RPCCOMMAND_H
#define LINK_RPCCOMMAND_H

#include <mutex>
#include <string>

#include <xmlrpcpp/XmlRpcValue.h>

namespace XmlRpc {
class XmlRpcClient;
}

namespace zqclientdrv {

// One bounded XML-RPC call: true only for a parsed answer that is not a fault.
// A call that is not answered within timeoutMs is abandoned and its connection closed.
bool CallBounded(XmlRpc::XmlRpcClient* client, const std::string& method, const XmlRpc::XmlRpcValue& params,
                 XmlRpc::XmlRpcValue& result, unsigned timeoutMs);

class TRpcCommand {
public:
    typedef int (*TExecuteFn)(XmlRpc::XmlRpcClient* client, std::string method, XmlRpc::XmlRpcValue params,
                              XmlRpc::XmlRpcValue* result, unsigned timeoutMs);

    TRpcCommand();
    ~TRpcCommand();
    TRpcCommand(const TRpcCommand&) = delete;
    TRpcCommand& operator=(const TRpcCommand&) = delete;

    int SetInputValue(XmlRpc::XmlRpcValue value);
    int SetDeleteAfterExecute(bool value);
    bool WasExecuted();
    bool IsFault();
    int GetResult(XmlRpc::XmlRpcValue* out);

    // Hands a command whose caller gives up to the driver: under the command's
    // lock, marks it delete-after-execute when the driver has not finished with
    // it (true); false when it is executed or at fault (the caller frees it).
    bool MarkDeleteIfPending();
    // The driver drops the command (time limit): frees it when marked
    // delete-after-execute (true), else marks it at fault for its waiting caller.
    bool Drop();

    // One attempt; < 0: try again; 0 done (still owned by the caller);
    // 1 executed and freed; 2 given up and freed.
    int Execute(XmlRpc::XmlRpcClient* client);

    static int _DefaultOnExecute(XmlRpc::XmlRpcClient* client, std::string method, XmlRpc::XmlRpcValue params,
                                 XmlRpc::XmlRpcValue* result, unsigned timeoutMs);

    TExecuteFn OnExecute = &TRpcCommand::_DefaultOnExecute;
    std::string Method;
    bool DeleteAfterExecute = false;
    short AttemptLimit = 5;
    XmlRpc::XmlRpcValue Input;
    XmlRpc::XmlRpcValue Result;
    std::recursive_mutex Lock;
    short Attempts = 0;
    bool Executed = false;
    bool Fault = false;
    unsigned CallTimeoutMs = 2000;
};

}  // namespace zqclientdrv

#endif

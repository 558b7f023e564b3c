// One queued remote call of the central-server driver.
#ifndef LINK_RPCCOMMAND_H
#define LINK_RPCCOMMAND_H

#include <functional>
#include <mutex>
#include <string>

#include <xmlrpcpp/XmlRpcClient.h>
#include <xmlrpcpp/XmlRpcValue.h>

namespace zqclientdrv {

// Deepest element nesting of an XML text ("<a><b/></a>" is 1 deep at <b/>, 2 at
// the closing of <a>'s content). Counts without recursion, so any text is safe.
size_t XmlNestingDepth(const std::string& xml);

// An XML-RPC client that refuses an answer before the library parses it when
// the answer is larger than maxBytes or nested deeper than maxDepth (the
// library's parser recurses once per level). A refused answer closes the
// connection and the call fails; Refusal() says why until the next call.
class TBoundedClient : public XmlRpc::XmlRpcClient {
public:
    static const size_t kDefaultMaxBytes = 256 * 1024;
    static const size_t kDefaultMaxDepth = 32;

    TBoundedClient(const char* host, int port, const char* uri = nullptr, size_t maxBytes = kDefaultMaxBytes,
                   size_t maxDepth = kDefaultMaxDepth);
    const std::string& Refusal() const { return refusal_; }
    void ClearRefusal() { refusal_.clear(); }

protected:
    bool readHeader() override;
    bool readResponse() override;
    bool parseResponse(XmlRpc::XmlRpcValue& result) override;

private:
    bool Refuse(const std::string& why);
    size_t maxBytes_;
    size_t maxDepth_;
    std::string refusal_;
};

// One bounded XML-RPC call: true only for a parsed answer that is not a fault.
// A call that is not answered within timeoutMs is abandoned and its connection closed.
// With a TBoundedClient, an answer out of its bounds is a failed call.
// giveUp (when given) is asked while the answer is awaited: true abandons
// the call at once, as its bound would.
bool CallBounded(XmlRpc::XmlRpcClient* client, const std::string& method, const XmlRpc::XmlRpcValue& params,
                 XmlRpc::XmlRpcValue& result, unsigned timeoutMs, const std::function<bool()>& giveUp = {});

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

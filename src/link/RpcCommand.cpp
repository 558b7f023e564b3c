// One queued remote call of the central-server driver.
#include "link/RpcCommand.h"

#include <chrono>

#include <xmlrpcpp/XmlRpcClient.h>
#include <xmlrpcpp/XmlRpcException.h>

namespace zqclientdrv {

// Example "<a><b/></a>": "<a" sets depth and deepest to 1. "<b/>" ends in "/>", so it adds
// nothing. "</a" lowers depth to 0. The result is 1.
size_t XmlNestingDepth(const std::string& xml) {
    size_t depth = 0, deepest = 0;
    const size_t n = xml.size();
    for (size_t i = 0; i < n; ++i) {
        // A '<' that is the last character starts no tag and is ignored.
        if (xml[i] != '<' || i + 1 >= n)
            continue;
        const char next = xml[i + 1];
        // A "<!DOCTYPE ...>" or similar ends at its first '>'. A comment ends at "-->", CDATA at
        // "]]>", and a processing instruction at "?>".
        if (next == '?' || next == '!') {
            // Declaration, comment or character data: no element, skipped whole.
            const char* end = xml.compare(i, 4, "<!--") == 0        ? "-->"
                              : xml.compare(i, 9, "<![CDATA[") == 0 ? "]]>"
                              : next == '?'                         ? "?>"
                                                                    : ">";
            const size_t close = xml.find(end, i + 2);
            // An unclosed comment, declaration or tag stops the scan and returns the deepest level
            // reached so far.
            if (close == std::string::npos)
                break;
            i = close;
            continue;
        }
        if (next == '/') {
            // A closing tag with no open element leaves depth at 0 rather than wrapping the
            // unsigned counter.
            if (depth > 0)
                --depth;
            continue;
        }
        const size_t close = xml.find('>', i + 1);
        if (close == std::string::npos)
            break;
        // close - 1 is at least i + 1 here, so the index is always inside the string.
        if (xml[close - 1] != '/') {  // not an empty element
            ++depth;
            if (depth > deepest)
                deepest = depth;
        }
        i = close;
    }
    return deepest;
}

TBoundedClient::TBoundedClient(const char* host, int port, const char* uri, size_t maxBytes, size_t maxDepth)
    : XmlRpc::XmlRpcClient(host, port, uri), maxBytes_(maxBytes), maxDepth_(maxDepth) {}

bool TBoundedClient::Refuse(const std::string& why) {
    // The reason is kept so that Refusal can report it after the call fails.
    refusal_ = why;
    close();  // the call ends as failed; the next one reconnects
    return false;
}

bool TBoundedClient::readHeader() {
    // Each answer starts with an empty reason, so a refusal always belongs to the answer now being
    // read.
    refusal_.clear();
    if (!XmlRpc::XmlRpcClient::readHeader())
        return false;
    // The header is checked only while it is still being read, so a header that never ends cannot
    // grow past 16384 bytes.
    if (_connectionState == READ_HEADER && _header.size() > 16 * 1024)
        return Refuse("answer header longer than 16384 bytes");
    return true;
}

bool TBoundedClient::readResponse() {
    // The declared Content-Length is checked before any of the body is read. The size actually
    // received is checked again after reading, because the declared length may be absent or wrong.
    if (_contentLength > 0 && static_cast<size_t>(_contentLength) > maxBytes_)
        return Refuse("answer of " + std::to_string(_contentLength) + " bytes (at most " + std::to_string(maxBytes_) +
                      ")");
    if (!XmlRpc::XmlRpcClient::readResponse())
        return false;
    if (_response.size() > maxBytes_)
        return Refuse("answer of more than " + std::to_string(maxBytes_) + " bytes");
    return true;
}

bool TBoundedClient::parseResponse(XmlRpc::XmlRpcValue& result) {
    // Sets the reason without closing the connection, unlike Refuse.
    if (_response.size() > maxBytes_) {
        refusal_ =
            "answer of " + std::to_string(_response.size()) + " bytes (at most " + std::to_string(maxBytes_) + ")";
        result.clear();
        return false;
    }
    // The scan runs before the library's recursive parser sees the text, so an answer nested too
    // deeply is never parsed.
    const size_t depth = XmlNestingDepth(_response);
    if (depth > maxDepth_) {
        refusal_ = "answer nested " + std::to_string(depth) + " deep (at most " + std::to_string(maxDepth_) + ")";
        result.clear();
        return false;
    }
    return XmlRpc::XmlRpcClient::parseResponse(result);
}

bool CallBounded(XmlRpc::XmlRpcClient* client, const std::string& method, const XmlRpc::XmlRpcValue& params,
                 XmlRpc::XmlRpcValue& result, unsigned timeoutMs, const std::function<bool()>& giveUp) {
    if (!client)
        return false;
    result.clear();
    // Clears a reason left over from an earlier call, so FailureOf reports only this call's
    // refusal.
    if (TBoundedClient* bounded = dynamic_cast<TBoundedClient*>(client))
        bounded->ClearRefusal();
    // Socket waits are real time, whatever clock the caller's logic runs on.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A request that cannot be sent closes the connection, so the next call starts on a fresh one.
    if (!client->executeNonBlock(method.c_str(), params)) {
        client->close();
        return false;
    }
    for (;;) {
        if (client->executeCheckDone(result))
            break;
        if (std::chrono::steady_clock::now() >= deadline || (giveUp && giveUp())) {
            client->close();  // abandon the call; the next one reconnects
            result.clear();
            return false;
        }
        // Runs the client's dispatcher for up to 5 ms per pass. This lets the deadline and giveUp
        // be checked at least that often.
        client->_disp.work(0.005);
    }
    // A finished call still counts as failed when its result is invalid or the server answered
    // with a fault.
    return result.valid() && !client->isFault();
}

TRpcCommand::TRpcCommand() {}

TRpcCommand::~TRpcCommand() {
    // Takes the lock before the members are destroyed, so another thread holding the lock finishes
    // first.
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
    // On a fault the result is not copied and out keeps its old value.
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
        // A command that is not marked for deletion stays alive for its waiting caller. That
        // caller then sees IsFault true and GetResult returns -1.
        if (!del)
            Fault = true;
    }
    // The object is freed only after the guard's scope ends, so the mutex is never destroyed while
    // locked.
    if (del)
        delete this;
    return del;
}

int TRpcCommand::_DefaultOnExecute(XmlRpc::XmlRpcClient* client, std::string method, XmlRpc::XmlRpcValue params,
                                   XmlRpc::XmlRpcValue* result, unsigned timeoutMs) {
    // Returns -1 for missing arguments and -2 for a call that failed, timed out or was refused.
    if (!client || method.empty() || !result)
        return -1;
    return CallBounded(client, method, params, *result, timeoutMs) ? 0 : -2;
}

int TRpcCommand::Execute(XmlRpc::XmlRpcClient* client) {
    bool del;
    int rc;
    {
        std::lock_guard<std::recursive_mutex> g(Lock);
        // With no OnExecute set, each attempt counts as a failure with -1.
        int fr = -1;
        if (OnExecute) {
            try {
                fr = OnExecute(client, Method, Input, &Result, CallTimeoutMs);
            } catch (const XmlRpc::XmlRpcException&) {
                // A library exception counts as a failed attempt (-3) instead of escaping into the
                // driver's thread.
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
            // A positive failure code from OnExecute is returned as -1, so the driver still sees
            // "try again".
            return fr < 0 ? fr : -1;
        } else {
            Fault = true;
            rc = del ? 2 : 0;
        }
    }
    // Deletion waits until the lock is released, because the mutex is part of the object being
    // freed.
    if (del)
        delete this;
    return rc;
}

}  // namespace zqclientdrv

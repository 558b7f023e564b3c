// A scriptable XML-RPC server on loopback for driver tests.
#include "FakeMaster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace linktest {

// One server method is registered per name here; a driver call to any other name finds no method
// on this server.
static const char* const kMethods[] = {"GetGameState",
                                       "GetCylinderState",
                                       "GetTimestamp",
                                       "GameStart",
                                       "GameContinue",
                                       "PauseSA",
                                       "ResumeSA",
                                       "ResetSA",
                                       "RestartGame",
                                       "RaiseDrum",
                                       "OpenCylinder",
                                       "StopCylinderDoor",
                                       "CloseCylinder",
                                       "SetNextPhase",
                                       "FinishGame",
                                       "SetAfterGameFinishState",
                                       "SetMotorSpeed",
                                       "SetMotorSpeedRaw",
                                       "StartBlow",
                                       "SetBetCreditStatus",
                                       "SetDateTime",
                                       "SendSMS",
                                       "SendSMSInfo",
                                       "SendSMSWarning",
                                       "SendSMSError",
                                       "jReset",
                                       "jSetToValue",
                                       "jOnOff",
                                       "jBet",
                                       "IncCounters",
                                       "jGamble",
                                       "RunScript",
                                       "RunScriptDetach",
                                       "PopLogHistory"};

// Every registered name answers through Dispatch; a false answer is thrown as XmlRpcException,
// which the server library sends back as a fault.
struct FakeMaster::Method : XmlRpc::XmlRpcServerMethod {
    FakeMaster* owner;
    Method(const char* name, XmlRpc::XmlRpcServer* s, FakeMaster* o) : XmlRpc::XmlRpcServerMethod(name, s), owner(o) {}
    void execute(XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result) override {
        if (!owner->Dispatch(_name, params, result))
            throw XmlRpc::XmlRpcException("scripted fault");
    }
};

std::string Describe(const XmlRpc::XmlRpcValue& v) {
    // The XmlRpcValue conversion operators are not const, hence the cast; ints become "i:N",
    // strings "s:text", and anything else its XML.
    XmlRpc::XmlRpcValue& m = const_cast<XmlRpc::XmlRpcValue&>(v);
    switch (v.getType()) {
        case XmlRpc::XmlRpcValue::TypeInt:
            return "i:" + std::to_string(static_cast<int>(m));
        case XmlRpc::XmlRpcValue::TypeString:
            return "s:" + static_cast<std::string>(m);
        default:
            return v.toXml();
    }
}

FakeMaster::FakeMaster() {
    // Methods are registered before the socket listens, so no request can arrive for a name not
    // yet known.
    for (const char* name : kMethods)
        methods_.emplace_back(new Method(name, &server_, this));
    server_.ListenLoopback();
    port_ = server_.get_port();
    // The server works in 10 ms slices, so stop_ is seen within about one slice.
    thread_ = std::thread([this] {
        while (!stop_)
            server_.work(0.01);
    });
}

FakeMaster::~FakeMaster() {
    // The thread is joined before shutdown, so it is no longer inside work() when the server's
    // sockets close.
    stop_ = true;
    thread_.join();
    server_.shutdown();
}

void FakeMaster::On(const std::string& method, Handler h) {
    std::lock_guard<std::mutex> g(m_);
    // Replaces any earlier handler for the method; the next call uses it, since Dispatch copies
    // the handler under the lock.
    handlers_[method] = std::move(h);
}

void FakeMaster::SetGameState(const std::vector<int>& elements) {
    // elements is copied into the handler, so the caller's vector may go away.
    On("GetGameState", [elements](XmlRpc::XmlRpcValue&, XmlRpc::XmlRpcValue& r) {
        r.setSize(static_cast<int>(elements.size()));
        for (size_t i = 0; i < elements.size(); ++i)
            r[static_cast<int>(i)] = elements[i];
        return true;
    });
}

bool FakeMaster::Dispatch(const std::string& name, XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result) {
    Handler h;
    {
        std::lock_guard<std::mutex> g(m_);
        // The call is recorded before its handler runs, so faulted calls are counted too; params
        // are recorded only when they form an array.
        RecordedCall c;
        c.method = name;
        if (params.getType() == XmlRpc::XmlRpcValue::TypeArray)
            for (int i = 0; i < params.size(); ++i)
                c.params.push_back(Describe(params[i]));
        calls_.push_back(c);
        auto it = handlers_.find(name);
        if (it != handlers_.end())
            h = it->second;
    }
    // The handler runs outside the lock, so a slow handler does not hold up On, Calls or
    // ClearCalls on the test thread.
    if (h)
        return h(params, result);
    result = 0;  // default: a plain int answer
    return true;
}

std::vector<RecordedCall> FakeMaster::Calls() {
    std::lock_guard<std::mutex> g(m_);
    // A copy, so callers can inspect it while the server keeps recording.
    return calls_;
}

std::vector<RecordedCall> FakeMaster::Calls(const std::string& method) {
    std::vector<RecordedCall> out;
    // Filters a snapshot of the calls; Count is the size of this list.
    for (auto& c : Calls())
        if (c.method == method)
            out.push_back(c);
    return out;
}

size_t FakeMaster::Count(const std::string& method) {
    return Calls(method).size();
}

void FakeMaster::ClearCalls() {
    std::lock_guard<std::mutex> g(m_);
    calls_.clear();
}

bool FakeMaster::LoopbackServer::ListenLoopback() {
    // Port 0 lets the kernel pick a free port, which is read back with getsockname; if any step
    // fails, the socket is closed and false is returned.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
        ::close(fd);
        return false;
    }
    _port = ntohs(a.sin_port);
    // Hands the socket to the library and registers it for readable events, so work() accepts
    // connections on it.
    setfd(fd);
    _disp.addSource(this, XmlRpc::XmlRpcDispatch::ReadableEvent);
    return true;
}

// Same loopback binding as above; with listenToo false the socket is bound but never listens, so
// connections to its port are refused.
static int ListenLoopback(int& fd, bool listenToo) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (listenToo)
        listen(fd, 16);
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
    return ntohs(a.sin_port);
}

SilentServer::SilentServer() {
    // Listens and never accepts: a client's connection waits in the backlog and gets no answer.
    port_ = ListenLoopback(fd_, true);
}
SilentServer::~SilentServer() {
    close(fd_);
}

RawServer::RawServer(std::string body) : body_(std::move(body)) {
    port_ = ListenLoopback(fd_, true);
    // The thread starts after the port is known and body_ is set.
    thread_ = std::thread([this] { Serve(); });
}

RawServer::~RawServer() {
    // Serve polls with 20 ms timeouts, so it sees stop_ soon and join returns.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    close(fd_);
}

void RawServer::SetBody(std::string body) {
    std::lock_guard<std::mutex> g(m_);
    body_ = std::move(body);
}

void RawServer::Serve() {
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms timeout lets the loop check stop_ between connections.
        if (poll(&p, 1, 20) <= 0)
            continue;
        const int c = accept(fd_, nullptr, nullptr);
        if (c < 0)
            continue;
        // One request per connection: the header, then Content-Length bytes.
        std::string in;
        char buf[4096];
        // Unknown until the header is complete; then it is the header end plus 4 plus
        // Content-Length: a header ending at 100 with "Content-Length: 50" gives 154. Both
        // spellings are looked for, and 16 is the length of each prefix. Reading stops after 2
        // seconds at most.
        size_t need = std::string::npos;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd q{c, POLLIN, 0};
            if (poll(&q, 1, 20) <= 0)
                continue;
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            in.append(buf, static_cast<size_t>(n));
            const size_t head = in.find("\r\n\r\n");
            if (head != std::string::npos && need == std::string::npos) {
                const size_t cl = in.find("Content-length: ");
                const size_t cl2 = cl == std::string::npos ? in.find("Content-Length: ") : cl;
                need = head + 4 + (cl2 == std::string::npos ? 0 : std::stoul(in.substr(cl2 + 16)));
            }
            if (need != std::string::npos && in.size() >= need)
                break;
        }
        // Counted even when the request was cut short by the 2-second limit or a closed
        // connection.
        ++requests_;
        std::string body;
        {
            std::lock_guard<std::mutex> g(m_);
            // Copied under the lock, so SetBody can change the body between requests.
            body = body_;
        }
        const std::string out = "HTTP/1.1 200 OK\r\nServer: raw\r\nContent-Type: text/xml\r\nContent-length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
        size_t sent = 0;
        while (sent < out.size() && !stop_) {
            // MSG_NOSIGNAL: a client that has closed its end gives an error here instead of
            // SIGPIPE.
            const ssize_t n = send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        close(c);
    }
}

std::string ResponseBody(const std::string& value) {
    return "<?xml version=\"1.0\"?>\r\n<methodResponse><params><param>\r\n\t" + value +
           "\r\n</param></params></methodResponse>\r\n";
}

std::string NestedValue(size_t levels) {
    std::string v;
    // Each level adds 20 characters of opening tags and 23 of closing tags, 43 in all, and the
    // inner value is 25, so levels * 44 + 32 covers the whole string.
    v.reserve(levels * 44 + 32);
    for (size_t i = 0; i < levels; ++i)
        v += "<value><array><data>";
    v += "<value><i4>1</i4></value>";
    for (size_t i = 0; i < levels; ++i)
        v += "</data></array></value>";
    return v;
}

int RefusedPort() {
    // Bound but not listening: connections to it are refused while it stays bound.
    static int fd = -1;
    static int port = 0;
    // The socket is made once per process and stays bound, so every call returns the same port.
    if (fd < 0)
        port = ListenLoopback(fd, false);
    return port;
}

// Taken at static start-up; ticks count from here.
static const auto kStart = std::chrono::steady_clock::now();

uint32_t ScaledClock::Ticks(void*) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kStart).count();
    // Starts at 1000 and runs at five times real time: 200 ms after start gives 1000 + 1000 =
    // 2000.
    return static_cast<uint32_t>(1000 + ms * kScale);
}

void ScaledClock::Sleep(void*, uint32_t us) {
    // Driver microseconds are divided by kScale: a 5000 µs driver sleep takes 1000 µs of real
    // time.
    std::this_thread::sleep_for(std::chrono::microseconds(us / kScale));
}

}  // namespace linktest

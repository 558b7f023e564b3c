// Starts the game-master simulator as a child process for tests.
#include "SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

// The parent's own environment is copied so the child receives it plus extraEnv.
extern char** environ;

namespace simtest {

namespace {

// A steady clock is used so the deadlines are not moved by changes to the wall time.
int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SimProcess::~SimProcess() {
    Stop();
}

bool SimProcess::Start(const std::vector<std::string>& options, const std::vector<std::string>& extraEnv) {
    int out[2];
    if (::pipe(out) != 0)
        return false;
    // With "--port 0" the simulator picks its own port and reports it on the PORT line read below.
    std::vector<std::string> args = {GAMEMASTER_BIN, "--port", "0"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    // In the child, stdout becomes the pipe's write end. If execve fails, _exit(127) leaves
    // without running the parent's destructors or flushing its stdio buffers.
    if (pid_ == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so read returns 0 once the child closes stdout instead
    // of blocking. The loop ends on a newline, the 60 s deadline, a poll timeout or error, or end
    // of file.
    std::string line;
    // The bound only ends a start that failed: a loaded machine with the leak
    // checker's start-up may take many seconds before the line comes.
    int64_t deadline = NowMs() + 60000;
    while (line.find('\n') == std::string::npos) {
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0)
            break;
        pollfd p = {out[0], POLLIN, 0};
        if (::poll(&p, 1, left) <= 0)
            break;
        char buf[128];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    ::close(out[0]);  // later output of the simulator is not read
    // Only output beginning "PORT " counts as a start. For "PORT 41234\n", atoi stops at the
    // newline and gives 41234; a result of 0 or less is a failed start.
    if (line.compare(0, 5, "PORT ") != 0)
        return false;
    port_ = std::atoi(line.c_str() + 5);
    return port_ > 0;
}

// The child is polled every 10 ms until waitMs has passed. After that it gets SIGKILL and is
// reaped with a blocking waitpid so no zombie remains. The result is -1 when there is no child,
// when it was killed, or when it ended on a signal; otherwise it is the exit code.
int SimProcess::Stop(int waitMs) {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    int64_t deadline = NowMs() + waitMs;
    for (;;) {
        pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_)
            break;
        if (NowMs() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Answers are limited to 64 << 20 bytes (64 MiB) and 64 levels of nesting.
Client::Client(int port) : zqclientdrv::TBoundedClient("127.0.0.1", port, nullptr, 64u << 20, 64) {}

// The request is sent without blocking. The dispatcher then runs in 5 ms slices until
// executeCheckDone reports an answer. On timeout the connection is closed, so a late answer cannot
// be mistaken for the reply to the next call.
Client::Result Client::Call(const std::string& method, const XmlRpc::XmlRpcValue& params, XmlRpc::XmlRpcValue& result,
                            int timeoutMs) {
    result.clear();
    int64_t deadline = NowMs() + timeoutMs;
    if (!executeNonBlock(method.c_str(), params)) {
        close();
        return kFailed;
    }
    for (;;) {
        if (executeCheckDone(result))
            break;
        if (NowMs() >= deadline) {
            close();
            result.clear();
            return kFailed;
        }
        _disp.work(0.005);
    }
    // An answer that cannot be parsed counts as a failure. A well-formed fault answer gives
    // kFault.
    if (!result.valid())
        return kFailed;
    return isFault() ? kFault : kOk;
}

// Both a fault and a failure come back as a cleared, invalid value, so callers check the value's
// type.
XmlRpc::XmlRpcValue Client::Must(const std::string& method, const XmlRpc::XmlRpcValue& params) {
    XmlRpc::XmlRpcValue r;
    if (Call(method, params, r) != kOk)
        r.clear();
    return r;
}

XmlRpc::XmlRpcValue Params(std::initializer_list<XmlRpc::XmlRpcValue> values) {
    XmlRpc::XmlRpcValue v;
    v.setSize(static_cast<int>(values.size()));
    int i = 0;
    for (const XmlRpc::XmlRpcValue& e : values)
        v[i++] = e;
    return v;
}

}  // namespace simtest

// A loopback TCP relay to a real server that can be made to go silent, as a
// host that hangs or a network path that drops every packet without a reset:
//   - Stall() / SilenceAll(): every connection, and every one to come, passes
//     and answers nothing more (new ones are held without reaching the server);
//   - SilenceOpen(): only the connections open now fall silent, new ones pass
//     (a path that lost one connection's packets);
// either holding the requests (nothing reaches the server) or delivering them
// and dropping the answers (the server acts, the client never hears of it),
// or passing a connection's first exchange and holding everything after it
// (a server that takes the connection, greets it and then answers nothing).
// Resume() lets everything pass again: requests held meanwhile are delivered
// late, or their connections are cut (the packets are lost for good). A
// connection whose requests are delivered late keeps its client's end from
// the server (as an end lost on the way): the server acts on what it was
// delivered, and never meets the client gone first, which a busy server
// would take as the end of the attachment and undo the held commit with it;
// CutAll() resets every connection. DelayAnswers(ms) makes a slow path: every
// answer of the server passes, in order, but ms after it reached the relay.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Loopback.h"

namespace rttest {

class TStallingRelay {
public:
    // ResetOnAnswer: the requests are delivered; at the first answer the
    // connection is reset instead (the server acted, the client hears only
    // of a broken connection). HoldAfterFirstAnswer: the first answer passes,
    // then the connection is held as with HoldRequests.
    enum class TSilence { None, HoldRequests, DropAnswers, ResetOnAnswer, HoldAfterFirstAnswer };

    TStallingRelay() = default;
    ~TStallingRelay() { Stop(); }
    TStallingRelay(const TStallingRelay&) = delete;
    TStallingRelay& operator=(const TStallingRelay&) = delete;

    // Listens on a free loopback port and relays to 127.0.0.1:targetPort.
    bool Start(int targetPort) {
        target_ = targetPort;
        listen_ = ListenOnLoopback(16, &port_);
        if (listen_ < 0)
            return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    // Relays to the Firebird server a database client names ("host" or
    // "host/port"; 3050 when no port is named).
    bool StartToServer(const std::string& server) {
        const size_t slash = server.find('/');
        return Start(slash == std::string::npos ? 3050 : std::stoi(server.substr(slash + 1)));
    }
    int Port() const { return port_; }
    // "127.0.0.1/<port>": a server name for the database client.
    std::string Server() const { return "127.0.0.1/" + std::to_string(port_); }
    void Stall() { SilenceAll(TSilence::HoldRequests); }
    void SilenceAll(TSilence how) { Command({Cmd::All, how, false}); }
    void SilenceOpen(TSilence how) { Command({Cmd::Open, how, false}); }
    void Resume(bool deliverHeld) { Command({Cmd::Resume, TSilence::None, deliverHeld}); }
    // Resets every connection open now (both ends closed); new ones pass.
    void CutAll() { Command({Cmd::Cut, TSilence::None, false}); }
    // Every answer of the server leaves the relay ms after it came (0: at
    // once), whatever the silence; answers already waiting keep their time.
    void DelayAnswers(int ms) { answerDelayMs_ = ms < 0 ? 0 : ms; }
    int Accepted() const { return accepted_; }
    // Answers (reads of the server's side) passed on to the client so far.
    long Answers() const { return answers_; }
    // Bytes of answers dropped so far.
    long Dropped() const { return dropped_; }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (auto& p : pairs_)
            CloseBoth(p);
        pairs_.clear();
        if (listen_ >= 0)
            close(listen_);
        listen_ = -1;
    }

private:
    struct TCmd {
        enum Kind { All, Open, Resume, Cut } kind;
        TSilence how;
        bool deliver;
    };
    typedef TCmd Cmd;
    typedef std::chrono::steady_clock TClock;
    // An answer waiting for its time (the slow path).
    struct TLate {
        TClock::time_point due;
        std::string bytes;
    };
    struct TPair {
        int fd[2];  // accepted, to the server (-1: held, not connected to the server yet)
        bool open[2];
        TSilence silence;
        std::deque<TLate> late;  // answers not passed on yet, oldest first
        bool endLate = false;    // the server's end is passed on after them
        bool keepEnd = false;    // requests delivered late: the client's end is not passed on
    };

    void Command(const TCmd& c) {
        {
            std::lock_guard<std::mutex> l(m_);
            cmds_.push_back(c);
        }
        // Applied by the relay thread at its next turn (within about 20 ms);
        // wait for it so that what follows meets the new state.
        while (!stop_ && thread_.joinable()) {
            {
                std::lock_guard<std::mutex> l(m_);
                if (cmds_.empty() && !applying_)
                    return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    int ConnectServer() const {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(target_));
        if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(s);
            s = -1;
        }
        return s;
    }
    static void CloseBoth(TPair& p) {
        for (int k = 0; k < 2; ++k)
            if (p.fd[k] >= 0)
                close(p.fd[k]);
        p.fd[0] = p.fd[1] = -1;
        p.open[0] = p.open[1] = false;
        p.late.clear();
        p.endLate = false;
    }
    // A peer gone (a station killed with answers still held for it) is an
    // error of the write, never a SIGPIPE that ends the test's process.
    static void WriteAll(int to, const char* buf, size_t n) {
        for (size_t off = 0; off < n;) {
            const ssize_t w = send(to, buf + off, n - off, MSG_NOSIGNAL);
            if (w <= 0)
                break;
            off += static_cast<size_t>(w);
        }
    }
    // Passes on the answers whose time has come; the milliseconds until the
    // next one is due (limit when none waits).
    int PassLate(int limit) {
        const TClock::time_point now = TClock::now();
        int next = limit;
        for (TPair& p : pairs_) {
            while (!p.late.empty() && p.late.front().due <= now) {
                if (p.fd[0] >= 0) {
                    WriteAll(p.fd[0], p.late.front().bytes.data(), p.late.front().bytes.size());
                    answers_++;
                }
                p.late.pop_front();
            }
            if (p.late.empty() && p.endLate) {
                if (p.fd[0] >= 0)
                    shutdown(p.fd[0], SHUT_WR);
                p.endLate = false;
            }
            if (!p.late.empty()) {
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(p.late.front().due - now).count() + 1;
                next = std::min<int>(next, static_cast<int>(ms));
            }
        }
        return next;
    }

    void Apply() {
        std::vector<TCmd> cmds;
        {
            std::lock_guard<std::mutex> l(m_);
            cmds.swap(cmds_);
            applying_ = !cmds.empty();
        }
        for (const TCmd& c : cmds) {
            if (c.kind == TCmd::Cut) {
                all_ = TSilence::None;
                for (auto& p : pairs_)
                    CloseBoth(p);
                continue;
            }
            if (c.kind == TCmd::All)
                all_ = c.how;
            if (c.kind == TCmd::All || c.kind == TCmd::Open) {
                for (auto& p : pairs_)
                    p.silence = c.how;
                continue;
            }
            all_ = TSilence::None;
            for (auto& p : pairs_) {
                if (p.silence == TSilence::HoldRequests && !c.deliver) {
                    CloseBoth(p);  // the held packets are lost: the connection is reset
                    p.silence = TSilence::None;
                    continue;
                }
                if (p.silence == TSilence::HoldRequests)
                    p.keepEnd = true;
                if (p.fd[1] < 0 && p.fd[0] >= 0) {
                    p.fd[1] = ConnectServer();
                    if (p.fd[1] < 0)
                        CloseBoth(p);
                }
                p.silence = TSilence::None;
            }
        }
        std::lock_guard<std::mutex> l(m_);
        applying_ = false;
    }

    void Run() {
        while (!stop_) {
            Apply();
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            std::vector<std::pair<size_t, int>> where;  // pair, end
            for (size_t i = 0; i < pairs_.size(); ++i) {
                TPair& p = pairs_[i];
                if (p.fd[0] < 0 || p.fd[1] < 0 || p.silence == TSilence::HoldRequests)
                    continue;
                for (int k = 0; k < 2; ++k)
                    if (p.open[k]) {
                        fds.push_back({p.fd[k], POLLIN, 0});
                        where.push_back({i, k});
                    }
            }
            const int wait = PassLate(20);
            if (poll(fds.data(), fds.size(), wait) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept(listen_, nullptr, nullptr);
                if (c >= 0) {
                    accepted_++;
                    const int s = all_ == TSilence::HoldRequests ? -1 : ConnectServer();
                    TPair p;
                    p.fd[0] = c;
                    p.fd[1] = s;
                    p.open[0] = p.open[1] = true;
                    p.silence = all_;
                    pairs_.push_back(std::move(p));
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                TPair& p = pairs_[where[i - 1].first];
                const int k = where[i - 1].second;
                const int from = p.fd[k], to = p.fd[1 - k];
                char buf[16384];
                const ssize_t n = read(from, buf, sizeof buf);
                if (n > 0) {
                    if (k == 1 && p.silence == TSilence::DropAnswers) {
                        dropped_ += n;
                        continue;
                    }
                    if (k == 1 && p.silence == TSilence::ResetOnAnswer) {
                        dropped_ += n;
                        linger l{1, 0};  // closed with a reset, not an orderly end
                        setsockopt(p.fd[0], SOL_SOCKET, SO_LINGER, &l, sizeof l);
                        CloseBoth(p);
                        continue;
                    }
                    const int delay = answerDelayMs_;
                    if (k == 1 && (delay > 0 || !p.late.empty()))
                        p.late.push_back({TClock::now() + std::chrono::milliseconds(delay),
                                          std::string(buf, static_cast<size_t>(n))});
                    else {
                        WriteAll(to, buf, static_cast<size_t>(n));
                        if (k == 1)
                            answers_++;
                    }
                    if (k == 1 && p.silence == TSilence::HoldAfterFirstAnswer)
                        p.silence = TSilence::HoldRequests;
                } else {
                    if (k == 0 && p.keepEnd) {
                        p.open[0] = false;  // the server keeps the connection until the relay ends
                        continue;
                    }
                    if (k == 1 && !p.late.empty())
                        p.endLate = true;  // after the answers still on their way
                    else
                        shutdown(to, SHUT_WR);  // an end passed on
                    p.open[k] = false;
                }
            }
        }
    }

    int target_ = 0, port_ = 0, listen_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<long> dropped_{0};
    std::atomic<long> answers_{0};
    std::atomic<int> answerDelayMs_{0};
    std::mutex m_;
    std::vector<TCmd> cmds_;
    bool applying_ = false;
    TSilence all_ = TSilence::None;  // the relay thread's own
    std::vector<TPair> pairs_;       // the relay thread's own until it has ended
    std::thread thread_;
};

// The ways a commit gets no answer: its answer dropped, or the commit held
// and then lost or delivered late.
struct TUnansweredCommit {
    const char* name;
    TStallingRelay::TSilence how;
    bool deliverLate;
};
inline const std::vector<TUnansweredCommit>& UnansweredCommits() {
    static const std::vector<TUnansweredCommit> cases = {
        {"the commit's answer dropped", TStallingRelay::TSilence::DropAnswers, false},
        {"the commit held and lost", TStallingRelay::TSilence::HoldRequests, false},
        {"the commit held and delivered late", TStallingRelay::TSilence::HoldRequests, true},
    };
    return cases;
}

}  // namespace rttest

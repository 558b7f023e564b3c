// A loopback TCP relay to a real server that can be made to go silent: until
// Stall() it passes bytes both ways; from then on it keeps every connection
// open (and takes new ones) but passes and answers nothing, as a host that
// hangs or a link that drops every packet without a reset.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rttest {

class TStallingRelay {
public:
    TStallingRelay() = default;
    ~TStallingRelay() { Stop(); }
    TStallingRelay(const TStallingRelay&) = delete;
    TStallingRelay& operator=(const TStallingRelay&) = delete;

    // Listens on a free loopback port and relays to 127.0.0.1:targetPort.
    bool Start(int targetPort) {
        target_ = targetPort;
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        if (listen_ < 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_, 16) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return false;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    int Port() const { return port_; }
    // "127.0.0.1/<port>": a server name for the database client.
    std::string Server() const { return "127.0.0.1/" + std::to_string(port_); }
    void Stall() { stalled_ = true; }
    int Accepted() const { return accepted_; }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (auto& p : pairs_) {
            close(p.fd[0]);
            if (p.fd[1] >= 0)
                close(p.fd[1]);
        }
        pairs_.clear();
        if (listen_ >= 0)
            close(listen_);
        listen_ = -1;
    }

private:
    void Run() {
        while (!stop_) {
            std::vector<pollfd> fds{{listen_, POLLIN, 0}};
            const bool pass = !stalled_;
            if (pass)
                for (auto& p : pairs_)
                    for (int k = 0; k < 2; ++k)  // a closed or missing end is left out (negative)
                        fds.push_back({p.open[k] && p.fd[1] >= 0 ? p.fd[k] : -1, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = accept(listen_, nullptr, nullptr);
                if (c >= 0) {
                    accepted_++;
                    int s = -1;
                    if (!stalled_) {
                        s = socket(AF_INET, SOCK_STREAM, 0);
                        sockaddr_in a{};
                        a.sin_family = AF_INET;
                        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                        a.sin_port = htons(static_cast<uint16_t>(target_));
                        if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
                            close(s);
                            s = -1;
                        }
                    }
                    pairs_.push_back({{c, s}, {true, true}});  // s < 0: held and never answered
                }
            }
            if (!pass)
                continue;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                auto& p = pairs_[(i - 1) / 2];
                const int k = static_cast<int>((i - 1) % 2);
                const int from = p.fd[k], to = p.fd[1 - k];
                char buf[16384];
                const ssize_t n = read(from, buf, sizeof buf);
                if (n > 0) {
                    for (ssize_t off = 0; off < n;) {
                        const ssize_t w = write(to, buf + off, static_cast<size_t>(n - off));
                        if (w <= 0)
                            break;
                        off += w;
                    }
                } else {
                    shutdown(to, SHUT_WR);  // an end passed on
                    p.open[k] = false;
                }
            }
        }
    }

    int target_ = 0, port_ = 0, listen_ = -1;
    std::atomic<bool> stop_{false}, stalled_{false};
    std::atomic<int> accepted_{0};
    struct TPair {
        int fd[2];  // accepted, to the server (-1: held and never answered)
        bool open[2];
    };
    std::vector<TPair> pairs_;  // the relay thread's own until it has ended
    std::thread thread_;
};

}  // namespace rttest

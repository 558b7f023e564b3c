// SAS host simulator: exchanges, timing, recording and the script runner.
#include "SASHost.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>
#include <thread>

#include "serial/Crc.h"

namespace sashost {

namespace {
using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}
}  // namespace

bool RaiseCallerPriority() {
    sched_param param{};
    param.sched_priority = 30;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

double WireMs(size_t bytes, unsigned baud) {
    return static_cast<double>(bytes) * 11.0 * 1000.0 / baud;
}

uint16_t Crc(const std::vector<uint8_t>& bytes) {
    return serial::Crc_CCITT_jcm(0, bytes.data(), static_cast<int>(bytes.size()));
}

std::vector<uint8_t> WithCrc(std::vector<uint8_t> bytes) {
    uint16_t c = Crc(bytes);
    bytes.reserve(bytes.size() + 2);
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
    return bytes;
}

std::string BcdDigits(const std::vector<uint8_t>& bytes, size_t from, size_t n) {
    std::string out;
    for (size_t i = from; i < from + n && i < bytes.size(); i++) {
        out += static_cast<char>('0' + (bytes[i] >> 4));
        out += static_cast<char>('0' + (bytes[i] & 0x0F));
    }
    return out;
}

std::vector<uint8_t> Bcd(const std::string& digits, size_t n) {
    std::string d = digits;
    while (d.size() < 2 * n)
        d = "0" + d;
    d = d.substr(d.size() - 2 * n);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; i++)
        out.push_back(static_cast<uint8_t>((d[2 * i] - '0') << 4 | (d[2 * i + 1] - '0')));
    return out;
}

bool GoodCrc(const std::vector<uint8_t>& a) {
    return a.size() > 2 && WithCrc(std::vector<uint8_t>(a.begin(), a.end() - 2)) == a;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(b, sizeof b, "%02X", bytes[i]);
        if (i)
            s += ' ';
        s += b;
    }
    return s;
}

THost::THost(int fd) : fd_(fd) {}

void THost::Discard() {
    uint8_t buf[256];
    while (::read(fd_, buf, sizeof buf) > 0) {
    }
}

TFrame THost::Exchange(const std::vector<uint8_t>& poll, bool expectAnswer, unsigned waitMs, unsigned gapMs,
                       unsigned quietMs) {
    TFrame f;
    f.poll = poll;
    f.expectAnswer = expectAnswer;
    Discard();
    for (;;) {
        pollfd q{fd_, POLLIN, 0};
        if (::poll(&q, 1, static_cast<int>(quietMs)) <= 0)
            break;
        Discard();
    }
    size_t off = 0;
    while (off < poll.size()) {
        ssize_t n = ::write(fd_, poll.data() + off, poll.size() - off);
        if (n > 0)
            off += static_cast<size_t>(n);
        else
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Clock::time_point sent = Clock::now();
    for (;;) {
        double elapsed = msSince(sent);
        double limit = f.answer.empty() ? waitMs : f.lastByteMs + gapMs;
        if (elapsed >= limit)
            break;
        pollfd p{fd_, POLLIN, 0};
        int timeout = static_cast<int>(limit - elapsed) + 1;
        if (::poll(&p, 1, timeout) <= 0)
            continue;
        uint8_t buf[256];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0)
            continue;
        double at = msSince(sent);
        if (f.answer.empty())
            f.firstByteMs = at;
        f.lastByteMs = at;
        for (ssize_t i = 0; i < n; i++)
            f.answer.push_back(buf[i]);
    }
    stats_.polls++;
    if (!f.answer.empty()) {
        if (expectAnswer)
            stats_.answered++;
        else
            stats_.unexpected++;
        if (f.Early())
            stats_.early++;
        if (f.Late())
            stats_.late++;
    } else if (expectAnswer) {
        stats_.missing++;
    }
    if (record_)
        frames_.push_back(f);
    return f;
}

TFrame THost::GeneralPoll(uint8_t address) {
    return Exchange({static_cast<uint8_t>(0x80 | address)}, address == machine_);
}

TFrame THost::LongPoll(uint8_t address, uint8_t code, const std::vector<uint8_t>& data, bool crc) {
    std::vector<uint8_t> p;
    p.reserve(data.size() + 4);
    p.push_back(address);
    p.push_back(code);
    for (uint8_t b : data)
        p.push_back(b);
    if (crc)
        p = WithCrc(p);
    return Exchange(p, address == machine_ || address == 0);
}

TFrame THost::Sync() {
    return Exchange({0x80}, false, 25);
}

std::vector<uint8_t> THost::Listen(unsigned ms) {
    std::vector<uint8_t> got;
    Clock::time_point start = Clock::now();
    while (msSince(start) < ms) {
        pollfd p{fd_, POLLIN, 0};
        int left = static_cast<int>(ms - msSince(start)) + 1;
        if (::poll(&p, 1, left) <= 0)
            continue;
        uint8_t buf[256];
        ssize_t n = ::read(fd_, buf, sizeof buf);
        for (ssize_t i = 0; i < n; i++)
            got.push_back(buf[i]);
    }
    return got;
}

int THost::RunScript(std::istream& in, std::ostream& out) {
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        lineNo++;
        std::istringstream words(line);
        std::string cmd;
        if (!(words >> cmd) || cmd[0] == '#')
            continue;
        std::vector<unsigned> args;
        std::string w;
        while (words >> w)
            args.push_back(static_cast<unsigned>(std::stoul(w, nullptr, cmd == "wait" || cmd == "listen" ? 10 : 16)));
        auto bytes = [&](size_t from) {
            std::vector<uint8_t> b;
            for (size_t i = from; i < args.size(); i++)
                b.push_back(static_cast<uint8_t>(args[i]));
            return b;
        };
        TFrame f;
        if (cmd == "address" && args.size() == 1) {
            SetMachineAddress(static_cast<uint8_t>(args[0]));
            continue;
        } else if (cmd == "gp" && args.size() == 1) {
            f = GeneralPoll(static_cast<uint8_t>(args[0]));
        } else if ((cmd == "lp" || cmd == "lpc") && args.size() >= 2) {
            f = LongPoll(static_cast<uint8_t>(args[0]), static_cast<uint8_t>(args[1]), bytes(2), cmd == "lpc");
        } else if (cmd == "sync") {
            f = Sync();
        } else if (cmd == "raw" && !args.empty()) {
            f = Exchange(bytes(0), true);
        } else if (cmd == "wait" && args.size() == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(args[0]));
            continue;
        } else if (cmd == "listen" && args.size() == 1) {
            out << "heard " << Hex(Listen(args[0])) << "\n";
            continue;
        } else {
            return lineNo;
        }
        char ms[32];
        snprintf(ms, sizeof ms, "%.2f", f.firstByteMs);
        out << "poll " << Hex(f.poll) << " answer " << (f.answer.empty() ? "-" : Hex(f.answer)) << " ms " << ms
            << (f.Late() ? " LATE" : "") << (f.Early() ? " EARLY" : "") << (f.Missing() ? " MISSING" : "") << "\n";
    }
    return 0;
}

TFrame Ask(THost& host, uint8_t address, uint8_t code, const std::vector<uint8_t>& data, bool crc) {
    TFrame f;
    for (int i = 0; i < 3; i++) {
        f = host.LongPoll(address, code, data, crc);
        if (GoodCrc(f.answer))
            return f;
        host.Sync();
    }
    return f;
}

}  // namespace sashost

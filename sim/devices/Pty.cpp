// Pseudo-terminal pair for device simulators and tests.
#include "sim/devices/Pty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace simdev {

namespace {

long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Any failed step closes what was opened and leaves master_ at -1, so Ok() is false and every I/O
// method returns at once.
TPty::TPty() {
    int m = posix_openpt(O_RDWR | O_NOCTTY);
    if (m < 0)
        return;
    char name[128];
    if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
        close(m);
        return;
    }
    int s = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (s < 0) {
        close(m);
        return;
    }
    termios t;
    if (tcgetattr(s, &t) == 0) {
        // Raw mode stops the line discipline from echoing or translating bytes, such as CR to LF,
        // on their way through.
        cfmakeraw(&t);
        tcsetattr(s, TCSANOW, &t);
    }
    // The master is made non-blocking so reads and writes return at once, and all waiting is done
    // with poll.
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    master_ = m;
    slave_ = s;
    slavePath_ = name;
}

TPty::~TPty() {
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
}

// Partial writes are continued. When the line is full (EAGAIN), it waits up to 5 ms for room and
// retries, and returns -1 once 2 s have passed since the call began, even if part of the data was
// written.
int TPty::Write(const uint8_t* data, int n) {
    if (master_ < 0 || n < 0)
        return -1;
    int done = 0;
    long long start = NowMs();
    while (done < n) {
        ssize_t w = write(master_, data + done, n - done);
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR)
            return -1;
        if (NowMs() - start > 2000)
            return -1;
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, 5);
    }
    return done;
}

bool TPty::WaitInput(unsigned waitMs) {
    if (master_ < 0)
        return false;
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, static_cast<int>(waitMs)) > 0 && (p.revents & POLLIN);
}

// The first wait is waitMs, and after each chunk the wait drops to gapMs. Reading therefore ends
// at the first pause longer than gapMs, or once cap bytes are in.
std::vector<uint8_t> TPty::Read(unsigned waitMs, unsigned gapMs, size_t cap) {
    std::vector<uint8_t> out;
    if (master_ < 0)
        return out;
    unsigned wait = waitMs;
    uint8_t buf[512];
    while (out.size() < cap) {
        if (!WaitInput(wait))
            break;
        ssize_t r = read(master_, buf, sizeof buf < cap - out.size() ? sizeof buf : cap - out.size());
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
        wait = gapMs;
    }
    return out;
}

// Unlike Read, waitMs is one deadline for the whole call, and each read asks for no more than the
// bytes still missing.
std::vector<uint8_t> TPty::ReadN(size_t n, unsigned waitMs) {
    std::vector<uint8_t> out;
    long long end = NowMs() + waitMs;
    uint8_t buf[512];
    while (out.size() < n) {
        long long left = end - NowMs();
        if (left <= 0 || !WaitInput(static_cast<unsigned>(left)))
            break;
        size_t want = n - out.size();
        ssize_t r = read(master_, buf, want < sizeof buf ? want : sizeof buf);
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// The first byte gets no leading space, and the 4-byte buffer holds a space, two digits and the
// terminator.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

// Spaces between pairs are optional, and a lone last digit is padded with '0', so "A" gives 0xA0.
std::vector<uint8_t> FromHex(const std::string& text) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i >= text.size())
            break;
        char pair[3] = {text[i], i + 1 < text.size() ? text[i + 1] : '0', 0};
        out.push_back(static_cast<uint8_t>(std::strtoul(pair, nullptr, 16)));
        i += 2;
    }
    return out;
}

}  // namespace simdev

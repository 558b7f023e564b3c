// Serial port: opening, settings, reading and writing with deadlines.
#include "serial/SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "framework/Seams.h"

namespace serial {

namespace {

speed_t SpeedOf(unsigned baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

}  // namespace

// Starts t from zero, so every flag not set here is off: no output processing, no echo,
// non-canonical input. It returns -1 on an unknown speed, size or stop-bit count, and leaves t
// partly filled.
int MakeTermios(const TPortSettings& s, termios& t) {
    std::memset(&t, 0, sizeof t);
    speed_t sp = SpeedOf(s.baud);
    if (sp == B0)
        return -1;
    tcflag_t size;
    switch (s.dataBits) {
        case 5:
            size = CS5;
            break;
        case 6:
            size = CS6;
            break;
        case 7:
            size = CS7;
            break;
        case 8:
            size = CS8;
            break;
        default:
            return -1;
    }
    if (s.stopBits != 1 && s.stopBits != 2)
        return -1;
    // CREAD turns the receiver on (without it nothing is received), and CLOCAL makes the port
    // ignore the modem control lines.
    t.c_cflag = size | CREAD | CLOCAL;
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    switch (s.parity) {
        case TParity::None:
            break;
        case TParity::Even:
            t.c_cflag |= PARENB;
            break;
        case TParity::Odd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case TParity::Mark:
            // With CMSPAR set, PARODD selects a parity bit that is always 1 (mark), and leaving it
            // off gives a bit that is always 0 (space).
            t.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case TParity::Space:
            t.c_cflag |= PARENB | CMSPAR;
            break;
    }
    // When checkParity is off, INPCK is not set, so input parity is not tested and only IGNPAR is
    // set.
    t.c_iflag = s.checkParity ? INPCK : IGNPAR;
    if (s.softwareFlow)
        t.c_iflag |= IXON | IXOFF;
    // With VMIN and VTIME both 0, read returns at once with whatever has arrived, possibly
    // nothing; Read relies on this to poll without blocking.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, sp);
    cfsetospeed(&t, sp);
    return 0;
}

void StandardTermios(termios& t) {
    // A terminal line as the system sets up a new one: 38400 baud, 8 bits,
    // receiver on, canonical input with echo.
    std::memset(&t, 0, sizeof t);
    t.c_iflag = ICRNL | IXON;
    t.c_oflag = OPOST | ONLCR;
    t.c_cflag = CS8 | CREAD | HUPCL;
    t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    const cc_t cc[] = {3, 28, 127, 21, 4, 0, 1, 0, 17, 19, 26, 0, 18, 15, 23, 22};
    for (size_t i = 0; i < sizeof cc && i < NCCS; ++i)
        t.c_cc[i] = cc[i];
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
}

TSerialPort::~TSerialPort() {
    Close();
}

// Any earlier port is closed first, so a failed Open always leaves the object closed. Bad settings
// or an empty path are rejected before the device is touched.
int TSerialPort::Open(const std::string& path, const TPortSettings& settings) {
    Close();
    termios t;
    if (path.empty() || MakeTermios(settings, t) != 0) {
        errno = EINVAL;
        return -1;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // Close restores the saved settings only when this read succeeded.
    haveSaved_ = tcgetattr(fd, &saved_) == 0;
    // The port may hold what a program killed before its close left on it:
    // it is reset to the standard settings first, then set up.
    termios standard;
    StandardTermios(standard);
    // The result is not checked; only the final tcsetattr decides whether Open succeeds.
    tcsetattr(fd, TCSANOW, &standard);
    tcflush(fd, TCIFLUSH);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        // errno is kept across close so that the caller sees why tcsetattr failed.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    fd_ = fd;
    path_ = path;
    settings_ = settings;
    pendingLen_ = 0;
    return 0;
}

void TSerialPort::Close() {
    if (fd_ < 0)
        return;
    if (haveSaved_)
        tcsetattr(fd_, TCSANOW, &saved_);
    ::close(fd_);
    fd_ = -1;
    haveSaved_ = false;
    pendingLen_ = 0;
}

int TSerialPort::Reopen() {
    // Copies are made first, so Open gets values of its own rather than references to the members
    // it assigns.
    std::string path = path_;
    TPortSettings s = settings_;
    Close();
    return Open(path, s);
}

// settings_ changes only when tcsetattr succeeds, so a failed Apply leaves the recorded settings
// as they were.
int TSerialPort::Apply(const TPortSettings& settings) {
    termios t;
    if (fd_ < 0 || MakeTermios(settings, t) != 0)
        return -1;
    if (tcsetattr(fd_, TCSANOW, &t) != 0)
        return -1;
    settings_ = settings;
    return 0;
}

int TSerialPort::SetParity(TParity parity) {
    TPortSettings s = settings_;
    s.parity = parity;
    return Apply(s);
}

int TSerialPort::Write(const uint8_t* data, int n, unsigned deadlineMs) {
    if (fd_ < 0 || (data == nullptr && n > 0) || n < 0)
        return -1;
    uint32_t start = velmo::GetTicks();
    int done = 0;
    while (done < n) {
        ssize_t w = ::write(fd_, data + done, n - done);
        if (w > 0) {
            done += static_cast<int>(w);
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -2;
        // The deadline is checked only after a write that moved nothing, so a line that keeps
        // taking bytes is never cut off. The unsigned difference stays right when the tick counter
        // wraps.
        if (velmo::GetTicks() - start >= deadlineMs)
            return -2;
        velmo::Delay(1);
    }
    return n;
}

int TSerialPort::Read(uint8_t* out, int cap) {
    if (fd_ < 0 || out == nullptr || cap < 0)
        return -1;
    int got = 0;
    // Put-back bytes come first. Example: with 5 pending and cap 3, 3 are copied out, the other 2
    // shift to the front, and the port is not read.
    if (pendingLen_ > 0) {
        got = pendingLen_ < cap ? pendingLen_ : cap;
        std::memcpy(out, pending_, got);
        std::memmove(pending_, pending_ + got, pendingLen_ - got);
        pendingLen_ -= got;
    }
    // An error after some bytes arrived returns those bytes instead of -2.
    while (got < cap) {
        ssize_t r = ::read(fd_, out + got, cap - got);
        if (r > 0) {
            got += static_cast<int>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // EIO: the other end of a pseudo-terminal is closed; treat as nothing
        // arrived so that a pulled cable reads as silence.
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EIO)
            return got > 0 ? got : -2;
        // Reached on EAGAIN, EIO or a zero-byte read: nothing more is there for now.
        break;
    }
    return got;
}

void TSerialPort::WaitInput(bool& fake) {
    if (fake || pendingLen_ > 0 || fd_ < 0) {
        velmo::Delay(1);
        return;
    }
    uint32_t before = velmo::GetTicks();
    pollfd p{fd_, POLLIN, 0};
    // A poll that times out after 1 ms while the ticks did not change shows a clock that moves
    // only through Delay. From then on, fake stays true for the caller's loop.
    if (::poll(&p, 1, 1) == 0 && velmo::GetTicks() == before) {
        fake = true;  // a real millisecond passed but the ticks did not move
        velmo::Delay(1);
    }
}

// A cap of 0 returns at once. Example: with deadlineMs 50 and no input, Read keeps giving 0 until
// the ticks have moved 50, and then 0 is returned.
int TSerialPort::ReadFor(uint8_t* out, int cap, unsigned deadlineMs) {
    uint32_t start = velmo::GetTicks();
    bool fake = false;
    for (;;) {
        int r = Read(out, cap);
        if (r != 0 || cap == 0)
            return r;
        if (velmo::GetTicks() - start >= deadlineMs)
            return 0;
        WaitInput(fake);
    }
}

// New bytes go in front of the older put-back bytes, and the tail of the older ones is dropped
// when both do not fit. Example: with 4090 pending and n 10, keep is 4086, so the last 4 older
// bytes are lost.
void TSerialPort::Unread(const uint8_t* data, int n) {
    if (data == nullptr || n <= 0)
        return;
    if (n > kPendingCap)
        n = kPendingCap;  // keep the newest bytes that fit
    int keep = pendingLen_;
    if (keep + n > kPendingCap)
        keep = kPendingCap - n;
    std::memmove(pending_ + n, pending_, keep);
    std::memcpy(pending_, data, n);
    pendingLen_ = keep + n;
}

// Only an input flush clears the put-back bytes. With both flags false, nothing is flushed and 0
// is returned without a system call.
int TSerialPort::Flush(bool input, bool output) {
    if (fd_ < 0)
        return -1;
    if (input)
        pendingLen_ = 0;
    int q = input && output ? TCIOFLUSH : input ? TCIFLUSH : output ? TCOFLUSH : -1;
    if (q < 0)
        return 0;
    return tcflush(fd_, q) == 0 ? 0 : -1;
}

int TSerialPort::Drain() {
    if (fd_ < 0)
        return -1;
    // tcdrain blocks with no deadline of its own.
    return tcdrain(fd_) == 0 ? 0 : -1;
}

}  // namespace serial

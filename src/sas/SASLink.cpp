// TSASLink: port set-up, the receiver and its ring, answers out,
// loss report and chirps.
#include "sas/SASLink.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASChannel.h"
#include "serial/SerialPort.h"

using velmo::logman::WriteLog;

std::atomic<bool> SAS_rxtxlog{false};
void SAS_setRXTXLog(bool on) {
    SAS_rxtxlog = on;
}
bool SAS_isRXTXLog() {
    return SAS_rxtxlog.load();
}

bool SASRaiseThreadPriority(std::thread& thread) {
    static std::atomic<bool> reported{false};
    sched_param param{};
    param.sched_priority = 20;
    int rc = pthread_setschedparam(thread.native_handle(), SCHED_FIFO, &param);
    if (rc != 0 && !reported.exchange(true))
        WriteLog(1029, 0, "SAS: no real-time priority for the link threads (%s); answers rely on normal scheduling",
                 strerror(rc));
    return rc == 0;
}

namespace {
unsigned baudOf(int code) {
    switch (code) {
        case B300:
            return 300;
        case B600:
            return 600;
        case B1200:
            return 1200;
        case B1800:
            return 1800;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B38400:
            return 38400;
        case B57600:
            return 57600;
        case B115200:
            return 115200;
        case B230400:
            return 230400;
        default:
            return 19200;
    }
}

serial::TPortSettings settingsFor(int speedCode, bool mark) {
    serial::TPortSettings s;
    s.baud = baudOf(speedCode == 0 ? B19200 : speedCode);
    s.dataBits = 8;
    s.parity = mark ? serial::TParity::Mark : serial::TParity::Space;
    s.stopBits = 1;
    s.checkParity = false;  // the host's wake-up bit is not seen on input
    return s;
}
}  // namespace

TSASLink::TSASLink() {
    for (Slot& s : ring)
        s.poll.Init(nullptr);
    scratch_.Init(nullptr);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TSASLink::~TSASLink() {
    Unload();
    if (wakeFd_ != -1)
        close(wakeFd_);
}

int TSASLink::Load(TSASChannel* channel) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!channel || IsOpen())
        return -1;
    if (channel->deviceName[0] == 0) {
        // No port named: it cannot be opened; the link stays in its error
        // state (the port not open), said once.
        if (!openFailReported_) {
            std::printf("SAS: no serial port set (ONLINE_SYSTEM_PORT is empty); the link cannot open a port.\n");
            WriteLog(1029, 0, "SAS: no serial port set (ONLINE_SYSTEM_PORT is empty): the port cannot be opened");
            openFailReported_ = true;
        }
        return -1;
    }
    std::unique_ptr<serial::TSerialPort> port(new serial::TSerialPort);
    lastOpenTry_ = velmo::GetTicks();
    if (port->Open(channel->deviceName, settingsFor(channel->speedCode, false)) != 0) {
        // Printed and logged once; the channel tries again (RetryOpen).
        if (!openFailReported_) {
            const int e = errno;
            perror(channel->deviceName);
            WriteLog(1029, 0, "SAS: port %s did not open (%s); trying again every %u ms", channel->deviceName,
                     strerror(e), static_cast<unsigned>(kReopenEveryMs));
            openFailReported_ = true;
        }
        return -1;
    }
    if (openFailReported_)
        WriteLog(1029, 0, "SAS: port %s open again", channel->deviceName);
    openFailReported_ = false;
    mark_ = false;
    velmo::Delay(300);
    port->Flush(true, true);
    fd = port->Fd();
    port_ = std::move(port);
    for (Slot& s : ring) {
        s.full = 0;
        s.free = 1;
    }
    writeIndex = readIndex = 0;
    framer_.Reset(channel);
    seenEmpty_ = velmo::GetTicks();
    return 1;
}

int TSASLink::RetryOpen(TSASChannel* channel) {
    if (IsOpen() || !channel || channel->deviceName[0] == 0)
        return 0;
    if (velmo::GetTicks() - lastOpenTry_ < kReopenEveryMs)
        return 0;
    return Load(channel) == 1 ? 1 : 0;
}

int TSASLink::Unload() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!IsOpen())
        return -1;
    if (port_) {
        port_->Flush(true, true);
        port_->Close();
        port_.reset();
    }
    fd = -1;
    return 1;
}

// The new parity applies once the output has drained; the next byte goes
// with it.  No pause: a chirp and the switch back cost the wire time of the
// chirp alone, so chirps keep their period and an answer right after one is
// not held up.
void TSASLink::WriteParity(bool mark) {
    port_->Drain();
    port_->SetParity(mark ? serial::TParity::Mark : serial::TParity::Space);
    mark_ = mark;
    puts(mark ? "Changed to MARK!" : "Changed to SPACE!");
}

int TSASLink::WriteByte(unsigned char byte, bool wakeup) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!port_ || !port_->IsOpen())
        return -1;
    if (wakeup != mark_)
        WriteParity(wakeup);
    int rc = port_->Write(&byte, 1, 100);
    return rc == 1 ? 1 : -1;
}

int TSASLink::WritePoll(TSASPoll* msg, int wakeup, TSASAnswerWindow* window) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!port_ || !port_->IsOpen())
        return 0;
    int ok = 1;
    if (msg->length > 0) {
        const bool mark = wakeup != 0;
        if (mark != mark_)
            WriteParity(mark);
        if (window) {
            // The last look at the clock before the bytes go: whatever held
            // the process up since the engine's own check counts too.
            window->elapsed = SASElapsed(window->rxStamp);
            if (static_cast<int32_t>(window->elapsed) >= window->maxDelay) {
                window->late = true;
                if (mark_)
                    WriteParity(false);
                return 0;
            }
        }
        // Only the first byte may carry the wake-up bit.
        int first = mark && msg->length > 1 ? 1 : msg->length;
        if (port_->Write(msg->data, first, 100) != first)
            ok = 0;
        if (ok && first < msg->length) {
            WriteParity(false);
            if (port_->Write(msg->data + first, msg->length - first, 100) != msg->length - first)
                ok = 0;
        }
        // The bytes are the port's now; waiting until they have left is the line's time.
        if (window)
            window->handed = SASElapsed(window->rxStamp);
    }
    port_->Drain();
    // Back to space parity at once: the next answer must not pay for the
    // switch inside its answer window.
    if (mark_)
        WriteParity(false);
    // The last look at the port before the work that follows an answer: a
    // poll found waiting later is stamped no later than this.
    if (window)
        lookEmpty();
    return ok;
}

int TSASLink::ParityEven(unsigned char b) {
    int p = 0;
    for (int i = 0; i < 8; i++)
        p ^= (b >> i) & 1;
    return p;
}

void TSASLink::AddLinePacket(TSASChannel*, TSASPoll* msg) {
    msg->marker = 0;
    if (msg->length == 0)
        return;
    Slot& s = ring[writeIndex];
    if (s.free.load(std::memory_order_acquire)) {
        s.poll = *msg;
        s.free.store(0, std::memory_order_release);
        s.full.store(1, std::memory_order_release);
        writeIndex = (writeIndex + 1) % kRingSize;
    } else {
        WriteLog(1029, 0, "RX SAS Poll discarded. Polls input buffer is full: %s", msg->GetAsStr());
    }
}

bool TSASFramer::Byte(unsigned char b, uint32_t now, uint32_t arrived, TSASPoll& out) {
    if (!started_)
        last_ = now, started_ = true;
    work_.AppendChar(b);
    work_.rxTimer.stamp = arrived;
    work_.rxSeen = now;
    last_ = now;
    if (!work_.IsComplete(channel_))
        return false;
    out = work_;
    work_.Clear();
    return true;
}

bool TSASFramer::Gap(uint32_t now, TSASPoll& out) {
    if (!started_)
        last_ = now, started_ = true;
    if (now < last_ || now - last_ > 0x7FFFFFFFu)
        last_ = now;
    if (now - last_ <= TSASLink::kGapMs)
        return false;
    last_ = now;
    if (work_.length == 0)
        return false;
    out = work_;
    work_.Clear();
    return true;
}

int TSASFramer::GapDueIn(uint32_t now) const {
    if (work_.length == 0)
        return -1;
    if (now < last_ || now - last_ > TSASLink::kGapMs)
        return 0;
    return static_cast<int>(TSASLink::kGapMs + 1 - (now - last_));
}

// Sleeps in poll() until bytes come, Wake is called or waitMs pass; takes
// what has arrived in one read, stamped with the tick of its arrival: the
// wake-up of the wait, or, for bytes that were already waiting when the
// thread came to the port, the last tick the port was seen empty.  The port
// is read without the port lock: only the thread in ReadPoll reads it, and
// the channel closes it only after that thread has ended.
void TSASLink::receive(TSASChannel* channel, int waitMs) {
    const int portFd = fd.load();
    if (portFd == -1)
        return;
    pollfd p[2] = {{portFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const nfds_t n = wakeFd_ != -1 ? 2 : 1;
    int ready = ::poll(p, n, 0);
    const bool waiting = ready > 0 && (p[0].revents & POLLIN);
    if (ready == 0) {
        seenEmpty_ = velmo::GetTicks();
        if (waitMs > 0)
            ready = ::poll(p, n, waitMs);
    }
    uint32_t now = velmo::GetTicks();
    uint32_t arrived = now;
    if (waiting) {
        const uint32_t empty = seenEmpty_.load();
        if (static_cast<int32_t>(now - empty) > 0)
            arrived = empty;
    }
    TSASPoll& frame = scratch_;
    bool gone = false;
    if (ready > 0 && (p[0].revents & POLLIN)) {
        unsigned char buf[256];
        ssize_t got = ::read(portFd, buf, sizeof buf);
        for (ssize_t i = 0; i < got; i++)
            if (framer_.Byte(buf[i], now, arrived, frame))
                AddLinePacket(channel, &frame);
        gone = got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
        if (got > 0 && got < static_cast<ssize_t>(sizeof buf))
            seenEmpty_ = now;
    } else if (ready > 0 && p[0].revents) {
        gone = true;
    }
    if (gone) {
        // The line is gone (the other end of a pseudo-terminal closed):
        // nothing to read, and poll() on it would not wait.
        ::poll(nullptr, 0, std::min(waitMs, 5));
    }
    if (wakeFd_ != -1 && ready > 0 && (p[1].revents & POLLIN)) {
        uint64_t count;  // one read sets the counter back to 0
        if (::read(wakeFd_, &count, sizeof count) < 0) {
            // EAGAIN: the counter was 0 already.
        }
    }
    if (framer_.Gap(now, frame))
        AddLinePacket(channel, &frame);
}

void TSASLink::lookEmpty() {
    const int portFd = fd.load();
    if (portFd == -1)
        return;
    pollfd p{portFd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0)
        seenEmpty_ = velmo::GetTicks();
}

void TSASLink::Wake() {
    if (wakeFd_ == -1)
        return;
    const uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) != sizeof one) {
        // Already readable: the wait ends anyway.
    }
}

// One chirp; the trace line carries the tick at which it was sent (`at`).
void TSASLink::chirp(TSASChannel* channel, uint32_t at) {
    TSASPoll chirp;
    chirp.Init(nullptr);
    chirp.Clear();
    chirp.AppendChar(channel->address.load());
    chirp.marker = 0;
    WritePoll(&chirp, 1);
    if (SAS_isRXTXLog())
        WriteLog(1024, 0, "TX SAS: %s (%d ms)", chirp.GetAsStr(), static_cast<int>(at));
}

int TSASLink::ReadPoll(TSASPoll* msg, TSASChannel* channel) {
    if (!IsOpen())
        return 0;
    msg->Clear();
    uint32_t waitStart = velmo::GetTicks();
    uint32_t lossStart = waitStart;
    uint32_t lossTime = static_cast<uint32_t>(channel->linkTimeout.load());
    const uint32_t waitTime = lossTime;
    for (;;) {
        Slot& s = ring[readIndex];
        if (s.full.load(std::memory_order_acquire)) {
            *msg = s.poll;
            s.full.store(0, std::memory_order_release);
            s.free.store(1, std::memory_order_release);
            readIndex = (readIndex + 1) % kRingSize;
            if (SAS_isRXTXLog())
                WriteLog(1024, 0, "SAS RX: %s (%d ms)", msg->GetAsStr(), static_cast<int>(msg->rxTimer.stamp));
            brokenReported = 0;
            return 1;
        }
        if (channel->StopRequested())
            return 0;
        if (!IsOpen())
            return 0;
        const uint32_t waited = SASElapsed(waitStart), lost = SASElapsed(lossStart);
        if (waited >= waitTime && lost >= lossTime) {
            linkUp = 0;
            if (!brokenReported.load()) {
                brokenReported = 1;
                WriteLog(1029, 0, "SAS communication broken.");
            }
            // The next chirp is due a chirp period after this one began.
            lossStart = velmo::GetTicks();
            lossTime = kChirpMs;
            chirp(channel, lossStart);
            continue;
        }
        uint32_t due = std::max(waitTime > waited ? waitTime - waited : 0u, lossTime > lost ? lossTime - lost : 0u);
        int wait = due > static_cast<uint32_t>(kIdleWaitMs) ? kIdleWaitMs : static_cast<int>(due);
        const int gap = framer_.GapDueIn(velmo::GetTicks());
        if (gap >= 0 && gap < wait)
            wait = gap;
        receive(channel, wait);
    }
}

// TSASLink: port set-up, the receiver thread and its ring, answers out,
// loss report and chirps.
#include "sas/SASLink.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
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
}

TSASLink::~TSASLink() {
    Unload();
}

int TSASLink::Load(TSASChannel* channel) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!channel || channel->deviceName[0] == 0 || IsOpen())
        return -1;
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
    if (!thread_.joinable()) {
        stop_ = false;
        running = true;
        thread_ = std::thread([this, channel] { linkThread(channel); });
        SASRaiseThreadPriority(thread_);
    }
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
    if (!IsOpen() && !thread_.joinable())
        return -1;
    // The receiver reads the port: stop it before the port goes away.
    if (thread_.joinable()) {
        stop_ = true;
        int checks = 0;
        while (running.load() && checks < 500) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            checks++;
        }
        if (!running.load())
            printf("Link thread stoped within %d ms\n", checks);
        else
            WriteLog(1029, 0, "SAS link thread did not stop within 500 ms; waiting for it");
        thread_.join();
        running = false;
        stop_ = false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (port_) {
        port_->Flush(true, true);
        port_->Close();
        port_.reset();
    }
    fd = -1;
    return 1;
}

void TSASLink::WriteParity(bool mark) {
    port_->Drain();
    port_->SetParity(mark ? serial::TParity::Mark : serial::TParity::Space);
    mark_ = mark;
    puts(mark ? "Changed to MARK!" : "Changed to SPACE!");
    velmo::Delay(100);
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

int TSASLink::WritePoll(TSASPoll* msg, int wakeup) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!port_ || !port_->IsOpen())
        return 0;
    int ok = 1;
    for (int i = 0; i < msg->length && ok; i++) {
        if (WriteByte(msg->data[i], wakeup && i == 0) <= 0)
            ok = 0;
    }
    port_->Drain();
    // Back to space parity at once: the next answer must not pay for the
    // switch inside its answer window.
    if (mark_)
        WriteParity(false);
    return ok;
}

int TSASLink::ReadByte(unsigned char* out) {
    for (int attempt = 0; attempt < 2; attempt++) {
        int fdNow;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (!port_ || !port_->IsOpen())
                return -1;
            if (port_->Read(out, 1) == 1)
                return 0;
            fdNow = port_->Fd();
        }
        if (attempt == 0) {
            // Up to 5 ms for a byte; the wait ends as soon as one arrives.
            pollfd p{fdNow, POLLIN, 0};
            if (::poll(&p, 1, 5) <= 0)
                return -1;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                velmo::Delay(5);
                return -1;
            }
        }
    }
    return -1;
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
        { std::lock_guard<std::mutex> lock(ringWaitLock_); }
        ringQueued_.notify_one();
    } else {
        WriteLog(1029, 0, "RX SAS Poll discarded. Polls input buffer is full: %s", msg->GetAsStr());
    }
}

bool TSASFramer::Byte(unsigned char b, uint32_t now, TSASPoll& out) {
    if (!started_)
        last_ = now, started_ = true;
    work_.AppendChar(b);
    work_.rxTimer.stamp = now;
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

void TSASLink::linkThread(TSASChannel* channel) {
    TSASFramer framer(channel);
    TSASPoll frame;
    frame.Init(nullptr);
    for (;;) {
        if (stop_.load()) {
            running = false;
            return;
        }
        unsigned char b;
        bool got = ReadByte(&b) == 0;
        uint32_t now = velmo::GetTicks();
        if (got && framer.Byte(b, now, frame))
            AddLinePacket(channel, &frame);
        if (framer.Gap(now, frame))
            AddLinePacket(channel, &frame);
        // ReadByte itself waited for a byte; pause only when it could not.
        if (!got && !IsOpen())
            velmo::Delay(1);
    }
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
        if (SASElapsed(waitStart) > waitTime && SASElapsed(lossStart) > lossTime) {
            linkUp = 0;
            if (!brokenReported.load()) {
                brokenReported = 1;
                WriteLog(1029, 0, "SAS communication broken.");
            }
            TSASPoll chirp;
            chirp.Init(nullptr);
            chirp.Clear();
            chirp.AppendChar(channel->address.load());
            chirp.marker = 0;
            WritePoll(&chirp, 1);
            if (SAS_isRXTXLog())
                WriteLog(1024, 0, "TX SAS: %s (%d ms)", chirp.GetAsStr(), static_cast<int>(velmo::GetTicks()));
            lossStart = velmo::GetTicks();
            lossTime = 200;
        }
        std::unique_lock<std::mutex> lock(ringWaitLock_);
        ringQueued_.wait_for(lock, std::chrono::milliseconds(5),
                             [&] { return ring[readIndex].full.load(std::memory_order_acquire) != 0; });
    }
}

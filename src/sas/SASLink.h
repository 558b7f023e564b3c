// TSASLink: the terminal's end of the SAS serial line: port set-up with
// mark/space parity for the wake-up bit, the receiver thread that cuts the
// byte stream into polls (long-poll table or 12 ms of silence) into a
// 64-slot ring, answers out, loss report and chirps.
//
// Both threads sleep in the kernel until something is due: the receiver in
// poll() on the port until a byte comes or the pending poll's gap ends, the
// protocol thread on the ring until a poll is queued or the next chirp is due
// (each wait at most kIdleWaitMs, so that a clock override of the tests is
// seen).  The receiver never takes the port lock, so an answer or chirp being
// written never delays the stamp of a poll that arrives meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "sas/SASPoll.h"

class TSASChannel;
namespace serial {
class TSerialPort;
}

// Raises a stack thread that meets the answer window (receiver, protocol
// engine) to a real-time priority when the system allows it; otherwise it
// stays at normal priority and this is logged once.  True when raised.
bool SASRaiseThreadPriority(std::thread& thread);

extern std::atomic<bool> SAS_rxtxlog;
void SAS_setRXTXLog(bool on);
bool SAS_isRXTXLog();

// Cuts the received byte stream into polls: a poll ends when the long-poll
// table says it is complete, or after more than 12 ms without a byte.
class TSASFramer {
public:
    explicit TSASFramer(const TSASChannel* channel) : channel_(channel) {
        work_.Init(nullptr);
        work_.Clear();
    }
    // One received byte at tick now; true when it completed a poll (in out).
    bool Byte(unsigned char b, uint32_t now, TSASPoll& out);
    // The silence test at tick now; true when the gap closed a poll (in out).
    bool Gap(uint32_t now, TSASPoll& out);
    // Milliseconds from now until the gap closes the pending poll; -1 when
    // nothing is pending.
    int GapDueIn(uint32_t now) const;
    const TSASPoll& Pending() const { return work_; }

private:
    const TSASChannel* channel_;
    TSASPoll work_;
    uint32_t last_ = 0;
    bool started_ = false;
};

// The answer window of one answer, checked by the link immediately before
// the answer's bytes are written (after the port lock and any parity switch).
struct TSASAnswerWindow {
    uint32_t rxStamp = 0;   // the poll's receive tick
    int32_t maxDelay = 20;  // ms; an answer this late or later is not written
    bool late = false;      // out: not written, found late just before the write
    uint32_t elapsed = 0;   // out: ms from the poll to the write (at that check)
    uint32_t handed = 0;    // out: ms from the poll until the write of the answer's bytes returned
};

class TSASLink {
public:
    static constexpr int kRingSize = 64;
    static constexpr uint32_t kGapMs = 12;
    static constexpr uint32_t kChirpMs = 200;
    static constexpr int kIdleWaitMs = 50;

    struct Slot {
        TSASPoll poll;
        std::atomic<int> full{0};
        std::atomic<int> free{1};
    };

    TSASLink();
    ~TSASLink();

    // Opens the channel's port and starts the receiver: 1, or -1 (the first
    // failure in a row is printed and logged).
    int Load(TSASChannel* channel);
    // A port that did not open is tried again, every kReopenEveryMs: 1 when
    // it opened now.
    int RetryOpen(TSASChannel* channel);
    static constexpr uint32_t kReopenEveryMs = 2000;
    int Unload();
    int WriteByte(unsigned char byte, bool wakeup);
    // Writes the message in one go (the first byte with the wake-up bit when
    // asked) and waits until it has left.  With a window: not written when
    // the poll is already at or past the window's end just before the write
    // (window->late).  1 written; 0 closed, failed or late.
    int WritePoll(TSASPoll* msg, int wakeup, TSASAnswerWindow* window = nullptr);
    int ReadPoll(TSASPoll* msg, TSASChannel* channel);
    // Ends a wait of ReadPoll at once (the channel calls it after its stop request).
    void Wake();
    // Holds the port: no answer or chirp is written until the lock is released.
    std::unique_lock<std::recursive_mutex> HoldPort() { return std::unique_lock<std::recursive_mutex>(mutex_); }
    static int ParityEven(unsigned char b);
    void AddLinePacket(TSASChannel* channel, TSASPoll* msg);

    bool IsOpen() const { return fd.load() != -1; }
    bool IsMark() const { return mark_; }
    bool ThreadRunning() const { return running.load(); }

    std::atomic<int> linkUp{0};
    std::atomic<int> brokenReported{0};
    std::atomic<int> fd{-1};
    int writeIndex = 0;
    int readIndex = 0;
    Slot ring[kRingSize];

private:
    void linkThread(TSASChannel* channel, int fd);
    void WriteParity(bool mark);  // with the port lock held
    void chirp(TSASChannel* channel, uint32_t at);

    std::recursive_mutex mutex_;
    // Wakes the protocol thread as soon as a poll is queued.
    std::mutex ringWaitLock_;
    std::condition_variable ringQueued_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running{false};
    std::unique_ptr<serial::TSerialPort> port_;
    bool mark_ = false;
    uint32_t lastOpenTry_ = 0;
    bool openFailReported_ = false;
};

// TSASLink: the terminal's end of the SAS serial line: port set-up with
// mark/space parity for the wake-up bit, the receiver that cuts the byte
// stream into polls (long-poll table or 12 ms of silence) into a 64-slot
// ring, answers out, loss report and chirps.
//
// The protocol thread receives and answers: while it waits for a poll in
// ReadPoll it sleeps in poll() on the port until bytes come, the pending
// poll's gap ends, the next chirp is due or Wake is called (each wait at most
// kIdleWaitMs, so that a clock override of the tests is seen), and cuts what
// came into the ring with the stamp of its arrival.  One wake-up takes a poll
// from the wire to the engine: no receiver thread hands it over.  The host
// sends the next poll only after the answer (or after giving up on it), and
// the engine is back waiting by then, so the stamp is the poll's arrival;
// bytes found waiting when the thread comes back to the port take the last
// tick at which it saw the port empty, so that no wait of the thread (after
// an answer, before the next poll) is left out of the next answer's window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "sas/SASPoll.h"

class TSASChannel;
namespace serial {
class TSerialPort;
}

// Raises the stack thread that meets the answer window (the protocol engine,
// which also receives) to a real-time priority when the system allows it;
// otherwise it stays at normal priority and this is logged once.  True when
// raised.
bool SASRaiseThreadPriority(std::thread& thread);

extern std::atomic<bool> SAS_rxtxlog;
void SAS_setRXTXLog(bool on);
bool SAS_isRXTXLog();

// Cuts the received byte stream into polls: a poll ends when the long-poll
// table says it is complete, or after more than 12 ms without a byte.
class TSASFramer {
public:
    explicit TSASFramer(const TSASChannel* channel = nullptr) : channel_(channel) { Reset(channel); }
    // Drops what was pending; polls are then cut by the channel's table.
    void Reset(const TSASChannel* channel) {
        channel_ = channel;
        work_.Init(nullptr);
        work_.Clear();
        last_ = 0;
        started_ = false;
    }
    // One received byte at tick now; true when it completed a poll (in out).
    bool Byte(unsigned char b, uint32_t now, TSASPoll& out) { return Byte(b, now, now, out); }
    // The same with the poll's stamp: arrived is the earliest tick the byte
    // can have come at (before now when it waited at the port unseen); the
    // silence that ends a poll of unknown length is counted from now.
    bool Byte(unsigned char b, uint32_t now, uint32_t arrived, TSASPoll& out);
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

    // Opens the channel's port: 1, or -1 (the first failure in a row is
    // printed and logged).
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
    // The next poll (1), reading the port while none is queued; reports the
    // loss and chirps while none comes.  0 when the port is closed or the
    // channel's stop was requested.  Called by one thread at a time.
    int ReadPoll(TSASPoll* msg, TSASChannel* channel);
    // Ends a wait of ReadPoll at once (the channel calls it after its stop request).
    void Wake();
    // Holds the port: no answer or chirp is written until the lock is released.
    std::unique_lock<std::recursive_mutex> HoldPort() { return std::unique_lock<std::recursive_mutex>(mutex_); }
    static int ParityEven(unsigned char b);
    void AddLinePacket(TSASChannel* channel, TSASPoll* msg);

    bool IsOpen() const { return fd.load() != -1; }
    bool IsMark() const { return mark_; }

    std::atomic<int> linkUp{0};
    std::atomic<int> brokenReported{0};
    std::atomic<int> fd{-1};
    int writeIndex = 0;
    int readIndex = 0;
    Slot ring[kRingSize];

private:
    // Waits up to waitMs for bytes on the port (or Wake), cuts what came
    // into the ring and closes a poll whose gap has passed.  Bytes that came
    // while the thread was away from the port (answering, or held up after
    // an answer) are stamped with the last tick at which the port was seen
    // empty: the window then counts every wait behind them.
    void receive(TSASChannel* channel, int waitMs);
    // Notes the tick when nothing is waiting at the port (one look, no wait).
    void lookEmpty();
    void WriteParity(bool mark);  // with the port lock held
    void chirp(TSASChannel* channel, uint32_t at);

    std::recursive_mutex mutex_;
    TSASFramer framer_;
    // The last tick at which the port was seen with nothing waiting.
    std::atomic<uint32_t> seenEmpty_{0};
    TSASPoll scratch_;  // a poll on its way from the framer to the ring
    // Readable after Wake: ends the wait in receive().
    int wakeFd_ = -1;
    std::unique_ptr<serial::TSerialPort> port_;
    bool mark_ = false;
    uint32_t lastOpenTry_ = 0;
    bool openFailReported_ = false;
};

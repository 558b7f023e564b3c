// TSASChannel: one SAS connection: its settings, link, exception queue and
// the protocol thread that answers the host inside the answer window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "sas/SASExceptions.h"
#include "sas/SASLink.h"
#include "sas/SASPoll.h"
#include "sas/SASTicketState.h"

class TSASModule;
class TSASAft;
class TSASTicketing;

class TSASChannel {
public:
    explicit TSASChannel(TSASModule* module);
    ~TSASChannel();

    int Load();
    int UnLoad();
    void SetSerialDeviceFileName(const char* name);
    void SetSerialDeviceSpeed(unsigned long bitsPerSecond);
    static int SpeedCode(unsigned long bitsPerSecond);

    int ReadPoll(TSASPoll* msg);
    int WritePoll(TSASPoll* poll, TSASPoll* answer, int wakeup);
    int IsAckForGeneral(TSASPoll* poll, TSASPoll* next);
    int IsAckForLong(TSASPoll* poll, TSASPoll* next);
    int LongPollSent(TSASPoll* answer);
    int LongPollAcknowledged(TSASPoll* poll);
    void CheckForQuestionTX(TSASPoll* answer);
    void CheckForQuestionRX(TSASPoll* poll);
    int IsLinkDown();

    bool StopRequested() const { return stop_.load(); }
    // True when UnLoad gave up on the protocol thread within the stop's
    // bound: it may still run on this channel, which must then stay alive.
    bool LeftBehind() const { return leftBehind_; }
    std::thread::id ProtocolThreadId() const { return protocolThread_.load(); }
    // True on the protocol thread.
    bool OnProtocolThread() const { return protocolThread_.load() == std::this_thread::get_id(); }
    // The protocol thread's kernel id while it runs (0 otherwise), for the
    // tests and the benchmark that read its scheduling figures.
    std::atomic<int> protocolTid{0};
    bool ThreadRunning() const { return running_.load(); }

    // Hooks for the parts that act on sent and acknowledged answers (AFT,
    // ticketing); called on the protocol thread.
    std::function<void(TSASPoll* answer)> onLongPollSent;
    std::function<void(TSASPoll* poll)> onLongPollAcknowledged;
    // Called on the protocol thread after long poll 0x70 sent a held ticket's
    // bar code (the redemption's next step).
    std::function<void(const TString& barCode)> onTicketValidationRead;

    // Counters of the protocol thread (read by tests and the benchmark).
    std::atomic<unsigned long> answersSent{0};
    // Answers not sent because they were late, and those of them found late
    // only by the link's look at the clock right before the write.
    std::atomic<unsigned long> answersLate{0};
    std::atomic<unsigned long> answersLateAtWrite{0};
    // Milliseconds from the last answered poll's last byte (as the link took
    // it) to the write of its answer (the last look before the bytes went),
    // and to the moment the write of its bytes had returned (before the wait
    // until they have left the port).
    std::atomic<uint32_t> lastAnswerMs{0};
    std::atomic<uint32_t> lastWrittenMs{0};

    TSASModule* module;
    char deviceName[255];
    std::atomic<uint8_t> address{1};
    std::atomic<int32_t> linkTimeout{5000};
    std::atomic<int32_t> minAnswerDelay{5};
    std::atomic<int32_t> maxAnswerDelay{20};
    int32_t generalPollRepeats = 3;
    int32_t speedCode;
    TSASLink link;
    TSASExceptions exceptions;
    std::atomic<int> realTimeEvents{0};
    TSASTimer lastPollTimer;
    TSASTimer lastAckTimer;
    int generalPollCount = 0;
    // Date and time of a host clock request, set once its acknowledgement has gone out.
    TString pendingClockDate, pendingClockTime;
    bool clockPending = false;
    TSASTicketState ticket;
    // The AFT engine (made and started by the module's Open).
    std::unique_ptr<TSASAft> aft;
    // The ticketing engine (made by the module when it opens).
    std::unique_ptr<TSASTicketing> ticketing;

private:
    void channelThread();
    void clockRequestAnswered(bool sent);

    std::thread thread_;
    std::atomic<std::thread::id> protocolThread_{};
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    // Set by the protocol thread as its last touch of the channel.
    std::atomic<bool> ended_{true};
    bool leftBehind_ = false;
};

// Follow-up of exceptions that expect a long poll from the host.
struct TSASQuestion {
    uint8_t exceptionCode;
    uint8_t expectedPoll;
    TSASTimer timer;
};
extern TSASQuestion qa_pairs[2];

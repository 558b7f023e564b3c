// TSASChannel: link-up logic, the answer window, implied acknowledgements,
// put-back of unacknowledged exceptions and the protocol thread.
#include "sas/SASChannel.h"
#include "sas/SASTicketing.h"

#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "framework/LogManager.h"
#include "framework/Seams.h"
#include "sas/SASAft.h"
#include "sas/SASLongPolls.h"
#include "sas/SASModule.h"

using velmo::logman::WriteLog;

// Runs one SAS channel: Load starts a protocol thread that reads host polls through the link and
// answers them inside the minimum and maximum answer delay. The poll that follows each answer
// decides whether the host acknowledged it. An exception taken for a general poll and not
// acknowledged goes back to the front of the queue, so it is offered again. ReadPoll keeps the
// link state: while the link is down only certain polls bring it up, and a failed read takes it
// down. qa_pairs pairs an exception code with the long poll the host should send after it, and the
// two CheckForQuestion methods run a 15-second follow-up on each pair. UnLoad must stop the thread
// before the link is unloaded; a thread that does not end is left behind and blocks later loads.
TSASQuestion qa_pairs[2] = {{0x51, 0x1B, {0, 0, 0, 0}}, {0x4F, 0x48, {0, 0, 0, 0}}};

// Starts on the default device at 19200 bps. Both timers are stamped here, so the 30-second poll
// and acknowledgement ages in IsLinkDown count from construction.
TSASChannel::TSASChannel(TSASModule* m) : module(m), speedCode(SpeedCode(19200)) {
    snprintf(deviceName, sizeof deviceName, "%s", "/dev/ttyS0");
    lastPollTimer = {0, 0, 0, 0};
    lastAckTimer = {0, 0, 0, 0};
    lastPollTimer.Stamp();
    lastAckTimer.Stamp();
}

TSASChannel::~TSASChannel() {
    UnLoad();
    exceptions.Close();
}

// Returns -4 without a module or when an earlier UnLoad left the thread behind, and 1 otherwise.
// The question timers are stopped and the exception file is read in before the thread starts, so
// the protocol thread finds the records already in memory. A second Load while the thread runs
// reloads the link and queue but starts no second thread.
int TSASChannel::Load() {
    if (!module)
        module = TSASModule::Find();
    if (!module)
        return -4;
    if (leftBehind_) {
        WriteLog(1029, 0,
                 "SAS: the channel's protocol thread was left behind in a stop; the channel is not started again");
        return -4;
    }
    sas_PopulateLongPollsDesc();
    for (auto& q : qa_pairs)
        q.timer.Stop();
    link.Load(this);
    exceptions.Preload();
    if (!thread_.joinable()) {
        // The flags are reset before the thread is made: ended_ false means a later UnLoad waits
        // for this thread.
        stop_ = false;
        running_ = true;
        ended_ = false;
        thread_ = std::thread([this] { channelThread(); });
        SASRaiseThreadPriority(thread_);
    }
    return 1;
}

// Sets stop_ and wakes the link so a blocked read returns, then waits a bounded time for ended_.
// Returns 0 and keeps the link loaded when the thread did not end; returns 1 once the thread has
// ended and the link is unloaded, or when no thread ran.
int TSASChannel::UnLoad() {
    if (thread_.joinable()) {
        stop_ = true;
        link.Wake();
        const uint32_t start = velmo::GetTicks();
        if (module) {
            // Served and bounded as the module's other workers in a stop.
            module->JoinWorker(thread_, ended_, "SAS protocol thread");
        } else {
            // The wait lasts at most kCloseServeMs + kCloseLeaveMs milliseconds and looks at
            // ended_ every millisecond. Unsigned tick subtraction keeps the elapsed time right
            // across a tick wrap.
            while (!ended_.load() && velmo::GetTicks() - start < TSASModule::kCloseServeMs + TSASModule::kCloseLeaveMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (ended_.load()) {
                thread_.join();
            } else {
                WriteLog(1029, 0, "SAS protocol thread did not end within the stop's bound; it is left behind");
                thread_.detach();
            }
        }
        if (!ended_.load()) {
            // The thread may still use the port and all of this channel.
            leftBehind_ = true;
            return 0;
        }
        printf("SAS thread stoped within %u ms\n", velmo::GetTicks() - start);
        running_ = false;
        stop_ = false;
    }
    link.Unload();
    return 1;
}

// A null name leaves the name empty. A running thread is restarted on the new device; if UnLoad
// leaves it behind, Load refuses and the channel stays stopped.
void TSASChannel::SetSerialDeviceFileName(const char* name) {
    snprintf(deviceName, sizeof deviceName, "%s", name ? name : "");
    if (thread_.joinable()) {
        UnLoad();
        Load();
    }
}

// Maps a bit rate to its termios constant. Any rate not listed gives B19200, so 14400, for
// example, runs at 19200.
int TSASChannel::SpeedCode(unsigned long bps) {
    switch (bps) {
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return B19200;
    }
}

void TSASChannel::SetSerialDeviceSpeed(unsigned long bps) {
    speedCode = SpeedCode(bps);
    if (thread_.joinable()) {
        UnLoad();
        Load();
    }
}

// Returns 1 with a poll in msg while the link is up, and 0 on a stop, a failed read or a dropped
// link. While the link is down it retries the port and reads one millisecond apart until a general
// or long poll of kind 2 or a sync poll comes. That poll is itself returned, with the link marked
// up and the general poll count reset.
int TSASChannel::ReadPoll(TSASPoll* msg) {
    bool takeAsUp = link.linkUp.load() != 0;
    while (!takeAsUp) {
        // Link down: only a poll to another address or the sync poll brings it up.
        if (stop_.load())
            return 0;
        if (link.linkUp.load()) {
            takeAsUp = true;
            break;
        }
        link.RetryOpen(this);
        if (link.ReadPoll(msg, this) && (msg->IsGeneralPoll(2, this) || msg->IsLongPoll(2, this) || msg->IsSync80())) {
            link.linkUp = 1;
            generalPollCount = 0;
            CheckForQuestionRX(msg);
            break;
        }
        velmo::Delay(1);
    }
    // With the link up, a failed read marks it down, and a link that the read itself took down
    // also gives 0. CheckForQuestionRX runs on every path, so a question timer's expiry is seen
    // even on reads that fail.
    if (takeAsUp) {
        if (!link.ReadPoll(msg, this)) {
            link.linkUp = 0;
            CheckForQuestionRX(msg);
            return 0;
        }
        if (!link.linkUp.load()) {
            CheckForQuestionRX(msg);
            return 0;
        }
    }
    CheckForQuestionRX(msg);
    // Only kind-0 polls refresh lastPollTimer, which IsLinkDown ages against 30 seconds.
    if (msg->IsGeneralPoll(0, this) || msg->IsLongPoll(0, this))
        lastPollTimer.Stamp();
    return 1;
}

// Returns 0 when there is nothing to send or the answer would be late, and counts late answers;
// otherwise returns the link's write result. The answer is held back until more than
// minAnswerDelay milliseconds have passed since the poll was last seen. It is dropped once
// maxAnswerDelay milliseconds have passed since its stamp.
int TSASChannel::WritePoll(TSASPoll* poll, TSASPoll* answer, int wakeup) {
    if (answer->length == 0)
        return 0;
    // Ticks are whole milliseconds: keep a millisecond of margin on both
    // edges so that the answer really leaves inside the window.
    const int32_t minDelay = minAnswerDelay.load(), maxDelay = maxAnswerDelay.load();
    uint32_t elapsed = 0;
    auto tooLate = [&] {
        elapsed = SASElapsed(poll->rxTimer.stamp);
        // With the default maximum of 20, an elapsed 19 ms still sends and 20 ms is late. Through
        // the signed cast, a stamp slightly in the future counts as not late.
        if (static_cast<int32_t>(elapsed) < maxDelay)
            return false;
        answersLate++;
        if (SAS_isRXTXLog())
            WriteLog(1024, 0, "SAS Poll not sent (%s), because response time is (%d)", answer->GetAsStr(),
                     static_cast<int>(elapsed));
        return true;
    };
    if (tooLate())
        return 0;
    // The window's start is counted from the latest tick the poll can have
    // come at (it may have waited at the port unseen since its stamp): an
    // answer is never early.  The wait may oversleep on a busy machine: the
    // time is looked at again, as a late answer is never sent.
    uint32_t seen = poll->rxTimer.stamp;
    // rxSeen counts only when it is later than the stamp. The two are compared by signed
    // difference, so a tick wrap does not flip their order.
    if (poll->rxSeen != 0 && static_cast<int32_t>(poll->rxSeen - seen) > 0)
        seen = poll->rxSeen;
    const uint32_t sinceSeen = SASElapsed(seen);
    if (minDelay > 0 && static_cast<int32_t>(sinceSeen) <= minDelay) {
        // With minDelay 5 and 3 ms since the poll was seen, this sleeps 5+1-3 = 3 ms, to 6 ms, so
        // the minimum is passed even with whole-millisecond ticks; at exactly 5 ms it sleeps 1 ms.
        velmo::Delay(static_cast<uint32_t>(minDelay + 1) - sinceSeen);
        if (tooLate())
            return 0;
    }
    if (SAS_isRXTXLog())
        WriteLog(1024, 0, "SAS TX: %s (%d ms)", answer->GetAsStr(), static_cast<int>(velmo::GetTicks()));
    // The link looks at the clock once more right before the bytes go out.
    TSASAnswerWindow window;
    window.rxStamp = poll->rxTimer.stamp;
    window.maxDelay = maxDelay;
    window.elapsed = elapsed;
    // The window hands the stamp and limit to the link, which sets late, elapsed and handed from
    // its own clock reading at the write.
    int rc = link.WritePoll(answer, wakeup, &window);
    if (window.late) {
        answersLate++;
        answersLateAtWrite++;
        if (SAS_isRXTXLog())
            WriteLog(1024, 0, "SAS Poll not sent (%s), because response time is (%d)", answer->GetAsStr(),
                     static_cast<int>(window.elapsed));
        return 0;
    }
    // The latency figures come only from answers that were not late.
    lastAnswerMs = window.elapsed;
    lastWrittenMs = window.handed;
    // Called whatever rc is: a one-byte answer handed to the link starts its question timer.
    CheckForQuestionTX(answer);
    if (rc)
        answersSent++;
    return rc;
}

// A long poll of kind 0, a general or long poll of kind 2, or a sync poll acknowledges the answer.
// A repeated kind-0 general poll does not, and the caller then puts the exception back. An
// acknowledgement stamps lastAckTimer for IsLinkDown.
int TSASChannel::IsAckForGeneral(TSASPoll*, TSASPoll* next) {
    if (next->IsLongPoll(0, this) || next->IsGeneralPoll(2, this) || next->IsLongPoll(2, this) || next->IsSync80()) {
        lastAckTimer.Stamp();
        return 1;
    }
    return 0;
}

// A following kind-0 long poll acknowledges only when its command byte differs from the answered
// poll's; the same command again counts as a repeat.
int TSASChannel::IsAckForLong(TSASPoll* poll, TSASPoll* next) {
    bool ack = next->IsGeneralPoll(1, this) || next->IsLongPoll(2, this) || next->IsSync80() ||
               (next->IsLongPoll(0, this) && next->GetByte(1) != poll->GetByte(1));
    if (ack) {
        lastAckTimer.Stamp();
        return 1;
    }
    return 0;
}

// Answers under 2 bytes give 0. Otherwise the answer goes to the AFT engine first, then to the
// hook.
int TSASChannel::LongPollSent(TSASPoll* answer) {
    if (answer->length < 2)
        return 0;
    if (aft)
        aft->AnswerSent(answer);
    if (onLongPollSent)
        onLongPollSent(answer);
    return 1;
}

// Clears a pending host clock request once its answer has been tried. The module sets the clock
// only when that answer went out.
void TSASChannel::clockRequestAnswered(bool sent) {
    if (!clockPending)
        return;
    clockPending = false;
    // The host repeats a request whose acknowledgement did not go out.
    if (sent && module)
        module->RequestSetTime(pendingClockDate.c_str(), pendingClockTime.c_str());
}

// Polls under 2 bytes give 0. A command byte of 0x7C clears TICKET_DATA_STATUS_FLAG, and then the
// AFT engine, ticketing and the hook see the acknowledged poll, in that order.
int TSASChannel::LongPollAcknowledged(TSASPoll* poll) {
    if (poll->length < 2)
        return 0;
    if (poll->GetByte(1) == 0x7C && module)
        module->ParamSet(TString("TICKET_DATA_STATUS_FLAG"), TString("0"), true, true);
    if (aft)
        aft->PollAcknowledged(poll);
    if (ticketing)
        ticketing->Acknowledged(*poll);
    if (onLongPollAcknowledged)
        onLongPollAcknowledged(poll);
    return 1;
}

// Starts a 15-second timer on each pair whose exception code equals the one-byte answer. qa_pairs
// is global, so these timers are shared by every channel object.
void TSASChannel::CheckForQuestionTX(TSASPoll* answer) {
    if (answer->length != 1)
        return;
    for (auto& q : qa_pairs)
        if (q.exceptionCode == answer->data[0])
            q.timer.Start(15000);
}

// On each kind-0 long poll, the expected command stops its pair's timer; any other command stops a
// running timer that tests as due. For 0x51, that expiry also queues the exception again when
// hand-pay credits are above zero. Example: if 0x51 is sent at t and the expected poll has not
// come by t+15 s, the first other long poll after that re-adds 0x51.
void TSASChannel::CheckForQuestionRX(TSASPoll* poll) {
    if (!poll->IsLongPoll(0, this))
        return;
    for (auto& q : qa_pairs) {
        if (poll->GetByte(1) == q.expectedPoll) {
            q.timer.Stop();
        } else if (q.timer.running && q.timer.Test()) {
            if (q.exceptionCode == 0x51 && module && module->HandPayCreditsGet() > 0) {
                // 0x51 is one of the queue's priority codes, so this sets its mark instead of
                // adding a record, and a mark already set stays single.
                exceptions.AddException(0x51, TString(""), 0);
                WriteLog(1029, 0,
                         "SAS poll for 0x%x was not received within %d ms. Another HAND_PAY_JACKPOT_IS_PENDING "
                         "exception was issued.",
                         0x51, 15000);
            }
            q.timer.Stop();
        }
    }
}

// Gives 1 when the link is down, or when no kind-0 poll or no acknowledgement has come for over 30
// seconds.
int TSASChannel::IsLinkDown() {
    if (!link.linkUp.load())
        return 1;
    if (SASElapsed(lastPollTimer.stamp) > 30000 || SASElapsed(lastAckTimer.stamp) > 30000)
        return 1;
    return 0;
}

// The protocol loop reads a poll and then, in the inner loop, answers it and reads the next one.
// That next poll decides the acknowledgement and becomes the current poll without another outer
// read. finish clears the thread ids and sets ended_ last, since UnLoad waits on ended_.
void TSASChannel::channelThread() {
    structExcStr exc;
    exc.code = 0;
    exc.data.SetValue("");
    TSASPoll cur, next, answer;
    cur.Init(module);
    next.Init(module);
    answer.Init(module);

    protocolThread_ = std::this_thread::get_id();
    // The Linux kernel thread id, read through the raw syscall.
    protocolTid = static_cast<int>(syscall(SYS_gettid));
    auto finish = [this] {
        protocolTid = 0;
        protocolThread_ = std::thread::id();
        running_ = false;
        ended_ = true;
    };
    for (;;) {
        // Read
        bool gotPoll = false;
        while (!gotPoll) {
            if (stop_.load())
                return finish();
            if (ReadPoll(&cur))
                gotPoll = true;
            else
                // A port that did not open is tried again without spinning.
                velmo::Delay(link.IsOpen() ? 1 : 20);
        }
        // Top
        for (;;) {
            // Address 0 ends the thread as a stop does.
            if (stop_.load() || address.load() == 0)
                return finish();
            bool rte = false;
            // With real-time events on, a waiting exception other than 0 or 0x1F is looked at in
            // mode 2, which takes nothing. It switches the answers below to real-time event
            // responses.
            if (realTimeEvents.load()) {
                structExcStr peek;
                if (exceptions.GetException(&peek, 2) && peek.code != 0 && peek.code != 0x1F)
                    rte = true;
            }
            bool toRead = true;
            if (cur.IsGeneralPoll(0, this)) {
                generalPollCount++;
                // With generalPollRepeats 3, the first and second general polls in a row take the
                // exception in mode 1, which removes it. The third looks at it in mode 2 and
                // leaves the loop after answering, so the queue keeps it.
                char mode = generalPollCount < generalPollRepeats ? 1 : 2;
                // GetException returns 0 only when the queue is not usable or its file could not
                // be read; an empty queue answers code 0.
                if (!exceptions.GetException(&exc, mode))
                    break;
                if (rte)
                    answer.BuildRealTimeEventResponse(exc.code, exc.data, this);
                else
                    answer.BuildGeneralPollResponse(exc.code, this);
                int sent = WritePoll(&cur, &answer, 0);
                if (generalPollCount >= generalPollRepeats)
                    break;
                // Without a next poll, the taken exception goes back to the front, so it is not
                // lost.
                if (!ReadPoll(&next)) {
                    exceptions.AddException(exc, 1);
                    break;
                }
                // An answer that never left cannot have been acknowledged.
                if (sent && IsAckForGeneral(&cur, &next))
                    generalPollCount = 0;
                else
                    exceptions.AddException(exc, 1);
                // next becomes the current poll, and toRead false keeps the inner loop on it.
                cur = next;
                toRead = false;
            } else if (cur.IsLongPoll(0, this) || cur.IsLongPoll(3, this)) {
                generalPollCount = 0;
                if (rte) {
                    if (!exceptions.GetException(&exc, 1))
                        break;
                    answer.BuildRealTimeEventResponse(exc.code, exc.data, this);
                    int sent = WritePoll(&cur, &answer, 0);
                    if (!ReadPoll(&next)) {
                        exceptions.AddException(exc, 1);
                        break;
                    }
                    // A next poll equal to this one is the host repeating it, so the event was not
                    // acknowledged and goes back to the front.
                    if (!sent || next == cur)
                        exceptions.AddException(exc, 1);
                    cur = next;
                    toRead = false;
                } else {
                    char type = cur.GetType(this);
                    // R polls are answered whatever their CRC and S polls only with a good CRC. M
                    // polls and S polls with a bad CRC fall to the branch below.
                    if (type == 'R' || (type == 'S' && cur.IsCrcOK())) {
                        if (type == 'R')
                            answer.BuildRLongPollResponse(&cur, this);
                        else {
                            int realTime = realTimeEvents.load();
                            // The builder may change the real-time flag through realTime, and the
                            // result is stored back.
                            answer.BuildSLongPollResponse(&cur, this, &realTime);
                            realTimeEvents = realTime;
                        }
                        int sent = WritePoll(&cur, &answer, 0);
                        if (sent)
                            LongPollSent(&answer);
                        else if (aft && answer.length >= 2)
                            aft->AnswerNotSent(&answer);
                        clockRequestAnswered(sent != 0);
                        // Without a next poll, the inner loop ends and the outer loop reads again;
                        // no acknowledgement is reported.
                        if (!ReadPoll(&next))
                            break;
                        if (sent && IsAckForLong(&cur, &next))
                            LongPollAcknowledged(&cur);
                        cur = next;
                        toRead = false;
                    } else if (type == 'M' || type == 'S') {
                        if (cur.IsCrcOK())
                            answer.BuildMLongPollResponse(&cur, this);
                        else
                            answer.Build(1, this);
                        WritePoll(&cur, &answer, 0);
                    }
                }
            } else if (cur.IsSync80() || cur.IsGeneralPoll(2, this) || cur.IsLongPoll(2, this)) {
                // These polls only reset the general poll count; no answer is sent.
                generalPollCount = 0;
            }
            if (toRead)
                break;
        }
    }
}

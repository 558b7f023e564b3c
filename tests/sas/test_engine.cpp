// The protocol engine against the host simulator: link up, general polls
// with repeats and put-back, implied acknowledgements, long-poll paths,
// real-time events, the clock request and the answer window.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SASRig.h"
#include "SASTestApp.h"
#include "framework/Seams.h"
#include "sas/SASChannel.h"
#include "support/Deadline.h"

using namespace std::chrono_literals;
using sashost::TFrame;
using Bytes = std::vector<uint8_t>;

namespace {
struct Engine : ::testing::Test {
    std::unique_ptr<sashost::TRig> rig;
    TSASChannel* ch = nullptr;
    std::mutex ackLock;
    std::vector<Bytes> acked;

    void SetUp() override {
        rig.reset(new sashost::TRig(1));
        ASSERT_TRUE(rig->Ok());
        rig->Open();
        ch = rig->Module().getChannelHND();
        ASSERT_NE(ch, nullptr);
        ch->onLongPollAcknowledged = [this](TSASPoll* p) {
            std::lock_guard<std::mutex> lock(ackLock);
            acked.emplace_back(p->data, p->data + p->length);
        };
        // These tests are about what is answered, not when: a stall of a
        // loaded machine must not cost them an answer, so the stack keeps
        // answering up to 50 ms (the host waits 60).  The window's own edges
        // are proven by AnswersLeaveInsideTheWindow and on the fake clock.
        ch->maxAnswerDelay = kLenientMs;
        // The host is another machine: its own timing is not what a busy
        // machine may hold up here (where a real-time priority is allowed).
        sashost::RaiseCallerPriority();
        PatientHost();
        ASSERT_TRUE(rig->BringUp());
    }
    static constexpr int32_t kLenientMs = 50;
    // An answer the stack wrote in time can still reach the host late when
    // the machine is busy (the line's bytes are handed on by the kernel at
    // normal priority): the host waits for it as long as these tests need.
    void PatientHost() { host().SetAnswerWait(kPatientMs); }
    static constexpr unsigned kPatientMs = 500;
    void TearDown() override {
        rig.reset();
        sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
    }
    sashost::THost& host() { return rig->Host(); }
    // One exchange, judged by what the stack itself did when no answer came:
    // an answer it wrote is awaited (the busy machine has not handed it over
    // yet); one it knew late and held back is asked again, as a host repeats
    // a poll without answer (up to five times); a poll it has not taken yet
    // is given two seconds to be.  Not for polls whose repeat means something.
    TFrame again(const std::function<TFrame()>& exchange) {
        TSASChannel* now = rig->Module().getChannelHND();
        TFrame f;
        for (int tries = 0; tries < 5; tries++) {
            const unsigned long late = now ? now->answersLate.load() : 0, sent = now ? now->answersSent.load() : 0;
            f = exchange();
            if (!f.answer.empty() || !now)
                return f;
            auto acted = [&] { return now->answersSent.load() != sent || now->answersLate.load() != late; };
            for (auto until = std::chrono::steady_clock::now() + 2s; !acted() && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(1ms);
            if (now->answersSent.load() != sent) {
                host().AwaitAnswer(f, 5000);
                return f;
            }
            if (now->answersLate.load() == late)
                return f;  // the stack answered nothing
        }
        return f;
    }
    TFrame lp(uint8_t address, uint8_t code, const Bytes& data = {}, bool crc = false) {
        return again([&] { return host().LongPoll(address, code, data, crc); });
    }
    TFrame ex(const Bytes& poll, bool expectAnswer) {
        return again([&] { return host().Exchange(poll, expectAnswer); });
    }
    // A general poll to this machine (asked again as above: an exception
    // whose answer was held back stays queued).
    Bytes gp() { return again([&] { return host().GeneralPoll(1); }).answer; }
    std::vector<Bytes> Acked() {
        std::lock_guard<std::mutex> lock(ackLock);
        return acked;
    }
};
// Nanoseconds a thread of this process has waited to run (runnable, kept
// off the processors by other work) so far; -1 when unknown.
long long QueuedNs(int tid) {
    if (tid <= 0)
        return -1;
    long long run = 0, queued = -1;
    if (FILE* f = fopen(("/proc/self/task/" + std::to_string(tid) + "/schedstat").c_str(), "r")) {
        if (fscanf(f, "%lld %lld", &run, &queued) != 2)
            queued = -1;
        fclose(f);
    }
    return queued;
}
// Pages this process had to read back from disk so far.
long MajorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_majflt;
}
}  // namespace

TEST_F(Engine, OwnPollsAreIgnoredUntilTheHostIsSeenPollingOthers) {
    rig.reset();
    rig.reset(new sashost::TRig(1));
    ASSERT_TRUE(rig->Ok());
    rig->Open();
    rig->Module().getChannelHND()->maxAnswerDelay = kLenientMs;
    PatientHost();
    EXPECT_TRUE(host().GeneralPoll(1).answer.empty());
    EXPECT_TRUE(host().LongPoll(1, 0x52, {0, 0}, true).answer.empty());
    EXPECT_TRUE(host().GeneralPoll(2).answer.empty());
    Bytes a = host().GeneralPoll(1).answer;
    for (int i = 0; i < 20 && a.empty(); i++)  // a stall of a loaded machine may cost answers; a host polls on
        a = host().GeneralPoll(1).answer;
    EXPECT_EQ(a, Bytes{0x00});
    const char* text = nullptr;
    EXPECT_EQ(rig->Module().ChannelStateGet(&text), 5);
    EXPECT_STREQ(text, "communication ok");
}

TEST_F(Engine, ExceptionRepeatsAndPutBack) {
    rig->Module().SASExceptionAdd(0x11, TString("0"));
    // Three general polls in a row: the first two take it and put it back,
    // the third sends it and leaves it queued.
    EXPECT_EQ(gp(), Bytes{0x11});
    EXPECT_EQ(gp(), Bytes{0x11});
    EXPECT_EQ(gp(), Bytes{0x11});
    lp(1, 0x0E, {0x00}, true);
    EXPECT_EQ(gp(), Bytes{0x11});
    host().Sync();  // acknowledges
    EXPECT_EQ(gp(), Bytes{0x00});
    EXPECT_EQ(gp(), Bytes{0x00});
}

TEST_F(Engine, AnswerTooLateIsNotSentAndTheExceptionStaysQueued) {
    rig->Module().SASExceptionAdd(0x11, TString("0"));
    ch->maxAnswerDelay = 0;
    unsigned long lateBefore = ch->answersLate.load();
    TFrame f = host().GeneralPoll(1);
    EXPECT_TRUE(f.answer.empty());
    host().Sync();  // would acknowledge an answer that had gone out
    EXPECT_GT(ch->answersLate.load(), lateBefore);
    ch->maxAnswerDelay = kLenientMs;
    Bytes a = gp();
    for (int i = 0; i < 20 && a.empty(); i++)  // as a host polls on after a missed answer
        a = gp();
    EXPECT_EQ(a, Bytes{0x11});
}

TEST_F(Engine, LongPollAcknowledgedByTheNextDifferentPoll) {
    // Each answer here is an acknowledgement; a stall that made one miss its
    // window would also leave it unacknowledged, so count sent answers.
    auto sent = [&](uint8_t code) { return host().LongPoll(1, code, {}, true).answer == Bytes{0x01}; };
    bool sound = sent(0x03);
    bool on1 = sent(0x04);  // acknowledges 0x03
    bool on2 = sent(0x04);  // the same poll again: no acknowledgement
    host().GeneralPoll(3);  // acknowledges 0x04 (a poll to another address)
    host().LongPoll(1, 0x52, {0x00, 0x00}, true);
    host().GeneralPoll(3);  // multi-part answers await no acknowledgement
    auto got = Acked();
    int acks03 = 0, acks04 = 0, acks52 = 0;
    for (auto& b : got) {
        acks03 += b.size() > 1 && b[1] == 0x03;
        acks04 += b.size() > 1 && b[1] == 0x04;
        acks52 += b.size() > 1 && b[1] == 0x52;
    }
    EXPECT_EQ(acks03, sound ? 1 : 0);
    EXPECT_EQ(acks04, on2 ? 1 : 0) << on1;
    EXPECT_EQ(acks52, 0);
}

TEST_F(Engine, BadCrcIsRejectedAndUnknownCodesGetNothing) {
    Bytes s = sashost::WithCrc({0x01, 0x0E, 0x00});
    s[3] ^= 0xFF;
    TFrame f = ex(s, true);
    EXPECT_EQ(f.answer, Bytes{0x81});
    Bytes m = sashost::WithCrc({0x01, 0x52, 0x00, 0x00});
    m[4] ^= 0x01;
    EXPECT_EQ(ex(m, true).answer, Bytes{0x81});
    EXPECT_TRUE(host().Exchange({0x01, 0x1D}, false, 60).answer.empty());
    EXPECT_TRUE(lp(1, 0x09, {}, true).answer.empty()) << "table row without a builder";
}

TEST_F(Engine, RealTimeEventsReplaceTheBareCode) {
    EXPECT_EQ(lp(1, 0x0E, {0x01}, true).answer, Bytes{0x01});
    EXPECT_EQ(ch->realTimeEvents.load(), 1);
    rig->Module().SASExceptionAdd(0x88, TString("01#17"));
    Bytes a = gp();
    EXPECT_EQ(a, (Bytes{0x01, 0xFF, 0x88, 0x01, 0x11, 0x68, 0x1C}));
    host().Sync();
    // A pending event answers a long poll in its place until the host moves on.
    rig->Module().SASExceptionAdd(0x7F, TString("250"));
    TFrame pending = lp(1, 0x52, {0x00, 0x00}, true);
    ASSERT_GE(pending.answer.size(), 3u);
    EXPECT_EQ(pending.answer[1], 0xFF);
    EXPECT_EQ(pending.answer[2], 0x7F);
    host().Sync();
    // 0x1F at the head: polls are answered normally.
    rig->Module().SASExceptionAdd(0x1F, TString(""));
    EXPECT_EQ(lp(1, 0x52, {0x00, 0x00}, true).answer.size(), 22u);
    EXPECT_EQ(gp(), Bytes{0x1F});
}

TEST_F(Engine, ClockRequestRunsOnTheMainThreadAfterTheAcknowledgement) {
    const char* had = getenv("RT_NO_CLOCK_SET");
    const std::string old = had ? had : "";
    unsetenv("RT_NO_CLOCK_SET");
    velmo::CommandRecorder rec(0);
    rec.Install();
    TFrame f = lp(1, 0x7F, {0x12, 0x31, 0x20, 0x98, 0x23, 0x59, 0x58}, true);
    EXPECT_EQ(f.answer, Bytes{0x01});
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(rec.Argvs().empty()) << "the clock is never set inside the protocol thread";
    auto until = std::chrono::steady_clock::now() + 2s;
    while (rec.Argvs().empty() && std::chrono::steady_clock::now() < until) {
        rig->Turn();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(rec.Argvs().size(), 1u);
    EXPECT_EQ(rec.Argvs()[0], (std::vector<std::string>{"/bin/date", "123123592098.58"}));
    // A broadcast sets it without an answer; nonsense digits set nothing.
    EXPECT_TRUE(host().LongPoll(0, 0x7F, {0x01, 0x02, 0x20, 0x98, 0x10, 0x00, 0x00}, true).answer.empty());
    lp(1, 0x7F, {0x13, 0x99, 0x20, 0x98, 0x10, 0x00, 0x00}, true);
    for (int i = 0; i < 50; i++) {
        rig->Turn();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(rec.Argvs().size(), 2u);
    EXPECT_EQ(rec.Argvs()[1][1], "010210002098.00");
    if (had)
        setenv("RT_NO_CLOCK_SET", old.c_str(), 1);
}

TEST_F(Engine, HostRequestsBecomeMainThreadRequests) {
    std::atomic<int> locks{0};
    TSASTerminal t;
    t.playstationLock = [&] { return ++locks; };
    rig->Module().SetTerminal(t);
    // A repeated lock request would lock again: the answer is checked unless
    // the stack knew it late and held it back.
    const unsigned long late = ch->answersLate.load();
    TFrame f = host().LongPoll(1, 0x01, {}, true);
    if (!f.answer.empty() || ch->answersLate.load() == late) {
        EXPECT_EQ(f.answer, Bytes{0x01});
    }
    auto until = std::chrono::steady_clock::now() + 2s;
    while (locks.load() == 0 && std::chrono::steady_clock::now() < until) {
        rig->Turn();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(locks.load(), 1);
}

TEST_F(Engine, AnswersLeaveInsideTheWindow) {
    // A shared machine stalls now and then, and a stalled host or stack makes
    // an answer look late, missing, or (held up past the host's wait) early
    // for the next poll.  A miss is the stack's own when the stack itself
    // took too long from its receive stamp (it knew the answer late, or its
    // write returned past the window) while the machine let it run: an idle
    // watcher at the stack's own priority saw no stall, and the protocol
    // thread itself did not wait to run (its scheduler figures) for 5 ms
    // or more.  What is left is a wait of the stack (a lock, the disk): the
    // stack's own misses must be none; the others are printed.  The early
    // edge is checked on the fake clock.
    using Clock = std::chrono::steady_clock;
    using Span = std::pair<Clock::time_point, Clock::time_point>;
    ch->maxAnswerDelay = 20;
    const uint32_t window = 20;
    host().SetAnswerWait(60);
    host().SetRecording(false);
    host().ResetStats();
    std::mutex stallsLock;
    std::vector<Span> stalls;
    std::atomic<bool> done{false};
    // Wakes every millisecond: a wake-up more than 5 ms after the last one is
    // a stall of the machine (a third of the stack's slack in the window).
    std::thread watcher([&] {
        Clock::time_point last = Clock::now();
        while (!done.load()) {
            std::this_thread::sleep_for(1ms);
            Clock::time_point now = Clock::now();
            if (now - last > 5ms) {
                std::lock_guard<std::mutex> l(stallsLock);
                stalls.emplace_back(last, now);
            }
            last = now;
        }
    });
    SASRaiseThreadPriority(watcher);
    auto machineStalled = [&](const Span& poll) {
        std::lock_guard<std::mutex> l(stallsLock);
        for (const Span& st : stalls)
            if (st.first < poll.second && poll.first < st.second)
                return true;
        return false;
    };
    std::map<std::string, int> inWindow, machineMisses;
    std::vector<std::string> ownMisses;
    int unseen = 0;  // missing with nothing of the stack's for them: no stamp to judge by
    int queuedMisses = 0;  // misses while the protocol thread waited to run
    for (int i = 0; i < 300; i++) {
        const unsigned long late0 = ch->answersLate.load(), sent0 = ch->answersSent.load();
        ch->lastWrittenMs = 0;
        const long faults0 = MajorFaults();
        const int tid = ch->protocolTid.load();
        const long long queued0 = QueuedNs(tid);
        const Clock::time_point asked = Clock::now();
        TFrame f;
        std::string kind;
        switch (i % 3) {
            case 0:
                f = host().GeneralPoll(1), kind = "general";
                break;
            case 1:
                f = host().LongPoll(1, 0x52, {0, 0}, true), kind = "long 52";
                break;
            default:
                f = host().LongPoll(1, 0x0E, {0x00}, true), kind = "long 0E";
                break;
        }
        // The stack's side settles before the host's wait ends; give a late
        // write a moment to be counted before the next poll.
        std::this_thread::sleep_for(1ms);
        const Span span{asked, Clock::now()};
        const bool knownLate = ch->answersLate.load() != late0;
        const bool wrote = ch->answersSent.load() != sent0;
        const uint32_t writtenMs = ch->lastWrittenMs.load();
        if (!f.Late() && !f.Missing() && !f.Early()) {
            inWindow[kind]++;
            continue;
        }
        // Ticks are whole milliseconds: a write stamped at the window's end
        // may have been inside it; one past its end was not.
        const bool stackSlow = knownLate || (wrote && writtenMs > window);
        // A page read back from disk meanwhile is the machine's doing too
        // (memory taken by other work), whatever thread it held up.
        const bool pageRead = MajorFaults() != faults0;
        const long long queued1 = QueuedNs(tid);
        const bool keptFromRunning = queued0 >= 0 && queued1 >= 0 && queued1 - queued0 >= 5000000;
        if (keptFromRunning)
            queuedMisses++;
        if (stackSlow && !machineStalled(span) && !pageRead && !keptFromRunning)
            ownMisses.push_back(kind + " poll " + std::to_string(i) + (knownLate ? ": known late" : "") +
                                (wrote ? ": written at " + std::to_string(writtenMs) + " ms" : ""));
        else if (f.Missing() && !wrote && !knownLate)
            unseen++;
        else
            machineMisses[kind]++;
    }
    done = true;
    watcher.join();
    std::string own;
    for (const std::string& m : ownMisses)
        own += "\n  " + m;
    EXPECT_TRUE(ownMisses.empty()) << ownMisses.size() << " misses of the stack's own:" << own;
    for (const char* kind : {"general", "long 52", "long 0E"})
        EXPECT_GT(inWindow[kind], 0) << kind << " never answered inside the window";
    sashost::TWindowStats s = host().Stats();
    std::lock_guard<std::mutex> l(stallsLock);
    printf("polls %lu early %lu late %lu missing %lu; earlier answers set aside in %lu; machine stalls over 5 ms "
           "%zu; misses while the machine stalled or outside the stack's share %d/%d/%d (general/long 52/long 0E); "
           "missing with no answer written nor known late %d; misses while the protocol thread waited 5 ms or more to "
           "run %d\n",
           s.polls, s.early, s.late, s.missing, s.stale, stalls.size(), machineMisses["general"],
           machineMisses["long 52"], machineMisses["long 0E"], unseen, queuedMisses);
}

TEST_F(Engine, LinkLossAndRecovery) {
    ch->linkTimeout = 300;
    host().GeneralPoll(1);  // restart the wait with the short time-out
    std::vector<uint8_t> heard = host().Listen(900);
    ASSERT_FALSE(heard.empty());
    for (uint8_t b : heard)
        EXPECT_EQ(b, 0x01);
    const char* text = nullptr;
    EXPECT_EQ(rig->Module().ChannelStateGet(&text), 4);
    EXPECT_STREQ(text, "communication lost");
    EXPECT_TRUE(rig->Module().IsLinkDown());
    EXPECT_TRUE(host().GeneralPoll(1).answer.empty());
    // As a host polls on after a missed answer: with the sync between, since
    // answers the stack knew late (a busy machine) leave the link quiet for
    // longer than its short time-out, and then only the sync brings it back.
    Bytes a;
    for (int i = 0; i < 20 && a.empty(); i++) {
        host().Sync();
        a = gp();
    }
    EXPECT_EQ(a, Bytes{0x00});
    EXPECT_EQ(rig->Module().ChannelStateGet(nullptr), 5);
}

TEST_F(Engine, OpenTwiceAndCloseStopEverything) {
    testing::internal::CaptureStdout();
    rig->Module().Open();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SAS thread stoped within"), std::string::npos);
    ASSERT_TRUE(rig->BringUp());
    EXPECT_EQ(gp().size(), 1u);
    EXPECT_EQ(rig->Module().Close(), 0);
    EXPECT_EQ(rig->Module().ChannelStateGet(nullptr), 2);
    EXPECT_EQ(rig->Module().getChannelHND(), nullptr);
}

// A protocol thread that does not see its stop (held in what it calls after
// an acknowledged long poll) is waited for within the stop's bound, then left
// behind with a log line; its channel stays alive for it, so when it runs on
// later it ends by itself without touching anything freed.
TEST_F(Engine, AProtocolThreadThatDoesNotEndIsLeftBehindWithinTheStopsBound) {
    std::atomic<bool> entered{false}, release{false};
    ch->onLongPollAcknowledged = [&](TSASPoll*) {
        entered = true;
        while (!release.load())
            std::this_thread::sleep_for(1ms);
    };
    for (auto until = std::chrono::steady_clock::now() + 20s;
         !entered.load() && std::chrono::steady_clock::now() < until;) {
        host().LongPoll(1, 0x03, {}, true);
        host().GeneralPoll(3);  // acknowledges the long poll
    }
    ASSERT_TRUE(entered.load()) << "the protocol thread never reached the acknowledgement";
    const auto bound = std::chrono::milliseconds(TSASModule::kCloseServeMs + TSASModule::kCloseLeaveMs + 1500);
    const auto t0 = std::chrono::steady_clock::now();
    {
        rttest::TDeadline deadline(
            40000, [&] { release = true; }, "the close");
        EXPECT_EQ(rig->Module().Close(), 0);
    }
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_EQ(rig->Module().getChannelHND(), nullptr);
    EXPECT_TRUE(rig->App()->WaitLogged("SAS protocol thread did not end within the stop's bound; it is left behind"));
    // Let go, it ends at its next look at its flag, on a channel still there.
    release = true;
    for (auto until = std::chrono::steady_clock::now() + 10s;
         ch->ThreadRunning() && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(ch->ThreadRunning());
}

TEST_F(Engine, TraceLinesWhileSwitchedOn) {
    SAS_setRXTXLog(true);
    Bytes a = gp();
    for (int i = 0; i < 20 && a.empty(); i++)  // as a host polls on after a missed answer
        a = gp();
    SAS_setRXTXLog(false);
    EXPECT_EQ(a, Bytes{0x00});
    EXPECT_TRUE(rig->App()->WaitLogged("SAS RX: |81  ("));
    EXPECT_TRUE(rig->App()->WaitLogged("SAS TX: 0  ("));
    size_t before = rig->App()->CountLogged("SAS RX:");
    gp();
    std::this_thread::sleep_for(20ms);
    rig->App()->Poll();
    EXPECT_EQ(rig->App()->CountLogged("SAS RX:"), before) << "no trace once switched off";
}

TEST_F(SASAppTest, PortThatDoesNotOpenIsReported) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(module->Open(), 0);
    const char* text = nullptr;
    EXPECT_EQ(module->ChannelStateGet(&text), 3);
    EXPECT_STREQ(text, "error on open serial port");
    EXPECT_TRUE(module->IsLinkDown());
    EXPECT_EQ(module->Close(), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/dev/null-sas"), std::string::npos);
    EXPECT_TRUE(app->WaitLogged("SAS_6.0.2 with network address=1 on /dev/null-sas"));
}

// ---- engine pieces without a port, on the fake clock ----

using EngineUnit = SASAppTest;

TEST_F(EngineUnit, AnswerWindowOnTheTicks) {
    velmo::FakeClock clock(10000);
    clock.Install();
    TSASChannel ch(module);
    TSASPoll poll, answer;
    poll.Init(module);
    answer.Init(module);
    poll.Clear();
    poll.AppendChar(0x81);
    answer.BuildGeneralPollResponse(0x00, &ch);
    poll.rxTimer.stamp = 10000 - 25;
    EXPECT_EQ(ch.WritePoll(&poll, &answer, 0), 0);
    EXPECT_EQ(ch.answersLate.load(), 1u);
    EXPECT_TRUE(clock.Delays().empty());
    poll.rxTimer.stamp = 10000 - 2;
    ch.WritePoll(&poll, &answer, 0);
    ASSERT_EQ(clock.Delays().size(), 1u);
    EXPECT_EQ(clock.Delays()[0], 4u) << "waits past the 5 ms minimum with a tick of margin";
    EXPECT_EQ(ch.answersLate.load(), 1u);
    // a wait for the window's start that oversleeps past its end: not sent
    clock.Oversleep(20);
    poll.rxTimer.stamp = clock.Now() - 2;
    EXPECT_EQ(ch.WritePoll(&poll, &answer, 0), 0);
    EXPECT_EQ(ch.answersLate.load(), 2u);
    clock.Oversleep(0);
    answer.Clear();
    EXPECT_EQ(ch.WritePoll(&poll, &answer, 0), 0) << "an empty answer is never sent";
}

// Both edges of the window (5..20 ms by default), also after a wait for its
// start that oversleeps: the last tick inside is sent, the first outside not.
TEST_F(EngineUnit, AnswerWindowEdges) {
    struct Case {
        uint32_t since;      // ms between the poll and the answer
        uint32_t oversleep;  // of the wait for the window's start
        bool sent;
        std::vector<uint32_t> delays;
    } cases[] = {
        {19, 0, true, {}},   // the window's last tick
        {20, 0, false, {}},  // its end: late
        {21, 0, false, {}},
        {5, 0, true, {1}},  // the start itself is waited past
        {6, 0, true, {}},
        {2, 13, true, {4}},   // overslept to 19
        {2, 14, false, {4}},  // overslept to 20
    };
    velmo::FakeClock clock(10000);
    clock.Install();
    TSASChannel ch(module);
    ASSERT_EQ(ch.minAnswerDelay.load(), 5);
    ASSERT_EQ(ch.maxAnswerDelay.load(), 20);
    TSASPoll poll, answer;
    poll.Init(module);
    answer.Init(module);
    poll.Clear();
    poll.AppendChar(0x81);
    answer.BuildGeneralPollResponse(0x00, &ch);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.since) + " ms, oversleep " + std::to_string(c.oversleep));
        clock.ClearDelays();
        clock.Oversleep(c.oversleep);
        ch.lastAnswerMs = 0;
        const unsigned long late = ch.answersLate.load();
        poll.rxTimer.stamp = clock.Now() - c.since;
        ch.WritePoll(&poll, &answer, 0);
        EXPECT_EQ(clock.Delays(), c.delays);
        EXPECT_EQ(ch.answersLate.load() - late, c.sent ? 0u : 1u);
        // The port is not open: a sent answer shows in the time it went at.
        const uint32_t at = c.since + (c.delays.empty() ? 0 : c.delays[0] + c.oversleep);
        EXPECT_EQ(ch.lastAnswerMs, c.sent ? at : 0u);
    }
}

// A poll whose bytes waited at the port unseen carries two ticks: the
// earliest it can have come at (the window's end counts from there) and the
// one it was found at (its start counts from there): never early, and not
// sent when both edges cannot be kept.
TEST_F(EngineUnit, APollFoundWaitingKeepsBothEdges) {
    struct Case {
        uint32_t sinceStamp, sinceSeen;
        bool sent;
        std::vector<uint32_t> delays;
    } cases[] = {
        {10, 0, true, {6}},   // waits the window's start from the finding: out at 16
        {13, 0, true, {6}},   // out at 19, the window's last tick
        {14, 0, false, {6}},  // would be at 20: late
        {10, 10, true, {}},   // found 10 ms after its stamp's tick: no wait
        {3, 3, true, {3}},    // found at once: counted from the stamp as ever
    };
    velmo::FakeClock clock(10000);
    clock.Install();
    TSASChannel ch(module);
    TSASPoll poll, answer;
    poll.Init(module);
    answer.Init(module);
    poll.Clear();
    poll.AppendChar(0x81);
    answer.BuildGeneralPollResponse(0x00, &ch);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sinceStamp) + "/" + std::to_string(c.sinceSeen));
        clock.ClearDelays();
        const unsigned long late = ch.answersLate.load();
        poll.rxTimer.stamp = clock.Now() - c.sinceStamp;
        poll.rxSeen = clock.Now() - c.sinceSeen;
        ch.WritePoll(&poll, &answer, 0);
        EXPECT_EQ(clock.Delays(), c.delays);
        EXPECT_EQ(ch.answersLate.load() - late, c.sent ? 0u : 1u);
    }
}

TEST_F(EngineUnit, HandPayPendingIsRaisedAgainWhenTheHostDoesNotRead) {
    velmo::FakeClock clock(10000);
    clock.Install();
    TSASChannel ch(module);
    ch.exceptions.Init(module);
    TSASPoll handPay, readHandPay, other;
    handPay.Init(module);
    readHandPay.Init(module);
    other.Init(module);
    handPay.Clear();
    handPay.AppendChar(0x51);
    readHandPay.Clear();
    readHandPay.AppendChar(0x01);
    readHandPay.AppendChar(0x1B);
    other.Clear();
    other.AppendChar(0x01);
    other.AppendChar(0x54);

    module->HandPayCreditsSet(500);
    ch.CheckForQuestionTX(&handPay);
    clock.Advance(15001);
    ch.CheckForQuestionRX(&other);
    structExcStr e;
    ASSERT_EQ(ch.exceptions.GetException(&e, 1), 1);
    EXPECT_EQ(e.code, 0x51);
    EXPECT_TRUE(app->WaitLogged("SAS poll for 0x51 was not received within 15000 ms"));

    ch.CheckForQuestionTX(&handPay);
    clock.Advance(1000);
    ch.CheckForQuestionRX(&readHandPay);
    clock.Advance(15001);
    ch.CheckForQuestionRX(&other);
    ch.exceptions.GetException(&e, 1);
    EXPECT_EQ(e.code, 0) << "the host read the hand-pay in time";

    module->HandPayCreditsSet(0);
    ch.CheckForQuestionTX(&handPay);
    clock.Advance(15001);
    ch.CheckForQuestionRX(&other);
    ch.exceptions.GetException(&e, 1);
    EXPECT_EQ(e.code, 0);
}

// What the host takes as a poll's answer when answers to polls it gave up
// on, or chirps, come in the same read (address 1).
TEST(SASHostFraming, EarlierAnswersAndChirpsAreSetAside) {
    const Bytes gp{0x81}, lp52 = sashost::WithCrc({0x01, 0x52, 0x00, 0x00}), lp0E = sashost::WithCrc({0x01, 0x0E, 0x00});
    Bytes meters{0x01, 0x52};
    meters.resize(20, 0x01);  // the address inside the data is no chirp
    meters = sashost::WithCrc(meters);
    const Bytes event = sashost::WithCrc({0x01, 0xFF, 0x88, 0x01, 0x11});
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* what;
        Bytes poll, read;
        std::vector<Bytes> givenUp;
        bool expectAnswer;
        size_t start;  // where this poll's answer starts
    } cases[] = {
        {"one code", gp, {0x00}, {}, true, 0},
        {"codes of polls given up, then this one's", gp, {0x00, 0x00, 0x11}, {gp, gp}, true, 2},
        {"a chirp alone", gp, {0x01}, {}, true, 1},
        {"an acknowledgement, then an event", gp, cat({{0x01}, event}), {lp0E}, true, 1},
        {"an event whole", gp, event, {}, true, 0},
        {"a code, then meters", lp52, cat({{0x00}, meters}), {gp}, true, 1},
        {"meters with the address inside", lp52, meters, {gp}, true, 0},
        {"meters, then an event", lp52, cat({meters, event}), {lp52}, true, meters.size()},
        {"meters of a poll given up, then this one's", lp52, cat({meters, meters}), {lp52}, true, meters.size()},
        {"more earlier codes than polls given up: taken whole", gp, {0x11, 0x22, 0x00}, {gp}, true, 0},
        {"only a code of a poll given up", lp52, {0x00}, {gp}, true, 1},
        {"a code, then the acknowledgement", lp0E, {0x00, 0x01}, {gp}, true, 1},
        {"a NACK", lp0E, {0x81}, {}, true, 0},
        {"two codes with nothing given up: taken whole", gp, {0x00, 0x11}, {}, true, 0},
        {"a wrong answer: taken whole", lp52, {0x11, 0x22}, {}, true, 0},
        {"meters cut short: taken whole", lp52, Bytes(meters.begin(), meters.end() - 1), {}, true, 0},
        {"no answer expected, a late code", {0x80}, {0x00}, {gp}, false, 1},
        {"no answer expected, something else", {0x80}, {0x11, 0x22}, {gp}, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sashost::AnswerStart(c.poll, c.read, c.givenUp, 1, c.expectAnswer), c.start) << c.what;
}

TEST(SASSpeed, CodesFromBitRates) {
    EXPECT_EQ(TSASChannel::SpeedCode(19200), B19200);
    EXPECT_EQ(TSASChannel::SpeedCode(12345), B19200);
    EXPECT_EQ(TSASChannel::SpeedCode(9600), B9600);
    EXPECT_EQ(TSASChannel::SpeedCode(230400), B230400);
}

// ---- the answer path never waits for the parameter manager ----

namespace {
// An application whose parameter list lock a test can hold from any thread.
struct HoldingApp : sashost::TRigApp {
    void Hold() { pParamListMutex->lock(); }
    void Let() { pParamListMutex->unlock(); }
};
}  // namespace

// Another thread holds the parameter lock for 100 ms of the fake clock (as
// the main thread did while it stored a money event's parameters) while the
// host polls: every answer, also those that read and write parameters, goes
// out in its window while the lock is still held; a value the stack wrote
// meanwhile reaches the parameters after, in order.
TEST(EngineParams, AnswersGoOutWhileAnotherThreadHoldsTheParameterLock) {
    velmo::FakeClock clock(10000);
    clock.Install();
    HoldingApp app;
    velmo::pApp = &app;
    for (const char* name : {"AFT_SUPPORTED", "AFT_INHOUSE_ENABLED"})
        app.SetParam(std::string(), name, "1", false);
    app.SetParam(std::string(), "AFT_ASSET_NUMBER", "7", false);
    app.SetParam(std::string(), "TICKET_LOCATION", "before", false);
    {
        sashost::TRig rig(1);
        ASSERT_TRUE(rig.Ok());
        rig.Open();
        TSASChannel* ch = rig.Module().getChannelHND();
        ASSERT_NE(ch, nullptr);
        ASSERT_TRUE(rig.BringUp());
        sashost::THost& host = rig.Host();
        host.SetAnswerWait(2000);
        struct Poll {
            const char* what;
            Bytes bytes;
            bool crc;
        } polls[] = {
            {"general", {0x81}, false},
            {"AFT lock and status", {0x01, 0x74, 0xFF, 0x00, 0x00, 0x00}, true},
            {"AFT interrogation", {0x01, 0x72, 0x02, 0xFF, 0x00}, true},
            {"ticket data", {0x01, 0x7C, 0x08, 0x00, 0x06, 'D', 'u', 'r', 'i', 'n', 'g'}, true},
            {"general", {0x81}, false},
            {"AFT lock and status", {0x01, 0x74, 0xFF, 0x00, 0x00, 0x00}, true},
            {"credits", {0x01, 0x1A}, false},
            {"AFT interrogation", {0x01, 0x72, 0x02, 0xFF, 0x00}, true},
            {"general", {0x81}, false},
            {"credits", {0x01, 0x1A}, false},
        };
        std::atomic<bool> held{false}, let{false};
        std::thread holder([&] {
            app.Hold();
            held = true;
            while (!let.load())
                std::this_thread::sleep_for(1ms);
            app.Let();
        });
        while (!held.load())
            std::this_thread::sleep_for(1ms);
        const unsigned long late0 = ch->answersLate.load();
        for (const Poll& p : polls) {
            SCOPED_TRACE(p.what);
            clock.Advance(10);  // 100 ms of the clock pass while the lock is held
            TFrame f = host.Exchange(p.crc ? sashost::WithCrc(p.bytes) : p.bytes, true);
            EXPECT_FALSE(f.answer.empty()) << "waited for the lock";
            EXPECT_GE(ch->lastAnswerMs.load(), 5u);
            EXPECT_LT(ch->lastAnswerMs.load(), 20u);
        }
        EXPECT_EQ(ch->answersLate.load(), late0);
        EXPECT_TRUE(held.load());
        let = true;
        holder.join();
        std::string value;
        rig.Turn();
        ASSERT_TRUE(app.CopyValue("TICKET_LOCATION", &value));
        EXPECT_EQ(value, "During");
    }
    velmo::pApp = nullptr;
}

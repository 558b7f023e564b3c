// The serial link: framing by the table and by silence, the receive ring,
// link loss with its chirps, and port set-up failures.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <chrono>
#include <thread>

#include "SASTestApp.h"
#include "framework/Seams.h"
#include "sas/SASChannel.h"
#include "sas/SASLongPolls.h"
#include "sim/devices/Pty.h"

using namespace std::chrono_literals;

namespace {
std::vector<uint8_t> bytesOf(const TSASPoll& p) {
    return std::vector<uint8_t>(p.data, p.data + p.length);
}
}  // namespace

TEST(SASFramer, TableEndsAPollWithoutWaiting) {
    sas_PopulateLongPollsDesc();
    TSASChannel ch(nullptr);
    TSASFramer f(&ch);
    TSASPoll out;
    std::vector<std::vector<uint8_t>> frames;
    for (uint8_t b : {0x01, 0x1F, 0x01, 0x1F, 0x81})
        if (f.Byte(b, 100, out))
            frames.push_back(bytesOf(out));
    EXPECT_EQ(frames, (std::vector<std::vector<uint8_t>>{{0x01, 0x1F}, {0x01, 0x1F}, {0x81}}));
    EXPECT_EQ(out.rxTimer.stamp, 100u);

    std::vector<uint8_t> aft{0x01, 0x72, 0x20};
    aft.resize(37, 0x00);
    frames.clear();
    for (size_t i = 0; i < aft.size(); i++) {
        bool done = f.Byte(aft[i], 200, out);
        EXPECT_EQ(done, i == aft.size() - 1) << i;
    }
    EXPECT_EQ(out.length, 37);
}

TEST(SASFramer, UnknownCodeEndsOnlyAfterMoreThan12msOfSilence) {
    sas_PopulateLongPollsDesc();
    TSASChannel ch(nullptr);
    TSASFramer f(&ch);
    TSASPoll out;
    for (uint8_t b : {0x01, 0x1D, 0x05})
        EXPECT_FALSE(f.Byte(b, 1000, out));
    EXPECT_FALSE(f.Gap(1012, out));
    EXPECT_TRUE(f.Gap(1013, out));
    EXPECT_EQ(bytesOf(out), (std::vector<uint8_t>{0x01, 0x1D, 0x05}));
    EXPECT_FALSE(f.Gap(1100, out)) << "nothing pending";
}

namespace {
struct LinkOnPty : SASAppTest {
    simdev::TPty pty;
    std::unique_ptr<TSASChannel> ch;
    void SetUp() override {
        SASAppTest::SetUp();
        ASSERT_TRUE(pty.Ok());
        ch.reset(new TSASChannel(module));
        snprintf(ch->deviceName, sizeof ch->deviceName, "%s", pty.SlavePath().c_str());
        ASSERT_EQ(ch->link.Load(ch.get()), 1);
    }
    void TearDown() override {
        ch.reset();
        SASAppTest::TearDown();
    }
    bool Next(TSASPoll& p) { return ch->link.ReadPoll(&p, ch.get()) == 1; }
};
}  // namespace

TEST_F(LinkOnPty, BackToBackPollsAreSplitByTheTable) {
    pty.Write({0x01, 0x1F, 0x81, 0x01, 0x1F});
    TSASPoll p;
    std::vector<std::vector<uint8_t>> got;
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(Next(p));
        got.push_back(bytesOf(p));
        EXPECT_EQ(p.marker, 0);
    }
    EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{{0x01, 0x1F}, {0x81}, {0x01, 0x1F}}));
}

TEST_F(LinkOnPty, UnknownCodeArrivesAfterTheGap) {
    auto start = std::chrono::steady_clock::now();
    pty.Write({0x01, 0x1D, 0x00});
    TSASPoll p;
    ASSERT_TRUE(Next(p));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(bytesOf(p), (std::vector<uint8_t>{0x01, 0x1D, 0x00}));
    EXPECT_GE(took, 12ms);
}

namespace {
// Nanoseconds the calling thread has run and waited to run, from its
// scheduler figures (-1 each when they cannot be read).
std::pair<long long, long long> RunAndQueued() {
    long long run = -1, queued = -1;
    if (FILE* f = fopen("/proc/thread-self/schedstat", "r")) {
        if (fscanf(f, "%lld %lld", &run, &queued) != 2)
            run = queued = -1;
        fclose(f);
    }
    return {run, queued};
}
}  // namespace

// A poll of unknown length whose gap has already passed when the link next
// looks at the clock (time went on while it handled the bytes: here the
// clock moves 20 ms once the bytes are read) is closed at once, not after
// another wait on the port.  Timed by how long the reader slept: what the
// machine kept it from running is left out.
TEST_F(LinkOnPty, AnUnknownPollWhoseGapHasPassedArrivesWithoutAnotherWait) {
    const int slave = ch->link.fd.load();
    std::atomic<uint32_t> base{50000};
    velmo::SetTickSource([&] {
        int waiting = 0;
        ioctl(slave, FIONREAD, &waiting);
        return waiting > 0 ? base.load() : base.load() + 20;
    });
    pty.Write({0x01, 0x1D, 0x00});
    for (int waiting = 0, i = 0; i < 3000 && waiting < 3; i++) {
        ioctl(slave, FIONREAD, &waiting);
        if (waiting < 3)
            std::this_thread::sleep_for(1ms);
    }
    const auto t0 = std::chrono::steady_clock::now();
    const auto s0 = RunAndQueued();
    TSASPoll p;
    const bool got = Next(p);
    const auto s1 = RunAndQueued();
    const long long wallNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    velmo::ResetTickSource();
    ASSERT_TRUE(got);
    EXPECT_EQ(bytesOf(p), (std::vector<uint8_t>{0x01, 0x1D, 0x00}));
    ASSERT_GE(s0.first, 0) << "no scheduler figures";
    const long long sleptMs = (wallNs - (s1.first - s0.first) - (s1.second - s0.second)) / 1000000;
    EXPECT_LE(sleptMs, static_cast<long long>(TSASLink::kGapMs) + 5) << "the link waited on the port after the gap";
}

TEST_F(LinkOnPty, FullRingDropsTheNewPollAndRecovers) {
    // 65 one-byte polls in one burst: the first 64 fill the ring, the last is
    // dropped and logged; polls that come later are queued again.
    std::vector<uint8_t> polls(65, 0x85);
    polls[64] = 0x86;
    pty.Write(polls);
    int waiting = 0;
    for (int i = 0; i < 3000 && waiting < 65; i++) {
        ASSERT_EQ(ioctl(ch->link.fd.load(), FIONREAD, &waiting), 0);
        if (waiting < 65)
            std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(waiting, 65) << "the burst did not reach the port";
    TSASPoll p;
    ASSERT_TRUE(Next(p));
    EXPECT_EQ(bytesOf(p), std::vector<uint8_t>{0x85});
    EXPECT_TRUE(app->WaitLogged("RX SAS Poll discarded. Polls input buffer is full: |86 "));
    pty.Write({0x87});
    std::vector<std::vector<uint8_t>> rest;
    for (int i = 0; i < 64; i++) {
        ASSERT_TRUE(Next(p)) << i;
        rest.push_back(bytesOf(p));
    }
    std::vector<std::vector<uint8_t>> expected(63, std::vector<uint8_t>{0x85});
    expected.push_back({0x87});
    EXPECT_EQ(rest, expected);
}

TEST_F(LinkOnPty, SilenceReportsTheLossOnceAndChirps) {
    ch->linkTimeout = 300;
    ch->link.linkUp = 1;
    std::atomic<bool> got{false};
    testing::internal::CaptureStdout();
    std::thread reader([&] {
        TSASPoll p;
        got = Next(p);
    });
    // A check that ends the test early still hands the waiting reader a poll
    // and joins it.
    struct Joiner {
        simdev::TPty& pty;
        std::thread& t;
        ~Joiner() {
            if (t.joinable()) {
                pty.Write({0x80});
                t.join();
            }
        }
    } joiner{pty, reader};
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(pty.WaitInput(10000));
    auto firstChirp = std::chrono::steady_clock::now() - start;
    // Their period is held on the fake clock elsewhere; here only that they come.
    std::vector<uint8_t> heard = pty.ReadN(3, 10000);
    pty.Write({0x80});
    auto until = std::chrono::steady_clock::now() + 20s;
    while (!got.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(got.load());
    reader.join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(firstChirp, 290ms);
    // Chirps are the address alone, one every 200 ms.
    ASSERT_EQ(heard.size(), 3u);
    for (uint8_t b : heard)
        EXPECT_EQ(b, 0x01);
    EXPECT_EQ(ch->link.linkUp.load(), 0);
    EXPECT_EQ(ch->link.brokenReported.load(), 0);
    EXPECT_NE(out.find("Changed to MARK!"), std::string::npos);
    EXPECT_NE(out.find("Changed to SPACE!"), std::string::npos) << "space parity again right after each chirp";
    EXPECT_FALSE(ch->link.IsMark());
    EXPECT_TRUE(app->WaitLogged("SAS communication broken."));
    EXPECT_EQ(app->CountLogged("SAS communication broken."), 1u);

    TSASPoll answer;
    answer.Init(nullptr);
    answer.Clear();
    answer.AppendChar(0x00);
    // An answer after chirps pays no parity switch (that it waits for nothing
    // is held on the fake clock below).
    testing::internal::CaptureStdout();
    EXPECT_EQ(ch->link.WritePoll(&answer, 0), 1);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Changed to"), std::string::npos);
}

namespace {
// Set on a thread whose looks at the clock a test counts.
thread_local bool tWatched = false;
}  // namespace

// On the ticks of the fake clock: after the link time-out one chirp each
// 200 ms (no pause of a parity switch stretches the period), and the first
// answer after the chirps leaves without any wait.
TEST_F(LinkOnPty, ChirpsComeEvery200msOnTheTicksAndTheNextAnswerWaitsForNothing) {
    velmo::FakeClock clock(1000);
    clock.Install();
    std::atomic<int> readerLooks{0};
    velmo::SetTickSource([&] {
        if (tWatched)
            readerLooks++;
        return clock.Now();
    });
    SAS_setRXTXLog(true);
    ch->linkTimeout = 300;
    ch->link.linkUp = 1;
    std::atomic<bool> got{false};
    testing::internal::CaptureStdout();
    std::thread reader([&] {
        tWatched = true;
        TSASPoll p;
        got = Next(p);
    });
    // The reader has taken its start on the clock and is waiting.
    for (auto until = std::chrono::steady_clock::now() + 30s;
         readerLooks.load() < 2 && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(1ms);
    EXPECT_GE(readerLooks.load(), 2) << "the reader never started its wait";
    for (uint32_t at : {1300u, 1500u, 1700u}) {
        clock.Set(at);
        EXPECT_EQ(pty.ReadN(1, 10000), std::vector<uint8_t>{0x01}) << "no chirp at tick " << at;
    }
    pty.Write({0x80});
    reader.join();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(got.load());
    for (const char* line : {"TX SAS: |1  (1300 ms)", "TX SAS: |1  (1500 ms)", "TX SAS: |1  (1700 ms)"})
        EXPECT_TRUE(app->WaitLogged(line)) << line;
    EXPECT_EQ(app->CountLogged("TX SAS:"), 3u) << "one chirp per period";
    EXPECT_NE(out.find("Changed to SPACE!"), std::string::npos);

    TSASPoll answer;
    answer.Init(nullptr);
    answer.Clear();
    answer.AppendChar(0x00);
    EXPECT_EQ(ch->link.WritePoll(&answer, 0), 1);
    EXPECT_EQ(clock.Now(), 1700u) << "the answer after the chirps waited";
    EXPECT_FALSE(ch->link.IsMark());
    SAS_setRXTXLog(false);
}

// The engine checks the window, then something holds the process up before
// the bytes go (here: the port is held).  Held up to the window's end or
// beyond, the answer is not written; the host then sees the next answer first.
TEST_F(LinkOnPty, AnAnswerHeldUpPastTheWindowBeforeItsWriteIsNotSent) {
    const struct {
        uint32_t heldMs;
        bool sent;
    } cases[] = {{0, true}, {9, true}, {10, false}};
    std::atomic<uint32_t> now{10000};
    std::atomic<int> engineLooks{0};
    velmo::SetTickSource([&] {
        if (tWatched)
            engineLooks++;
        return now.load();
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldMs);
        TSASPoll poll, answer;
        poll.Init(module);
        poll.Clear();
        poll.AppendChar(0x81);
        poll.rxTimer.stamp = now.load() - 10;  // past the window's start, 10 ms before its end
        answer.Init(module);
        answer.BuildGeneralPollResponse(0x11, ch.get());
        const unsigned long late0 = ch->answersLate.load(), atWrite0 = ch->answersLateAtWrite.load();
        engineLooks = 0;
        int rc = -1;
        std::thread writer;
        {
            auto port = ch->link.HoldPort();
            writer = std::thread([&] {
                tWatched = true;
                rc = ch->WritePoll(&poll, &answer, 0);
            });
            // The writer runs when the machine lets it: its first look at the clock is the event.
            for (auto until = std::chrono::steady_clock::now() + 30s;
                 engineLooks.load() == 0 && std::chrono::steady_clock::now() < until;)
                std::this_thread::sleep_for(1ms);
            EXPECT_GT(engineLooks.load(), 0);
            now += c.heldMs;
        }
        writer.join();
        EXPECT_EQ(rc, c.sent ? 1 : 0);
        EXPECT_EQ(ch->answersLate.load() - late0, c.sent ? 0u : 1u);
        EXPECT_EQ(ch->answersLateAtWrite.load() - atWrite0, c.sent ? 0u : 1u);
        TSASPoll marker;
        marker.Init(nullptr);
        marker.Clear();
        marker.AppendChar(0x7E);
        ASSERT_EQ(ch->link.WritePoll(&marker, 0), 1);
        std::vector<uint8_t> heard = pty.ReadN(c.sent ? 2 : 1, 10000);
        EXPECT_EQ(heard, c.sent ? std::vector<uint8_t>({0x11, 0x7E}) : std::vector<uint8_t>({0x7E}));
    }
    velmo::ResetTickSource();
}

// The protocol thread takes a poll, sees the port empty after it, and is
// away (answering, or held up by the machine) while the next poll comes and
// waits at the port.  That poll is stamped with the last tick the thread saw
// the port empty, so its window ends from there however late it is found,
// and its start counts from the finding: an answer that cannot leave inside
// the window is not sent.
TEST_F(LinkOnPty, APollThatWaitedWhileTheThreadWasAwayKeepsTheTickThePortWasSeenEmpty) {
    const struct {
        uint32_t awayMs;
        bool sent;
    } cases[] = {{3, true}, {13, true}, {14, false}, {40, false}};
    velmo::FakeClock clock(20000);
    clock.Install();
    const int port = ch->link.fd.load();
    auto atThePort = [&](uint8_t b) {
        pty.Write({b});
        int waiting = 0;
        for (int i = 0; i < 10000 && waiting < 1; i++) {
            ioctl(port, FIONREAD, &waiting);
            if (waiting < 1)
                std::this_thread::sleep_for(1ms);
        }
        return waiting == 1;
    };
    TSASPoll answer, marker;
    answer.Init(module);
    answer.BuildGeneralPollResponse(0x11, ch.get());
    marker.Init(nullptr);
    marker.Clear();
    marker.AppendChar(0x7E);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.awayMs);
        TSASPoll p;
        ASSERT_TRUE(atThePort(0x81));
        ASSERT_TRUE(Next(p));
        const uint32_t seenEmpty = clock.Now();
        clock.Advance(c.awayMs);
        ASSERT_TRUE(atThePort(0x81));
        ASSERT_TRUE(Next(p));
        EXPECT_EQ(p.rxTimer.stamp, seenEmpty);
        EXPECT_EQ(p.rxSeen, seenEmpty + c.awayMs);
        const unsigned long late0 = ch->answersLate.load();
        EXPECT_EQ(ch->WritePoll(&p, &answer, 0), c.sent ? 1 : 0);
        EXPECT_EQ(ch->answersLate.load() - late0, c.sent ? 0u : 1u);
        if (c.sent) {
            EXPECT_LT(static_cast<int32_t>(clock.Now() - seenEmpty), ch->maxAnswerDelay.load());
            EXPECT_GT(static_cast<int32_t>(clock.Now() - p.rxSeen), ch->minAnswerDelay.load());
        }
        ASSERT_EQ(ch->link.WritePoll(&marker, 0), 1);
        EXPECT_EQ(pty.ReadN(c.sent ? 2 : 1, 10000),
                  c.sent ? std::vector<uint8_t>({0x11, 0x7E}) : std::vector<uint8_t>({0x7E}));
    }
}

TEST_F(LinkOnPty, SetUpFailures) {
    EXPECT_EQ(ch->link.Load(ch.get()), -1) << "already open";
    EXPECT_EQ(ch->link.Unload(), 1);
    EXPECT_FALSE(ch->link.IsOpen());
    EXPECT_EQ(ch->link.Unload(), -1);
    TSASPoll p;
    EXPECT_EQ(ch->link.ReadPoll(&p, ch.get()), 0) << "closed port";
    EXPECT_EQ(ch->link.WriteByte(0x01, false), -1);
    TSASChannel unnamed(module);
    unnamed.deviceName[0] = 0;
    EXPECT_EQ(unnamed.link.Load(&unnamed), -1);
    TSASChannel missing(module);
    snprintf(missing.deviceName, sizeof missing.deviceName, "%s", "/dev/no-such-sas-port");
    testing::internal::CaptureStderr();
    EXPECT_EQ(missing.link.Load(&missing), -1);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(missing.link.IsOpen());
}

TEST_F(LinkOnPty, APortThatDidNotOpenIsTriedAgainAndLoggedOnce) {
    // A path that is there but no terminal (as a port whose settings are
    // refused) until it becomes one: the channel's retries, every two
    // seconds, bring the link up; the failure is logged once.
    char tmpl[] = "/tmp/rt_saslink_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/ttySAS";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    simdev::TPty other;
    ASSERT_TRUE(other.Ok());
    velmo::FakeClock clock;
    clock.Install();
    TSASChannel later(module);
    snprintf(later.deviceName, sizeof later.deviceName, "%s", path.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(later.link.Load(&later), -1);
    EXPECT_EQ(later.link.RetryOpen(&later), 0);  // not yet due
    clock.Advance(TSASLink::kReopenEveryMs);
    EXPECT_EQ(later.link.RetryOpen(&later), 0);  // due, and still no terminal
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink(other.SlavePath().c_str(), path.c_str()), 0);
    EXPECT_EQ(later.link.RetryOpen(&later), 0);  // not yet due again
    clock.Advance(TSASLink::kReopenEveryMs);
    EXPECT_EQ(later.link.RetryOpen(&later), 1);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(later.link.IsOpen());
    EXPECT_TRUE(app->WaitLogged("SAS: port " + path + " open again"));
    EXPECT_EQ(app->CountLogged("SAS: port " + path + " did not open"), 1u);
    later.link.Unload();
    unlink(path.c_str());
    rmdir(dir.c_str());
}

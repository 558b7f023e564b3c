// Driver core: state switching, the command queue, stopping, port handling and events.
#include "serial/DevCore.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/Seams.h"
#include "sim/devices/Pty.h"

using namespace devcore;

namespace {

// TTestDriver adds counters that the driver thread writes and the test thread polls, so they are
// atomics; the log has its own mutex for the same reason.
struct TTestDriver : TDriverCore {
    std::atomic<bool> gateOpen{false};
    std::atomic<int> idleTurns{0};
    std::atomic<int> firstTurns{0};
    std::mutex logMutex;
    std::vector<std::string> log;
    int value = 0;  // device data, read by the getter under DataMutex
    void Note(const std::string& s) {
        std::lock_guard<std::mutex> g(logMutex);
        log.push_back(s);
    }
    // Log returns a copy, so the caller can compare it after the lock is released.
    std::vector<std::string> Log() {
        std::lock_guard<std::mutex> g(logMutex);
        return log;
    }
};

// gCommandsRun is shared by every test and counts entries into command states; a test that checks
// it must reset it first.
std::atomic<int> gCommandsRun{0};

// My is a plain downcast and is valid only for a core created as a TTestDriver.
TTestDriver& My(TDriverCore& c) {
    return static_cast<TTestDriver&>(c);
}

// stateIdle counts its turns and first turns, and takes a command only while gateOpen is set, so
// commands queued before that stay pending.
void stateIdle(TDriverCore& c) {
    auto& d = My(c);
    if (c.FirstTurn())
        d.firstTurns++;
    d.idleTurns++;
    if (d.gateOpen && c.TakeCommand())
        return;
}
void stateA(TDriverCore& c) {
    gCommandsRun++;
    My(c).Note("A");
    c.SetNextState(stateIdle);
}
// stateB writes value under DataMutex, the same mutex the getter holds, so Read sees either the
// old value or 42.
void stateB(TDriverCore& c) {
    gCommandsRun++;
    My(c).Note("B");
    {
        std::lock_guard<std::mutex> g(c.DataMutex);
        My(c).value = 42;
    }
    c.SetNextState(stateIdle);
}
// The next state is set before the throw, and the expected log "B", "A", "throw", "A" shows that
// the driver goes on with later commands after an exception.
void stateThrows(TDriverCore& c) {
    My(c).Note("throw");
    c.SetNextState(stateIdle);
    throw std::runtime_error("turn failed");
}

// needPort is left at its default here; kOptionalPort clears it, and PortThatDoesNotOpen shows
// that kSpec refuses to start without its port.
const TDriverSpec kSpec = {"testdrv", nullptr, stateIdle, 1000};
TDriverSpec MakeOptionalPortSpec() {
    TDriverSpec s = kSpec;
    s.needPort = false;
    return s;
}
const TDriverSpec kOptionalPort = MakeOptionalPortSpec();

// WaitFor polls every 5 ms, ms/5 times, then checks once more; the default of 3000 gives 600
// polls.
template <class Pred>
bool WaitFor(Pred p, int ms = 3000) {
    for (int i = 0; i < ms / 5; ++i) {
        if (p())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return p();
}

struct OtherDriver : TDriverCore {};
// The other driver's thread runs a state of its own: the test driver's states reach into a TTestDriver.
void otherIdle(TDriverCore&) {}
// kOtherSpec starts a driver of a different type, used to show that handles are checked against
// the driver type.
const TDriverSpec kOtherSpec = {"otherdrv", nullptr, otherIdle, 1000};

}  // namespace

// Null handles, a handle of another driver type and a null state are each refused with -1, and
// Destroy(nullptr) does nothing.
TEST(DevCore, NullAndForeignHandlesAreRefused) {
    EXPECT_EQ(Queue<TTestDriver>(nullptr, stateA), -1);
    EXPECT_EQ(Read<TTestDriver>(nullptr, [](TTestDriver&) { return 0; }), -1);
    Destroy(nullptr);  // nothing happens
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    void* h = Start<OtherDriver>(kOtherSpec, pty.SlavePath().c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Queue<TTestDriver>(h, stateA), -1);  // a handle of another driver
    EXPECT_EQ(Queue<OtherDriver>(h, nullptr), -1);
    Destroy(h);
}

// SetPreviousState fails with -1 when there is no previous state. After stateIdle then stateA, it
// goes back to stateIdle once; a second call fails because previous and current are now equal.
TEST(DevCore, StateSwitchingAndGoingBack) {
    TTestDriver d;  // not started: the switching rules alone
    d.SetNextState(stateIdle);
    EXPECT_EQ(d.SetPreviousState(), -1);  // no previous state yet
    EXPECT_EQ(d.State(), stateIdle);
    d.SetNextState(nullptr);  // ignored
    EXPECT_EQ(d.State(), stateIdle);
    EXPECT_EQ(d.PreviousState(), nullptr);
    d.SetNextState(stateA);
    EXPECT_EQ(d.SetPreviousState(), 0);
    EXPECT_EQ(d.State(), stateIdle);
    EXPECT_EQ(d.SetPreviousState(), -1);  // previous now equals current
    EXPECT_EQ(d.State(), stateIdle);
}

// FirstTurn is true once per state entry and stamps EntryTicks from the clock seam; Elapsed is the
// current time minus that stamp, and Refresh stamps it again.
TEST(DevCore, FirstTurnStampsTheEntryAndElapsedUsesTheTickSeam) {
    velmo::FakeClock clock(7000);
    clock.Install();
    TTestDriver d;
    d.SetNextState(stateIdle);
    EXPECT_TRUE(d.FirstTurn());
    EXPECT_FALSE(d.FirstTurn());
    EXPECT_EQ(d.EntryTicks, 7000u);
    clock.Advance(15000);
    EXPECT_EQ(d.Elapsed(), 15000u);
    d.Refresh();
    EXPECT_EQ(d.Elapsed(), 0u);
    d.SetNextState(stateA);
    EXPECT_TRUE(d.FirstTurn());
    // Unsigned arithmetic across the wrap of the 32-bit tick counter.
    clock.Set(0xFFFFFF00u);
    d.Refresh();
    clock.Set(0x100);
    // Across the wrap, 0x100 minus 0xFFFFFF00 modulo 2^32 is 0x100 + 0x100 = 0x200.
    EXPECT_EQ(d.Elapsed(), 0x200u);
}

// With the gate closed, four commands queue up; once it opens they run in FIFO order, and Read
// returns the 42 written by stateB.
TEST(DevCore, CommandsRunOneAtATimeInOrder) {
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    void* h = Start<TTestDriver>(kSpec, pty.SlavePath().c_str());
    ASSERT_NE(h, nullptr);
    auto* d = Handle<TTestDriver>(h);
    ASSERT_TRUE(WaitFor([&] { return d->idleTurns > 0; }));
    EXPECT_EQ(Queue<TTestDriver>(h, stateB), 0);
    EXPECT_EQ(Queue<TTestDriver>(h, stateA), 0);
    EXPECT_EQ(Queue<TTestDriver>(h, stateThrows), 0);
    EXPECT_EQ(Queue<TTestDriver>(h, stateA), 0);
    d->gateOpen = true;
    ASSERT_TRUE(WaitFor([&] { return d->Log().size() == 4; }));
    EXPECT_EQ(d->Log(), (std::vector<std::string>{"B", "A", "throw", "A"}));
    EXPECT_EQ(Read<TTestDriver>(h, [](TTestDriver& x) { return x.value; }), 42);
    // The idle state had a first turn for each return to it.
    ASSERT_TRUE(WaitFor([&] { return d->firstTurns >= 5; }));
    Destroy(h);
}

// Destroy is called with the gate still closed, so both queued stateA commands are dropped and
// gCommandsRun stays 0. The port's control and input flags must come back to their values from
// before Start.
TEST(DevCore, DestroyDropsQueuedCommandsAndRestoresThePort) {
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    termios before;
    ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
    gCommandsRun = 0;
    void* h = Start<TTestDriver>(kSpec, pty.SlavePath().c_str());
    ASSERT_NE(h, nullptr);
    auto* d = Handle<TTestDriver>(h);
    ASSERT_TRUE(WaitFor([&] { return d->idleTurns > 0; }));
    termios during;
    ASSERT_EQ(tcgetattr(pty.Slave(), &during), 0);
    Queue<TTestDriver>(h, stateA);
    Queue<TTestDriver>(h, stateA);
    auto t0 = std::chrono::steady_clock::now();
    Destroy(h);
    auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(gCommandsRun, 0);
    termios after;
    ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// With needPort set, a port that fails to open makes Start return nullptr; with the optional spec
// the driver runs and keeps turning.
TEST(DevCore, PortThatDoesNotOpen) {
    EXPECT_EQ(Start<TTestDriver>(kSpec, "/nonexistent/ttyX"), nullptr);
    void* h = Start<TTestDriver>(kOptionalPort, "/nonexistent/ttyX");
    ASSERT_NE(h, nullptr);  // this driver goes on without its port
    auto* d = Handle<TTestDriver>(h);
    EXPECT_FALSE(d->Port.IsOpen());
    ASSERT_TRUE(WaitFor([&] { return d->idleTurns > 2; }));
    Destroy(h);
}

TEST(DevCore, APortThereThatDidNotOpenIsTriedAgainAndReportedOnce) {
    // The path is there but is no terminal (as a port whose settings are
    // refused): the driver starts all the same, tries again every two
    // seconds of its clock, prints the failure once and the port once open.
    char tmpl[] = "/tmp/rt_devcore_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl, path = dir + "/ttyX";
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    simdev::TPty pty;
    ASSERT_TRUE(pty.Ok());
    velmo::FakeClock clock;
    clock.Install();  // every turn's pause moves it
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    void* h = Start<TTestDriver>(kSpec, path.c_str());
    ASSERT_NE(h, nullptr);
    auto* d = Handle<TTestDriver>(h);
    EXPECT_FALSE(d->Port.IsOpen());
    const uint32_t t0 = clock.Now();
    EXPECT_TRUE(WaitFor([&] { return clock.Now() - t0 > 7000; }));  // three more tries
    EXPECT_FALSE(d->Port.IsOpen());
    ASSERT_EQ(unlink(path.c_str()), 0);
    // Replacing the regular file with a link to the pty slave lets the next retry open the port.
    ASSERT_EQ(symlink(pty.SlavePath().c_str(), path.c_str()), 0);  // the port works again
    EXPECT_TRUE(WaitFor([&] { return d->Port.IsOpen(); }));
    Destroy(h);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    size_t reports = 0;
    // Each occurrence of the path in stderr counts as one failure report; the test expects exactly
    // one.
    for (size_t at = err.find(path); at != std::string::npos; at = err.find(path, at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << err;
    EXPECT_NE(out.find("testdrv: port " + path + " open again."), std::string::npos) << out;
    unlink(path.c_str());
    rmdir(dir.c_str());
}

// A 150-character name is stored as its first 99 characters.
TEST(DevCore, LongPortPathIsCut) {
    std::string path = "/nonexistent/" + std::string(150, 'x');
    void* h = Start<TTestDriver>(kOptionalPort, path.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(std::string(Handle<TTestDriver>(h)->PortName), path.substr(0, 99));
    Destroy(h);
}

// While a hook is set, PostSDLEvent calls it directly, so 0x40001 + 1 + 2 gives 0x40004. After
// ResetEventHook, the event goes to the SDL queue as an SDL_USEREVENT carrying the code and both
// data values.
TEST(DevCore, EventsGoToTheHookOrTheSdlQueue) {
    std::vector<int> seen;
    SetEventHook([&](int code, intptr_t d1, intptr_t d2) { seen.push_back(code + static_cast<int>(d1 + d2)); });
    EXPECT_EQ(PostSDLEvent(0x40001, 1, 2), 0);
    ResetEventHook();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], 0x40004);

    ASSERT_EQ(velmo::InitSDLForTests(true), 0);
    SDL_Event ev;
    // Draining the queue first means a match found below can only come from this test's own post.
    while (SDL_PollEvent(&ev)) {
    }
    int marker = 5;
    EXPECT_EQ(PostSDLEvent(0x40002, 7, reinterpret_cast<intptr_t>(&marker)), 0);
    bool found = false;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_USEREVENT && ev.user.code == 0x40002) {
            found = true;
            EXPECT_EQ(reinterpret_cast<intptr_t>(ev.user.data1), 7);
            EXPECT_EQ(ev.user.data2, &marker);
        }
    }
    EXPECT_TRUE(found);
}

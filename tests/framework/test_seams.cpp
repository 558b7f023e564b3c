// Tests of the seams: fake clock, recorded commands.
#include "framework/Seams.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <thread>

using namespace velmo;

TEST(Seams, FakeClockDrivesTicksAndDelays) {
    // Install routes GetTicks and Delay to this clock, starting at 5000 ms, until Uninstall or
    // destruction.
    FakeClock clock(5000);
    clock.Install();
    EXPECT_EQ(GetTicks(), 5000u);
    clock.Advance(250);
    EXPECT_EQ(GetTicks(), 5250u);
    Delay(1000);  // returns at once and moves the clock
    EXPECT_EQ(GetTicks(), 6250u);
    // Delays() keeps each requested delay, in call order.
    ASSERT_EQ(clock.Delays().size(), 1u);
    EXPECT_EQ(clock.Delays()[0], 1000u);
    clock.Uninstall();
    // Real ticks again: SDL's counter, not the fake value.
    EXPECT_NE(GetTicks(), 6250u);
}

TEST(Seams, FakeClockRemovedByDestructor) {
    {
        FakeClock clock(42);
        clock.Install();
        EXPECT_EQ(GetTicks(), 42u);
    }
    // Leaving the block destroys the clock, which restores the real tick source.
    EXPECT_NE(GetTicks(), 42u);
}

TEST(Seams, RandomOverrideIsClampedToRange) {
    // Out-of-range results from a custom source are clamped into 0..n-1: 5 + 10 = 15 becomes 4,
    // and -3 becomes 0.
    SetRandomSource([](int n) { return n + 10; });
    EXPECT_EQ(Random(5), 4);
    SetRandomSource([](int) { return -3; });
    EXPECT_EQ(Random(5), 0);
    ResetRandomSource();
    for (int i = 0; i < 100; i++) {
        int r = Random(3);
        EXPECT_GE(r, 0);
        EXPECT_LT(r, 3);
    }
    // An empty range (n = 0) still yields 0.
    EXPECT_EQ(Random(0), 0);
}

TEST(Seams, NowOverride) {
    SetNowSource([]() { return (time_t)1234567; });
    EXPECT_EQ(Now(), (time_t)1234567);
    ResetNowSource();
    EXPECT_GT(Now(), (time_t)1600000000);
}

TEST(Seams, CommandRecorderRecordsInsteadOfRunning) {
    // Every recorded call returns 7 in place of running anything.
    CommandRecorder rec(7);
    rec.Install();
    // Shell strings and argv vectors are recorded in separate lists, and each argv keeps its wait
    // flag.
    EXPECT_EQ(RunCommand("restart.sh&"), 7);
    EXPECT_EQ(RunArgv({"/sbin/hwclock", "--utc", "--systohc"}, true), 7);
    ASSERT_EQ(rec.Commands().size(), 1u);
    EXPECT_EQ(rec.Commands()[0], "restart.sh&");
    ASSERT_EQ(rec.Argvs().size(), 1u);
    EXPECT_EQ(rec.Argvs()[0][2], "--systohc");
    EXPECT_TRUE(rec.ArgvWaits()[0]);
}

TEST(Seams, RunArgvPassesArgumentsWithoutShell) {
    char dir[] = "/tmp/seams_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // A file name with shell metacharacters reaches the program verbatim.
    std::string target = std::string(dir) + "/a;b $(x)";
    // The arguments go to the program as separate words, so ';' and '$(...)' are never
    // interpreted.
    EXPECT_EQ(RunArgv({"touch", target}, true), 0);
    struct stat st;
    EXPECT_EQ(stat(target.c_str(), &st), 0);
    // With waiting on, the exit status is returned: false gives 1, a missing program gives 127,
    // and an empty argv gives -1.
    EXPECT_EQ(RunArgv({"false"}, true), 1);
    EXPECT_EQ(RunArgv({"/nonexistent/program"}, true), 127);
    EXPECT_EQ(RunArgv({}, true), -1);
    unlink(target.c_str());
    rmdir(dir);
}

TEST(Seams, RunArgvDetachedReturnsAtOnce) {
    char dir[] = "/tmp/seams_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string target = std::string(dir) + "/done";
    // Without waiting, 0 comes back at once, and the file shows up only later, hence the polling
    // loop.
    EXPECT_EQ(RunArgv({"touch", target}, false), 0);
    struct stat st;
    bool seen = false;
    for (int i = 0; i < 200 && !seen; i++) {  // bounded: at most 2 s
        seen = stat(target.c_str(), &st) == 0;
        if (!seen)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    unlink(target.c_str());
    rmdir(dir);
}

TEST(Seams, OverridesAreSafeAcrossThreads) {
    FakeClock clock(1);
    clock.Install();
    // One thread advances the clock 1000 times while this thread reads it. Readings never go
    // backwards, and the end value is 1 + 1000 = 1001.
    std::thread t([&] {
        for (int i = 0; i < 1000; i++)
            clock.Advance(1);
    });
    uint32_t last = 0;
    for (int i = 0; i < 1000; i++) {
        uint32_t now = GetTicks();
        EXPECT_GE(now, last);
        last = now;
    }
    t.join();
    EXPECT_EQ(GetTicks(), 1001u);
}

// The process side of the start anew: the descriptors the program opened are
// marked close-on-exec (the inherited ones kept), the path that starts the
// program again under the name it was first given, and the quit signals held
// on the thread that starts anew.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "app/StartAnew.h"
#include "framework/Application.h"

namespace {

bool CloseOnExec(int fd) {
    const int flags = fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC);
}

TEST(StartAnewDescriptors, WhatTheProgramOpenedIsMarkedAndWhatItInheritedIsKept) {
    // Two "inherited" descriptors without the mark, open before the note.
    const int inheritedFile = open("/dev/null", O_RDONLY);
    int inheritedPipe[2];
    ASSERT_GE(inheritedFile, 0);
    ASSERT_EQ(0, pipe(inheritedPipe));
    const std::set<int> kept = rtapp::OpenDescriptors();
    ASSERT_TRUE(kept.count(inheritedFile));
    ASSERT_TRUE(kept.count(inheritedPipe[0]));

    // What the program opens afterwards: a file, a pipe, a socket, a
    // duplicate, and one that has the mark already.
    const int file = open("/proc/self/status", O_RDONLY);
    int ownPipe[2];
    ASSERT_EQ(0, pipe(ownPipe));
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    const int dup = ::dup(file);
    const int marked = open("/dev/null", O_RDONLY | O_CLOEXEC);
    for (int fd : {file, sock, dup, marked})
        ASSERT_GE(fd, 0);

    EXPECT_EQ(5, rtapp::MarkCloseOnExec(kept));  // all but the one marked already
    for (int fd : {file, ownPipe[0], ownPipe[1], sock, dup, marked})
        EXPECT_TRUE(CloseOnExec(fd)) << fd;
    for (int fd : {inheritedFile, inheritedPipe[0], inheritedPipe[1]})
        EXPECT_FALSE(CloseOnExec(fd)) << fd;
    EXPECT_EQ(0, rtapp::MarkCloseOnExec(kept)) << "nothing left to mark";

    for (int fd : {inheritedFile, inheritedPipe[0], inheritedPipe[1], file, ownPipe[0], ownPipe[1], sock, dup, marked})
        close(fd);
}

class StartAnewPath : public ::testing::Test {
protected:
    void SetUp() override {
        char t[] = "/tmp/rt_start_anewXXXXXX";
        ASSERT_TRUE(mkdtemp(t));
        dir = t;
        char real[4096];
        const ssize_t n = readlink("/proc/self/exe", real, sizeof real - 1);
        ASSERT_GT(n, 0);
        real[n] = 0;
        self = real;
        // A link to this very program under a name of its own, and another
        // program (a copy: another file) under another name.
        ASSERT_EQ(0, symlink(self.c_str(), (dir + "/rt_station").c_str()));
        {
            std::ofstream other(dir + "/rt_other");
            other << "#!/bin/sh\nexit 0\n";
        }
        ASSERT_EQ(0, chmod((dir + "/rt_other").c_str(), 0755));
        ASSERT_EQ(0, symlink((dir + "/rt_other").c_str(), (dir + "/rt_moved").c_str()));
        mkdir((dir + "/bin").c_str(), 0755);
        ASSERT_EQ(0, symlink(self.c_str(), (dir + "/bin/rt_moved").c_str()));
    }
    void TearDown() override {
        for (const char* f : {"/bin/rt_moved", "/rt_moved", "/rt_other", "/rt_station"})
            unlink((dir + f).c_str());
        rmdir((dir + "/bin").c_str());
        rmdir(dir.c_str());
    }
    std::string dir, self;
};

TEST_F(StartAnewPath, TheNameFirstGivenWhenItIsThisProgramElseItsRealPath) {
    const struct {
        const char* what;
        std::string firstGiven;
        std::string pathList;
        std::string expected;
    } cases[] = {
        {"a path to this program", dir + "/rt_station", "", dir + "/rt_station"},
        {"a name found along PATH", "rt_station", "/nonexistent:" + dir, dir + "/rt_station"},
        {"the first of the name along PATH is another program", "rt_moved", dir + ":" + dir + "/bin", self},
        {"a path to another program", dir + "/rt_other", "", self},
        {"a path to nothing", dir + "/rt_gone", "", self},
        {"a name along no PATH entry", "rt_gone", dir, self},
        {"the real path itself", self, "", self},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, rtapp::PathToStartAnew(c.firstGiven, c.pathList.empty() ? nullptr : c.pathList.c_str()));
    }
}

// While the quit signals are held on a thread, one that another thread takes
// is sent on to it: it waits there (and with it, across a new program image).
TEST(StartAnewSignals, AQuitSignalTakenOnAnotherThreadWaitsOnTheHoldingThread) {
    struct sigaction before = {};
    sigaction(SIGTERM, nullptr, &before);
    rtapp::InstallQuitHandlers();
    velmo::Terminate = 0;
    velmo::ResetStop();
    rtapp::HoldQuitSignals();
    std::atomic<bool> done{false};
    // A thread that does not hold them: the process's signal goes to it.
    std::thread other([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        kill(getpid(), SIGTERM);
        while (!velmo::Terminate)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = true;
    });
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_TRUE(velmo::QuitSignalCame());
    EXPECT_TRUE(rtapp::QuitSignalPending()) << "the signal waits on the holding thread";
    rtapp::DropPendingQuitSignals();
    EXPECT_FALSE(rtapp::QuitSignalPending());
    rtapp::ReleaseQuitSignals();
    velmo::Terminate = 0;
    velmo::ResetStop();
    sigaction(SIGTERM, &before, nullptr);
}

}  // namespace

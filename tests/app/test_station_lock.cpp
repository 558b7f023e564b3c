// Single-station lock: a second terminal of one station refuses to start; a killed holder leaves no stale lock.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <string>

#include "app/StationLock.h"

namespace {

// mkdtemp replaces the trailing XXXXXX in place with a fresh directory name. On failure the result
// is an empty string, which the first two tests reject with ASSERT_FALSE.
std::string MakeTempDir() {
    char tmpl[] = "/tmp/rt_station_lock_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? std::string(d) : std::string();
}

// Runs the terminal with OLD_GAMES_DIR=dir; gives its exit status and output.
int RunTerminal(const std::string& dir, std::string* output) {
    // A single pipe carries both stdout and stderr of the child, so the refusal text is found
    // whichever stream it is written to. Returns -1 if the pipe cannot be made.
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return -1;
    const pid_t pid = fork();
    // Child side: fds 1 and 2 become the pipe's write end. The read end is closed here because
    // only the parent reads.
    if (pid == 0) {
        dup2(pipeFd[1], 1);
        dup2(pipeFd[1], 2);
        close(pipeFd[0]);
        // OLD_GAMES_DIR points the terminal at the test's directory, which is where the test
        // expects "station.lock" to be reported.
        setenv("OLD_GAMES_DIR", dir.c_str(), 1);
        setenv("RT_FAST_START", "1", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        unsetenv("DB_SRV");  // no clock request
        // TERMINAL_BIN is both the program path and argv[0]. If exec fails, the child exits with
        // 127, which can never match the expected 255.
        execl(TERMINAL_BIN, TERMINAL_BIN, (char*)nullptr);
        _exit(127);
    }
    // The parent must drop its own write end; otherwise read never returns 0, because a writer
    // would still be open after the child exits.
    close(pipeFd[1]);
    char buf[512];
    ssize_t n;
    // The refusal comes at once; a terminal that started anyway is stopped by the alarm below.
    alarm(60);
    while ((n = read(pipeFd[0], buf, sizeof(buf))) > 0)
        output->append(buf, (size_t)n);
    close(pipeFd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Cancels the pending alarm once the child has been reaped, so it cannot fire later in the
    // test program.
    alarm(0);
    // WEXITSTATUS gives the low eight bits of the exit code, so 255 is what an exit code of -1
    // becomes. A child ended by a signal gives -1 here instead.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(StationLock, SecondTerminalOfTheStationRefusesWithStatus255) {
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    int fd = -1;
    std::string error;
    // The test process itself holds the lock and keeps fd open until close(fd) at the end, so the
    // terminal started below finds the station busy.
    ASSERT_EQ(rtapp::TakeStationLock(dir, &fd, &error), rtapp::StationLockResult::Taken) << error;

    std::string out;
    EXPECT_EQ(RunTerminal(dir, &out), 255);
    EXPECT_NE(out.find("another terminal of this station is already running"), std::string::npos) << out;
    EXPECT_NE(out.find(dir + "/station.lock"), std::string::npos) << out;
    close(fd);
}

TEST(StationLock, KilledHolderLeavesNoStaleLock) {
    const std::string dir = MakeTempDir();
    ASSERT_FALSE(dir.empty());
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    // The holder takes the lock in its own process, reports 'y' or 'n' through the pipe and then
    // pauses forever. It keeps the lock until it is killed.
    const pid_t holder = fork();
    if (holder == 0) {
        int fd = -1;
        std::string error;
        const bool taken = rtapp::TakeStationLock(dir, &fd, &error) == rtapp::StationLockResult::Taken;
        const char c = taken ? 'y' : 'n';
        // If the report cannot be written, the child exits with 2. The parent's one-byte read then
        // fails its assertion.
        if (write(ready[1], &c, 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    char c = 0;
    // Blocking on this byte orders the test: the Busy check below cannot run before the holder has
    // taken the lock.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    ASSERT_EQ(c, 'y');

    int fd = -1;
    std::string error;
    EXPECT_EQ(rtapp::TakeStationLock(dir, &fd, &error), rtapp::StationLockResult::Busy);

    kill(holder, SIGKILL);
    // Reaping the holder makes sure the process is fully gone before the lock is tried again.
    // Taken after that shows that the kill left nothing stale.
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(rtapp::TakeStationLock(dir, &fd, &error), rtapp::StationLockResult::Taken) << error;
    EXPECT_GE(fd, 0);
    close(fd);
}

TEST(StationLock, MissingStationFolderIsMade) {
    // Both "history" and the address folder are missing under a fresh temp directory, so
    // TakeStationLock must create the whole path.
    const std::string dir = MakeTempDir() + "/history/192.168.0.7";
    int fd = -1;
    std::string error;
    ASSERT_EQ(rtapp::TakeStationLock(dir, &fd, &error), rtapp::StationLockResult::Taken) << error;
    EXPECT_EQ(access((dir + "/station.lock").c_str(), F_OK), 0);
    close(fd);
}

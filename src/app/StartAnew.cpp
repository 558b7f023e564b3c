// The process side of the terminal's start anew: quit signals, descriptors,
// the program's path, and the test seam that holds the program at a moment.
#include "app/StartAnew.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/Application.h"
#include "framework/Seams.h"

namespace rtapp {

namespace {
// The quit signals that are held and let through together. SIGABRT gets the quit handler too but
// is not in this set, so holding never delays an abort.
sigset_t QuitSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    return set;
}

// The environment's entry that hands the held time on to the new image.
const char* const kHeldSince = "RT_QUIT_HELD_SINCE_MS";

// Function-local static holding the descriptors noted at the program's entry;
// MarkOwnDescriptorsCloseOnExec keeps exactly these open across the exec.
std::set<int>& Inherited() {
    static std::set<int> fds;
    return fds;
}
// Stays false when /proc/self/fd could not be read, so the fallback then keeps only the three
// standard descriptors.
bool gInheritedNoted = false;
}  // namespace

void InstallQuitHandlers() {
    signal(SIGTERM, velmo::QuitSignalHandler);
    signal(SIGINT, velmo::QuitSignalHandler);
    signal(SIGABRT, velmo::QuitSignalHandler);
    signal(SIGQUIT, velmo::QuitSignalHandler);
}

void HoldQuitSignals() {
    const sigset_t set = QuitSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // ReleaseQuitSignals undoes these two steps in reverse order.
    velmo::SendQuitSignalsToThisThread(true);
}

void ReleaseQuitSignals() {
    velmo::SendQuitSignalsToThisThread(false);
    const sigset_t set = QuitSet();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void DropPendingQuitSignals() {
    const sigset_t set = QuitSet();
    struct timespec none = {0, 0};
    // A zero timeout never waits. Each call takes one pending signal of the set and returns its
    // number; -1 when none is left ends the loop. This only finds signals that are blocked, as
    // they are while held.
    while (sigtimedwait(&set, nullptr, &none) > 0) {
    }
}

bool QuitSignalPending() {
    sigset_t pending;
    sigemptyset(&pending);
    // A failed sigpending counts as nothing pending.
    if (sigpending(&pending) != 0)
        return false;
    return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGINT) == 1 ||
           sigismember(&pending, SIGQUIT) == 1;
}

std::vector<std::string> EnvironmentHandingOnHeldSince() {
    std::vector<std::string> env;
    // Any earlier entry of this name is left out, so several starts anew in a row hand on exactly
    // one entry, with the current clock.
    const std::string name = std::string(kHeldSince) + "=";
    for (char** e = environ; e && *e; ++e)
        if (std::string(*e).compare(0, name.size(), name) != 0)
            env.push_back(*e);
    env.push_back(name + std::to_string(velmo::QuitClockMs()));
    return env;
}

void TakeHeldSince() {
    const char* v = getenv(kHeldSince);
    if (!v)
        return;
    char* end = nullptr;
    const long long since = strtoll(v, &end, 10);
    // Read only when digits run to the very end: "1500" reads as 1500, while "15x" or an empty
    // value does not.
    const bool read = end && end != v && *end == 0;
    // Removed whether or not it could be read.
    unsetenv(kHeldSince);
    // Only a quit signal already taken, just after the signals were released at entry, is dated
    // back to the time handed on.
    if (read && velmo::QuitSignalCame())
        velmo::DateQuitSignalBack(since);
}

std::set<int> OpenDescriptors() {
    std::set<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return fds;
    // The listing includes the directory's own descriptor; it is skipped because it closes with
    // closedir.
    const int own = dirfd(dir);
    while (const struct dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = strtol(e->d_name, &end, 10);
        // "." and ".." fail the number parse (end equals d_name) and are skipped.
        if (end == e->d_name || *end != 0 || fd < 0 || fd == own)
            continue;
        fds.insert(static_cast<int>(fd));
    }
    closedir(dir);
    return fds;
}

void NoteInheritedDescriptors() {
    Inherited() = OpenDescriptors();
    gInheritedNoted = !Inherited().empty();
}

int MarkCloseOnExec(const std::set<int>& keep) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    const int own = dirfd(dir);
    int marked = 0;
    while (const struct dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long n = strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != 0 || n < 0 || n == own)
            continue;
        const int fd = static_cast<int>(n);
        if (keep.count(fd))
            continue;
        const int flags = fcntl(fd, F_GETFD);
        // A descriptor closed since it was listed (flags < 0), or one already marked, is not
        // counted.
        if (flags < 0 || (flags & FD_CLOEXEC))
            continue;
        if (fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0)
            ++marked;
    }
    closedir(dir);
    return marked;
}

int MarkOwnDescriptorsCloseOnExec() {
    if (gInheritedNoted)
        return MarkCloseOnExec(Inherited());
    return MarkCloseOnExec({STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO});
}

std::string PathToStartAnew(const std::string& firstGiven, const char* pathList) {
    const char* const self = "/proc/self/exe";
    struct stat running;
    // Without the running file's device and inode, no candidate can be compared.
    if (stat(self, &running) != 0)
        return self;
    auto isRunning = [&](const std::string& path) {
        struct stat st;
        // The same device and inode means the same file, also when it is reached through a link.
        return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == running.st_dev &&
               st.st_ino == running.st_ino;
    };
    if (firstGiven.find('/') != std::string::npos) {
        if (isRunning(firstGiven))
            return firstGiven;
    } else if (!firstGiven.empty() && pathList) {
        // As the shell found it: the first of that name along the list.
        const std::string list = pathList;
        size_t from = 0;
        for (;;) {
            const size_t colon = list.find(':', from);
            std::string dir = list.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
            // An empty element of the list stands for the current folder: "/bin::/usr/bin" yields
            // "/bin", ".", "/usr/bin".
            if (dir.empty())
                dir = ".";
            const std::string candidate = dir + "/" + firstGiven;
            if (access(candidate.c_str(), X_OK) == 0) {
                if (isRunning(candidate))
                    return candidate;
                break;  // the name now stands for another program
            }
            if (colon == std::string::npos)
                break;
            from = colon + 1;
        }
    }
    char real[4096];
    // readlink writes no terminator; one byte is kept free for it.
    const ssize_t n = readlink(self, real, sizeof real - 1);
    if (n > 0) {
        real[n] = 0;
        if (isRunning(real))
            return real;
    }
    return self;
}

void HoldForTest(const char* moment) {
    const char* at = getenv("RT_TEST_HOLD_AT");
    const char* file = getenv("RT_TEST_HOLD_FILE");
    if (!at || !*at || !file || !*file || !moment)
        return;
    // Commas on both sides match whole names only: "entry,exec" becomes ",entry,exec,", which
    // holds ",exec," but not ",exe,".
    const std::string list = std::string(",") + at + ",";
    if (list.find(std::string(",") + moment + ",") == std::string::npos)
        return;
    char line[128];
    const int n = snprintf(line, sizeof line, "Held for a test at %s.\n", moment);
    // Buffered output goes out first so the raw write follows it in order.
    fflush(stdout);
    if (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, line, static_cast<size_t>(n));
        (void)w;
    }
    // 600000 ms in steps of 10 ms is 600 s; after that the program goes on without the file.
    for (int waited = 0; waited < 600000; waited += 10) {
        if (access(file, F_OK) == 0) {
            // Removing the file makes the next hold wait for a new one.
            unlink(file);
            return;
        }
        velmo::Delay(10);
    }
}

}  // namespace rtapp

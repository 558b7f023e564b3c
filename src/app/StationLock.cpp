// Single-station lock taken at start-up (flock on a file in the station's folder).
#include "app/StationLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rtapp {

const char* const kStationLockName = "station.lock";

namespace {

// mkdir -p: every missing folder of the path.
void MakeFolders(const std::string& dir) {
    for (size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos == dir.size() || dir[pos] == '/') {
            const std::string part = dir.substr(0, pos);
            if (!part.empty())
                mkdir(part.c_str(), 0775);
        }
    }
}

}  // namespace

StationLockResult TakeStationLock(const std::string& dir, int* fd, std::string* error) {
    *fd = -1;
    MakeFolders(dir);
    const std::string path = dir + "/" + kStationLockName;
    const int f = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    if (f < 0) {
        *error = "cannot open " + path + ": " + strerror(errno);
        return StationLockResult::Failed;
    }
    if (flock(f, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        close(f);
        if (e == EWOULDBLOCK)
            return StationLockResult::Busy;
        *error = "cannot lock " + path + ": " + strerror(e);
        return StationLockResult::Failed;
    }
    // The holder's process id, for whoever looks at the file.
    if (ftruncate(f, 0) == 0) {
        char pid[32];
        const int n = snprintf(pid, sizeof(pid), "%ld\n", (long)getpid());
        if (write(f, pid, (size_t)n) != n) {
            // Only informative; the lock itself holds.
        }
    }
    *fd = f;
    return StationLockResult::Taken;
}

bool LockStationOrExplain() {
    const char* dir = getenv("OLD_GAMES_DIR");
    if (!dir || !*dir)
        return true;         // start-up reports the missing variable itself
    static int lockFd = -1;  // open until the process ends
    std::string error;
    switch (TakeStationLock(dir, &lockFd, &error)) {
        case StationLockResult::Taken:
            return true;
        case StationLockResult::Busy:
            printf(
                "STATION ERROR: another terminal of this station is already running (%s/%s is locked). "
                "Not starting a second one.\n",
                dir, kStationLockName);
            fflush(stdout);
            return false;
        case StationLockResult::Failed:
        default:
            printf("STATION WARNING: %s; starting without the single-station lock.\n", error.c_str());
            fflush(stdout);
            return true;
    }
}

}  // namespace rtapp

// One terminal per station: an exclusive lock on a file in the station's own folder.
#pragma once

#include <string>

namespace rtapp {

// Name of the lock file inside the station's folder.
extern const char* const kStationLockName;

enum class StationLockResult { Taken, Busy, Failed };

// Takes the lock on `dir`/station.lock without waiting (the folder is made
// when missing). Taken: *fd holds the open lock file, kept open for the life
// of the process; the kernel drops the lock when the process ends, however it
// ends. Busy: another process holds it. Failed: the file could not be opened
// or locked; *error says why.
StationLockResult TakeStationLock(const std::string& dir, int* fd, std::string* error);

// Start-up's use of it: the station's folder from OLD_GAMES_DIR; prints a line
// and returns false when another terminal of this station already runs.
bool LockStationOrExplain();

}  // namespace rtapp

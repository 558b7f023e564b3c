// The log manager: stamped lines queued from any thread, written and synced on the main thread.
#include "framework/LogManager.h"

#include "framework/Seams.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <vector>

namespace velmo {

namespace logman {
// Set by the first manager whose Init runs while it is null; the logman free functions send their
// lines there and fail with -1 while it is null.
TLogManager* pDefInst = nullptr;
}  // namespace logman

// Lines kept for PopLogHistory, and the width of asctime's stamp, which Poll uses to split a
// message for the LT_USER_ label.
static const size_t kHistoryMax = 50;
static const size_t kStampLength = 24;

std::string LogTimeStamp(time_t t) {
    struct tm tmv;
    memset(&tmv, 0, sizeof(tmv));
    localtime_r(&t, &tmv);
    char buf[64];
    // A failed asctime_r still gives a 24-character stamp (spaces), so every message keeps its
    // text at the same offset.
    if (!asctime_r(&tmv, buf))
        return std::string(kStampLength, ' ');
    std::string s(buf);
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

// Only the low byte picks the label, so 0x0205 gives ": ERROR: ". For an unknown level, the printf
// form gets ": " and the ready-text form gets nothing.
const char* LogLabel(Uint32 LogType, bool readyText) {
    switch (LogType & 0xFF) {
        case 0:
        case 1:
            return ": ";
        case 2:
            return ": debINFO: ";
        case 3:
            return ": INFO: ";
        case 4:
            return ": WARN: ";
        case 5:
            return ": ERROR: ";
        case 6:
            return ": debERROR: ";
        case 7:
            return ": CRITICAL: ";
        default:
            return readyText ? "" : ": ";
    }
}

// The mutex is made here, not in Init, so WriteLog can take it safely even before Init; it refuses
// lines until Init sets initialized.
TLogManager::TLogManager()
    : OutputToConsole(false),
      initialized(0),
      hLogFile(-1),
      pLogEntriesMutex(SDL_CreateMutex()),
      pfOnWriteLog(nullptr),
      pUserData(nullptr) {
    tmpBuffer[0] = '\0';
}

// Destroy flushes the queue through a last Poll; anything still held after that is freed here.
TLogManager::~TLogManager() {
    if (initialized)
        Destroy();
    if (logman::pDefInst == this)
        logman::pDefInst = nullptr;
    for (auto* e : pLogEntries)
        delete e;
    pLogEntries.clear();
    for (auto* e : pLogHistory)
        delete e;
    pLogHistory.clear();
    if (pLogEntriesMutex) {
        SDL_DestroyMutex(pLogEntriesMutex);
        pLogEntriesMutex = nullptr;
    }
    if (hLogFile >= 0) {
        close(hLogFile);
        hLogFile = -1;
    }
}

void TLogManager::OnWriteLog(TLogEntry* pLogEntry) {
    (void)pLogEntry;
}

void TLogManager::rotateOldLogs() {
    // The old log is moved aside with rename and the old ones pruned with
    // directory calls: no shell line is built from the file name.
    const std::string& F = LogFileFilename;
    // The last four characters are dropped without a check: "logs/server.log" gives S
    // "logs/server", and the old file moves to "logs/server" plus the stamp plus ".log".
    if (F.size() <= 4)
        return;
    const std::string S = F.substr(0, F.size() - 4);

    time_t now = Now();
    struct tm tmv;
    memset(&tmv, 0, sizeof(tmv));
    localtime_r(&now, &tmv);
    char stamp[64];
    strftime(stamp, sizeof(stamp), "%d.%m.%y_%H:%M:%S", &tmv);
    const std::string moved = S + stamp + ".log";
    // A missing log file (ENOENT) is not worth a message; any other failure is printed and
    // rotation goes on.
    if (rename(F.c_str(), moved.c_str()) != 0 && errno != ENOENT)
        printf("logman: can not move old log '%s' aside: %s\n", F.c_str(), strerror(errno));

    std::string dir = ".";
    std::string prefix = S;
    size_t slash = S.rfind('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : S.substr(0, slash);
        prefix = S.substr(slash + 1);
    }
    DIR* d = opendir(dir.c_str());
    if (!d)
        return;
    struct Found {
        std::string path;
        time_t mtime;
    };
    std::vector<Found> files;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Matches the folder's names that start with the file name's stem and end in ".log", such
        // as "server" and anything after it. The current log was just renamed, so only moved files
        // match.
        if (name.size() < prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".log") != 0)
            continue;
        std::string path = (dir == "/" ? "" : dir) + "/" + name;
        struct stat st;
        // lstat with S_ISREG skips symbolic links, folders and other non-regular entries.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        files.push_back({path, st.st_mtime});
    }
    closedir(d);
    // Pruning starts only with more than five matches. Then every match past the age limit is
    // removed, even when five or fewer stay.
    if (files.size() <= 5)
        return;
    for (const auto& f : files) {
        // Changed more than 80 whole days ago.
        if (now > f.mtime && (now - f.mtime) / 86400 > 80)
            unlink(f.path.c_str());
    }
}

// Init on an initialized manager first destroys it, which flushes its queue. A log file that
// cannot be opened still returns 0; Poll then prints every line to standard output.
int TLogManager::Init(std::string Filename, TOnWriteLogCallback pfCallback, void* pData, bool AutoHandleOldLogs) {
    if (initialized)
        Destroy();
    LogFileFilename = Filename;
    pfOnWriteLog = pfCallback;
    pUserData = pData;
    hLogFile = -1;
    OutputToConsole = false;
    if (AutoHandleOldLogs)
        rotateOldLogs();

    if (!LogFileFilename.empty()) {
        hLogFile = open(LogFileFilename.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (hLogFile < 0) {
            printf("\nlogman: Can not open log file with message:\n");
            fflush(stdout);
            perror(LogFileFilename.c_str());
        } else {
            printf("logman: Logging to file '%s'\n", LogFileFilename.c_str());
        }
    }
    if (hLogFile < 0 && !pfOnWriteLog)
        printf("\nlogman WARNING: no channels to output. Will output to console.\n");
    if (!logman::pDefInst)
        logman::pDefInst = this;
    initialized = 1;
    return 0;
}

// Callers hold the mutex; the running index counts every queued line, file-only ones too.
void TLogManager::queueLine(Uint32 LogType, unsigned long GameId, const char* label, const char* text,
                            bool fileOnly) {
    auto* e = new TLogEntry;
    e->LogType = LogType;
    e->FileOnly = fileOnly;
    e->GameId = GameId;
    e->Message = LogTimeStamp(Now());
    e->Message += label;
    e->Message += text;
    e->LogEntryIndex = nextIndex_++;
    pLogEntries.push_back(e);
}

int TLogManager::WriteLog(Uint32 LogType, unsigned long GameId, const char* pText, ...) {
    if (!pText)
        return -1;
    SDL_mutexP(pLogEntriesMutex);
    if (!initialized) {
        SDL_mutexV(pLogEntriesMutex);
        return -1;
    }
    va_list ap;
    va_start(ap, pText);
    // tmpBuffer is a member shared by all threads, so the formatting has to happen inside the
    // lock; text past 2047 characters is cut.
    vsnprintf(tmpBuffer, sizeof(tmpBuffer), pText, ap);
    va_end(ap);
    queueLine(LogType, GameId, LogLabel(LogType, false), tmpBuffer);
    SDL_mutexV(pLogEntriesMutex);
    return 0;
}

int TLogManager::WriteLog(Uint32 LogType, unsigned long GameId, std::string Text) {
    SDL_mutexP(pLogEntriesMutex);
    if (!initialized) {
        SDL_mutexV(pLogEntriesMutex);
        return -1;
    }
    queueLine(LogType, GameId, LogLabel(LogType, true), Text.c_str());
    SDL_mutexV(pLogEntriesMutex);
    return 0;
}

int TLogManager::WriteLogFileOnly(Uint32 LogType, unsigned long GameId, std::string Text) {
    SDL_mutexP(pLogEntriesMutex);
    if (!initialized) {
        SDL_mutexV(pLogEntriesMutex);
        return -1;
    }
    queueLine(LogType, GameId, LogLabel(LogType, true), Text.c_str(), true);
    SDL_mutexV(pLogEntriesMutex);
    return 0;
}

size_t TLogManager::QueuedLines() {
    SDL_mutexP(pLogEntriesMutex);
    const size_t n = pLogEntries.size();
    SDL_mutexV(pLogEntriesMutex);
    return n;
}

// Runs on one thread: only the queue is locked, while the history, the hooks and the file are used
// without the lock. With maxLines 10 and 25 lines queued, one call hands 10 and the other 15 wait.
int TLogManager::Poll(size_t maxLines, uint32_t budgetMs) {
    if (!initialized)
        return -1;
    const uint32_t start = budgetMs > 0 ? GetTicks() : 0;
    for (size_t handed = 0;; ++handed) {
        // The bound is checked only after the first line, which is why each call hands at least
        // one queued line. Unsigned subtraction keeps the budget right across a wrap of the tick
        // counter.
        if (handed > 0 && ((maxLines > 0 && handed >= maxLines) || (budgetMs > 0 && GetTicks() - start >= budgetMs)))
            break;
        SDL_mutexP(pLogEntriesMutex);
        if (pLogEntries.empty()) {
            SDL_mutexV(pLogEntriesMutex);
            break;
        }
        TLogEntry* e = pLogEntries.front();
        pLogEntries.pop_front();
        // The lock is released before the line is handled, so writers on other threads are not
        // held up by the hooks or the file.
        SDL_mutexV(pLogEntriesMutex);

        // File-only lines skip the history, the hooks, the LT_USER_ rewrite, the standard-output
        // fallback and the console echo; a failed write drops them silently.
        if (e->FileOnly) {
            e->Message += "\n";
            if (hLogFile >= 0) {
                ssize_t w;
                do {
                    w = write(hLogFile, e->Message.data(), e->Message.size());
                } while (w < 0 && errno == EINTR);
                fsync(hLogFile);
            }
            delete e;
            continue;
        }

        // The history owns the entry from here; the oldest are freed past 50. The new entry is at
        // the back, so the pointer the hooks receive stays valid for this turn.
        pLogHistory.push_back(e);
        while (pLogHistory.size() > kHistoryMax) {
            delete pLogHistory.front();
            pLogHistory.pop_front();
        }

        // Exceptions from either hook are swallowed, so one failing hook does not stop the rest of
        // the queue.
        if (pfOnWriteLog) {
            try {
                pfOnWriteLog(pUserData, e);
            } catch (...) {
            }
        }
        try {
            OnWriteLog(e);
        } catch (...) {
        }

        // Runs after the hooks, so they see the plain message, while the history and the file get
        // the rewrite: type 0x10001 becomes the stamp, then ": LT_USER_65537", then the rest. Type
        // 0x10000 itself is not rewritten.
        if (e->LogType > 0x10000) {
            std::string head = e->Message.substr(0, kStampLength);
            std::string rest = e->Message.size() > kStampLength ? e->Message.substr(kStampLength) : std::string();
            e->Message = head + ": LT_USER_" + std::to_string(e->LogType) + rest;
        }
        // The newline is added to the entry itself, so lines taken by PopLogHistory end in it too.
        e->Message += "\n";

        bool written = false;
        if (hLogFile >= 0) {
            ssize_t w;
            do {
                w = write(hLogFile, e->Message.data(), e->Message.size());
            } while (w < 0 && errno == EINTR);
            // One byte written counts as written, so a partial write does not trigger the fallback
            // print.
            written = w >= 1;
        }
        if (!written)
            printf("logman(logfile error): %s\n", e->Message.c_str());
        if (OutputToConsole)
            printf("%s", e->Message.c_str());
        if (hLogFile >= 0)
            fsync(hLogFile);
    }
    return 0;
}

// The last Poll runs while WriteLog still accepts lines. Lines queued between that Poll and the
// flag change are freed below without being written.
void TLogManager::Destroy() {
    if (!initialized)
        return;
    printf("logman: calling Poll() for the last time.\n");
    Poll();
    SDL_mutexP(pLogEntriesMutex);
    initialized = 0;
    SDL_mutexV(pLogEntriesMutex);
    if (logman::pDefInst == this)
        logman::pDefInst = nullptr;
    if (hLogFile >= 0) {
        close(hLogFile);
        hLogFile = -1;
        printf("%s closed.\n", LogFileFilename.c_str());
    }
    // Lines that arrived after the last Poll are dropped with the history.
    SDL_mutexP(pLogEntriesMutex);
    for (auto* e : pLogEntries)
        delete e;
    pLogEntries.clear();
    SDL_mutexV(pLogEntriesMutex);
    for (auto* e : pLogHistory)
        delete e;
    pLogHistory.clear();
}

// Hands out the oldest kept line and frees its entry, so each line comes out once; it is empty
// when not initialized or when no line is kept.
std::string TLogManager::PopLogHistory() {
    if (!initialized || pLogHistory.empty())
        return std::string();
    TLogEntry* e = pLogHistory.front();
    pLogHistory.pop_front();
    std::string s = e->Message;
    delete e;
    return s;
}

namespace logman {

int WriteLog(Uint32 LogType, unsigned long GameId, const char* pText, ...) {
    if (!pDefInst || !pText)
        return -1;
    char buf[2048];
    va_list ap;
    va_start(ap, pText);
    vsnprintf(buf, sizeof(buf), pText, ap);
    va_end(ap);
    // The formatted text goes on as the argument of "%s", so percent signs in it are not read as
    // format directives a second time.
    return pDefInst->WriteLog(LogType, GameId, "%s", buf);
}

int WriteLog(Uint32 LogType, unsigned long GameId, std::string Text) {
    if (!pDefInst)
        return -1;
    return pDefInst->WriteLog(LogType, GameId, Text);
}

int WriteLog(Uint32 LogType, std::string Text) {
    return WriteLog(LogType, 0, Text);
}

int WriteLog(std::string Text) {
    return WriteLog(0, 0, Text);
}

// pDefInst is cleared before the delete, and it must point to a manager made with new.
void Free() {
    TLogManager* p = pDefInst;
    pDefInst = nullptr;
    delete p;
}

}  // namespace logman

}  // namespace velmo

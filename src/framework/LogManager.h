// The log manager: lines from any thread are stamped and queued by
// WriteLog; the main thread's framework turn (Poll) hands them to the hooks,
// keeps the last 50 and appends each to the log file, synced line by line.
#pragma once

#include <SDL.h>
#include <SDL_mutex.h>
#include <cstdint>
#include <deque>
#include <string>

namespace velmo {

// Levels (low byte of the log type); the byte above names the area.
enum TLogLevel {
    LL_NONE = 0,
    LL_PLAIN = 1,
    LL_DEBINFO = 2,
    LL_INFO = 3,
    LL_WARN = 4,
    LL_ERROR = 5,
    LL_DEBERROR = 6,
    LL_CRITICAL = 7
};

struct TLogEntry {
    Uint32 LogType = 0;
    unsigned long GameId = 0;
    unsigned long LogEntryIndex = 0;  // running number of the line in this manager
    std::string Message;              // time stamp, label and text (no newline)
    bool FileOnly = false;            // a diagnostic for the log file alone (WriteLogFileOnly)
};

typedef void (*TOnWriteLogCallback)(void* pUserData, TLogEntry* pLogEntry);

class TLogManager {
public:
    TLogManager();
    virtual ~TLogManager();
    TLogManager(const TLogManager&) = delete;
    TLogManager& operator=(const TLogManager&) = delete;

    // First slot: the application's hook, called for every written line.
    virtual void OnWriteLog(TLogEntry* pLogEntry);

    // AutoHandleOldLogs: move the existing file aside as
    // <name without ".log"><dd.mm.yy_HH:MM:SS>.log and, when more than five
    // such files exist, delete those last changed more than 80 days ago.
    int Init(std::string LogFileFilename, TOnWriteLogCallback pfOnWriteLog = nullptr, void* pUserData = nullptr,
             bool AutoHandleOldLogs = false);
    // printf-style; the text is cut to 2047 characters.
    int WriteLog(Uint32 LogType, unsigned long GameId, const char* pText, ...) __attribute__((format(printf, 4, 5)));
    // Ready text, kept whole.
    int WriteLog(Uint32 LogType, unsigned long GameId, std::string Text);
    // Ready text for the log file only: no hook (console, central log) and no
    // echo on standard output sees it (a bulky diagnostic, such as a whole
    // statement text).
    int WriteLogFileOnly(Uint32 LogType, unsigned long GameId, std::string Text);
    // Hands the queued lines to the hooks and the file. maxLines > 0 or
    // budgetMs > 0 bound one call (at least one line is handed; the rest wait
    // for the next call, in order): a main loop's turn never waits for a
    // flood of lines. 0 and 0: every queued line.
    int Poll(size_t maxLines = 0, uint32_t budgetMs = 0);
    size_t QueuedLines();
    void Destroy();
    std::string PopLogHistory();
    size_t GetLogHistoryCount() const { return pLogHistory.size(); }
    std::string GetLogFileName() const { return LogFileFilename; }
    void SetOutputToConsole(bool On) { OutputToConsole = On; }
    bool IsLogInitialized() const { return initialized != 0; }

protected:
    std::string LogFileFilename;
    bool OutputToConsole;
    int initialized;
    int hLogFile;
    char tmpBuffer[2048];
    std::deque<TLogEntry*> pLogEntries;
    SDL_mutex* pLogEntriesMutex;
    std::deque<TLogEntry*> pLogHistory;
    TOnWriteLogCallback pfOnWriteLog;
    void* pUserData;

private:
    unsigned long nextIndex_ = 0;
    void queueLine(Uint32 LogType, unsigned long GameId, const char* label, const char* text, bool fileOnly = false);
    void rotateOldLogs();
};

// Time stamp of a log line: asctime's 24 characters without the newline.
std::string LogTimeStamp(time_t t);
// Label of a level for the printf-style form and the ready-text form.
const char* LogLabel(Uint32 LogType, bool readyText);

namespace logman {
extern TLogManager* pDefInst;
int WriteLog(Uint32 LogType, unsigned long GameId, const char* pText, ...) __attribute__((format(printf, 3, 4)));
int WriteLog(Uint32 LogType, unsigned long GameId, std::string Text);
int WriteLog(Uint32 LogType, std::string Text);
int WriteLog(std::string Text);
void Free();
}  // namespace logman

}  // namespace velmo

// "FileCommandService1": commands another station leaves as files.
#include "station/FileCmdSrv.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/MyUtils.h"
#include "game/GameClient.h"

namespace {

const uint32_t LT_OPERATOR_INFO = 0x0A03;
const uint32_t LT_OPERATOR_ERROR = 0x0A05;

// mkdir -p without a shell.
bool MakeFolders(const std::string& path) {
    if (path.empty())
        return false;
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        part = path.substr(0, pos);
        if (part.empty() || part == "/")
            continue;
        if (mkdir(part.c_str(), 0775) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The entry, when it is a regular file itself (a link is not followed).
bool IsRegularEntry(int dirFd, const char* name) {
    struct stat st;
    return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// What a pass reads of a command file: its first line (at most 255 bytes),
// whether that line has its end, and the file as it was read.
struct TCommandRead {
    std::string bytes;  // what was read
    std::string line;
    bool whole = false;  // a line feed ends the line within the bytes read
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {0, 0};
};

// Reads the first line of a regular file; false when it cannot be read.
bool ReadFirstLine(int dirFd, const char* name, TCommandRead& r) {
    int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        r.dev = st.st_dev;
        r.ino = st.st_ino;
        r.size = st.st_size;
        r.mtime = st.st_mtim;
        char buf[255];
        size_t got = 0;
        while (got < sizeof buf) {
            const ssize_t n = read(fd, buf + got, sizeof buf - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                ok = false;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (ok) {
            r.bytes.assign(buf, got);
            const size_t nl = r.bytes.find('\n');
            r.whole = nl != std::string::npos;
            r.line = r.bytes.substr(0, r.whole ? nl : got);
        }
    }
    close(fd);
    return ok;
}

// Two reads found the same file unchanged: the same file, its size, its
// modification time to the nanosecond and the bytes read (a rewrite within
// the file system's time step, same size, shows in its bytes only).
bool SameRead(const TCommandRead& a, const TCommandRead& b) {
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec && a.bytes == b.bytes;
}

const char* const kTakenName = TFileCmdSrv::kTakenName;

enum class PutBackResult {
    Back,   // under its name again
    Newer,  // a newer file is under its name: the one taken is dropped
    Failed  // it could not be put back: dropped
};

// Puts a file taken back under its name unless a new file has come under that
// name meanwhile (the new command replaces it, as a sender's write would).
// err: why it failed (Failed).
PutBackResult PutBack(int dirFd, const char* name, int* err) {
    if (renameat2(dirFd, kTakenName, dirFd, name, RENAME_NOREPLACE) == 0)
        return PutBackResult::Back;
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // A file system without that kind of rename: a second link, or on one
        // without links a rename while nothing is under the name.
        if (linkat(dirFd, kTakenName, dirFd, name, 0) == 0) {
            unlinkat(dirFd, kTakenName, 0);
            return PutBackResult::Back;
        }
        e = errno;
        if (e != EEXIST) {
            struct stat st;
            if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                e = EEXIST;
            else if (errno != ENOENT)
                e = errno;
            else if (renameat(dirFd, kTakenName, dirFd, name) == 0)
                return PutBackResult::Back;
            else
                e = errno;
        }
    }
    unlinkat(dirFd, kTakenName, 0);
    *err = e;
    return e == EEXIST ? PutBackResult::Newer : PutBackResult::Failed;
}

// A command word (or a command file's name) as a log line may show it: what
// a sender wrote is outside input, so bytes that are not printable show as
// '?' and a long one is cut.
std::string LoggableWord(const std::string& word) {
    const size_t kMax = 40;
    std::string out;
    for (size_t i = 0; i < word.size() && i < kMax; i++) {
        const unsigned char c = static_cast<unsigned char>(word[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (word.size() > kMax)
        out += "...";
    return out;
}

}  // namespace

TFileCmdSrv::TFileCmdSrv() {}

TFileCmdSrv::~TFileCmdSrv() {}

void TFileCmdSrv::Log(uint32_t type, const std::string& text) {
    if (pApplication)
        pApplication->WriteLog(type, 0, "%s", text.c_str());
}

std::string TFileCmdSrv::CommandFolder() {
    std::string dir;
    if (pApplication)
        dir = pApplication->GetParam("OldGamesDir")->AsString();
    return dir + "/CMD/";
}

int TFileCmdSrv::Load(void*) {
    if (!pApplication)
        return -1;
    velmo::TAppModule* db = pApplication->GetModuleByName("GameDBSrv1");
    velmo::TAppModule* gc = pApplication->GetModuleByName("GameClient1");
    if (!db || !gc)
        return -1;
    pGameDBSrv = dynamic_cast<TGameDBSrv*>(db);  // kept, not used
    pGameClient = dynamic_cast<TGameClient*>(gc);
    if (pGameClient) {
        TGameClient* client = pGameClient;
        if (!Neighbours.StartUnattendedPayOUT)
            Neighbours.StartUnattendedPayOUT = [client](int credits) { client->StartUnattendedPayOUT(credits); };
        if (!Neighbours.UnlockClient)
            Neighbours.UnlockClient = [client] { return client->UnlockClient(); };
    }

    pPollTask = pApplication->AddTimedTask(
        new velmo::TtthMember<TFileCmdSrv, int>(this, &TFileCmdSrv::Poll, kPollMs, velmo::ENDLESS));

    ClearFolder();

    pApplication->AddActionListener("DoHandpay", new velmo::TahMember<TFileCmdSrv>(this, &TFileCmdSrv::OnDoHandpay));
    pApplication->AddActionListener("OnPayOUT", new velmo::TahMember<TFileCmdSrv>(this, &TFileCmdSrv::OnPayOUTAction));
    handlersBound_ = true;
    PayoutPending = false;
    return 0;
}

int TFileCmdSrv::Unload() {
    // Nothing of this module may run once it is gone: drop its task and handlers.
    if (pApplication) {
        if (pPollTask && pApplication->IsTimedTaskValid(pPollTask))
            pApplication->RemoveTimedTask(pPollTask, true);
        velmo::TTimedTaskHandler* t;
        while ((t = pApplication->GetTimedTask(this)) != nullptr)
            pApplication->RemoveTimedTask(t, true);
        if (handlersBound_) {
            for (const char* name : {"DoHandpay", "OnPayOUT"}) {
                velmo::TAction* a = pApplication->GetAction(name);
                if (a)
                    a->UnregisterActionHandlerByRelatedObject(this, true);
            }
        }
    }
    pPollTask = nullptr;
    handlersBound_ = false;
    return 0;
}

int TFileCmdSrv::Ioctl(unsigned int, unsigned long) {
    return 0;
}

void TFileCmdSrv::ClearFolder() {
    const std::string folder = CommandFolder();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    const int fd = dirfd(dir);
    while (struct dirent* e = readdir(dir)) {
        // Hidden names are files their senders are still writing; the taken
        // name is a command the last run took and had not carried out when it
        // ended: it is not carried out now either, and the log says which.
        const bool taken = strcmp(e->d_name, kTakenName) == 0;
        if ((e->d_name[0] == '.' && !taken) || !IsRegularEntry(fd, e->d_name))
            continue;
        if (taken) {
            TCommandRead r;
            if (ReadFirstLine(fd, e->d_name, r))
                Log(LT_OPERATOR_ERROR, "Command " + LoggableWord(MyUtils::trim(r.line)) +
                                           " was taken from File and not carried out before the program ended: it "
                                           "is deleted, not carried out.");
            else
                Log(LT_OPERATOR_ERROR,
                    "A command taken from File was not carried out before the program ended and can not be read: it "
                    "is deleted, not carried out.");
        }
        unlinkat(fd, e->d_name, 0);
    }
    closedir(dir);
}

int TFileCmdSrv::Poll() {
    if (!IsEnabled())
        return -1;
    const std::string folder = CommandFolder();
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        if (!MakeFolders(folder.substr(0, folder.size() - 1))) {
            printf("FileCommandService: Can not open directory %s\n", folder.c_str());
            Disable();
        }
        return 0;
    }
    const int fd = dirfd(dir);
    const uint32_t now = velmo::GetTicks();
    std::map<std::string, TUnfinished> unfinished;
    while (struct dirent* e = readdir(dir)) {
        // A hidden name is a file its sender is still writing: it renames it
        // into place when it is whole.
        if (e->d_name[0] == '.' || !IsRegularEntry(fd, e->d_name))
            continue;
        const std::string name = e->d_name;
        TCommandRead r;
        if (!ReadFirstLine(fd, e->d_name, r)) {
            unlinkat(fd, e->d_name, 0);  // unreadable: deleted without effect
            continue;
        }
        if (!r.whole) {
            // Its line has no end yet: the sender is still writing it.  One
            // that stays so for kUnfinishedMs is taken as it is.
            auto seen = unfinished_.find(name);
            TUnfinished u{r.dev, r.ino, now};
            if (seen != unfinished_.end() && seen->second.dev == r.dev && seen->second.ino == r.ino)
                u.since = seen->second.since;
            if (now - u.since < kUnfinishedMs) {
                unfinished[name] = u;
                continue;
            }
            Log(LT_OPERATOR_ERROR, "Command file " + LoggableWord(name) + " has had no line end for " +
                                       std::to_string(kUnfinishedMs / 1000) + " s: it is taken as it is.");
        }
        if (OnFileRead)
            OnFileRead(name);
        // Taken: moved out of the sender's way, so that a sender who writes
        // the name again from now on writes a new file, which the next pass
        // reads.  What was taken is read again: a file that a sender rewrote
        // in place since the read above (or replaced under the same name) is
        // put back, and read whole at the next pass.
        if (renameat(fd, e->d_name, fd, kTakenName) != 0)
            continue;  // gone meanwhile
        if (OnFileTaken)
            OnFileTaken(name);
        TCommandRead taken;
        if (!ReadFirstLine(fd, kTakenName, taken) || !SameRead(r, taken)) {
            int err = 0;
            switch (PutBack(fd, e->d_name, &err)) {
                case PutBackResult::Back:
                    printf("FileCommandService: %s changed while it was read: it is read again at the next pass\n",
                           LoggableWord(name).c_str());
                    break;
                case PutBackResult::Newer:
                    printf("FileCommandService: %s changed while it was read and a newer file came under its name: "
                           "what was read is dropped, the newer file is read at the next pass\n",
                           LoggableWord(name).c_str());
                    break;
                case PutBackResult::Failed:
                    printf("FileCommandService: %s changed while it was read and could not be put back (%s): it is "
                           "dropped\n",
                           LoggableWord(name).c_str(), strerror(err));
                    break;
            }
            continue;
        }
        if (OnFileChecked)
            OnFileChecked(name);
        unlinkat(fd, kTakenName, 0);
        ParseCommand(MyUtils::trim(r.line));
    }
    closedir(dir);
    unfinished_.swap(unfinished);  // files gone meanwhile are forgotten
    return 0;
}

void TFileCmdSrv::ParseCommand(std::string line) {
    // The word is matched as it was written; the log shows it printable and cut.
    const std::string shown = LoggableWord(line);
    Log(LT_OPERATOR_INFO, "Command " + shown + " recived from File");
    const char* c = line.c_str();
    if (strcasecmp(c, "TOUCH_CALIB") == 0) {
        if (Neighbours.StartTouchCalibration)
            Neighbours.StartTouchCalibration();
    } else if (strcasecmp(c, "PAYOUT") == 0) {
        Log(LT_OPERATOR_INFO, "Invoking payout...");
        if (Neighbours.StartUnattendedPayOUT)
            Neighbours.StartUnattendedPayOUT(-1);
        PayoutPending = true;
        payoutPendingSince_ = velmo::GetTicks();
    } else if (strcasecmp(c, "RESTART") == 0) {
        Log(LT_OPERATOR_INFO, "Restarting playboard...");
        SDL_Event e;
        memset(&e, 0, sizeof e);
        e.type = SDL_KEYDOWN;
        e.key.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = SDLK_ESCAPE;
        e.key.keysym.mod = KMOD_NONE;
        e.key.keysym.unicode = 27;
        SDL_PushEvent(&e);
    } else if (strcasecmp(c, "OUT_OF_ORDER_LOCK") == 0) {
        Log(LT_OPERATOR_INFO, "Station is going to OUT OF ORDER lock...");
        if (pApplication)
            pApplication->SetParam("", "OUT_OF_ORDER", "1", true);
        if (Neighbours.UnlockClient)
            Neighbours.UnlockClient();
    } else if (strcasecmp(c, "OUT_OF_ORDER_UNLOCK") == 0) {
        Log(LT_OPERATOR_INFO, "Station is going from OUT OF ORDER lock to OPERATIONAL state...");
        if (pApplication)
            pApplication->SetParam("", "OUT_OF_ORDER", "0", true);
        if (Neighbours.UnlockClient)
            Neighbours.UnlockClient();
    } else {
        Log(LT_OPERATOR_ERROR, "Unknown command " + shown + ".");
    }
}

void TFileCmdSrv::HandPayCheck() {
    if (!PayoutPending)
        return;
    if (velmo::GetTicks() - payoutPendingSince_ > kPayoutPendingMs) {
        PayoutPending = false;  // that pay-out went another way; this hand-pay is not ours
        return;
    }
    // Commit only the hand-pay that the command caused.
    PayoutPending = false;
    printf("FileCommand: Handpay condition detected, reseting handpay\n");
    if (pApplication)
        pApplication->AddTimedTask(new velmo::TtthMember<TFileCmdSrv, int>(this, &TFileCmdSrv::CommitTask,
                                                                           kCommitDelayMs, velmo::EXECUTE_ONCE));
}

// The commit of the hand-pay the command caused.  One whose booking got no
// answer is asked again until the rows tell: it ends paid or still owed, and
// the key system books and reports it once.
int TFileCmdSrv::CommitTask() {
    if (!Neighbours.PayoutCommit)
        return 0;
    const int r = Neighbours.PayoutCommit();
    if (r == TFileCmdNeighbours::kPayoutNotKnownYet) {
        if (!outcomeAsked_)
            Log(LT_OPERATOR_ERROR,
                "Command payout: the hand-pay's booking got no answer; its outcome is asked again until the "
                "database tells.");
        outcomeAsked_ = true;
        if (pApplication)
            pApplication->AddTimedTask(new velmo::TtthMember<TFileCmdSrv, int>(this, &TFileCmdSrv::CommitTask,
                                                                               kOutcomeAskMs, velmo::EXECUTE_ONCE));
        return 0;
    }
    if (outcomeAsked_ || r < 0)
        Log(r < 0 ? LT_OPERATOR_ERROR : LT_OPERATOR_INFO,
            r < 0 ? "Command payout: the hand-pay was not paid (" + std::to_string(r) + "); it stays for the attendant."
                  : std::string("Command payout: the hand-pay is paid."));
    outcomeAsked_ = false;
    return 0;
}

void TFileCmdSrv::ComfirmPayout() {
    printf("FileCommand: Payout successful\n");
    PayoutPending = false;
}

void TFileCmdSrv::OnDoHandpay(std::string, void*) {
    HandPayCheck();
}
void TFileCmdSrv::OnPayOUTAction(std::string, void*) {
    ComfirmPayout();
}

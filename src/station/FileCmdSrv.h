// The command-file service "FileCommandService1": another station of the
// table leaves a one-word command in a file of this station's folder
// <OldGamesDir>/CMD/; every 5000 ms the service carries out and deletes every
// file found there that is whole.  A sender hands a command over whole by
// writing it, with its line feed, under a hidden name (a leading dot) and
// renaming it into place: hidden names are never read, and a file whose line
// has no end yet is left until it has one.  A file rewritten in place while a
// pass reads it is left for the next pass.
#ifndef LINK_FILECMDSRV_H
#define LINK_FILECMDSRV_H

#include <cstdint>
#include <functional>
#include <map>
#include <sys/types.h>
#include <string>

#include "framework/AppModule.h"
#include "framework/TaskMan.h"

class TGameDBSrv;
class TGameClient;

// What the service calls on its neighbours. Load binds what is still empty
// to the modules found by name ("GameClient1"); the touch calibration of
// "HID1" and the attendant pay-out commit of "AdminKeySystem1" are bound by
// whoever creates the service when those modules exist.
struct TFileCmdNeighbours {
    std::function<int()> StartTouchCalibration;      // "HID1"
    std::function<void(int)> StartUnattendedPayOUT;  // "GameClient1"
    std::function<int()> UnlockClient;               // "GameClient1"
    // "AdminKeySystem1": 0 paid, negative not paid (the hand-pay stays owed),
    // kPayoutNotKnownYet while its booking's outcome is not known yet.
    std::function<int()> PayoutCommit;
    static constexpr int kPayoutNotKnownYet = -4;
};

class TFileCmdSrv : public velmo::TAppModule {
public:
    TGameDBSrv* pGameDBSrv = nullptr;
    TGameClient* pGameClient = nullptr;
    bool PayoutPending = false;

    // A command pay-out that has not reached its hand-pay within this time is
    // no longer pending (the pay-out went another way).
    static const uint32_t kPayoutPendingMs = 15000;
    static const uint32_t kPollMs = 5000;
    static const uint32_t kCommitDelayMs = 30;
    // A commit whose outcome is not known yet is asked again this often until
    // the database's rows tell.
    static const uint32_t kOutcomeAskMs = 1000;
    // A command file whose line still has no end this long after a pass first
    // saw it (its sender died, or writes no line feed) is taken as it is, with
    // a log line: a word cut short is then an unknown command.
    static const uint32_t kUnfinishedMs = 30000;
    // The name a command file is moved to while it is carried out: hidden, so
    // a pass never reads it, and the service's own (a file left under it by a
    // program that ended there is deleted at the next start, not carried out,
    // with a log line that names its command).
    static constexpr const char* kTakenName = ".FileCommandService.taken";

    TFileCmdNeighbours Neighbours;
    // Called with a command file's name between its read and its taking,
    // right after its taking (before what was taken is checked and, changed,
    // put back), and between the check of what was taken and its deletion
    // (tests write the file there as a sender would).
    std::function<void(const std::string&)> OnFileRead, OnFileTaken, OnFileChecked;

    TFileCmdSrv();
    ~TFileCmdSrv() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;

    void ParseCommand(std::string line);
    void HandPayCheck();
    void ComfirmPayout();

    // "<OldGamesDir>/CMD/"
    std::string CommandFolder();

private:
    void OnDoHandpay(std::string, void*);
    void OnPayOUTAction(std::string, void*);
    int CommitTask();
    void ClearFolder();
    void Log(uint32_t type, const std::string& text);

    // A file seen without its line end: which file, and since when.
    struct TUnfinished {
        dev_t dev;
        ino_t ino;
        uint32_t since;
    };
    std::map<std::string, TUnfinished> unfinished_;

    velmo::TTimedTaskHandler* pPollTask = nullptr;
    uint32_t payoutPendingSince_ = 0;
    bool outcomeAsked_ = false;  // the command's hand-pay waits for its outcome
    bool handlersBound_ = false;
};

#endif

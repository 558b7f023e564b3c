// "AdminKeySystem1": attendant and operator keys presented at the key reader,
// their log-in and rights, the lock-out after repeated unknown keys, key
// programming, and the attendant pay-in, pay-out and hand-pay.
//
// Actions raised (data = the module itself): "OnAdminKeyIn" when a
// programmed key (or the first key of a station without keys) logs in,
// "OnAdminKeyOut" at every key removal, "HideAdminMenu" right after it when
// CLOSE_ADMIN_MENU_ON_KEY_OUT is on.  Pay-out and pay-in actions (data = the
// credit count as the pointer's value): "OnAttendantPayout",
// "OnAttendantHandpayDone", "OnAttendantCancelPayout",
// "OnAttendantHandpayCanceled", "OnAttendantPayin".  Heard: "DoHandpay".
//
// Key-reader events (SDL user events, claimed in Ioctl): key in = a code
// holding all bits of 0x100002 (data1 = the reader's key index), key out = all
// bits of 0x100004; the key code is fetched from "HID1" with GetKeyCode.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/AppModule.h"
#include "framework/TaskMan.h"
#include "game/GameClient.h"

class TGameClient;
class TGameDBSrv;
class THumanInputDevices;

namespace adminkey {
// Event bits of every key reader.
enum : unsigned { EVENT_KEY_IN = 0x100002, EVENT_KEY_OUT = 0x100004 };
// Money kinds of the attendant's bookings.
enum : int { MCID_PLAYABLE = 1001, MCID_CASHABLE = 1002 };
// Rights texts made by the module are this long (positions 0 to 40).
constexpr int kRightsLength = 41;
// Key numbers of the special states.
enum : int { KEY_NONE = -1, KEY_UNKNOWN = -2 };
// The text shown (and logged) for a key code: all but the last group masked.
std::string MaskKeyCode(const std::string& code);
}  // namespace adminkey

struct TAdminKeyDescriptor {
    int Number = adminkey::KEY_NONE;
    std::string Code;
    std::string Rights;
    std::string Description;
    int CounterID = -1;
};

class TAdminKeySystem : public velmo::TAppModule {
public:
    // The key system the panels reach (set by Load, cleared by Unload).
    static TAdminKeySystem* pInstance;

    virtual int LoadKeys() = 0;
    virtual int ProgramCurrentKey(int n, std::string rights, int counterId, std::string description) = 0;
    // 0 stored; -1 a code that is no key (nothing written); -2 the database
    // refused a value: ProgramRefusedValue names it, and none of the key's
    // values is stored (the slot keeps what it had); PROGRAM_NOT_KNOWN_YET
    // the write's commit got no answer: all of the key's values are stored
    // or none is, and only the rows tell which (SettleKeys). Every result but
    // -1 reloads the keys (LoadKeys), so the caller need not; ProgramCurrentKey
    // gives the key in the reader the slot only as those rows give it.
    static constexpr int PROGRAM_NOT_KNOWN_YET = -3;
    virtual int ProgramKey(int n, std::string code, std::string rights, int counterId, std::string description) = 0;
    // After a write of key rows whose outcome is not known: waits until no
    // write of key n's rows (n = 0: of any key's) is on its way any more,
    // then reads the keys again. 0 when the keys are read as the database
    // holds them now; below 0 when the database did not answer (the keys
    // are then not read again, or not read: KeysRead tells).
    virtual int SettleKeys(int n) {
        (void)n;
        return -4;
    }
    // The name of the value ("KEY_2_RIGHTS") that the last programming could
    // not store; empty after one that stored every value or refused the code.
    virtual std::string ProgramRefusedValue() { return std::string(); }
    // 0 logged in, 1 unknown key, 2 unknown key that started the lock-out,
    // -1 refused.
    virtual int KeyIn(std::string code) = 0;
    virtual int KeyIn(unsigned char* bytes, short n) = 0;
    virtual int KeyOut() = 0;
    virtual int GetKeyNumberByCode(std::string code) = 0;
    virtual int GetCurrentKeyNumber() = 0;
    virtual int GetCurrentKeyCounterID() = 0;
    virtual std::string GetCurrentKeyCode() = 0;
    virtual std::string GetCurrentKeyRights() = 0;
    virtual std::string GetCurrentKeyDescription() = 0;
    virtual std::string GetRightsByKeyNumber(int n) = 0;
    virtual void _SetRightsByKeyNumber(int n, std::string rights) = 0;
    virtual int GetCounterIDByKeyNumber(int n) = 0;
    virtual std::string GetCodeByKeyNumber(int n) = 0;
    virtual std::string GetDescriptionByKeyNumber(int n) = 0;
    // Whether the last LoadKeys read the whole key list (when it did not, the
    // list is empty and no key logs in); when not, why, as the operator pages
    // say it: "The database does not answer", "No connection to the
    // database" or "The database refused the query".
    virtual bool KeysRead() = 0;
    virtual std::string KeysNotReadWhy() = 0;
    // Key n as its rows under the table's address hold it, where ProgramKey
    // writes (a station's own rows of the key, which its list reads in their
    // place, are not looked at): 0 read (an empty code: not stored), below 0
    // when the database did not answer or refused (why: as KeysNotReadWhy says it).
    virtual int ReadStoredKey(int n, TAdminKeyDescriptor* out, std::string* why) = 0;
    // index 0: the current key; else the key list entry at that position.
    virtual bool KeyHasPermissionFor(short position, int index) = 0;
    virtual bool KeyHasPermissionFor(std::string rights, short position) = 0;
    // The key that was removed last (number -1 and empty texts before any).
    virtual TAdminKeyDescriptor GetLastRemovedKey() = 0;

    // Attendant pay-out (credits), pay-in (money) and hand-pay.
    virtual int GetPayoutCredit() = 0;
    virtual int GetPayoutCreditC() = 0;
    virtual int GetPayoutCreditP() = 0;
    virtual int ClearPayoutCredit() = 0;
    // -1: the player's whole credit.  0, or -1 when the sum exceeds the credit.
    virtual int IncPayoutCredit(long credits) = 0;
    virtual int PreparePayoutCredit() = 0;
    virtual int PayoutCancel() = 0;
    // 0 booked (or nothing to book); negative when a booking failed: nothing
    // is reported as paid and a hand-pay stays locked.  PAYOUT_NOT_KNOWN_YET:
    // a booking got no answer and the rows do not tell yet; each further call
    // asks them again (nothing is booked meanwhile) until the outcome is known.
    static constexpr int PAYOUT_NOT_KNOWN_YET = -4;
    virtual int PayoutCommit() = 0;
    virtual double GetPayinMoneyValue() = 0;
    virtual int ClearPayinMoneyValue() = 0;
    virtual int IncPayinMoneyValue(double money) = 0;
    virtual int PayinCommit() = 0;
    virtual bool IsHandpayPending() = 0;
};

class TAdminKeySystemObject : public TAdminKeySystem {
public:
    TGameClient* pClient = nullptr;
    TGameDBSrv* pDBSrv = nullptr;
    THumanInputDevices* pHID = nullptr;
    int LockTimeSec = 100;
    int UnknownKeysAllowed = 8;
    int UnknownKeysInRow = 0;
    int AttendantMaxPayin = 0;
    int CloseMenuOnKeyOut = 1;
    int PayoutCredit = 0;
    int PayoutCreditC = 0;
    int PayoutCreditP = 0;
    // Credits of the pending pay-out already booked by an attempt that failed
    // on its other part; reported with the rest once that is booked.
    int PayoutBooked = 0;
    // The money record of a part whose booking got no answer (0: none) and
    // whether it was the cashable part.
    long PayoutUndecided = 0;
    bool PayoutUndecidedCashable = false;
    double PayinMoney = 0;
    std::unique_ptr<TAdminKeyDescriptor> pCurrentKey;
    std::unique_ptr<TAdminKeyDescriptor> pLastRemovedKey;
    std::vector<std::unique_ptr<TAdminKeyDescriptor>> Keys;
    bool Handpay = false;
    // The attached PC keyboard's service keys F1 and F8 log in with the codes
    // of ADMIN_SERVICE_KEY_1 and _2 only while KEYBOARD_SERVICE_KEYS is on
    // (off by default); F2 always logs the key out.
    int KeyboardServiceKeys = 0;
    std::string ServiceKeyCode[2];
    // False when the key parameters could not be read: no key logs in. The
    // list is then read again at each key presented and every KeysRereadMs,
    // on a thread of its own with its own database connection (a read of some
    // thirty rows never holds up the frames); the main thread takes the list
    // once it was read whole, and the key still in the reader logs in then.
    bool KeysReadOK = false;
    Uint32 KeysRereadMs = 10000;
    // How long Unload waits for a read of the list under way before it leaves
    // the thread behind (it ends by itself within its call's bound).
    unsigned KeyReaderStopMs = 2000;

    TAdminKeySystemObject();
    ~TAdminKeySystemObject() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;

    int LoadKeys() override;
    int ProgramCurrentKey(int n, std::string rights, int counterId, std::string description) override;
    int ProgramKey(int n, std::string code, std::string rights, int counterId, std::string description) override;
    std::string ProgramRefusedValue() override { return refusedValue_; }
    int SettleKeys(int n) override;
    int KeyIn(std::string code) override;
    int KeyIn(unsigned char* bytes, short n) override;
    int KeyOut() override;
    int GetKeyNumberByCode(std::string code) override;
    int GetCurrentKeyNumber() override;
    int GetCurrentKeyCounterID() override;
    std::string GetCurrentKeyCode() override;
    std::string GetCurrentKeyRights() override;
    std::string GetCurrentKeyDescription() override;
    std::string GetRightsByKeyNumber(int n) override;
    void _SetRightsByKeyNumber(int n, std::string rights) override;
    int GetCounterIDByKeyNumber(int n) override;
    std::string GetCodeByKeyNumber(int n) override;
    std::string GetDescriptionByKeyNumber(int n) override;
    bool KeysRead() override { return KeysReadOK; }
    std::string KeysNotReadWhy() override { return KeysReadOK ? std::string() : keysNotReadWhy_; }
    int ReadStoredKey(int n, TAdminKeyDescriptor* out, std::string* why) override;
    bool KeyHasPermissionFor(short position, int index) override;
    bool KeyHasPermissionFor(std::string rights, short position) override;
    TAdminKeyDescriptor GetLastRemovedKey() override;

    int GetPayoutCredit() override { return PayoutCredit; }
    int GetPayoutCreditC() override { return PayoutCreditC; }
    int GetPayoutCreditP() override { return PayoutCreditP; }
    int ClearPayoutCredit() override;
    int IncPayoutCredit(long credits) override;
    int PreparePayoutCredit() override;
    int PayoutCancel() override;
    int PayoutCommit() override;
    double GetPayinMoneyValue() override { return PayinMoney; }
    int ClearPayinMoneyValue() override;
    int IncPayinMoneyValue(double money) override;
    int PayinCommit() override;
    bool IsHandpayPending() override { return Handpay; }

    void AFTHandPay(std::string, void*);

    // A hand-pay is kept over a stop as a gaming machine keeps it over a power
    // loss: the station parameter HANDPAY_PENDING holds "credits;cashable;
    // playable;kind;time" from its start to its commit or cancel, and Load
    // restores the hand-pay (the game client restores its lock from it).
    static constexpr const char* kHandpayParam = "HANDPAY_PENDING";
    bool RestoreHandpay();

    // The steady re-read of a key list that could not be read: asks the
    // reading thread for a read and returns at once.
    int RereadKeys();
    // Takes the list the reading thread read (main thread, every turn).
    int TakeKeyListRead();
    // Reads of the list made by the reading thread and taken by the main
    // thread (those dropped as older than a read made since included).
    unsigned long KeyListReadsTaken() const { return readsTaken_; }
    // A list read by the reading thread waits for the main thread's next turn.
    bool KeyListReadWaiting() const;
    // Reading threads still running, those a stop left behind in a call included.
    static int KeyReadersRunning() { return readersRunning_; }
    // The code of the key refused while the list was not read and still in the
    // reader (empty when none): it is presented again once the list reads.
    const std::string& KeyWaitingForList() const { return waitingCode_; }

    // A list as one read gave it.
    struct TKeyListResult {
        bool ok = false;
        std::vector<TAdminKeyDescriptor> keys;
        std::string why;          // when not read: as KeysNotReadWhy says it
        unsigned long asked = 0;  // the main thread's reads made when it was asked for
    };
    // Reads the key rows of address ip through db (any thread, one service per
    // thread); cut: asked between the reads, true ends the read as not read.
    static TKeyListResult ReadKeyRows(TGameDBSrv* db, const std::string& ip, const std::function<bool()>& cut);
    // Why a read of this database service failed just now (see KeysNotReadWhy).
    static std::string ReadFailure(TGameDBSrv* db);

private:
    bool handlersAdded_ = false;
    velmo::TTimedTaskHandler* pLockTask_ = nullptr;
    velmo::TTimedTaskHandler* pRereadTask_ = nullptr;
    bool keysNotReadLogged_ = false;
    // Reads the key list; false (and an empty list) when it could not be read whole.
    bool ReadKeyList();
    // Takes a list read: the key list and its state, with the log lines.
    bool ApplyKeyList(TKeyListResult& r);
    // After a list read whole: the key in the reader is presented again (the
    // one logged in, an unknown one, or one refused while the list was not read).
    void PresentKeyInReader(bool fromReader);
    // Asks the reading thread for a read of the list (never waits).
    void AskKeyListRead();
    void StopKeyReader();
    struct TKeyReader;                       // shared with the reading thread
    std::shared_ptr<TKeyReader> reader_;
    std::thread readerThread_;
    static std::atomic<int> readersRunning_;  // see KeyReadersRunning
    velmo::TTimedTaskHandler* pTakeTask_ = nullptr;
    unsigned long readsMade_ = 0;   // reads of the list on the main thread
    unsigned long readsTaken_ = 0;  // see KeyListReadsTaken
    std::string waitingCode_;       // see KeyWaitingForList
    std::string clientIP_, tableIP_, stationName_;
    std::string refusedValue_;
    std::string keysNotReadWhy_;

    std::string ClientIP();
    void Log(unsigned type, const std::string& text);
    int ReadParam(const char* name, long def, const char* caption, const char* description);
    int ServiceKeyIn(int which);
    void SaveHandpay(const std::string& kind);
    // The kept record with these parts still owed.
    std::string HandpayRecord(int cashable, int playable) const;
    // The kept row as a booking leaves it with these parts still owed (0, 0: cleared).
    TGameClient::TKeptRow HandpayRowAfter(int cashable, int playable) const;
    // Logs the end of the hand-pay; clearRow: the row is cleared here (not by a booking).
    void ClearHandpayRecord(const char* how, bool clearRow);
    std::string handpayKind_, handpayTime_;
    int EndLockOut();
    // A part's booking failed: PAYOUT_NOT_KNOWN_YET when it may still be
    // stored, else the failure given.
    int PayoutPartFailed(bool cashable, int credits, int result, int failure);
    // Asks the rows of an undecided part; books the rest once it was stored.
    int PayoutUndecidedOutcome();
};

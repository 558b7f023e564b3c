// AFT: the transfer record and its "|" text form, the 70-entry transfer
// history kept in the module's parameters, the AFT engine of a channel (host
// lock, availability, acceptance, processing) and its worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "sas/TString.h"

class TSASModule;
class TSASChannel;
class TSASPoll;

namespace sasaft {
// The module every AFT step goes through ("SAS1"); set by TSASAft::Init
// (looked up on first use when unset).
extern TSASModule* pSASModule;
TSASModule* Module();
}  // namespace sasaft

// Transfer status codes used by the engine.
enum : uint8_t {
    AFT_FULL_OK = 0x00,
    AFT_PARTIAL_OK = 0x01,
    AFT_PENDING = 0x40,
    AFT_ID_NOT_UNIQUE = 0x81,
    AFT_BAD_FUNCTION = 0x82,
    AFT_BAD_AMOUNT = 0x83,
    AFT_OVER_LIMIT = 0x84,
    AFT_NOT_MULTIPLE = 0x85,
    AFT_NO_PARTIAL_TO_HOST = 0x86,
    AFT_UNABLE_NOW = 0x87,
    AFT_NO_WIN = 0x8B,
    AFT_NO_DENOMINATION = 0x8C,
    AFT_NO_RECEIPT = 0x90,
    AFT_BAD_ASSET = 0x93,
    AFT_UNEXPECTED = 0x9F,
    AFT_UNSUPPORTED = 0xC1,
};

// Number of entries of the transfer history.
constexpr int kAftHistorySize = 70;

struct TSASAftTransaction {
    uint8_t TransferCode;
    uint8_t TransactionIndex;
    uint8_t RegistrationKey[20];
    uint8_t ReceiptDataLength;
    uint8_t ReceiptData[100];
    uint8_t BufferPosition;
    uint8_t TransferStatus;
    uint8_t ReceiptStatus;
    uint8_t TransferType;
    TString CashableAmount;
    TString RestrictedAmount;
    TString NonRestrictedAmount;
    uint8_t TransferFlags;
    uint32_t AssetNumber;
    uint8_t TransactionIDLength;
    TString TransactionID;
    TString TransactionDate;
    TString TransactionTime;
    TString Expiration;
    uint32_t PoolID;
    TString CumulativeCashable;
    TString CumulativeRestricted;
    TString CumulativeNonRestricted;

    TSASAftTransaction();
    void Init();
    void ToStr(TString* out) const;
    // False (log 1029) when the text is not a record; fields read before the
    // failing one keep their new values.
    bool FromStr(TString text);
    unsigned long long GetAmountsSum() const;
    int MakeBaseAccountMultiplied();
    int GetCountersAndTime();
    TString FormatAftTransferEvent() const;
    int UpdateTransferFlag();
};

// The history: "AFT_HISTORY_1".."AFT_HISTORY_70", "AFT_CURRENT" (newest
// index) and "AFT_CURRENT_TRANSACTION" (the transfer in progress).
struct TSASAftHistoryBuf {
    // Index 0 and 255: the transfer in progress or the newest entry; 1..127
    // that entry; 129..254 counting back from the newest.  128 and
    // an unreadable "AFT_CURRENT" give false.
    static bool GetTransaction(int index, TSASAftTransaction* out);
    static bool GetLastTransactionID(TString* out);
    static bool AddTransaction(TSASAftTransaction* record);
    static int CommitToBuffer(TSASAftTransaction* record, TString* text, int addToHistory, int saveFlags);
};

const char* GetAFTTransferTypesTxt(int code);
const char* GetAFTReceiptStatusCodesTxt(int code);
const char* GetAFTTransferStatusCodesTxt(int code);
const char* GetAFTRegCodeTxt(int code);
const char* GetAFTRegStatusTxt(int code);

// Timer of the engine: armed, start tick and interval; expired strictly after
// start + interval (a tick below start restarts it at the current tick).
struct TAftTimer {
    bool armed = false;
    uint32_t start = 0;
    uint32_t interval = 0;
    void Arm(uint32_t ms);
    bool Expired();
};

// What the transfer journal keeps of the transfer under way.
struct TAftJournal {
    std::string stage;     // "paying", "booked" or "metered"
    long long before = 0;  // the credit before the booking (as the module counts it)
    long long delta = 0;   // credits it moves (to the host: negative)
    unsigned long long u = 1, left = 0;
    bool applyFlags = false, addToHistory = true;
    TSASAftTransaction rec;  // the record as the history is to keep it
    // The key of this transfer attempt, named by the database's row of its
    // parts (TAftBookedRow); empty in a journal written before it was kept.
    std::string key;
};

class TSASAft {
public:
    explicit TSASAft(TSASChannel* channel);
    ~TSASAft();

    // Finds "SAS1" and starts the worker (0 without the module).  With
    // startWorker false the worker's cycles are left to the caller (tests).
    int Init(bool startWorker = true);
    // Stops the worker by its flag and joins it (a running transfer ends first).
    int Close();
    // True when Close gave up on the worker within the stop's bound: it may
    // still run on this engine, which must then stay alive.
    bool LeftBehind() const { return !worker_.joinable() && !finished_.load(); }
    std::thread::id WorkerId() const { return worker_.get_id(); }

    unsigned char GetLockStatus();
    void LockRequest(unsigned char condition, TString* timeout);
    void LockCancel();
    int TransferFlag(int mask, int flags);
    int GetTransferStatus();
    int IsAFTInHouseEnabled();
    int IsAFTBonusEnabled();
    int TransferToGamingMachinePosible();
    int TransferFromGamingMachinePosible();
    int BonusAwardToGamingMachinePosible();
    void GetCurrentAmounts(TString* cashable, TString* restricted, TString* nonrestricted, TString* limit);
    int TransBuffResponse(int index, TSASAftTransaction* out);
    int TransferFundsResponse(TSASAftTransaction* request);
    // Asks the host to cash out and waits up to 8 s for its transfer: 1 when
    // the host answered, 0 when not, -1 when the worker is stopped meanwhile
    // (nothing is decided then).
    int StartCashout();
    TString ProcessTransaction(TString text);
    // The transfer whose booking got no answer, found out again: "PENDING"
    // while the rows do not tell, then "ACK" or "ERR_ACK" as they say.
    TString ResolveUndecided();
    bool Undecided() const { return undecided_; }

    // The protocol engine's side: after an answer went out, after one that
    // was built but not sent (too late, or the write failed) and after the
    // host acknowledged a poll.
    void AnswerSent(const TSASPoll* answer);
    void AnswerNotSent(const TSASPoll* answer);
    void PollAcknowledged(const TSASPoll* poll);

    // One cycle of the worker (without its 200 ms sleep); false when the next
    // cycle is to start at once.
    bool WorkCycle();
    // Finishes the record of a transfer that a stop cut after its money
    // moved (run once before Init).  One cut while it was paying is decided
    // from the database's row of its parts; while that row cannot be read
    // it stays pending to the host and the worker asks again.
    void RecoverJournal();
    // The worker's start-up step (Init runs it when it starts the worker).
    void WorkerStart();
    // Run once at the open, before RecoverJournal: a transfer the host was
    // answered pending for whose record the database did not get before
    // the last stop is set up again from the pending-transfer journal, so
    // that the worker's start carries it out.  The database's rows decide
    // (every entry of its history and the transfer in progress: a transfer
    // found there is finished or the worker's, and its journal goes; an
    // entry that cannot be read decides nothing and keeps the journal); the
    // journal is only read when its check holds.
    void RecoverPending();

    // The pending-transfer journal: every transfer answered pending is
    // written there by the protocol thread before its answer leaves (to a
    // copy, then renamed over the file: a kill at any moment leaves the old
    // journal or the new one whole); the worker then has it put on the disk
    // (fsync), outside the answer window.  Figures of the writes made on the
    // protocol thread, for the benchmarks.
    std::atomic<uint32_t> pendingWrites{0}, pendingWriteMaxUs{0};
    // The journal's path in the module's state folder (empty without one).
    static std::string PendingJournalPath(TSASModule* m);
    // The journal's bytes for a record's text: "AFTPENDING <length> <check>"
    // and the text, each on a line.
    static std::string PendingJournalText(const TString& text);

    TString queued;
    std::atomic<uint32_t> lockTimeout{0};
    std::atomic<uint32_t> pendingStatus{0};
    std::atomic<bool> hostCashoutAck{false};
    std::atomic<bool> lockRequested{false};
    std::atomic<bool> lockCancelled{false};
    std::atomic<bool> lockActive{false};
    std::atomic<bool> acceptorEnablePending{false};
    std::atomic<bool> transferQueued{false};
    TAftTimer lockTimer, reminderTimer, messageTimer, autoCashoutTimer;

    // Worker's own values.
    bool winCashoutAsked = false;
    bool doneReminderArmed = false;
    uint32_t doneReminderStart = 0;

private:
    void workerLoop();
    bool takePending(TSASModule* m);
    TSASChannel* channel_;
    // The pending-transfer journal's path, found on the main thread (the
    // protocol thread never asks the parameter manager).
    std::string pendingPath_;
    std::atomic<bool> pendingSyncDue_{false};
    // The transfer the journal names when this run wrote it or took it up
    // (empty otherwise); the protocol thread writes it and the worker
    // removes it under this lock, so a removal never takes a newer one.
    std::mutex pendingLock_;
    std::string pendingId_;
    bool writePending(const TString& text, const TString& id);
    void syncPending();
    void dropPending();
    // Removes the journal when it still names transfer id.
    void dropPendingOf(const std::string& id);
    // A transfer the worker ended: its journal goes once every record it
    // left is stored (the parameter manager's mark), so that a start never
    // finds it (worker thread only).
    std::string endedId_;
    unsigned long endedMark_ = 0;
    std::mutex queuedLock_;
    std::thread worker_;
    // Waits ms on the tick seam in short steps; false when the worker is
    // being stopped meanwhile.
    bool pause(uint32_t ms);
    bool writeJournal(const TAftJournal& j);
    bool readJournal(TAftJournal* j);
    bool startJournal(TAftJournal* j);
    void dropJournal();
    // What the database's row says of a journal at "paying": 1 every part is
    // stored, 0 none is (the parts found stored are taken back first), -1
    // not known (nothing decided).
    int bookedFromRow(const TAftJournal& j);
    int bookedFromCredit(const TAftJournal& j);
    long takenBack_ = 0;  // parts the last bookedFromRow took back
    uint32_t keyCount_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{true};
    // The worker sleeps between its cycles on this, woken at once by Close.
    std::mutex idleLock_;
    std::condition_variable idle_;
    bool recovered_ = false;  // a cut transfer's record was restored at the start
    // The last read found a journal it could not read (damaged, or not
    // opened): a transfer it may have booked is not carried out again.
    bool journalUnread_ = false;
    // A transfer whose booking got no answer: it stays pending to the host
    // (its journal kept at "paying") until the rows tell.
    bool undecided_ = false;
    TAftJournal undecidedJournal_;
    // ... one that only its row can tell (found cut at the start and the
    // row not readable then, or parts of it that could not be taken back):
    // asked again from the row, never from the payment's outcome.
    bool undecidedOnRow_ = false;
    TAftTimer rowRetry_;
    TString keepPendingOnRow(const TAftJournal& j);
    // The meters of a journal's booked transfer, and its record finished.
    void meterJournal(TAftJournal& j);
    TString finishDone(TSASAftTransaction& rec, bool addToHistory, bool applyFlags);
    TString keepUndecided(const TAftJournal& j);
    TString finishFailed(TSASAftTransaction& rec, int status, const TString& reason, const TString& player);
};

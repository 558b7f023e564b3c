// TSASTicketing: the ticketing side of a SAS channel: validation numbers,
// the validation records the host reads back, the print queue and the two
// print stages, the redemption of inserted tickets, the ticket events that
// book credit and meters, and the worker thread that drives all of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sas/SASPoll.h"
#include "sas/TString.h"

class TSASModule;
struct TTicketCashoutRow;
struct TTicketBackRow;
class TSASChannel;
struct TSASTicketState;

// One validation record: the slot of the ring and its stored form (42 bytes,
// multi-byte integers little-endian, BCD fields packed, most significant first).
#pragma pack(push, 1)
struct structValidationRecord {
    uint8_t recNumber;
    uint8_t bRead;
    uint8_t bCurrent;
    uint8_t valType;
    uint8_t valDate[4];
    uint8_t valTime[3];
    uint8_t valSystemID;
    uint8_t valNumber[8];
    uint8_t valAmount[5];
    uint8_t pad;
    uint16_t ticketNumber;
    uint8_t valExpiration[4];
    uint16_t poolID;
    uint8_t reserved[8];
};
#pragma pack(pop)
static_assert(sizeof(structValidationRecord) == 42, "validation record is 42 bytes");

class TSASTicketing {
public:
    static constexpr int kRecords = 31;

    // module and channel may be null (then Init fails and nothing runs);
    // startWorker false leaves the worker to the caller (WorkTurn).
    TSASTicketing(TSASModule* module, TSASChannel* channel, bool startWorker = true);
    ~TSASTicketing();
    TSASTicketing(const TSASTicketing&) = delete;
    TSASTicketing& operator=(const TSASTicketing&) = delete;

    int Init(bool startWorker = true);
    int Close();
    // The worker's id, and whether the last stop left it behind (still
    // running, detached): what hangs on it must then outlive the stop.
    std::thread::id WorkerId() const { return worker_.get_id(); }
    bool LeftBehind() const { return leftBehind_.load(); }
    // The worker has run its last step (one left behind too); false when
    // none was started.
    bool WorkerEnded() const { return finished_.load(); }

    // ---- validation kind, ID and numbers ----
    int IsStandardValidation() { return 0; }
    int IsSystemValidation();
    int IsSecureEnhancedValidation();
    int IsSecureEnhancedOrSystemValidation();
    int IsValidationConfigurationSet();
    int PrinterAvailable();
    int SetMachineValidationIDAndSeqNum(int id, int seq);
    int GetValidationID();
    unsigned int GetSeqNum();
    int CancelValidationConfiguration();
    int GetValidationNumber(unsigned char* digits, unsigned char* systemId, TString type);
    int CalcValidationNumber(unsigned char* digits);
    int GetSystemValidationNumber(int cashable, int restricted);
    int GetEnhancedValidationNumber(unsigned int id, unsigned int seq, TString* out);
    static int IsValidationNumberValid(const unsigned char* digits);
    static int IsValidationNumberValid(TString text);
    static unsigned short Crc_CCITT_SAS(unsigned short seed, const unsigned char* data, short n);
    static void binaryToBCD(unsigned long value, unsigned char* out, short n);

    // ---- validation records ----
    void InitValidationBuffer();
    int FromBufferToMirror(int persistent);
    void FromMirrorToBuffer();
    int UnreadRecords();
    int IsValidationBufferEmpty();
    int IsValidationBufferFull();
    int GetFirstUnread();
    int GetCurrentRecordPos();
    int GetFirstReadRightOfCurrent();
    int MarkValRecAsRead(int slot, bool force);
    int GetOldestUnreadRecExceptionToIssue();
    int AddValidationRecord(structValidationRecord rec);
    int UnreadRecordMoreThan10Sec();
    // A copy of a slot (under the buffer's lock).
    structValidationRecord Record(int slot);

    // ---- switches, expiration, print queue ----
    int TicketOutEnabled();
    int TicketInEnabled();
    int PromotionalTicketInEnabled();
    int PrintPromoTickets();
    int PrintHandPayReceipt();
    int ValidateHandPaysAndReceipts();
    int SetExpiration(int type, int days, unsigned char poll);
    int GetIntExpiration(int type);
    TString GetStrExpiration(int type);
    int AddTicketToValidate(unsigned int cents, TString type, int log);

    // ---- redemption ----
    int TicketIn(TString barCode);
    void InitRedemptionData();
    int TicketInAfter070(TString validation);
    int TicketInAfter071(TString number, TString amount, unsigned char code, TString expiration, unsigned int pool);
    int RedeemTicket();
    int StopReedemption(unsigned char status);
    int ReturnTicket(int report);
    static const char* GetGamingMachineStatusTxt(unsigned char code);
    static const char* GetTicketTransferTxt(unsigned char code);

    // ---- printing ----
    int PrintTicket(TString item);
    int PrintTicketToPrinter(int slot);
    // The slot of a stored validation record other than `except` whose
    // system ID and validation number (8 BCD bytes) are these; -1 none.
    int ValidationNumberUsedBy(uint8_t systemId, const uint8_t* number, int except);
    // What tells one ticket from another: kind, date, time, system ID,
    // validation number, amount, ticket number, expiration and pool (hex).
    static std::string RecordIdentity(const structValidationRecord& r);
    // A ticket redeemed here (its 18 digits and amount in cents as the host
    // named them) marks the stored records that are that ticket: such a
    // record is never printed (again).  The number of records marked.
    int MarkRedeemed(const std::string& number, const std::string& centsText);
    // The padding byte of a record whose ticket was redeemed here.
    static constexpr uint8_t kRedeemedHere = 0x52;
    static bool RedeemedHere(const structValidationRecord& r) { return r.pad == kRedeemedHere; }

    // ---- the cash-out journal ----
    // A cash-out by ticket writes its journal (a file in the history folder)
    // before the money leaves the credit and drops it once the tickets are
    // stored in the print queue; the hand-pay of a queue item that gets no
    // number does the same around giving its credit back.  At start-up a
    // journal left by a stop is finished from the database's record of the
    // cash-out (TTicketCashoutRow, TTicketBackRow): every cash-out booked out
    // ends with its tickets queued once, or its credit given back for a
    // hand-pay; a damaged journal is kept aside and locks the station for the
    // attendant.  A journal that cannot be finished yet (the database does not
    // answer) stays, the worker tries again, and no cash-out by ticket starts
    // meanwhile.
    void RecoverCashout();
    bool CashoutJournalPending() const { return journalPending_.load(); }
    // Called on the path of a damaged journal right after its one look at
    // whether the attendant's lock it asked for is taken yet (tests take the
    // lock there: a lock taken from then on is the worker's next turn's).
    std::function<void()> OnLockLooked;
    // Whether a queue item or a stored validation record carries this tag.
    bool HasTicketsOf(unsigned long long tag);
    // The tag of a queue item ("cents~kind~tag"; 0 when it has none).
    static unsigned long long ItemTag(const std::string& item);
    // The tag a validation record keeps of the queue item it was made for.
    static unsigned long long RecordTag(const structValidationRecord& r);
    // The print queue's text ("item#item#..."): its items in order, and back.
    static std::vector<std::string> QueueItems(const std::string& queue);
    static std::string QueueText(const std::vector<std::string>& items);

    // ---- events ----
    TString TicketEvent(TString event, TString phase, TString ticketId, TString cents, TString error, TString kind);

    // ---- worker ----
    // One turn of the worker (without its 200 ms sleep).
    void WorkTurn();
    bool WorkerRunning() const { return worker_.joinable(); }

    // ---- long polls and acknowledgements (protocol thread) ----
    int AnswerValidationInfo(TSASPoll& answer, const TSASPoll& poll);
    int AnswerRedeemTicket(TSASPoll& answer, const TSASPoll& poll);
    void Acknowledged(const TSASPoll& poll);

    // Twelve '*' and the last four characters of a validation number or bar code.
    static std::string Masked(const char* number);

    // Fields (names as the rest of the stack speaks of them).
    std::recursive_mutex mValRecMutex;
    std::recursive_mutex mRedeemMutex;
    structValidationRecord valRecords[kRecords];
    std::atomic<int> nAckPendingRec{-1};
    uint32_t tLastRecAdded = 0;
    std::atomic<unsigned int> nPoolID{0};
    uint8_t bMirrorLoaded = 0;
    std::atomic<uint8_t> transferCode{0xFF};
    std::atomic<uint8_t> bRejectPending{0};
    uint8_t printExcCode = 0x3D;
    TSASTimer recExcTimer{};
    TSASTimer ticketInTimer{};
    TSASTimer transferDoneTimer{};
    TString valNumReported, ticketAmount, restrictedExp, valNumAnswer, amountAnswer, transferText, ticketToRedeem;
    // The texts above are shared by the protocol thread and the worker.
    std::recursive_mutex textLock;

    // Shared with the long-poll answers of the channel (status bytes, the
    // system validation handshake, the held bar code).
    TSASTicketState& state();

private:
    // A queue item whose validation number was refused: how often in a row.
    std::string refusedItem_;
    int refusedNumbers_ = 0;
    int RefuseNumber(const std::string& item, const std::string& amount, const std::string& kind);
    int HandpayQueuedItem(const std::string& item, const std::string& amount, const std::string& kind);
    int RenumberRecord(int slot);
    void saveRefusals();
    void loadRefusals();

public:
    struct TCashoutJournal {
        std::string stage;              // "paying", "booked", "handpay"
        unsigned long long before = 0;  // the credit before (for the log)
        unsigned int cashable = 0, restricted = 0, u = 1;
        // The cash-out's id ("handpay": the hand-pay's own id).
        unsigned long long tag = 0;
        std::string item;  // "handpay": the queue item
    };
    // The journal's text, and the strict reading of it (false: not exactly
    // what JournalText writes for a journal of a known stage).
    static std::string JournalText(const TCashoutJournal& j);
    static bool ParseJournal(const std::string& text, TCashoutJournal* j);

private:
    enum class JournalRead { None, Ok, Damaged };
    // fresh: a new journal, refused when anything stands at its place.
    bool writeJournal(const TCashoutJournal& j, bool fresh, std::string* why = nullptr);
    JournalRead readJournal(TCashoutJournal* j, std::string* why);
    void dropJournal();
    // Renames a damaged journal beside itself; its new name ("" when it could not).
    std::string keepAside(std::string* why);
    // The station is locked for the attendant with what the database's last
    // cash-out took from the credit and did not give back; unless its tickets
    // or its end cover it, its end is stored with the lock, and the journal
    // stays where it is until it is (a start-up that finds it locks again).
    void damagedJournal(const std::string& why, const TTicketCashoutRow& out, const TTicketBackRow& back);
    // The damaged journal goes aside once the end its lock waits for is stored.
    void damagedAside();
    std::string lastCashoutText(const TTicketCashoutRow* out);
    void recoverBooked(const TCashoutJournal& j, const TTicketCashoutRow& out, const TTicketBackRow& back);
    void recoverHandpay(const TCashoutJournal& j, const TTicketCashoutRow& out, const TTicketBackRow& back);
    // The row's own cash-out when no journal of it is there: finished from
    // the row unless a queue item, a validation record, a stored end or its
    // given-back credit covers it; the station is locked for the attendant
    // where the rows cannot tell.  False: not finished yet (tried again).
    bool finishFromRow(const TTicketCashoutRow& out, const TTicketBackRow& back);
    // The id of the last cash-out stored as finished (TICKET_CASHOUT_DONE);
    // written false when it never was.
    unsigned long long finishedTag(bool* written);
    // The cash-out `tag` is finished: its id is stored once the print queue
    // is (after it), then its journal (when it is the cash-out's own) goes.
    // True once that end is stored.
    bool finish(unsigned long long tag, bool ownJournal);
    bool storeFinish();
    // Whether the validation buffer holds any stored record.
    bool anyRecord();
    // Stores what waits for the queue's store (the finished id, the
    // journal's drop) once the queue is stored.
    void KeepQueueJournal();
    std::string journalPath();
    unsigned long long newTag(const TTicketCashoutRow& out, const TTicketBackRow& back);
    // The player's credit, read through the callback gate.
    bool creditNow(unsigned int* credit);
    std::atomic<bool> journalPending_{false};
    // A damaged journal that could not be moved aside: nothing more is tried.
    std::atomic<bool> journalStuck_{false};
    std::atomic<bool> journalAwaitsStore_{false};
    // A damaged journal left in place until the end of the cash-out its lock
    // names is stored.
    std::atomic<bool> damagedAwaitsEnd_{false};
    // A cash-out's end that waits for its attendant's lock to be taken (a lock
    // asked for by the worker is taken on the main thread's next turn).
    unsigned long long endAfterLock_ = 0;
    std::shared_ptr<std::atomic<bool>> lockTaken_;
    uint32_t journalRetry_ = 0;
    // Reads, changes and stores the print queue in one step under the
    // callback gate (false: not stored; change may decline by returning false).
    // durable (when given): whether the changed queue reached the database
    // now (false: it is kept and stored by a later turn).
    bool storeQueue(const std::function<bool(std::vector<std::string>&)>& change, bool* durable = nullptr);
    // The tickets of a booked cash-out (these credits of each kind): meters
    // and the queue; false when the queue could not be stored (the credit
    // is given back then).
    // givenBack: the give-back record as the database holds it (what came
    // back of this cash-out before counts on).
    // ownJournal: the journal on disk is this cash-out's (it goes once the
    // tickets are stored).
    bool queueCashout(const TCashoutJournal& j, unsigned int cashable, unsigned int restricted,
                      const TTicketBackRow& givenBack, bool ownJournal = true);
    // A finished cash-out whose id waits for the queue's store (0: none).
    std::atomic<unsigned long long> finishAwaits_{0};
    unsigned long long lastTag_ = 0;
    std::string printingItem_;

    void workerLoop();
    bool param(const char* name, TString* out);
    bool paramNumber(const char* name, unsigned int* out);
    bool setParam(const char* name, const char* value);
    bool equal(const char* name, const char* value);
    TString text(const TString& field);
    void setText(TString& field, const char* value);
    bool waitFor(uint32_t ms, const std::function<bool()>& done);
    // waitFor for one of a ticket's print waits: one that ends at its bound
    // (not by the event, not by the stop) is logged with the wait's name, the
    // ticket (masked) and how long it waited.
    bool waitForTicket(const char* what, const std::string& masked, uint32_t ms, const std::function<bool()>& done);
    void addQueueItem(std::string& queue, unsigned int cents, const char* type);

    TSASModule* module_;
    TSASChannel* channel_;
    std::unique_ptr<TSASTicketState> ownState_;
    std::recursive_mutex queueLock_;  // every read-change-write of TICKETS_TO_PRINT
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> leftBehind_{false};
    // The worker sleeps between its turns on this, woken at once by Close.
    std::mutex idleLock_;
    std::condition_variable idle_;
    uint32_t configCheck_ = 0;
    bool ready_ = false;
};

// TSASModule: the SAS stack as one module: settings, parameters, the meter
// cache, the exception file, the channel, the callback rendezvous and the
// requests that the main thread carries out; it reaches the terminal
// through one struct of callbacks (TSASTerminal) that the bridge fills.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sas/SASModuleIF.h"
#include "sas/SASParams.h"

struct TTicketData;

// What the database keeps of a cash-out by ticket, in two station parameter
// rows written by the money rows themselves, in their transactions: each
// money-out row of the cash-out writes its record (TICKET_CASHOUT: the
// cash-out's id, the credits asked for and the unit, and the credits of each
// kind booked out so far), and credit of a ticket cash-out given back writes
// TICKET_CASHOUT_BACK (the id it was given back under and the credits of each
// kind given back so far under it).  A cut cash-out is finished from these
// rows, never from the balance.  Text forms: "id;cashable;restricted;unit;
// paid cashable;paid restricted" and "id;cashable;restricted", decimal,
// nothing else (Parse is strict).
struct TTicketCashoutRow {
    static constexpr const char* kName = "TICKET_CASHOUT";
    unsigned long long id = 0;  // 0: no cash-out recorded
    unsigned int cashable = 0, restricted = 0, unit = 0;
    unsigned int paidCashable = 0, paidRestricted = 0;
    std::string Text() const;
    bool Parse(const std::string& text);
};
struct TTicketBackRow {
    static constexpr const char* kName = "TICKET_CASHOUT_BACK";
    unsigned long long id = 0;  // 0: nothing given back
    unsigned int cashable = 0, restricted = 0;
    std::string Text() const;
    bool Parse(const std::string& text);
};

// What the database keeps of an AFT transfer under way, in one station
// parameter row written by each of its money rows in that row's transaction:
// Text the key of the transfer attempt, Number how many of its non-zero parts
// (cashable, restricted, nonrestricted, in that order) are stored.  A part
// taken back sets it to the count left.
struct TAftBookedRow {
    static constexpr const char* kName = "AFT_BOOKED";
    bool found = false;  // the station has the row
    std::string key;
    long parts = 0;
};

// What the stack asks of the terminal.  Every member is optional: an empty
// one leaves the module's own default (a log line, or the module's meter
// cache for the pay callbacks).  The requests run on the main thread; the
// pay, print and meter callbacks run on a SAS thread while the main thread
// is parked in Poll.
struct TSASTerminal {
    std::function<int()> playstationLock, playstationUnlock;
    std::function<int()> soundEnable, soundDisable;
    std::function<int()> billAcceptorEnable, billAcceptorDisable;
    std::function<int(unsigned short id, unsigned long long count)> meterAdd;
    std::function<int(unsigned short id)> meterReset;
    std::function<void()> doHandpay;
    std::function<bool(unsigned c, unsigned r, unsigned n, unsigned*before, unsigned*after)> aftPayIn, aftPayOut;
    std::function<int()> aftLock, aftUnlock;
    std::function<bool(unsigned credits, unsigned kind, unsigned* before, unsigned* after)> ticketPayIn;
    std::function<bool(unsigned c, unsigned r, unsigned* before, unsigned* after)> ticketPayOut;
    // A cash-out by ticket booked kind by kind, each money-out row writing
    // the cash-out's record (asked.paid* as booked so far); a refused part
    // ends it, the parts before it stay booked (the record says which).
    std::function<bool(const TTicketCashoutRow& asked, unsigned* before, unsigned* after)> ticketCashoutPayOut;
    // Credit of a ticket cash-out given back (kind 1 cashable, 5 playable),
    // its money-in row writing `row` (the credits given back so far).
    std::function<bool(const TTicketBackRow& row, unsigned credits, unsigned kind, unsigned* before, unsigned* after)>
        ticketPayBack;
    // Reads both rows from the database (a row never written reads as id 0);
    // false when the database could not answer.
    std::function<bool(TTicketCashoutRow* out, TTicketBackRow* back)> ticketCashoutRecords;
    // Reads the player's credit as it stands (nothing booked); false when it
    // could not be read.
    std::function<bool(unsigned* credit)> creditRead;
    // Locks the station for the attendant (kept over a restart) with text on the lock.
    std::function<void(const std::string& text)> attendantLock;
    std::function<bool(TTicketData* data, TString* result)> printTicket;
    std::function<int()> ticketBufferFull;
    std::function<bool()> ticketReturn, ticketStack;
    std::function<void(unsigned credits)> hostWinCashoutFailed;
    std::function<void(const char* name)> playSound;
    std::function<void(const char* text, int value)> showMessage;
    std::function<void()> hideMessage;
};

// The init data of Load.
struct TSASModuleConfig {
    char portName[20];
    int32_t speed;
    int8_t address;  // 1 to 127
};

class TSASModule : public TSASModuleIF {
public:
    static constexpr int kMeterCount = 1001;

    TSASModule();
    ~TSASModule() override;

    // The module registered as "SAS1" (null when there is none).
    static TSASModule* Find();

    void SetTerminal(const TSASTerminal& terminal);
    const TSASTerminal& Terminal() const { return terminal_; }
    bool IsFailed() const { return failed_; }

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Open() override;
    int Close() override;
    int Ioctl(unsigned int, unsigned long) override { return 0; }

    int ExceptionsStore(const char* data, unsigned short n) override;
    int ExceptionsLoad(char* buffer, unsigned short n) override;

    int _PlaystationLockRequest() override;
    int _PlaystationUnlockRequest() override;
    int _SoundEnable() override;
    int _SoundDisable() override;
    int _BillAcceptorEnable() override;
    int _BillAcceptorDisable() override;

    void SASExceptionAdd(unsigned char code, TString data) override;
    void SASRemovePriorityException(unsigned char code) override;

    int MeterCacheSet(unsigned short id, unsigned long long value) override;
    int MeterAdd(unsigned short id, unsigned long long count) override;
    int MeterReset(unsigned short id) override;
    int MeterGet(unsigned short id, unsigned long long* value) override;
    int MeterGet(unsigned short id, TString* text) override;
    bool MeterEqual(unsigned short id, TString text) override;

    void HandPayCreditsSet(unsigned int credits) override;
    unsigned int HandPayCreditsGet() override;
    void LastAcceptedBillValueSet(unsigned int value) override;
    unsigned int LastAcceptedBillValueGet() override;
    void CurrencyCountryCodeSet(int code) override;
    int CurrencyCountryCodeGet() override;
    void MachineSerialNumberSet(const char* text) override;
    void MachineSerialNumberGet(char* out) override;
    void BaseDenomiCodeSet(unsigned char code) override;
    unsigned char BaseDenomiCodeGet() override;
    void CurrentDenomiCodeSet(unsigned char code) override;
    unsigned char CurrentDenomiCodeGet() override;
    void EnabledDenomiSet(const unsigned char* codes, unsigned long n) override;
    int EnabledDenomiGet(unsigned char* out) override;
    void MaxBetOnStraightupSet(unsigned int credits) override;
    unsigned int MaxBetOnStraightupGet() override;
    void TheoreticalPaybackSet(unsigned int value) override;
    unsigned int TheoreticalPaybackGet() override;

    int ChannelStateGet(const char** text) override;

    bool ParamGet(TString name, TString* value) override;
    bool ParamGet(TString name, unsigned int* value) override;
    bool ParamSet(TString name, TString value, bool persistent, bool quiet) override;
    // Sets a persistent parameter and stores it before returning (through
    // the callback gate), where ParamSet leaves the store to the main
    // thread's next turn.
    virtual bool ParamStore(TString name, TString value);
    // Runs f through the callback gate (the main thread parked meanwhile).
    bool InGate(const std::function<bool()>& f);
    bool ParamEqual(TString name, TString value) override;
    // The row as stored, for a decision at the start (TSASParamCopy::ReadStored):
    // Found, Missing, or Failed when the database refused the read or did not
    // answer.  On the protocol thread only a value held in the copy is read
    // (Failed when none): it never waits there.  `ask`: the database is asked
    // whatever the copy holds (a row the start could not read holds its
    // default there, which is no stored value).
    velmo::TParamRead ParamRead(const TString& name, TString* value, bool ask = false);

    void GetTime(TString* date, TString* time) override;
    // Sets the system clock from MMDDYYYY and HHMMSS (checked ranges, the
    // start-up clock's window, /bin/date run without a shell, only printed
    // under RT_NO_CLOCK_SET); 1 when the command ran and succeeded (or was printed).
    int SetTime(TString date, TString time) override;
    // Queues SetTime for the main thread (the clock is never set inside the
    // answer window).
    void RequestSetTime(const char* date, const char* time);
    int BaseAccountUnitSet(unsigned int cents) override;
    int BaseAccountUnitGet(unsigned int* out) override;
    TString FormatToCurrency(unsigned long long cents, bool withCurrency) override;
    static int DenomiToSASCode(double creditValue);

    bool IsLinkDown() override;

    void PlaySound(TString name) override;
    int SetCurrentBetValue(unsigned int credits) override;
    unsigned int GetCurrentBetValue() override;
    void ShowMessage(TString text, int value) override;
    void HideMessage() override;

    int _AFTHostWinCashoutFailed(unsigned int credits) override;
    void OnAFTHostWinCashoutFailed(unsigned int credits) override;
    int _DoHandpay() override;
    // A hand-pay of these credits of one kind only (the rest of the credit
    // stays the player's); DoHandpay takes the request with TakeHandpayRequest.
    int _DoHandpayOf(unsigned int credits, bool playable);
    // The credits and kind of the hand-pay asked for by _DoHandpayOf since
    // the last call (0: the whole credit).
    unsigned int TakeHandpayRequest(bool* playable);
    bool _AFTPayIn(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after) override;
    bool _AFTPayOut(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after) override;
    // After an AFT payment that failed: 0 nothing of it is booked, -1 a
    // booking of it got no answer and is not known yet (asked again later),
    // 1 it was found booked whole (before and after as the payment gives),
    // -2 it was refused and parts of it booked before could not be taken
    // back (what is left stored only its row tells: TAftBookedRow).
    int _AFTPaymentOutcome(unsigned int* before, unsigned int* after);
    // The key of the transfer attempt the next AFT payments' rows name
    // (TAftBookedRow); set before them.
    void AFTTransferKeySet(const std::string& key);
    std::string AFTTransferKey();
    // The row as the database holds it; false when it could not be read.
    bool _AFTBookedRead(TAftBookedRow* row);
    // Takes back the first `stored` non-zero parts of a payment of c, r, n
    // credits (in: to the machine), newest first, each with the row counted
    // down; true when none of them is left stored.
    bool _AFTTakeBack(bool in, unsigned int c, unsigned int r, unsigned int n, long stored);
    void _AFTLock() override;
    void _AFTUnlock() override;

    TString TicketFormatDate(TString date) override;
    int AmountToWords(unsigned int cents, TString* out) override;

    bool _TicketPayIn(unsigned int credits, unsigned int kind, unsigned int* before, unsigned int* after) override;
    bool _TicketPayOut(unsigned int c, unsigned int r, unsigned int* before, unsigned int* after) override;
    bool _TicketPrint(TTicketData* data, TString* result) override;
    // The cash-out by ticket, its credit given back and its records (see
    // TTicketCashoutRow), through the callback rendezvous.
    bool _TicketCashoutPayOut(const TTicketCashoutRow& asked, unsigned int* before, unsigned int* after);
    bool _TicketPayBack(const TTicketBackRow& row, unsigned int credits, unsigned int kind, unsigned int* before,
                        unsigned int* after);
    bool _TicketCashoutRecords(TTicketCashoutRow* out, TTicketBackRow* back);
    // Locks the station for the attendant on the main thread (at once when
    // called there).
    // taken (when given) is called once the lock is taken, on the thread that
    // took it: at once on the main thread, else at the main thread's next turn.
    void _AttendantLock(const std::string& text, std::function<void()> taken = nullptr);
    int _TicketTiltValBufferFull() override;
    bool _Ticket_BA_Return() override;
    bool _Ticket_BA_Stack() override;

    TSASChannel* getChannelHND() override { return channel_.get(); }
    void setRXTXLog(bool on) override;

    // Flags and amounts the cash-out and ticket parts share with the module.
    void AFTCashoutCreditsSet(unsigned int credits);
    unsigned int AFTCashoutCreditsGet();
    void TICKETCashoutCreditsSet(unsigned int credits);
    unsigned int TICKETCashoutCreditsGet();
    // The cash-out by ticket asked for, taken: 0 from then on, so that one
    // asked for while it is paid waits for the next turn.
    unsigned int TICKETCashoutCreditsTake();
    bool IsAFTLock();
    // Acceptor ticket state: 0 none, 1 held in escrow, 2 stacked, 3 returned.
    // Reading 2 or 3 with keep false resets it to 0.
    int IsTicketWaitingInBA(bool keep);
    void SetTicketWaitingInBA(int state);

    // Cash-out, hand-pay and ticket-in requests of the terminal (main thread).
    // Without a channel, or without a usable account unit (0 cents a
    // credit), no money leaves by AFT or ticket.
    int StartCashout(unsigned int credits);
    bool AFTIsCashoutPossible(unsigned int credits);
    virtual bool TICKETIsCashoutPossible(unsigned int credits);
    bool AFTHostWinCashoutCreditsSet(unsigned int credits);
    unsigned int AFTHostWinCashoutCreditsGet();
    int HandpayFinished();
    int Ticket_BA_Inserted(TString barCode);
    // The redemption of an inserted ticket (set by the ticket-in engine).
    std::function<void(TString barCode)> onTicketIn;
    // Run first on the AFT worker's thread, before the worker does anything
    // (empty in the terminal; a test holds the worker's start back with it).
    std::function<void()> aftWorkerStarting;
    // Run by Open between the AFT worker's start and the protocol thread's,
    // and by Close between the protocol thread's stop and the workers'
    // (empty in the terminal; a test holds the open or the stop there).
    std::function<void()> aftStarted, stopBetween;
    bool IsAFTInHouseEnabled();
    void SetAFTCardPresent(bool on);
    bool IsAFTCardPresent();
    bool AFTTransactionsEnabled();
    void EnableAFTTransactions();
    void DisableAFTTransactions();
    // Printer state the terminal pushes on every main-loop pass.
    bool IsTicketPrintedAndReadyToPull();
    void SetTicketPrintedAndReadyToPull(bool on);
    // Whether the ready to pull mark was up since the last call (cleared by
    // it): a ticket taken between two looks of the worker was still there.
    bool TakeTicketWasReadyToPull();
    bool ResetFlagTicketPrinted();
    void SetFlagTicketPrinted();
    bool IsTicketCanPrint();
    void SetTicketCanPrint(bool on);
    int GetLastPrintedTicketNumber(TString* out);
    void SetLastPrintedTicketNumber(TString number);

    // Callbacks (the terminal's side).
    virtual int OnPlaystationLockRequest();
    virtual int OnPlaystationUnlockRequest();
    virtual int OnSoundEnable();
    virtual int OnSoundDisable();
    virtual int OnBillAcceptorEnable();
    virtual int OnBillAcceptorDisable();
    virtual int OnMeterAdd(unsigned short id, unsigned long long count);
    virtual int OnMeterReset(unsigned short id);
    virtual void DoHandpay();
    virtual bool OnAFTPayIn(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after);
    virtual bool OnAFTPayOut(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after);
    // The terminal's side of _AFTPaymentOutcome; 0 where no booking can be
    // left undecided.
    virtual int OnAFTPaymentOutcome(unsigned int* before, unsigned int* after);
    virtual bool OnAFTBookedRead(TAftBookedRow* row);
    virtual bool OnAFTTakeBack(bool in, unsigned int c, unsigned int r, unsigned int n, long stored);
    virtual int OnAFTLockRequest();
    virtual int OnAFTUnlockRequest();
    virtual bool OnTicketPayIn(unsigned int credits, unsigned int kind, unsigned int* before, unsigned int* after);
    virtual bool OnTicketPayOut(unsigned int c, unsigned int r, unsigned int* before, unsigned int* after);
    virtual bool OnTicketCashoutPayOut(const TTicketCashoutRow& asked, unsigned int* before, unsigned int* after);
    virtual bool OnTicketPayBack(const TTicketBackRow& row, unsigned int credits, unsigned int kind,
                                 unsigned int* before, unsigned int* after);
    virtual bool OnTicketCashoutRecords(TTicketCashoutRow* out, TTicketBackRow* back);
    // The player's credit, read (never a booking); false when it could not
    // be read.  Without a terminal: the module's own credit meter (the body
    // is beside its only caller, the cash-out journal).
    virtual bool OnCreditRead(unsigned int* credit);
    virtual void OnAttendantLock(const std::string& text);
    virtual bool OnPrintTicket(TTicketData* data, TString* result);
    virtual int OnTicketBufferFull();
    virtual bool OnTicket_BA_ReturnRequest();
    virtual bool OnTicket_BA_StackRequest();

    // True on the channel's protocol thread, which never waits for another
    // thread's lock held across input or output.
    bool OnAnswerThread() const;
    // The stack's copy of its parameters (see SASParams.h).
    TSASParamCopy& Params() { return params_; }

    // Number of SAS threads waiting for or inside the callback gate.
    int WaitingCount() const { return waiting_.load(); }
    bool OnMainThread() const { return std::this_thread::get_id() == mainThread_; }
    // A file of the module's own state in the history folder ("OldGamesDir").
    std::string StateFilePath(const char* name, std::string* folder = nullptr);
    // Joins a worker of this module that has been told to stop.  On the main
    // thread the worker's callbacks and parameter requests are served while
    // waiting (they need the main thread), for up to boundMs (during Close
    // also no longer than kCloseServeMs after the close began: one budget
    // for all the workers).  A worker still busy then is refused whatever needs the main
    // thread (callbacks answer as not done, parameters come from the copy)
    // and given until kCloseLeaveMs later (at least kCloseLastMs) to end;
    // one that has not ended by then is left behind with a log line.
    void JoinWorker(std::thread& worker, const std::atomic<bool>& finished, const char* name,
                    uint32_t boundMs = kCloseServeMs);
    // The stop of the module's threads (Close runs its joins between the
    // two): every worker joined meanwhile shares the one budget that began
    // with BeginStop.
    void BeginStop();
    void EndStop();
    static constexpr uint32_t kCloseServeMs = 4000, kCloseLeaveMs = 3500, kCloseLastMs = 1000;
    // Neither wait goes past the deadline of the program's whole stop
    // (velmo::StopLeftMs); past it a worker refused has this long to end.
    static constexpr uint32_t kCloseOverdueMs = 200;
    // True while the stop refuses the workers what needs the main thread.
    bool Leaving() const { return leaving_.load(); }

private:
    template <class R>
    void queueRequest(R (TSASModule::*member)());
    template <class F>
    auto rendezvous(F f) -> decltype(f());
    bool creditChange(long long delta, unsigned int* before, unsigned int* after);
    void ownAftBooked(unsigned int c, unsigned int r, unsigned int n);
    bool acceptorWait(int wanted);
    std::string queueFilePath(std::string* folder);
    void runPendingClock();

    unsigned long long meters_[kMeterCount];
    // Both taken on the protocol thread: memory only, with priority inheritance.
    TSASLock meterLock_;
    std::atomic<int> waiting_{0};
    std::atomic<unsigned long> entered_{0};
    std::recursive_mutex gate_;
    std::atomic<bool> gateHeld_{false};
    // The main thread's turns at the gate (Poll taking it back), and the last
    // worker in and the turn it came in on: a worker that comes back at once
    // waits for the main thread's next turn, so it cannot keep the gate from
    // the main thread (a mutex hands it to the thread that runs, not to the
    // one that waits).
    std::atomic<unsigned long> mainTurns_{0}, lastEntryTurn_{0};
    std::atomic<std::thread::id> lastEntryThread_{};
    std::thread::id mainThread_;
    TSASLock stateLock_;

    bool cardPresent_ = false;
    unsigned int handPayCredits_ = 0;
    unsigned int handpayRequest_ = 0;
    bool handpayRequestPlayable_ = false;
    unsigned int lastBill_ = 0;
    int currencyCountry_ = 39;
    char serial_[41] = "no-serial";
    unsigned int baseAccountUnit_ = 1;
    unsigned char baseDenomi_ = 1;
    unsigned char currentDenomi_ = 1;
    unsigned char enabledDenomi_[21] = {1, 0};
    unsigned int maxBetStraight_ = 10;
    unsigned int payback_ = 1000;
    unsigned int currentBet_ = 0;
    unsigned int aftCashout_ = 0;
    unsigned int ticketCashout_ = 0;
    bool aftLock_ = false;
    bool aftAllowed_ = true;
    int acceptorTicket_ = 0;
    bool readyToPull_ = false;
    bool readyToPullSeen_ = false;
    bool canPrint_ = false;
    bool ticketPrinted_ = false;
    std::string lastPrinted_ = "0000000000000000";
    bool noUnitLogged_ = false;
    // Account unit for the limit formulas; false (logged once) when it is 0.
    bool usableAccountUnit(unsigned int* u);
    std::deque<std::pair<std::string, std::string>> pendingClock_;
    // The records of the default bodies (a terminal without a database).
    TTicketCashoutRow ownCashout_;
    TTicketBackRow ownBack_;
    TAftBookedRow ownAft_;
    std::string aftKey_;

    static velmo::TParamMan* parameterManager();
    TSASParamCopy params_{&TSASModule::parameterManager};
    // Requests for the main thread (queueRequest), run in order by one
    // timed task of the module: the task manager's lock, which the main
    // thread holds while tasks run, is never waited for on a SAS thread.
    TSASLock requestLock_;
    std::deque<std::function<void()>> requests_;
    int runRequests();
    void ensureRequestTask();
    std::atomic<bool> requestTaskAdded_{false};
    std::mutex requestTaskLock_;

    TSASModuleConfig config_{};
    bool loaded_ = false;
    bool failed_ = false;
    // The stop: Close under way (and when it began), and the workers refused.
    std::atomic<bool> closing_{false};
    uint32_t closeStart_ = 0;
    std::atomic<bool> leaving_{false}, refusedLogged_{false};
    // Protocol threads that did not end within a stop: their channels are
    // kept (they may still run on them) and what they ask is refused for good.
    mutable std::mutex leftLock_;
    std::vector<std::thread::id> leftThreads_;
    std::atomic<bool> anyLeft_{false};

public:
    // A stop left one of the module's threads behind: the module must then
    // outlive the stop (it is kept for the process's life, never freed).
    bool AnyLeftBehind() const { return anyLeft_.load(); }

private:
    bool onLeftThread() const;
    // True on a worker that is refused what needs the main thread.
    bool refusedHere() const { return !OnMainThread() && (leaving_.load() || (anyLeft_.load() && onLeftThread())); }
    // Parameter reads that must not wait for the main thread.
    bool readCopyOnly() const { return OnAnswerThread() || refusedHere(); }
    std::unique_ptr<TSASChannel> channel_;
    TSASTerminal terminal_;
};

// The terminal's online-system module "SystemDevices1" and its SAS module
// "SAS1" (TlyraSAS): set-up from the terminal's parameters, meter ids bound
// to the terminal's counters, terminal actions turned into SAS exceptions,
// and the host's requests carried out on the game client, the counters and
// the money acceptor.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "framework/AppModule.h"
#include "sas/SASModule.h"

class TGameClient;
class TGameDBSrv;
class TCounterSystem;
struct TTicketData;

// What the bridge uses of the money acceptor module; the shell fills it from
// "MoneyAcceptor1" (SetMoneyPortMaker).  An empty member answers as the
// terminal without that device: no printer means ready, nothing waiting,
// printing completed, last code "NO_LAST_TICKET".
struct TMoneyPort {
    std::function<int()> enable, disable;
    std::function<int(int layout, const std::vector<std::string>& fields)> printTicket;  // 0 = printed
    std::function<int()> returnItem, stackItem;                                          // 0 = done
    std::function<bool()> isTicketReadyToBeTaken, isTicketPrinterReady, isTicketPrintingCompleted;
    std::function<std::string()> lastPrintedTicketCode;
};

// The player message shown by "ShowAFTMessage" (read as {text, int}).
struct TSASPlayerMessage {
    std::string Text;
    int Value = 0;
};

class TlyraSAS : public TSASModule {
public:
    TGameClient* pClient = nullptr;
    TGameDBSrv* pDBSrv = nullptr;
    TCounterSystem* pCounterSys = nullptr;
    velmo::TAppModule* pMoneyAcceptor = nullptr;
    bool GameInProgress = false;
    // The message last shown to the player: text and display time in ms
    // ("ShowAFTMessage" carries the address of the pair).
    TSASPlayerMessage AFTMessage;
    std::string& AFTMessageText = AFTMessage.Text;
    int& AFTMessageValue = AFTMessage.Value;

    TlyraSAS();
    ~TlyraSAS() override;

    // How the shell reaches the money acceptor (null: empty port).
    static void SetMoneyPortMaker(std::function<TMoneyPort(velmo::TAppModule*)> maker);

    // Load's answer when a row of the link's own state (the AFT history and
    // transfer, the ticket numbers, ...) could not be read: logged, undone,
    // and the link is not loaded (no default stands in for its state).
    static constexpr int kRowsNotRead = -5;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;

    void ShowMessage(TString text, int value) override;
    void HideMessage() override;
    void OnAFTHostWinCashoutFailed(unsigned int credits) override;

    int OnPlaystationLockRequest() override;
    int OnPlaystationUnlockRequest() override;
    int OnSoundEnable() override;
    int OnSoundDisable() override;
    int OnBillAcceptorEnable() override;
    int OnBillAcceptorDisable() override;
    int OnMeterAdd(unsigned short id, unsigned long long count) override;
    int OnMeterReset(unsigned short id) override;
    void DoHandpay() override;
    bool OnAFTPayIn(unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after) override;
    bool OnAFTPayOut(unsigned int c, unsigned int r, unsigned int n, unsigned int* before,
                     unsigned int* after) override;
    int OnAFTPaymentOutcome(unsigned int* before, unsigned int* after) override;
    int OnAFTLockRequest() override;
    int OnAFTUnlockRequest() override;
    bool OnTicketPayIn(unsigned int credits, unsigned int kind, unsigned int* before, unsigned int* after) override;
    bool OnTicketPayOut(unsigned int c, unsigned int r, unsigned int* before, unsigned int* after) override;
    bool OnTicketCashoutPayOut(const TTicketCashoutRow& asked, unsigned int* before, unsigned int* after) override;
    bool OnTicketPayBack(const TTicketBackRow& row, unsigned int credits, unsigned int kind, unsigned int* before,
                         unsigned int* after) override;
    bool OnTicketCashoutRecords(TTicketCashoutRow* out, TTicketBackRow* back) override;
    bool OnCreditRead(unsigned int* credit) override;
    bool OnAFTBookedRead(TAftBookedRow* row) override;
    bool OnAFTTakeBack(bool in, unsigned int c, unsigned int r, unsigned int n, long stored) override;
    void OnAttendantLock(const std::string& text) override;
    bool OnPrintTicket(TTicketData* data, TString* result) override;
    bool OnTicket_BA_ReturnRequest() override;
    bool OnTicket_BA_StackRequest() override;

    // Action handlers (main thread).
    void ExceptionAdd(std::string name, void* data, void* user);
    void OnBillIn(std::string name, void* data, void* user);
    void OnGameStart();
    void OnGameEnd();
    void OnWinNumberKnown(std::string name, void* data, void* user);
    void AfterWinsCalculate(std::string name, void* data, void* user);
    void OnCounterUpdate(std::string name, void* data, void* user);
    void OnDenominationChange(std::string name, void* data, void* user);
    void OnCashOutRequest(std::string name, void* data, void* user);
    void OnAttendantHandpayDone(std::string name, void* data, void* user);
    void OnAFTHandpayFinished();
    void OnAttendantHandpayCanceled(std::string name, void* data, void* user);
    void OnTicketAccepted(std::string name, void* data, void* user);
    void OnTicketStacked(std::string name, void* data, void* user);
    void OnTicketReturned(std::string name, void* data, void* user);

    // SAS exception of a bank note's value in whole currency units.
    static unsigned char BillException(long value);
    // SAS country code of a currency text ("EUR" 39 ... ; 0 unknown).
    static int CountryCode(const std::string& currency);
    // Names of the bound actions, in binding order.
    const std::vector<std::string>& BoundActions() const { return bound_; }
    // Parameters declared at start, in order (address "" = this terminal).
    struct TDeclared {
        std::string key, address, value, caption, description;
    };
    static std::vector<TDeclared> Declarations();

protected:
    // One money-out row of a cash-out by ticket (money kind 1006 cashable,
    // 1005 playable) writing the cash-out's record (TICKET_CASHOUT) in its
    // transaction; 0 booked.
    virtual int bookTicketOut(int kind, unsigned int credits, const TTicketCashoutRow& record);
    // One money row of an AFT part (in: to the machine, under money kind id)
    // writing the transfer's row (TAftBookedRow) with `stored` parts under
    // key in its transaction; the game client's result (negative: refused).
    virtual int bookAftPart(bool in, int id, unsigned int credits, const std::string& key, long stored);

private:
    void bindMeters();
    // False when a stop was asked for before every parameter was read; the
    // rows the database refused or did not answer for in *unread.
    bool declareParameters(std::vector<std::string>* unread);
    // The load ended by a stop between its reads (while it read `reading`):
    // logged, undone, and not loaded (-3).
    int loadStopped(const char* reading);
    void bindActions();
    void pushMachineFacts();
    void showPendingMessages();
    long long counter(int id);
    // Counter id read into *value; false when it could not be read.
    bool counter(int id, long long* value);
    // A counter's read for its meter: the meter set when read, else kept
    // and the counter noted as unread.
    void meterRead(int id, bool read, long long value);
    void noteUnread(int id);
    void retryUnreadMeters();
    // The game client answers a booking with the credits or 0; a failure is negative.
    bool paid(int result) const { return result >= 0; }
    bool payment(unsigned int* before, unsigned int* after, const std::function<bool()>& book,
                 const std::function<void(unsigned int, unsigned int)>& log);
    bool payIn(int id, unsigned int credits);
    bool payOut(int id, unsigned int credits);
    bool payInNonrestricted(int id, unsigned int credits);
    // With aftKey: the parts of an AFT payment, each with its row (the
    // count left) in its transaction; it stops at the first that is not
    // taken back, so the row still counts what is stored.
    bool takeBack(const std::string* aftKey = nullptr, const char* why = "payment refused");
    // The parts of the payment under way (one at a time: payments come
    // through the module's callback gate).
    struct TBooked {
        bool in;
        int id;
        unsigned int credits;
    };
    std::vector<TBooked> booked_;
    // An AFT payment is its parts in order; one whose booking got no answer
    // is kept, with the parts booked before it, until the rows tell.
    struct TAftPart {
        bool in;
        int id;
        unsigned int credits;
        bool nonrestricted;  // also counted as played and won
    };
    struct TAftPayment {
        bool active = false, in = false;
        std::vector<TAftPart> parts;
        size_t next = 0;   // the part under way
        long moneyId = 0;  // its money record, while not known
        unsigned int before = 0, c = 0, r = 0, n = 0;
        std::vector<TBooked> booked;
        std::string key;  // the transfer attempt its rows name
    };
    TAftPayment aft_;
    bool aftRefused_ = false;  // the last AFT payment was refused before any booking
    bool aftPartsLeft_ = false;  // ... refused, and parts of it could not be taken back
    bool aftPayment(bool in, unsigned int c, unsigned int r, unsigned int n, unsigned int* before, unsigned int* after);
    // Books the parts from aft_.next on: 1 all booked, 0 one refused (the
    // ones before it taken back), -1 one not known yet, -2 one refused and
    // the ones before it not all taken back (the row tells which are left).
    int aftParts();
    // What follows a booked part (the counters of a nonrestricted one).
    bool aftPartBooked(const TAftPart& part);
    void aftLog(unsigned int* before, unsigned int* after);
    // The terminal counters the SAS meters are bound to (bindMeters).
    std::vector<int> meterCounters_;
    // Counters whose meter could not be filled (main thread): read again by
    // the poll, at most kUnreadPerTurn a turn, kUnreadRetryMs after a
    // read that failed.
    std::set<int> unread_;
    uint32_t unreadRetryAt_ = 0;
    static const size_t kUnreadPerTurn = 16;
    static const uint32_t kUnreadRetryMs = 2000;

    TMoneyPort money_;
    std::vector<std::string> bound_;
    std::mutex messageLock_;
    std::deque<TSASPlayerMessage> messages_;
    bool hidePending_ = false;
};

// "SystemDevices1": decides from ONLINE_SYSTEM_TYPE whether a SAS link runs
// and hands Open and Poll on to "SAS1".
class TSystemDevices : public velmo::TAppModule {
public:
    TGameDBSrv* pDBSrv = nullptr;
    long OnlineSystemType = 0;
    TlyraSAS* pOnlineSystem = nullptr;
    long PortSpeed = 19200;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Open() override;
    int Close() override { return 0; }
    int Ioctl(unsigned int, unsigned long) override { return 0; }

    // True when the type selects a SAS link (all bits of 0x201000 or of 0x101000).
    static bool IsSASType(long type);
};

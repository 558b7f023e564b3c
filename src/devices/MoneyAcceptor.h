// "MoneyAcceptor1": starts the bank-note acceptor and the ticket printer by
// their type bits, books every bank note through the game client, inhibits
// the acceptor while the station may not take money, and hands tickets to the
// printer.  Status texts for the panels; actions for the meters and the SAS
// side ("BillStacked" with the note's value as data, "TicketStacked", ...).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/AppModule.h"
#include "framework/TaskMan.h"

class TGameDBSrv;
class TGameClient;
class TGameSA;

// A message for the player's bottom bar: "ShowBillMessage" and
// "ShowTicketMessage" carry the address of one of these.
struct TDeviceMessage {
    std::string Text;
    int32_t ShowTimeMs = 0;
};

namespace money {
// Device type numbers (class bit + model bit).
enum : int {
    ACCEPTOR_JCM = 0x41000,
    ACCEPTOR_ICT = 0x48000,
    PRINTER_ITHACA = 0x401000,
    PRINTER_GEN2 = 0x402000,
};
// Printer event codes handed to both printer drivers.
enum : int {
    PRINTER_OPERATING = 0x400002,
    PRINTER_RESETTING = 0x400004,
    PRINTER_COMM_ERROR = 0x401001,
    PRINTER_ERROR = 0x400080,
    PRINTER_PRINTING = 0x400010,
    PRINTER_TICKET_LOW = 0x400020,
};
// The claim masks of Ioctl, in the order they are tried.
extern const unsigned kEventMasks[21];
// Channel n (from 1) is booked under money-conversion id 2000 + 2 (n - 1).
constexpr int kFirstBillMCID = 2000;
constexpr int kLastBillMCID = 2016;
// A ticket's validation number as the log shows it: the last four
// characters, the rest masked.
std::string MaskTicketCode(const std::string& code);
}  // namespace money

class TMoneyAcceptor : public velmo::TAppModule {
public:
    TGameDBSrv* pDBSrv = nullptr;
    TGameClient* pClient = nullptr;
    TGameSA* pGameSA = nullptr;
    std::string BillStatusText;
    std::string TicketStatusText;
    int32_t BillValue[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    int32_t BillAcceptorType = 0;
    void* hBillAcceptor = nullptr;
    int32_t CoinSystemType = 0;
    void* hCoinSystem = nullptr;
    int32_t PendingMoneyID = -1;
    void* hTicketPrinter = nullptr;
    int32_t TicketPrinterType = 0;
    // Separate records for the two kinds of player message, so that one
    // raised in the same second cannot overwrite the other's text.
    TDeviceMessage BillMessage;
    TDeviceMessage TicketMessage;

    // True while the central server reports a game error (or cannot be
    // reached). Installed by the shell; without it the game automaton
    // "GameSA1" is asked.
    static std::function<bool()> GameErrorSource;

    TMoneyAcceptor();
    ~TMoneyAcceptor() override;

    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    int Ioctl(unsigned int Id, unsigned long Param) override;
    void OnEnable() override;
    void OnDisable() override;

    virtual bool IsBillAcceptorConnected();
    virtual bool IsTicketPrinterConnected();
    virtual int PrintTicket(int layout, std::string s1, std::string s2, std::string s3, std::string s4, std::string s5,
                            std::string s6, std::string s7, std::string s8, std::string s9, std::string s10,
                            std::string s11, std::string s12, std::string s13, std::string s14, std::string s15);
    virtual int GetLastBillValue();
    virtual std::string GetLastAcceptedTicketCode();
    virtual int StackItem();
    virtual int ReturnItem();

    bool IsTicketPaperJam();
    bool IsTicketReadyToBeTaken();
    bool IsTicketPrintingCompleted();
    bool IsTicketPaperLoaded();
    bool IsTicketLow();
    bool IsTicketChasisOpen();
    bool IsTicketHeadUp();
    bool IsTicketPrinterReady();
    int PrintLastTicket();
    // How the printer's last job ended (printercommon::TJobOutcome); kJobNone
    // without a printer driver.
    virtual int TicketPrintOutcome();
    std::string GetLastSuccessfulyPrintedTicketCode();

    // The once-a-second decision: true when the acceptor is to be inhibited.
    bool ShouldInhibit();
    // Where the acceptor said a note was when it started: -1 not known yet,
    // 0 none, 1 in the acceptor, 2 at the stacker.
    int AcceptorPowerUpItem();

private:
    velmo::TTimedTaskHandler* pPollTask_ = nullptr;
    bool handlersAdded_ = false;
    std::string clientIP_, tableIP_;

    std::string ClientIP();
    int PollTask();
    void OnSAEnterError(std::string, void*);
    void OnSAExitError(std::string, void*);
    void Log(unsigned type, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void LogGame(unsigned type, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    void Action(const char* name, void* data = nullptr);
    bool SettingOn(const char* name, const char* def, const char* caption, const char* description);
    int SettingInt(const char* name, const char* def, const char* caption, const char* description);
    long DbParam(const char* name, long def, const char* caption, const char* description, int group);
    void StartAcceptor(const std::string& port);
    void StartPrinter(const std::string& port, int baud, bool updateTemplates);
    // Money-in bookings left pending by an earlier run, settled by where the
    // acceptor says the note is (1 acceptor, 2 stacker, 0 nowhere it knows).
    struct TStartupNote {
        long MoneyID = 0;
        int MCID = 0;
        long Credits = 0;
        std::string Time;
        // False for a booking older than a note known to be handed back
        // after it: the acceptor cannot hold that booking's note any more.
        bool MayBeHeld = true;
    };
    std::vector<TStartupNote> startupNotes_;
    int startupPolls_ = 0;
    void FindStartupNotes();
    void ResolveStartupNotes(int item, const char* why);
    // item: the driver's number of the note (data2 of its events; 0 none).
    void NoteInEscrow(int mcid, uint32_t item);
    void NoteStacked(int mcid, uint32_t item);
    void NoteReturned(uint32_t item);
    void StackedWithNothingBooked(int mcid, uint32_t item);
    // Bookings whose note's way is known (handed back: not credited; at the
    // stacker: credited) but not yet written so (the database did not
    // answer).  Kept in a file of the history folder before the database is
    // asked, read first by the next start, and tried on every poll until the
    // database takes them: such a note is never left for the start to call
    // unresolved.
    struct TKeptNotes {
        const char* file;     // in the history folder
        const char* what;     // "handed back", "stacked"
        std::vector<long> ids;
        bool noFileLogged = false;
        TKeptNotes(const char* f, const char* w) : file(f), what(w) {}
        bool Has(long moneyId) const;
    };
    TKeptNotes returned_{"BILL_returned.db", "handed back"};
    TKeptNotes stacked_{"BILL_stacked.db", "stacked"};
    // The bookings that the start found kept, less those the database says
    // are not this station's: a pending booking older than one of them is
    // not held by the acceptor.
    std::vector<long> startupKept_;
    void ForgetStartupKept(long moneyId);
    // Kept by an earlier run (found by the start) and not dropped: its
    // settle line says so, and only a settle says it.
    bool KeptByEarlierRun(long moneyId) const;
    std::string KeptNotesPath(const TKeptNotes& k);
    void ReadKeptNotes(TKeptNotes& k);
    void WriteKeptNotes(TKeptNotes& k);
    void Keep(TKeptNotes& k, long moneyId);
    void Unkeep(TKeptNotes& k, long moneyId);
    bool IsKept(long moneyId) const { return returned_.Has(moneyId) || stacked_.Has(moneyId); }
    // why: what the success line names (null: the acceptor handed it back now).
    void SettleReturned(long moneyId, const char* why);
    // true when written (or not pending any more) and no longer kept.
    // checkRow: first ask whether the id is this station's pending note.
    bool WriteReturned(long moneyId, const char* why, bool logFailure, bool checkRow);
    // The note of the booking is in the stacker: credited once.  Returns the
    // credits given, or -1 while not credited here (kept, or settled otherwise).
    int SettleStacked(long moneyId, const char* why);
    // A kept stacked booking tried again: true when no longer kept.
    bool RetryStacked(long moneyId);
    void SettleKeptNotes();
    // Bookings made in this run while the earlier run's pending ones are not
    // read yet: they are this run's own, not left by a stop.
    std::vector<long> bookedThisRun_;
    bool startupReadFailed_ = false;
    // The acceptor's type could not be read at the load: no acceptor is
    // driven, and nothing tells where the notes of an earlier run are.
    bool acceptorTypeUnread_ = false;
    int startupReadPolls_ = 0;
    // 1 the note is still in escrow, 0 it is gone, -1 not known.
    int EscrowHeld(uint32_t item);
    void StackItemFor(uint32_t item);
    void ReturnItemFor(uint32_t item);
    uint32_t pendingItem_ = 0;  // the note that PendingMoneyID was booked for
    uint32_t settledItem_ = 0;  // the last note whose pending booking a power-up or fault settled
    int pendingMCID_ = 0;       // its money kind
    // Items the acceptor lost in the middle of the run (its driver's count)
    // when PendingMoneyID was booked: a later one settles that booking.
    int pendingPowerUps_ = 0;
    int MidRunPowerUps();
    void SettlePendingAtPowerUp();
    void PrinterError();
    bool IsJcm() const { return BillAcceptorType == money::ACCEPTOR_JCM; }
    bool IsIct() const { return BillAcceptorType == money::ACCEPTOR_ICT; }
    bool IsIthaca() const { return TicketPrinterType == money::PRINTER_ITHACA; }
    bool IsGen2() const { return TicketPrinterType == money::PRINTER_GEN2; }
};

// The one implementation of TGameClient, registered as "GameClient1".
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/Bets.h"
#include "game/GameClient.h"
#include "game/GamePorts.h"

// Collaborators of the game client. Load() has them made by the binder the
// shell's wiring installs; tests hand in fakes through LoadWith().
struct TGameClientPorts {
    TBets* bets = nullptr;
    game::IGameDB* db = nullptr;
    game::IMeters* meters = nullptr;
    game::IBoardView* board = nullptr;  // may be null: no chips drawn, cursor (0, 0)
    game::IServerLink* link = nullptr;  // may be null: no flags, no alarms sent
    game::IGameHost* host = nullptr;
};

class TGameClientObject : public TGameClient {
public:
    TGameClientObject();
    ~TGameClientObject();

    // Module operations
    int Load(void* pInitData) override;
    int Unload() override;
    int Poll() override;
    // The body of Load with explicit collaborators; -1 when one is missing.
    int LoadWith(const TGameClientPorts& ports);
    // Installed by the shell's wiring: makes the collaborators from the
    // application's modules, keeps what it made in glue and fills ports;
    // non-zero when a neighbour is missing.
    using TBinder =
        std::function<int(velmo::TApplication& app, TGameClientPorts& ports, std::unique_ptr<velmo::TGlue>& glue)>;
    static TBinder Binder;

    // Locks (5.110)
    int LockClient(short state) override;
    int UnlockClient() override;
    int GetClientLock() override;
    void TakeOutOfService(const std::string& Why) override;
    bool IsOutOfService() override { return OutOfService; }
    bool ReadsWhatItPlaysWith() override;
    void StartUnattendedPayOUT(int credits) override;

    // Credit state (5.106)
    int GetClientLastBet() override;
    int GetClientLastWin() override;
    int GetClientMaxPossibleWin() override;
    int GetClientBetCredit() override;
    int GetClientWinCredit() override;
    int GetClientPlayCredit() override;
    int GetClientPlayableCredit() override;
    int GetClientCashableCredit() override;
    double CreditToMoney(long credits) override;
    int MoneyToCredit(double money) override;
    int CreditToVirtualCredit(long credits) override;
    int VirtualCreditToCredit(long virtualCredits) override;
    void SetVirtualCreditCoefficient(long coefficient) override;
    int GetVirtualCreditCoefficient() override;
    int WasCreditCoefficientSet() override;
    int RegisterClient(long gameId) override;
    int UnregisterClient(long gameId) override;
    int IsPlayerPresent() override;
    void ToggleAutoPlay() override;

    // Money (5.111, 5.112)
    int PayOUT(int MonConvID, long credits) override;
    int PayOUTKeeping(int MonConvID, long credits, const TKeptRow& row) override;
    int PayIN(int MonConvID, double value, int confirm) override;
    int PayINKeeping(int MonConvID, double value, const TKeptRow& row) override;
    int ConfirmPayIN(long MoneyID) override;
    long UndecidedMoneyID() override { return LastUndecided; }
    int MoneyBookingOutcome(long moneyId) override;

    // Game accounting (5.108)
    int PrepareForBets() override;
    int SaveBets() override;
    int RecoverBets() override;
    int RestoreBetsCredit(bool keepBets) override;
    int CalculateWins(int winNumber) override;

    // Bets (5.107)
    int SetBettingChipValue(int virtualCredits) override;
    int GetBettingChipValue() override;
    int GetLastBetX() override;
    int GetLastBetY() override;
    int GetCurrentBetX() override;
    int GetCurrentBetY() override;
    int GetBet(int x, int y) override;
    int ClrBet(int x, int y) override;
    int AddBet(int x, int y) override;
    int AddBet(int x, int y, int credits) override;
    int ClrLastBet() override;
    int ClrBets() override;
    int MemoryGame() override;
    int RepeatBets() override;
    void DenyBets() override;
    void AllowBets() override;
    bool AreBetsAllowed() override;
    int CheckBetsBoardCompatibility() override;

    // Group and neighbour bets (5.109)
    int BigSeries() override;
    int ZerroGame() override;
    int Orphans() override;
    int Serie58() override;
    int TrackBigSeries(bool onTrack) override;
    int TrackZerroGame(bool onTrack) override;
    int TrackOrphans(bool onTrack) override;
    int TrackSerie58(bool onTrack) override;
    int Lateral(int count, int type) override;
    int SetBetFull() override;
    void SetWideBet(int width) override;

    // Game events (5.106)
    void PushGameEvent(std::string text, void* data, int value) override;
    int GetGameEvent(int index, std::string* text, void** data, int* value) override;
    int GetGameEvent(std::string* text, void** data, int* value) override;
    TGameEvent* GetGameEvent(int index) override;
    int PopGameEvent() override;
    int CountGameEvents() override;

    // Non-virtual members
    int _AddBet(int x, int y, int credits);
    int _ClrBet(int x, int y);
    int _Lateral(int distance, int credits);
    int _LateralCavalTrack(int distance, int credits);
    int _LateralClear(int distance);
    void OnLateralWidthReset();
    void AutoPlay();
    int _getClientCredit();
    int _incBetCredit(int n);
    int _decBetCredit(int n);
    int _GetClientBetCredit();
    long _registeredGameID();

    // The central-server driver handle (zqclientdrv), set by the application
    // before the module loads.
    static void* pServerDriver;

    // Racetrack split cell of each number, single zero and double zero (37 = "00").
    static const short CavalCoordinatesTrack[37][2];
    static const short CavalCoordinatesTrack00[38][2];

    // Fields, in the order of the module's data model
    TBets* pBets = nullptr;
    game::IGameDB* pGameDBSrv = nullptr;
    game::IBoardView* pBoard = nullptr;
    game::IMeters* pCounterSystem = nullptr;
    game::IGameHost* pHost = nullptr;
    game::IServerLink* pLink = nullptr;
    game::ITimedTask* pAutoPlayTask = nullptr;
    int DoubleZero = 0;
    int BetCreditAtWheel = 0;
    int BetCreditCashable = 0;
    int BetCreditPlayable = 0;
    int LastWin = 0;
    int LastBet = 0;
    int WinCredit = 0;
    int CashableCredit = 0;
    int PlayableCredit = 0;
    int ClientLock = 0;
    unsigned LockTime = 0;
    int LastBetX = 0;
    int LastBetY = 0;
    int PayOutAlarm = 0;
    int PayInAlarm = 0;
    bool BetsOpen = false;
    int ChipValue = 0;
    int WideBet = 0;
    int MinimalTableBet = 0;
    int OutOfOrder = 0;         // the station's OUT_OF_ORDER as read at start-up
    bool OutOfService = false;  // see TakeOutOfService: for the rest of the run
    bool RatesRead = false;     // CurrencyToCredit and CreditToCurrency are the database's
    // Reads both money rates (a missing row: its default, stored); false,
    // the rates unchanged, when the database did not answer.
    bool ReadRates();
    int CurrencyToCredit = 1;
    int CreditToCurrency = 1;
    int VirtualCreditCoefficient = 0;
    int BalanceAtPrepare = 0;
    game::ITimedTask* pLateralResetTask = nullptr;
    int LateralWidth = 1;
    std::deque<TGameEvent*> GameEvents;

    // Bets close: tries of the whole booking when it meets a write conflict
    // with another station, and the results that tell such a conflict.
    static const int BETS_CLOSE_ATTEMPTS = 5;
    static const int BETS_CLOSE_CONFLICT_TRANSFER = -4;
    static const int BETS_CLOSE_CONFLICT_LAYOUT = -2;
    // The game whose bets close got no answer to its commit and could not be
    // found out yet (0: none): its wins are left to the recovery, which reads
    // the saved bets from the database.
    long UndecidedBetsGame = 0;
    int UndecidedBetsCashable = 0, UndecidedBetsPlayable = 0;  // its parts, metered once the rows tell
    // Money bookings whose commit got no answer and whose record the rows
    // could not tell of yet. Until each is found out (at the next money call
    // or poll), no money is booked in or out: the credit is not known.
    struct TUndecidedMoney {
        enum TWhat { In, Pending, Confirm, Out } what = In;
        long id = 0;  // its money record
        int kind = 0;
        double value = 0;
        long credits = 0;
        int before = 0;  // the balance when it was booked (a pay-out's log tells it)
        // A note booked pending, found stored and still to be marked not
        // credited (its note went back): the mark is made again until written.
        bool stored = false;
    };
    std::vector<TUndecidedMoney> UndecidedMoney;
    long LastUndecided = 0;             // kept undecided by the last pay-in or pay-out
    std::map<long, bool> DecidedMoney;  // found out since (stored or not), until asked
    // Finds out every undecided money booking it can and books what follows
    // from it; true when none is left undecided.
    bool SettleUndecidedMoney();

private:
    std::string StationIP();
    std::string TableIP();
    std::string Currency();
    std::string MoneyText(long credits);
    void Log(unsigned type, long gameId, const char* format, ...) __attribute__((format(printf, 4, 5)));
    void Action(const char* name, long data = 0);
    void Sound(const char* file);
    void ClearTableAfterFailedClose();
    bool RetryBetsClose(long game, int attempt, int result);
    int PlaceList(const short (*cells)[2], int count);
    int PlaceSavedBets(long* balance, long* total);
    void MeterBets(int cashable, int playable);
    void MoneyAlarm(bool payIn, int credits, const std::string& amountText);
    // PayOUT, with the row written in the booking's transaction when given.
    int PayOUTWith(int MonConvID, long credits, const TKeptRow* row);
    int PayINWith(int MonConvID, double value, int confirm, const TKeptRow* row);
    // What follows a pay-in, confirmation or pay-out that is booked (late:
    // found out after the call had answered, so no before/after check).
    int PaidIn(int MonConvID, double value, long credits, long moneyId, bool late);
    int ConfirmedIn(long MoneyID, long credits, bool late);
    void PaidOut(int MonConvID, long credits, bool late, int before, int after);
    // After a money call that failed: -1 nothing stored (answered, or the rows
    // say so); the record's state when the rows tell it is stored; below -1
    // undecided (kept in UndecidedMoney).
    int FindOutUnanswered(TUndecidedMoney& m);
    int TrackCell(int number, int* x, int* y);
    int LateralBothSides(int d, int AfterShift, const std::function<int(int, bool&)>& At);

    // Pay-in and pay-out may run on a SAS worker thread: the balance, the
    // table booking and the event queue are guarded.
    std::recursive_mutex MoneyLock;
    // Set while saved bets are put back after a restart: they pass the lock
    // check as they pass the credit and limit checks.
    bool RestoringSavedBets = false;
    std::recursive_mutex EventLock;
    std::unique_ptr<velmo::TGlue> Glue;  // adapters made by Load, released by Unload
};

// The game client "GameClient1": the player's side of every game (credit,
// bets, locks, bets close, wins, pay-in and pay-out, recovery, game events).
// Other modules reach it only through this interface.
#pragma once

#include <string>

#include "framework/Application.h"

// One line of the game-history text; an empty text separates groups.
struct TGameEvent {
    std::string Text;
    void* Data = nullptr;
    int Value = 0;
};

// Lock states of the station.
enum TClientLockState {
    CLIENT_UNLOCKED = 0,
    CLIENT_LOCKED = 1,
    CLIENT_AFT_LOCK = 2,
    CLIENT_HANDPAY_LOCK = 3,
    CLIENT_OUT_OF_ORDER = 4,
    // The station's settings or balance could not be read from the database
    // at start-up: no play in this run (the database's outage message is
    // shown; no lock banner); the terminal starts anew once they read.
    CLIENT_OUT_OF_SERVICE = 5,
};

// Results of a bet placement.
enum TBetResult {
    BET_PLACED = 0,
    BET_REFUSED_BY_TABLE = -1,
    BET_CLOSED = -10,
    BET_NO_CREDIT = -20,
    BET_LOCKED = -40,
};

// CalculateWins: the win could not be credited (or the number is not on this
// table). The station must stay registered in the game, so that the recovery
// after a restart pays the win; nothing was metered or reported as won.
const int CALCULATE_WINS_NOT_PAID = -4;

class TGameClient : public velmo::TAppModule {
public:
    long RegisteredGameID = 0;

    virtual int LockClient(short state) = 0;
    virtual int UnlockClient() = 0;
    virtual int GetClientLock() = 0;
    // The start-up could not read what the station plays with (Why): the
    // station takes no play (CLIENT_OUT_OF_SERVICE) for the rest of this run
    // (the terminal starts anew once it can be read).
    virtual void TakeOutOfService(const std::string& Why) {
        (void)Why;
        LockClient(CLIENT_OUT_OF_SERVICE);
    }
    // Out of service (TakeOutOfService) for this run.
    virtual bool IsOutOfService() { return GetClientLock() == CLIENT_OUT_OF_SERVICE; }
    // Reads again, once each, every setting the station plays with and its
    // balance: true when the database answered every read (a missing row is
    // an answer). Nothing read here is taken into play: the station starts
    // anew on it (the caller's road).
    virtual bool ReadsWhatItPlaysWith() { return false; }
    virtual int GetClientLastBet() = 0;
    virtual int GetClientLastWin() = 0;
    virtual int GetClientMaxPossibleWin() = 0;
    virtual int GetClientBetCredit() = 0;
    virtual int GetClientWinCredit() = 0;
    virtual int GetClientPlayCredit() = 0;
    virtual int GetClientPlayableCredit() = 0;
    virtual int GetClientCashableCredit() = 0;
    virtual double CreditToMoney(long credits) = 0;
    virtual int MoneyToCredit(double money) = 0;
    virtual int CreditToVirtualCredit(long credits) = 0;
    virtual int VirtualCreditToCredit(long virtualCredits) = 0;
    virtual void SetVirtualCreditCoefficient(long coefficient) = 0;
    virtual int GetVirtualCreditCoefficient() = 0;
    virtual int WasCreditCoefficientSet() = 0;
    virtual void StartUnattendedPayOUT(int credits) = 0;
    // PayOUT, PayIN and ConfirmPayIN may be called from a SAS worker thread.
    virtual int PayOUT(int MonConvID, long credits) = 0;
    // A station parameter row written with a pay-out.
    struct TKeptRow {
        std::string Name;
        long Number = 0;
        std::string Text;
    };
    // PayOUT whose booking also sets the row in the same database transaction:
    // the record of what is still owed changes with the money that leaves, and
    // a stop keeps both or neither.  Refused (-2, nothing booked) where the
    // client has no database that can do it.
    virtual int PayOUTKeeping(int MonConvID, long credits, const TKeptRow& row) {
        (void)MonConvID;
        (void)credits;
        (void)row;
        return -2;
    }
    virtual int PayIN(int MonConvID, double value, int confirm) = 0;
    // PayIN (confirmed) whose booking also sets the row in the same database
    // transaction: credit given back names what it gives back.  Refused (-1,
    // nothing booked) where the client has no database that can do it.
    virtual int PayINKeeping(int MonConvID, double value, const TKeptRow& row) {
        (void)MonConvID;
        (void)value;
        (void)row;
        return -1;
    }
    virtual int ConfirmPayIN(long MoneyID) = 0;
    // After a PayIN or PayOUT that failed: the money record of its booking
    // when its commit got no answer and the rows could not tell yet whether
    // it is stored (it is found out later); 0 when nothing of it is stored.
    // After a ConfirmPayIN that failed: its money id when the database left
    // it unanswered (it is confirmed once the database answers); 0 when the
    // confirmation was refused.
    virtual long UndecidedMoneyID() { return 0; }
    // What the rows say now of such a booking: 1 stored (metered and
    // announced as a booking is), 0 not stored, -1 not known yet.
    virtual int MoneyBookingOutcome(long moneyId) {
        (void)moneyId;
        return -1;
    }
    virtual int PrepareForBets() = 0;
    virtual int SaveBets() = 0;
    virtual int RecoverBets() = 0;
    virtual int RestoreBetsCredit(bool keepBets) = 0;
    virtual int CalculateWins(int winNumber) = 0;
    virtual int RegisterClient(long gameId) = 0;
    virtual int UnregisterClient(long gameId) = 0;
    virtual int SetBettingChipValue(int virtualCredits) = 0;
    virtual int GetBettingChipValue() = 0;
    virtual int GetLastBetX() = 0;
    virtual int GetLastBetY() = 0;
    virtual int GetCurrentBetX() = 0;
    virtual int GetCurrentBetY() = 0;
    virtual int GetBet(int x, int y) = 0;
    virtual int ClrBet(int x, int y) = 0;
    virtual int AddBet(int x, int y) = 0;
    virtual int AddBet(int x, int y, int credits) = 0;
    virtual int BigSeries() = 0;
    virtual int ZerroGame() = 0;
    virtual int Orphans() = 0;
    virtual int Serie58() = 0;
    virtual int TrackBigSeries(bool onTrack) = 0;
    virtual int TrackZerroGame(bool onTrack) = 0;
    virtual int TrackOrphans(bool onTrack) = 0;
    virtual int TrackSerie58(bool onTrack) = 0;
    virtual int Lateral(int count, int type) = 0;
    virtual int SetBetFull() = 0;
    virtual int ClrLastBet() = 0;
    virtual int ClrBets() = 0;
    virtual int MemoryGame() = 0;
    virtual int RepeatBets() = 0;
    virtual int IsPlayerPresent() = 0;
    virtual void DenyBets() = 0;
    virtual void AllowBets() = 0;
    virtual bool AreBetsAllowed() = 0;
    virtual void ToggleAutoPlay() = 0;
    virtual void SetWideBet(int width) = 0;
    virtual int CheckBetsBoardCompatibility() = 0;
    virtual void PushGameEvent(std::string text, void* data, int value) = 0;
    virtual int GetGameEvent(int index, std::string* text, void** data, int* value) = 0;
    virtual int GetGameEvent(std::string* text, void** data, int* value) = 0;
    virtual TGameEvent* GetGameEvent(int index) = 0;
    virtual int PopGameEvent() = 0;
    virtual int CountGameEvents() = 0;
};

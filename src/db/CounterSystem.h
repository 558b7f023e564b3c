// "CounterSystem1": the station's accounting meters (64-bit, meter ids 0 to
// 1009), stored per station in the central database and cached here. Every
// change raises "CounterUpdated" with the meter id in the data pointer.
//
// Meter ids: 1-4 mechanical counter units (pay-in, pay-out, bets, wins),
// 101-104 and 201-204 two resettable sets of them; 51-54 the same in credits,
// 105-108 and 205-208 resettable sets, 1001-1004 a further set; 10/11 the
// playable and cashable balance; 55 restricted credits played; 300-306 games
// and events; 320-323 and 331-354 bank notes; 500, 501, 504, 700, 701
// attendant pay-in, pay-out and hand-pay; 517/518 jackpots.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/AppModule.h"

namespace velmo {
class TTimedTaskHandler;
}

class TGameDBSrv;

class TCounterSystem : public velmo::TAppModule {
public:
    enum { COUNTERS = 1010 };
    static const long long WRAP = 9999999999999999LL;

    long long Counters[COUNTERS];  // -1: not read yet
    TGameDBSrv* pGameDBSrv = nullptr;

    // The central server's mechanical counter (counter 1 to 4, amount): the
    // units it counted, or a negative failure code. The shell's wiring binds it
    // to the central-server driver; while unbound the counter counts as not
    // answered (unit meters are skipped).
    std::function<int(int counter, unsigned int amount)> MechanicalCounter;
    // What the meters read of the game client "GameClient1" (bound by the
    // shell's wiring): the last game's bet and a money value in credits.
    // While unbound a game counts as played without a bet and money as 0.
    std::function<int()> ClientLastBet;
    std::function<int(double money)> MoneyToCredit;
    // This station's address; the "ClientIP" parameter when empty.
    std::string ClientIP;

    TCounterSystem();
    int Load(void* pInitData) override;
    int Unload() override;

    // The meter's value; when the database does not answer, the last value
    // read (-1 when none was).
    long long GetCounter(int id, std::string* countingFrom = nullptr, bool fromDatabase = false);
    // 0 read into *value; negative when the database did not answer (*value
    // and the cached value unchanged).
    int GetCounter(int id, long long* value, std::string* countingFrom, bool fromDatabase);
    int IncrementCounter(int id, long long amount);
    int ResetCounter(int id);
    int IncrementPayINCounters(unsigned long credits);
    int IncrementPayOUTCounters(unsigned long credits);
    int IncrementBetsCounters(unsigned long credits);
    int IncrementWinsCounters(unsigned long credits);

    // Action handlers; the user data is the meter id.
    void aaCounterToggle(std::string action, void* data, void* user);
    void aaCounterIncrement(std::string action, void* data, void* user);
    void aaCounterZero(std::string action, void* data, void* user);
    void aaAfterWinsCalculate(std::string action, void* data, void* user);
    void aaOnBillIn(std::string action, void* data, void* user);
    void aaOnJackpotWon(std::string action, void* data, void* user);
    // "PowerUP": one more count of the power-up meter (305); a count the
    // database did not take is kept and stored once it answers.
    void aaPowerUp(std::string action, void* data, void* user);

    // Power-ups counted whose increment the database did not take (the call
    // failed with no commit on its way): stored by StorePowerUps, which a
    // task runs every PowerUpRetryMs. An increment whose commit got no answer
    // is not made again (stored or not, only the database tells: the meter
    // keeps no mark of the increments it took).
    static const int PowerUpMeter = 305;
    static const uint32_t PowerUpRetryMs = 3000;
    long long PowerUpsUnstored = 0;
    int StorePowerUps();
    // The record of the kept count in the history folder, so that a stop
    // loses none: "kept N" (not stored: Load stores it first, once, and
    // removes the record), or "sent N" while its increment is on its way (a
    // start that finds it, the run having ended during the call, does not
    // make it again).
    static const char* const PowerUpRecord;

    // The cached value after adding amount to value, as the cache wraps.
    static long long Wrap(long long value);
    // The meter of a bank note of the given value (331 to 354), 0 for none.
    static int DenominationMeter(unsigned int value);

private:
    velmo::TTimedTaskHandler* pPowerUpTask_ = nullptr;
    bool powerUpTold_ = false;
    long long powerUpsRecorded_ = 0;  // the count the record holds (kept or sent); 0: no record
    bool powerUpRecordBroken_ = false;  // a record not understood: left for the operator, none written
    std::string PowerUpRecordPath();
    void TakeRecordedPowerUps();
    bool RecordPowerUps(const char* state, long long n, std::string* why);
    bool DropPowerUpRecord();
    std::string Address();
    int Credits(double money);
    void Updated(int id);
    int Family(int counter, const int units[3], const int credits[4], unsigned long amount);
};

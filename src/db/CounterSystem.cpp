// "CounterSystem1": the station's meters, cached and stored in the central database.
#include "db/CounterSystem.h"

#include <cstdio>

#include "db/GameDBSrv.h"
#include "framework/Application.h"

namespace {
void* IdData(int id) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(id));
}
int DataInt(void* p) {
    return static_cast<int>(reinterpret_cast<intptr_t>(p));
}
bool Cached(int id) {
    return id >= 0 && id < TCounterSystem::COUNTERS;
}
}  // namespace

TCounterSystem::TCounterSystem() {
    for (long long& c : Counters)
        c = -1;
}

long long TCounterSystem::Wrap(long long value) {
    return value > WRAP ? value % WRAP : value;
}

int TCounterSystem::DenominationMeter(unsigned int value) {
    static const unsigned int kValues[] = {1,     2,     5,     10,     20,     25,     50,     100,
                                           200,   250,   500,   1000,   2000,   2500,   5000,   10000,
                                           20000, 25000, 50000, 100000, 200000, 250000, 500000, 1000000};
    for (int i = 0; i < 24; ++i)
        if (kValues[i] == value)
            return 331 + i;
    return 0;
}

std::string TCounterSystem::Address() {
    if (!ClientIP.empty())
        return ClientIP;
    if (auto* srv = dynamic_cast<TGameDBSrvObject*>(pGameDBSrv))
        return srv->OwnAddress();
    return pApplication ? pApplication->GetParam("ClientIP")->AsString() : std::string();
}

int TCounterSystem::Credits(double money) {
    return MoneyToCredit ? MoneyToCredit(money) : 0;
}

void TCounterSystem::Updated(int id) {
    if (pApplication)
        pApplication->GenerateAction("CounterUpdated", IdData(id));
}

int TCounterSystem::Load(void*) {
    pGameDBSrv = pApplication ? dynamic_cast<TGameDBSrv*>(pApplication->GetModuleByName("GameDBSrv1")) : nullptr;
    if (!pGameDBSrv) {
        std::printf("\n\nCRITICAL: ERROR LOADING COUNTER SYSTEM\n");
        return -1;
    }
    for (long long& c : Counters)
        c = -1;
    typedef void (TCounterSystem::*H)(std::string, void*, void*);
    struct Binding {
        const char* action;
        H handler;
        int meter;
    };
    const Binding bindings[] = {
        {"ClientAfterBet", &TCounterSystem::aaCounterToggle, 300},
        {"ClientAfterBet", &TCounterSystem::aaCounterToggle, 303},
        {"ClientAfterBet", &TCounterSystem::aaCounterToggle, 304},
        {"PowerUP", &TCounterSystem::aaCounterZero, 303},
        {"zqdrvClose", &TCounterSystem::aaCounterZero, 304},
        {"SACalculateWinsExit", &TCounterSystem::aaAfterWinsCalculate, 0},
        {"zqdrvOpen", &TCounterSystem::aaCounterToggle, 306},
        {"PowerUP", &TCounterSystem::aaPowerUp, PowerUpMeter},
        {"BillStacked", &TCounterSystem::aaOnBillIn, 0},
        {"BillStackerClosed", &TCounterSystem::aaCounterZero, 320},
        {"BillStackerClosed", &TCounterSystem::aaCounterZero, 321},
        {"OnAttendantPayin", &TCounterSystem::aaCounterIncrement, 500},
        {"OnAttendantPayout", &TCounterSystem::aaCounterIncrement, 501},
        {"OnAttendantPayin", &TCounterSystem::aaCounterIncrement, 700},
        {"OnAttendantPayout", &TCounterSystem::aaCounterIncrement, 701},
        {"OnAttendantHandpayDone", &TCounterSystem::aaCounterIncrement, 504},
        {"JackpotWon", &TCounterSystem::aaOnJackpotWon, 517},
    };
    for (const Binding& b : bindings)
        pApplication->AddActionListener(b.action, new velmo::TahMemberLarge<TCounterSystem>(
                                                      this, b.handler, IdData(b.meter), velmo::ahtExecuteEndless));
    if (!pPowerUpTask_)
        pPowerUpTask_ = pApplication->AddTimedTask(
            new velmo::TtthMember<TCounterSystem>(this, &TCounterSystem::StorePowerUps, PowerUpRetryMs, velmo::ENDLESS));
    return 0;
}

int TCounterSystem::Unload() {
    if (pPowerUpTask_ && pApplication)
        pApplication->RemoveTimedTask(pPowerUpTask_, true);
    pPowerUpTask_ = nullptr;
    return 0;
}

long long TCounterSystem::GetCounter(int id, std::string* countingFrom, bool fromDatabase) {
    // A read that fails gives the last value read (-1 when none was).
    long long v = Cached(id) ? Counters[id] : -1;
    GetCounter(id, &v, countingFrom, fromDatabase);
    return v;
}

int TCounterSystem::GetCounter(int id, long long* value, std::string* countingFrom, bool fromDatabase) {
    if (!value)
        return -1;
    if (Cached(id) && Counters[id] != -1 && !fromDatabase) {
        *value = Counters[id];
        return 0;
    }
    long long v = -1;  // a meter without a row
    const int r = pGameDBSrv ? pGameDBSrv->GetCounter(Address(), id, &v, countingFrom) : -4;
    if (r != 0)
        return r < 0 ? r : -4;  // not read: neither the value nor the cache is a guess
    if (Cached(id)) {
        if (v != Counters[id])
            Updated(id);
        Counters[id] = v;
    }
    *value = v;
    return 0;
}

int TCounterSystem::IncrementCounter(int id, long long amount) {
    if (amount == 0)
        return 0;
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(amount)));
    const int r = pGameDBSrv ? pGameDBSrv->IncCounter(Address(), id, low) : -2;
    if (r != 0) {
        if (pApplication)
            pApplication->WriteLog(0x305, 0, "Can't incr_counter %d for %d counts. Result=%d", id,
                                   static_cast<int>(low), r);
        return r;
    }
    if (Cached(id) && Counters[id] >= 0)
        Counters[id] = Wrap(Counters[id] + low);
    Updated(id);
    return 0;
}

int TCounterSystem::ResetCounter(int id) {
    if (!pGameDBSrv || pGameDBSrv->ResetCounter(Address(), id) != 0)
        return -2;
    if (Cached(id))
        Counters[id] = 0;
    Updated(id);
    return 0;
}

int TCounterSystem::Family(int counter, const int units[3], const int credits[4], unsigned long amount) {
    if (amount == 0)
        return 0;
    const int got = MechanicalCounter ? MechanicalCounter(counter, static_cast<unsigned int>(amount)) : -1;
    if (got > 0)
        for (int i = 0; i < 3; ++i)
            IncrementCounter(units[i], got);
    int r = 0;
    for (int i = 0; i < 4; ++i)
        r = IncrementCounter(credits[i], static_cast<long long>(amount));
    return r;
}

int TCounterSystem::IncrementPayINCounters(unsigned long credits) {
    static const int u[3] = {1, 101, 201}, c[4] = {1001, 51, 105, 205};
    return Family(1, u, c, credits);
}

int TCounterSystem::IncrementPayOUTCounters(unsigned long credits) {
    static const int u[3] = {2, 102, 202}, c[4] = {1002, 52, 106, 206};
    return Family(2, u, c, credits);
}

int TCounterSystem::IncrementBetsCounters(unsigned long credits) {
    static const int u[3] = {3, 103, 203}, c[4] = {1003, 53, 107, 207};
    Family(3, u, c, credits);
    return 0;
}

int TCounterSystem::IncrementWinsCounters(unsigned long credits) {
    static const int u[3] = {4, 104, 204}, c[4] = {1004, 54, 108, 208};
    return Family(4, u, c, credits);
}

void TCounterSystem::aaCounterToggle(std::string, void*, void* user) {
    IncrementCounter(DataInt(user), 1);
}

void TCounterSystem::aaPowerUp(std::string, void*, void*) {
    ++PowerUpsUnstored;
    StorePowerUps();
}

int TCounterSystem::StorePowerUps() {
    if (PowerUpsUnstored <= 0 || !pGameDBSrv)
        return 0;
    const long long n = PowerUpsUnstored;
    const int r = pGameDBSrv->IncCounter(Address(), PowerUpMeter, static_cast<long>(n));
    if (r == 0) {
        PowerUpsUnstored = 0;
        if (Counters[PowerUpMeter] >= 0)
            Counters[PowerUpMeter] = Wrap(Counters[PowerUpMeter] + n);
        Updated(PowerUpMeter);
        if (powerUpTold_ && pApplication)
            pApplication->WriteLog(0x303, 0, "Power-up meter %d: %lld count(s) kept while the database did not answer "
                                   "are stored now.", PowerUpMeter, n);
        powerUpTold_ = false;
        return 0;
    }
    if (pGameDBSrv->CommitUnknown()) {
        // Its commit went out: made again it could count twice.
        PowerUpsUnstored = 0;
        powerUpTold_ = false;
        if (pApplication)
            pApplication->WriteLog(0x305, 0, "Power-up meter %d: the commit of %lld count(s) got no answer; not made "
                                   "again (the database may hold it).", PowerUpMeter, n);
        return r;
    }
    if (!powerUpTold_ && pApplication) {
        pApplication->WriteLog(0x305, 0, "Can't incr_counter %d for %d counts. Result=%d", PowerUpMeter,
                               static_cast<int>(n), r);
        pApplication->WriteLog(0x304, 0, "Power-up meter %d: the count is kept and stored when the database answers.",
                               PowerUpMeter);
    }
    powerUpTold_ = true;
    return r;
}

void TCounterSystem::aaCounterIncrement(std::string, void* data, void* user) {
    IncrementCounter(DataInt(user), DataInt(data));
}

void TCounterSystem::aaCounterZero(std::string, void*, void* user) {
    ResetCounter(DataInt(user));
}

void TCounterSystem::aaAfterWinsCalculate(std::string, void* data, void*) {
    if (!ClientLastBet || ClientLastBet() == 0)
        return;
    IncrementCounter(DataInt(data) > 0 ? 301 : 302, 1);
}

void TCounterSystem::aaOnBillIn(std::string, void* data, void*) {
    const unsigned int value = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(data));
    IncrementCounter(320, 1);
    IncrementCounter(321, Credits(value));
    IncrementCounter(322, Credits(value));
    IncrementCounter(323, value);
    if (int m = DenominationMeter(value))
        IncrementCounter(m, 1);
}

void TCounterSystem::aaOnJackpotWon(std::string, void* data, void*) {
    const double money = DataInt(data) / 100.0;
    IncrementCounter(517, Credits(money));
    IncrementCounter(518, 1);
    const int credits = Credits(money);
    IncrementWinsCounters(credits > 0 ? static_cast<unsigned long>(credits) : 0);
}

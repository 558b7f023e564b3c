// "CounterSystem1": the station's meters, cached and stored in the central database.
#include "db/CounterSystem.h"

#include <cstdio>
#include <cstring>

#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "framework/KeptFile.h"

namespace {
// An int carried in the void pointer slot of an action and read back from it.
void* IdData(int id) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(id));
}
int DataInt(void* p) {
    return static_cast<int>(reinterpret_cast<intptr_t>(p));
}
// Only ids below COUNTERS have a cache slot; the others are always read from the database.
bool Cached(int id) {
    return id >= 0 && id < TCounterSystem::COUNTERS;
}
}  // namespace

const char* const TCounterSystem::PowerUpRecord = "COUNTER_powerup.db";

// -1 marks a meter that has not been read yet.
TCounterSystem::TCounterSystem() {
    for (long long& c : Counters)
        c = -1;
}

// Only values above WRAP are reduced modulo WRAP; a value exactly WRAP stays as it is.
long long TCounterSystem::Wrap(long long value) {
    return value > WRAP ? value % WRAP : value;
}

int TCounterSystem::DenominationMeter(unsigned int value) {
    static const unsigned int kValues[] = {1,     2,     5,     10,     20,     25,     50,     100,
                                           200,   250,   500,   1000,   2000,   2500,   5000,   10000,
                                           20000, 25000, 50000, 100000, 200000, 250000, 500000, 1000000};
    // The index of the matching value is added to 331; for example, 25 is at index 5 and gives
    // 336. Any value not in the table gives 0, which aaOnBillIn takes as no meter.
    for (int i = 0; i < 24; ++i)
        if (kValues[i] == value)
            return 331 + i;
    return 0;
}

// The address is chosen in order: ClientIP if it is set, then the database server object's own
// address, then the application's ClientIP parameter, then an empty string.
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
    // CounterUpdated carries the meter id in its data.
    if (pApplication)
        pApplication->GenerateAction("CounterUpdated", IdData(id));
}

int TCounterSystem::Load(void*) {
    pGameDBSrv = pApplication ? dynamic_cast<TGameDBSrv*>(pApplication->GetModuleByName("GameDBSrv1")) : nullptr;
    if (!pGameDBSrv) {
        std::printf("\n\nCRITICAL: ERROR LOADING COUNTER SYSTEM\n");
        return -1;
    }
    // Clearing the cache makes the first read of every meter after loading go to the database.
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
    // Each action and meter pair becomes its own listener with the meter in the user data, so one
    // action can move several meters; the handlers bound with 0 ignore that value.
    for (const Binding& b : bindings)
        pApplication->AddActionListener(b.action, new velmo::TahMemberLarge<TCounterSystem>(
                                                      this, b.handler, IdData(b.meter), velmo::ahtExecuteEndless));
    // The retry task is made only once, even across reloads; StorePowerUps returns at once while
    // nothing is pending.
    if (!pPowerUpTask_)
        pPowerUpTask_ = pApplication->AddTimedTask(
            new velmo::TtthMember<TCounterSystem>(this, &TCounterSystem::StorePowerUps, PowerUpRetryMs, velmo::ENDLESS));
    // Run last, when the database module and the retry task are already in place, because a kept
    // count is stored right away.
    TakeRecordedPowerUps();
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
    // Without fromDatabase, a cached value is returned; a slot still at -1 falls through to the
    // database.
    if (Cached(id) && Counters[id] != -1 && !fromDatabase) {
        *value = Counters[id];
        return 0;
    }
    long long v = -1;  // a meter without a row
    const int r = pGameDBSrv ? pGameDBSrv->GetCounter(Address(), id, &v, countingFrom) : -4;
    // A positive failure code comes back as -4, so every failure is negative and *value is left
    // untouched.
    if (r != 0)
        return r < 0 ? r : -4;  // not read: neither the value nor the cache is a guess
    if (Cached(id)) {
        // CounterUpdated fires only when the database value differs from the cache, including the
        // first read after -1.
        if (v != Counters[id])
            Updated(id);
        Counters[id] = v;
    }
    *value = v;
    return 0;
}

int TCounterSystem::IncrementCounter(int id, long long amount) {
    // A zero amount touches neither the database nor the listeners.
    if (amount == 0)
        return 0;
    // Only the low 32 bits of amount are sent, read as a signed value.
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(amount)));
    const int r = pGameDBSrv ? pGameDBSrv->IncCounter(Address(), id, low) : -2;
    if (r != 0) {
        if (pApplication)
            pApplication->WriteLog(0x305, 0, "Can't incr_counter %d for %d counts. Result=%d", id,
                                   static_cast<int>(low), r);
        return r;
    }
    // An unread meter stays at -1, so its next read fetches the total from the database;
    // CounterUpdated is raised in either case.
    if (Cached(id) && Counters[id] >= 0)
        Counters[id] = Wrap(Counters[id] + low);
    Updated(id);
    return 0;
}

int TCounterSystem::ResetCounter(int id) {
    // Any database failure comes back as -2.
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
    // The mechanical counter's result, not the amount, goes to the three unit meters, and only
    // when it is positive; the four credit meters always get the full amount.
    const int got = MechanicalCounter ? MechanicalCounter(counter, static_cast<unsigned int>(amount)) : -1;
    if (got > 0)
        for (int i = 0; i < 3; ++i)
            IncrementCounter(units[i], got);
    int r = 0;
    // Only the last credit meter's result is returned; earlier failures show only in
    // IncrementCounter's log.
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
    // The bets family always reports 0, whatever the increments return.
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
    // Counting before storing keeps the power-up pending when the store fails.
    ++PowerUpsUnstored;
    StorePowerUps();
}

int TCounterSystem::StorePowerUps() {
    // Called by the PowerUP action and by the retry task; a failure is logged only once until a
    // store succeeds, through powerUpTold_. For example, with the database down, a power-up is
    // recorded as kept 1 and a second as kept 2; the next retry rewrites the record to sent 2
    // before the increment and removes it on success.
    if (PowerUpsUnstored <= 0 || !pGameDBSrv)
        return 0;
    const long long n = PowerUpsUnstored;
    std::string why;
    // A recorded count goes out marked as on its way, or with no record at
    // all: a stop during the call never has it made again.
    if (powerUpsRecorded_ > 0 && !RecordPowerUps("sent", n, &why) && !DropPowerUpRecord()) {
        if (!powerUpTold_ && pApplication)
            pApplication->WriteLog(0x305, 0, "Power-up meter %d: the record could not be marked (%s); the count "
                                   "waits.", PowerUpMeter, why.c_str());
        powerUpTold_ = true;
        return -2;
    }
    const int r = pGameDBSrv->IncCounter(Address(), PowerUpMeter, static_cast<long>(n));
    if (r == 0) {
        PowerUpsUnstored = 0;
        DropPowerUpRecord();
        if (Counters[PowerUpMeter] >= 0)
            Counters[PowerUpMeter] = Wrap(Counters[PowerUpMeter] + n);
        Updated(PowerUpMeter);
        if (powerUpTold_ && pApplication)
            pApplication->WriteLog(0x303, 0, "Power-up meter %d: %lld count(s) kept while the database did not answer "
                                   "are stored now.", PowerUpMeter, n);
        powerUpTold_ = false;
        return 0;
    }
    // Giving the count up avoids a double count; the record is removed so the next run does not
    // store it either.
    if (pGameDBSrv->CommitUnknown()) {
        // Its commit went out: made again it could count twice.
        PowerUpsUnstored = 0;
        DropPowerUpRecord();
        powerUpTold_ = false;
        if (pApplication)
            pApplication->WriteLog(0x305, 0, "Power-up meter %d: the commit of %lld count(s) got no answer; not made "
                                   "again (the database may hold it).", PowerUpMeter, n);
        return r;
    }
    // Not taken, and no commit on its way: kept, on the disk too.
    const bool recorded = RecordPowerUps("kept", n, &why);
    if (!powerUpTold_ && pApplication) {
        pApplication->WriteLog(0x305, 0, "Can't incr_counter %d for %d counts. Result=%d", PowerUpMeter,
                               static_cast<int>(n), r);
        if (recorded)
            pApplication->WriteLog(0x304, 0, "Power-up meter %d: the count is kept and stored when the database "
                                   "answers.", PowerUpMeter);
        else
            pApplication->WriteLog(0x305, 0, "Power-up meter %d: the count is kept and stored when the database "
                                   "answers; it could not be recorded (%s): a stop before then loses it.",
                                   PowerUpMeter, why.c_str());
    }
    powerUpTold_ = true;
    return r;
}

std::string TCounterSystem::PowerUpRecordPath() {
    return velmo::HistoryFile(pApplication, PowerUpRecord);
}

// Once the record of an earlier run could not be taken, that file is never overwritten, so this
// run's counts stay only in memory. The file holds the state and the count on one line, and
// powerUpsRecorded_ tells DropPowerUpRecord that a file exists.
bool TCounterSystem::RecordPowerUps(const char* state, long long n, std::string* why) {
    if (powerUpRecordBroken_) {
        *why = "a record of an earlier run is left there";
        return false;
    }
    const std::string path = PowerUpRecordPath();
    if (!velmo::WriteKeptFile(path, std::string(state) + " " + std::to_string(n) + "\n", why)) {
        // The record on the disk is the old one whole, or none.
        return false;
    }
    powerUpsRecorded_ = n;
    return true;
}

bool TCounterSystem::DropPowerUpRecord() {
    // Without a record this returns true without touching the disk; a failed removal keeps
    // powerUpsRecorded_ so a later call tries again.
    if (powerUpsRecorded_ <= 0)
        return true;
    const std::string path = PowerUpRecordPath();
    std::string why;
    if (!velmo::RemoveKeptFile(path, &why)) {
        if (pApplication)
            pApplication->WriteLog(0x305, 0, "Power-up meter %d: the record %s could not be removed (%s).",
                                   PowerUpMeter, path.c_str(), why.c_str());
        return false;
    }
    powerUpsRecorded_ = 0;
    return true;
}

// The record of the last run: a count kept is stored first, once; one whose
// increment was on its way when the run ended is not made again.
void TCounterSystem::TakeRecordedPowerUps() {
    if (powerUpsRecorded_ > 0 || powerUpRecordBroken_)
        return;  // the record is this run's own already
    const std::string path = PowerUpRecordPath();
    std::string text, why;
    const int got = velmo::ReadKeptFile(path, &text, &why);
    // A result of 0 means there is nothing to take; negative results are treated below as records
    // that cannot be read.
    if (got == 0)
        return;
    char state[8] = {0};
    long long n = 0;
    char end = 0;
    // Only kept N or sent N followed by a newline, with N above 0, is accepted; %7s fits state[8].
    // For example, kept 3 followed by a newline gives state kept and n 3. Anything else leaves the
    // file in place and blocks further records.
    const bool parsed = got > 0 && std::sscanf(text.c_str(), "%7s %lld%c", state, &n, &end) == 3 && end == '\n' &&
                        n > 0 && (std::strcmp(state, "kept") == 0 || std::strcmp(state, "sent") == 0);
    if (!parsed) {
        powerUpRecordBroken_ = true;
        if (pApplication)
            pApplication->WriteLog(0x305, 0, "Power-up meter %d: the record %s of an earlier run cannot be taken (%s); "
                                   "left there.", PowerUpMeter, path.c_str(),
                                   got < 0 ? why.c_str() : "not a count");
        return;
    }
    // Set first so that DropPowerUpRecord removes the file.
    powerUpsRecorded_ = n;
    if (std::strcmp(state, "sent") == 0) {
        DropPowerUpRecord();
        if (pApplication)
            pApplication->WriteLog(0x305, 0, "Power-up meter %d: the increment of %lld count(s) was on its way when "
                                   "the last run ended; not made again (the database may hold it).", PowerUpMeter, n);
        return;
    }
    // The count is added to any pending count, and StorePowerUps first rewrites the record as sent
    // before the increment.
    PowerUpsUnstored += n;
    if (pApplication)
        pApplication->WriteLog(0x304, 0, "Power-up meter %d: %lld count(s) kept by the last run are stored first.",
                               PowerUpMeter, n);
    if (StorePowerUps() == 0 && pApplication)
        pApplication->WriteLog(0x303, 0, "Power-up meter %d: %lld count(s) kept by the last run are stored now.",
                               PowerUpMeter, n);
}

void TCounterSystem::aaCounterIncrement(std::string, void* data, void* user) {
    IncrementCounter(DataInt(user), DataInt(data));
}

void TCounterSystem::aaCounterZero(std::string, void*, void* user) {
    ResetCounter(DataInt(user));
}

void TCounterSystem::aaAfterWinsCalculate(std::string, void* data, void*) {
    // Nothing is counted when the client bet nothing last; otherwise the wins value in data picks
    // 301 when it is above 0, else 302.
    if (!ClientLastBet || ClientLastBet() == 0)
        return;
    IncrementCounter(DataInt(data) > 0 ? 301 : 302, 1);
}

void TCounterSystem::aaOnBillIn(std::string, void* data, void*) {
    // The bill's value comes in data: 320 counts bills, 321 and 322 get its credits, 323 gets the
    // raw value, and one denomination meter counts it.
    const unsigned int value = static_cast<unsigned int>(reinterpret_cast<uintptr_t>(data));
    IncrementCounter(320, 1);
    IncrementCounter(321, Credits(value));
    IncrementCounter(322, Credits(value));
    IncrementCounter(323, value);
    if (int m = DenominationMeter(value))
        IncrementCounter(m, 1);
}

void TCounterSystem::aaOnJackpotWon(std::string, void* data, void*) {
    // data is divided by 100 before the conversion; for example, 12345 gives 123.45. A negative
    // credit result counts as 0 for the wins family.
    const double money = DataInt(data) / 100.0;
    IncrementCounter(517, Credits(money));
    IncrementCounter(518, 1);
    const int credits = Credits(money);
    IncrementWinsCounters(credits > 0 ? static_cast<unsigned long>(credits) : 0);
}

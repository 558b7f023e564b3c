// Central-server driver: handle, thread, states, game and wheel records.
#include "link/zqclientdrv.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>

#include <SDL.h>
#include <xmlrpcpp/XmlRpc.h>

#include "framework/Seams.h"
#include "link/LinkHost.h"
#include "link/zqclientdrv_internal.h"

namespace zqclientdrv {

// RaiseDoorActions raises these names for door bits 0 to 3, in the order coupola, big door, small
// door, cash box.
const char* const kActionOpenCoupola = "zqdrvOpenCoupola";
const char* const kActionCloseCoupola = "zqdrvCloseCoupola";
const char* const kActionOpenBigDoor = "zqdrvOpenBigDoor";
const char* const kActionCloseBigDoor = "zqdrvCloseBigDoor";
const char* const kActionOpenSmallDoor = "zqdrvOpenSmallDoor";
const char* const kActionCloseSmallDoor = "zqdrvCloseSmallDoor";
const char* const kActionOpenCashBox = "zqdrvOpenCashBox";
const char* const kActionCloseCashBox = "zqdrvCloseCashBox";

const char* const kScriptError1 = "!Error1!";
const char* const kScriptError2 = "!Error2!";
const char* const kScriptError3 = "!Error3!";
const char* const kScriptNoData = "!NoData!";
const char* const kScriptTimeout = "!timeout!";
const char* const kScriptNotWritten = "!NotWritten!";
const char* const kScriptRecovered = "!Recovered!";

// The parameter name that AccessCodeFromParams reads.
const char* const kAccessCodeParam = "RPC_ACCESS_CODE";
// AccessCodeFromParams returns this code when the parameter is missing, void or empty.
const char* const kDefaultAccessCode = "r0t4v1a7";

// ---------------------------------------------------------------------------
// Seams

uint32_t Ticks(TMyData* d) {
    // A ticks callback in the options replaces the application clock, for example so tests can
    // control time.
    if (d && d->options.ticks)
        return d->options.ticks(d->options.timeUser);
    return velmo::GetTicks();
}

void SleepUs(TMyData* d, uint32_t us) {
    if (d && d->options.sleep) {
        d->options.sleep(d->options.timeUser, us);
        return;
    }
    // Rounds up to whole milliseconds: 1500 us waits 2 ms and 1 us waits 1 ms.
    velmo::Delay((us + 999) / 1000);
}

// The thread's pause between two turns (up to 5 s in the error states), in
// slices, so a stop request ends it within one slice.
void PauseUs(TMyData* d, uint32_t us) {
    // With a sleep callback the whole pause is handed to it, and the stop flag is not checked
    // during it.
    if (d->options.sleep) {
        d->options.sleep(d->options.timeUser, us);
        return;
    }
    // For example, 120000 us passes as 50000, 50000 and 20000, with the stop flag checked before
    // each slice. A 5 s pause therefore ends within about 50 ms of Destroy.
    constexpr uint32_t kSliceUs = 50000;
    while (us > 0) {
        {
            std::lock_guard<std::mutex> g(d->stopLock);
            if (d->stop)
                return;
        }
        const uint32_t slice = us < kSliceUs ? us : kSliceUs;
        velmo::Delay((slice + 999) / 1000);
        us -= slice;
    }
}

bool IsTime(TMyData* d, uint32_t& last, uint32_t period, bool update) {
    const uint32_t now = Ticks(d);
    // A last value of 0 means "never", so the first call is always due. The unsigned subtraction
    // stays correct when the tick counter wraps. For example, with last 1000 and period 500, now
    // 1500 is not due but 1501 is.
    if (last == 0 || now - last > period) {
        // With update false the time is only tested, and the next check still counts from the old
        // last.
        if (update)
            last = now;
        return true;
    }
    return false;
}

void Log(TMyData* d, const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    // Longer messages are cut to 2047 characters plus the terminator.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (d && d->options.log)
        d->options.log(d->options.logUser, 0, buf);
    else
        rtlink::HostWriteLog(0, 0, buf);
}

void RaiseAction(TMyData* d, const char* name) {
    if (d && d->options.action)
        d->options.action(d->options.actionUser, name, nullptr);
    else
        rtlink::HostGenerateAction(name, nullptr);
}

// ---------------------------------------------------------------------------
// States

void SetNextState(TMyData* d, TStateFn state) {
    if (!d || !state)
        return;
    // Only one step of history is kept, for SetPreviousState.
    d->previous = d->current;
    d->current = state;
}

int SetPreviousState(TMyData* d) {
    // Returns -1 when there is no different state to go back to.
    if (!d || d->previous == d->current)
        return -1;
    d->current = d->previous;
    return 0;
}

static TBoundedClient* MakeClient(TMyData* d) {
    // A failure to allocate or construct the client becomes nullptr, so the caller retries on a
    // later turn.
    try {
        TBoundedClient* c = new TBoundedClient(d->host, d->port);
        XmlRpc::setVerbosity(0);
        return c;
    } catch (...) {
        return nullptr;
    }
}

int stateInit(TMyData* d) {
    if (!d)
        return -1;
    // The scratch marks the first turn in this state, which sets a 2 s pause between connection
    // attempts.
    if (!d->scratch) {
        d->scratch.reset(new TStateScratch());
        d->periodUs = 2000000;
    }
    printf("Connecting to Rotavia on %s:%d ... ", d->host, d->port);
    if (!d->client) {
        d->client = MakeClient(d);
        if (!d->client) {
            // Resetting the watchdog keeps repeated failures here from reaching the watchdog
            // limit, so this state keeps retrying rather than switching to
            // stateCommunicationError.
            d->watchdog = 0;
            printf("FAILED\n");
            return -1;
        }
    }
    XmlRpc::setVerbosity(0);
    printf("OK!\n");
    // The scratch is dropped so that stateRotaviaPoll sees its own first turn and sets its period
    // and poll times.
    d->scratch.reset();
    SetNextState(d, stateRotaviaPoll);
    d->watchdog = 0;
    return 0;
}

namespace {

// Reads element i as an int within [lo, hi]; false with the reason otherwise.
bool IntIn(const XmlRpc::XmlRpcValue& a, int i, long lo, long hi, int& out, std::string& why) {
    const XmlRpc::XmlRpcValue& v = a[i];
    if (v.getType() != XmlRpc::XmlRpcValue::TypeInt) {
        why = "element " + std::to_string(i) + " is not an int";
        return false;
    }
    // The library's int conversion operator is not const, hence the const_cast.
    const int x = static_cast<int>(const_cast<XmlRpc::XmlRpcValue&>(v));
    if (x < lo || x > hi) {
        why = "element " + std::to_string(i) + " = " + std::to_string(x) + " is outside " + std::to_string(lo) + ".." +
              std::to_string(hi);
        return false;
    }
    out = x;
    return true;
}

const long kI16Lo = INT16_MIN, kI16Hi = INT16_MAX;
const long kI32Lo = INT32_MIN, kI32Hi = INT32_MAX;
// Elements 0 to 6 are required. Elements 7 to 18 are read only when present, and any beyond 18 are
// ignored.
const int kGameLayout = 7;    // elements every game answer carries
const int kWheelLayout = 10;  // elements of a wheel answer

}  // namespace

// g keeps its old values for every optional element the answer lacks. The caller passes a copy of
// the stored state, so short answers keep earlier values.
bool ReadGameAnswer(const XmlRpc::XmlRpcValue& answer, TGameStateData& g, std::string& why) {
    if (answer.getType() != XmlRpc::XmlRpcValue::TypeArray) {
        why = "answer is not an array";
        return false;
    }
    const int n = answer.size();
    if (n < kGameLayout) {
        why = "answer of " + std::to_string(n) + " elements (at least " + std::to_string(kGameLayout) + ")";
        return false;
    }
    // Element: lowest and highest value, then where it goes (16-bit fields by their width,
    // the winning number -1 (not drawn) to 37 ("00"), the door bits 8 bits).
    int v[19] = {0};
    // The entry at index 13 is never used for a range check, because that element is read as a
    // string.
    static const long lo[19] = {kI16Lo, kI16Lo, 0,      -1, kI32Lo, kI32Lo, kI16Lo, 0,      kI32Lo, kI32Lo,
                                kI32Lo, kI32Lo, kI32Lo, 0,  kI32Lo, kI32Lo, kI32Lo, kI32Lo, kI32Lo};
    static const long hi[19] = {kI16Hi, kI16Hi, kI32Hi, 37, kI32Hi, kI32Hi, kI16Hi, 255,    kI32Hi, kI32Hi,
                                kI32Hi, kI32Hi, kI32Hi, 0,  kI32Hi, kI32Hi, kI32Hi, kI32Hi, kI32Hi};
    std::string status;
    const int read = n < 19 ? n : 19;
    for (int i = 0; i < read; ++i) {
        if (i == 13) {
            const XmlRpc::XmlRpcValue& e = answer[13];
            if (e.getType() != XmlRpc::XmlRpcValue::TypeString) {
                why = "element 13 is not a string";
                return false;
            }
            status = static_cast<std::string>(const_cast<XmlRpc::XmlRpcValue&>(e));
            continue;
        }
        if (!IntIn(answer, i, lo[i], hi[i], v[i], why))
            return false;
    }
    g.phase = static_cast<int16_t>(v[0]);
    g.timeLeft = static_cast<int16_t>(v[1]);
    g.gameId = v[2];
    g.winNumber = static_cast<int16_t>(v[3]);
    g.fullGameTime = v[4];
    g.fullBetTime = v[5];
    g.timeLeftPercent = static_cast<int16_t>(v[6]);
    // Each optional field is written only when the answer reaches its index. With n = 9, doors and
    // lastBallLaps change and the rest keep their values.
    if (n > 7)
        g.doors = static_cast<uint8_t>(v[7]);
    if (n > 8)
        g.lastBallLaps = v[8];
    if (n > 9)
        g.lastBlowTime = v[9];
    if (n > 10)
        g.lastWheelSpeedAtBlow = v[10];
    if (n > 11)
        g.jackpotLuckyNumber = v[11];
    if (n > 12)
        g.jackpotPotCents = v[12];
    if (n > 13)
        g.jackpotStatus = status;
    if (n > 14)
        g.jackpotGame = v[14];
    if (n > 15)
        g.bonusSpinGame = v[15];
    if (n > 16)
        g.bonusSpinPercent = v[16];
    if (n > 17)
        g.freeSpinNext = v[17];
    if (n > 18)
        g.startPressedByOther = v[18];
    return true;
}

bool ReadWheelAnswer(const XmlRpc::XmlRpcValue& answer, TCylinderStateData& w, std::string& why) {
    if (answer.getType() != XmlRpc::XmlRpcValue::TypeArray) {
        why = "answer is not an array";
        return false;
    }
    const int n = answer.size();
    if (n < kWheelLayout) {
        why = "answer of " + std::to_string(n) + " elements (at least " + std::to_string(kWheelLayout) + ")";
        return false;
    }
    // 8-bit fields 0 to 255, the cycles 16 bits; element 6 is not used and the
    // serial number keeps its low byte, so both take any int.
    static const long lo[10] = {0, 0, 0, 0, kI16Lo, 0, kI32Lo, 0, 0, kI32Lo};
    static const long hi[10] = {255, 255, 255, 255, kI16Hi, 255, kI32Hi, 255, 255, kI32Hi};
    int v[10] = {0};
    // All ten elements must be ints within their ranges, and any extra elements are ignored.
    for (int i = 0; i < kWheelLayout; ++i)
        if (!IntIn(answer, i, lo[i], hi[i], v[i], why))
            return false;
    w.flags = static_cast<uint8_t>(v[0]);
    w.currentWinNumber = static_cast<uint8_t>(v[1]);
    w.wheelSpeed = static_cast<uint8_t>(v[2]);
    w.motorSpeedRegister = static_cast<uint8_t>(v[3]);
    w.cyclesInGame = static_cast<int16_t>(v[4]);
    w.errorCode = static_cast<uint8_t>(v[5]);
    w.currentSlot = static_cast<uint8_t>(v[7]);
    w.motorSpeedIndex = static_cast<uint8_t>(v[8]);
    // Only the low byte is kept: 0x1234 becomes 0x34.
    w.serialNumber = static_cast<uint16_t>(v[9] & 0xFF);
    return true;
}

// Why a call brought nothing usable: the client's refusal, or no answer.
static std::string FailureOf(TMyData* d) {
    // An empty result means no refusal was recorded, and callers then log a plain request failure.
    if (d->client && !d->client->Refusal().empty())
        return d->client->Refusal();
    return std::string();
}

static void RaiseDoorActions(TMyData* d, uint8_t before, uint8_t after) {
    static const char* const open[4] = {kActionOpenCoupola, kActionOpenBigDoor, kActionOpenSmallDoor,
                                        kActionOpenCashBox};
    static const char* const close[4] = {kActionCloseCoupola, kActionCloseBigDoor, kActionCloseSmallDoor,
                                         kActionCloseCashBox};
    // Bits 4 to 7 of the door byte raise nothing. For example, before 0x01 and after 0x04 raises
    // the coupola close and small door open actions.
    for (int bit = 0; bit < 4; ++bit) {
        const bool was = (before >> bit) & 1, is = (after >> bit) & 1;
        if (!was && is)
            RaiseAction(d, open[bit]);
        if (was && !is)
            RaiseAction(d, close[bit]);
    }
}

int stateRotaviaPoll(TMyData* d) {
    if (!d)
        return -1;
    if (!d->scratch) {
        // On the first turn both last-poll times are reset to 0, so the game and wheel polls both
        // fire at once.
        d->periodUs = 50000;
        d->scratch.reset(new TStateScratch());
        d->lastGamePoll = 0;
        d->lastWheelPoll = 0;
    }
    TStateScratch* s = d->scratch.get();
    {
        // The periods are copied under pollLock each turn, because the setters can change them
        // from another thread.
        std::lock_guard<std::mutex> g(d->pollLock);
        s->gamePeriod = d->poll->gamePeriod;
        s->wheelPeriod = d->poll->wheelPeriod;
    }
    // A period of 0 turns that poll off.
    if (s->gamePeriod != 0 && IsTime(d, d->lastGamePoll, s->gamePeriod, true)) {
        {
            std::lock_guard<std::mutex> g(d->pollLock);
            // The flags are read and cleared under one lock. A flag set during the call that
            // follows is kept for the next poll rather than lost.
            s->creditChanged = d->poll->creditChanged;
            s->betsChanged = d->poll->betsChanged;
            d->poll->creditChanged = 0;
            d->poll->betsChanged = 0;
        }
        // Bets give 1 and credit gives 2, so both changed sends 3 and credit alone sends 2.
        XmlRpc::XmlRpcValue params(static_cast<int>(s->betsChanged) + 2 * static_cast<int>(s->creditChanged));
        XmlRpc::XmlRpcValue result;
        bool ok = CallBounded(d->client, "GetGameState", params, result, d->options.callTimeoutMs);
        std::string why = ok ? std::string() : FailureOf(d);
        uint8_t before = 0, after = 0;
        if (ok) {
            // A whole answer is stored at once; any other counts as no answer.
            std::lock_guard<std::mutex> g(d->gameLock);
            // The answer is read into a copy and stored only if every element passes. The old door
            // byte is taken inside the same lock, so a change is compared against the state
            // actually replaced.
            TGameStateData copy = *d->game;
            ok = ReadGameAnswer(result, copy, why);
            if (ok) {
                before = d->game->doors;
                *d->game = copy;
                after = copy.doors;
            }
        }
        if (ok) {
            d->watchdog = 0;
            // Actions are raised after gameLock is released.
            RaiseDoorActions(d, before, after);
            std::lock_guard<std::mutex> g(d->pollLock);
            d->poll->communicationOK = 1;
            s->gamePeriod = d->poll->gamePeriod;
            s->wheelPeriod = d->poll->wheelPeriod;
            // Records the answer's element count, as returned by GetGameResponseSize.
            d->poll->responseSize = result.size();
        } else if (!why.empty()) {
            Log(d, "zqclient: GetGameState() answer refused: %s.", why.c_str());
        } else {
            Log(d, "zqclient: XMLRPC GetGameState() request failed.");
        }
    }
    // The wheel poll sends no parameters and replaces the stored wheel state only with a fully
    // valid answer.
    if (s->wheelPeriod != 0 && IsTime(d, d->lastWheelPoll, s->wheelPeriod, true)) {
        XmlRpc::XmlRpcValue params, result;
        bool ok = CallBounded(d->client, "GetCylinderState", params, result, d->options.callTimeoutMs);
        std::string why = ok ? std::string() : FailureOf(d);
        if (ok) {
            std::lock_guard<std::mutex> g(d->wheelLock);
            TCylinderStateData copy = *d->wheel;
            ok = ReadWheelAnswer(result, copy, why);
            if (ok)
                *d->wheel = copy;
        }
        if (ok) {
            // Either poll succeeding resets the watchdog. MainInThread counts a turn with no
            // success toward stateCommunicationError.
            d->watchdog = 0;
            std::lock_guard<std::mutex> g(d->pollLock);
            d->poll->communicationOK = 1;
            s->gamePeriod = d->poll->gamePeriod;
            s->wheelPeriod = d->poll->wheelPeriod;
        } else if (!why.empty()) {
            Log(d, "zqclient: GetCylinderState() answer refused: %s.", why.c_str());
        } else {
            Log(d, "zqclient: XMLRPC GetCylinderState() request failed.");
        }
    }
    if (s->gamePeriod == 0 && s->wheelPeriod == 0)
        d->watchdog = 0;
    bool pending;
    {
        std::lock_guard<std::mutex> g(d->queueLock);
        pending = !d->queue.empty();
    }
    if (pending) {
        // The scratch is reset so stateExecuteRpcCommand records the tick at which it was entered.
        d->scratch.reset();
        SetNextState(d, stateExecuteRpcCommand);
    }
    return 0;
}

int stateExecuteRpcCommand(TMyData* d) {
    if (!d)
        return -1;
    if (!d->scratch) {
        d->periodUs = 100000;
        d->scratch.reset(new TStateScratch());
        d->scratch->enteredTick = Ticks(d);
    }
    TRpcCommand* cmd = nullptr;
    {
        std::lock_guard<std::mutex> g(d->queueLock);
        // The front command is only looked at, not removed. It stays queued while it runs, so
        // Destroy can still find it.
        if (!d->queue.empty())
            cmd = d->queue.front();
    }
    if (!cmd) {
        d->scratch.reset();
        SetNextState(d, stateRotaviaPoll);
        return 0;
    }
    std::string method;
    {
        std::lock_guard<std::recursive_mutex> g(cmd->Lock);
        // The method name is copied first, because Execute may free cmd and the name is still
        // needed for the failure log.
        method = cmd->Method;
    }
    const int r = cmd->Execute(d->client);  // may free cmd (results 1 and 2)
    // A non-negative result means the command is finished, so its entry is removed from the queue.
    // After results 1 and 2 that entry's object is already freed.
    if (r >= 0) {
        d->watchdog = 0;
        {
            std::lock_guard<std::mutex> g(d->queueLock);
            if (!d->queue.empty())
                d->queue.pop_front();
        }
        d->scratch.reset();
        SetNextState(d, stateRotaviaPoll);
        return 0;
    }
    // Failed attempts are retried every 100 ms until kSyncWaitMs has passed since entering this
    // state. The command is then dropped and polling resumes.
    if (Ticks(d) - d->scratch->enteredTick > kSyncWaitMs) {
        d->watchdog = 0;
        d->scratch.reset();
        Log(d, "zqclient: command '%s' failed.", method.c_str());
        {
            std::lock_guard<std::mutex> g(d->queueLock);
            if (!d->queue.empty()) {
                TRpcCommand* front = d->queue.front();
                d->queue.pop_front();
                front->Drop();  // frees it, or tells its waiting caller that it failed
            }
        }
        SetNextState(d, stateRotaviaPoll);
    }
    return 0;
}

int stateCommunicationError(TMyData* d) {
    if (!d)
        return -1;
    if (!d->scratch) {
        // The first turn only marks the link as down and sets the phase that the getters report.
        // Reconnection starts on the next turn, after a 5 s pause.
        Log(d, "zqclient: Communication error!");
        d->periodUs = 5000000;
        d->scratch.reset(new TStateScratch());
        d->scratch->goodCount = 0;
        {
            std::lock_guard<std::mutex> g(d->pollLock);
            d->poll->communicationOK = 0;
        }
        {
            std::lock_guard<std::mutex> g(d->gameLock);
            d->game->phase = kPhaseNoCommunication;
        }
        return 0;
    }
    // Resetting the watchdog on every turn stops it from re-entering this state, which would
    // otherwise reset goodCount.
    d->watchdog = 0;
    printf("Connecting to Rotavia on %s:%d ... ", d->host, d->port);
    // Each turn discards the old client and connects afresh.
    delete d->client;
    d->client = MakeClient(d);
    if (!d->client) {
        printf("FAILED\n");
        return -1;
    }
    XmlRpc::setVerbosity(0);
    printf("OK!\nTrying to communicate... ");
    XmlRpc::XmlRpcValue params, result;
    TStateScratch* s = d->scratch.get();
    // The probe is read into a local record, so the shared game state keeps kPhaseNoCommunication
    // until recovery.
    TGameStateData probe;
    std::string why;
    if (CallBounded(d->client, "GetGameState", params, result, d->options.callTimeoutMs) &&
        ReadGameAnswer(result, probe, why)) {
        // Good answers shorten the pause to 200 ms. Any failure restores 5 s and restarts the
        // count.
        d->periodUs = 200000;
        s->goodCount++;
        printf("%d. response ok.\n", s->goodCount);
    } else {
        d->periodUs = 5000000;
        s->goodCount = 0;
        printf("Error\n");
    }
    // Eleven good probes in a row are needed, which is about 2.2 s of pauses at 200 ms each.
    if (s->goodCount > 10) {
        d->periodUs = 50000;
        Log(d, "zqclient: Communication OK!");
        {
            std::lock_guard<std::mutex> g(d->pollLock);
            d->poll->communicationOK = 1;
        }
        d->scratch.reset();
        // The driver returns to the state that was running when the error was entered, which
        // SetNextState stored as previous.
        SetPreviousState(d);
    }
    return 0;
}

int MainInThread(void* handle) {
    TMyData* d = static_cast<TMyData*>(handle);
    if (!d)
        return -1;
    d->watchdog = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(d->stopLock);
            if (d->stop)
                return 0;
        }
        try {
            // An exception skips the watchdog count and the pause, so the next turn starts at once
            // in the same state.
            d->current(d);
            d->watchdog++;
            // After 51 turns with no success, the driver switches to stateCommunicationError. The
            // scratch is cleared so that state sees its first turn.
            if (d->watchdog > 50) {
                d->watchdog = 0;
                d->scratch.reset();
                Log(d, "zqclient main Watchdog occoured");
                SetNextState(d, stateCommunicationError);
            }
            PauseUs(d, d->periodUs);
        } catch (const XmlRpc::XmlRpcException&) {
        } catch (const std::exception&) {
        }
    }
}

// ---------------------------------------------------------------------------
// Life cycle

void* Init(char* host, int port) {
    // The char* overload uses default options, so logging and actions go through the application
    // host.
    return Init(static_cast<const char*>(host), port, TDriverOptions());
}

void* Init(const char* host, int port, const TDriverOptions& options) {
    // Ports 0 to 1023 are refused and give no handle.
    if (!host || port <= 1023)
        return nullptr;
    TMyData* d = nullptr;
    try {
        d = new TMyData();
        d->game.reset(new TGameStateData());
        d->wheel.reset(new TCylinderStateData());
        d->poll.reset(new TPollData());
        d->options = options;
        snprintf(d->host, sizeof d->host, "%s", host);  // at most 15 characters
        d->port = port;
        // Every handle starts in stateInit, with a first pause of 100 ms.
        d->current = stateInit;
        d->periodUs = 100000;
    } catch (...) {
        delete d;
        return nullptr;
    }
    try {
        d->thread = std::thread([d] { MainInThread(d); });
        printf("zqclient_drv: Thread started.\n");
    } catch (...) {
        // The handle is still returned, but without a thread. Destroy then finds it not joinable
        // and skips the join.
        printf("zqclient_drv: Error creating thread.\n");
    }
    return d;
}

void Destroy(void* handle) {
    TMyData* d = static_cast<TMyData*>(handle);
    if (!d)
        return;
    printf("zqclient_drv: Waiting for thread to finish.\n");
    {
        std::lock_guard<std::mutex> g(d->stopLock);
        // The thread must stop and be joined before the client and queue are freed, because its
        // states use both.
        d->stop = true;
    }
    if (d->thread.joinable())
        d->thread.join();
    printf("zqclient_drv: Thread terminated.\n");
    delete d->client;
    d->client = nullptr;
    {
        std::lock_guard<std::mutex> g(d->queueLock);
        for (TRpcCommand* c : d->queue)
            delete c;
        d->queue.clear();
    }
    delete d;
}

int PostSDLEvent(int code, void* data1, void* data2) {
    SDL_Event e;
    memset(&e, 0, sizeof e);
    e.type = SDL_USEREVENT;
    e.user.code = code;
    e.user.data1 = data1;
    e.user.data2 = data2;
    // Returns SDL_PushEvent's own result.
    return SDL_PushEvent(&e);
}

// ---------------------------------------------------------------------------
// Setters

static TMyData* H(void* h) {
    return static_cast<TMyData*>(h);
}

int SetGamePollTime(void* handle, unsigned int ms) {
    TMyData* d = H(handle);
    if (!d)
        return -1;
    std::lock_guard<std::mutex> g(d->pollLock);
    // A value of 0 becomes 1000 ms, so these setters cannot turn a poll off.
    d->poll->gamePeriod = ms ? ms : 1000;
    return 0;
}

int SetCylinderPollTime(void* handle, unsigned int ms) {
    TMyData* d = H(handle);
    if (!d)
        return -1;
    std::lock_guard<std::mutex> g(d->pollLock);
    d->poll->wheelPeriod = ms ? ms : 1000;
    return 0;
}

int SetBetFlag(void* handle) {
    TMyData* d = H(handle);
    if (!d)
        return -1;
    std::lock_guard<std::mutex> g(d->pollLock);
    // The game poll sends the flag on its next call and then clears it.
    d->poll->betsChanged = 1;
    return 0;
}

int SetCreditOnTableFlag(void* handle) {
    TMyData* d = H(handle);
    if (!d)
        return -1;
    std::lock_guard<std::mutex> g(d->pollLock);
    d->poll->creditChanged = 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Getters

bool IsServerCommunicationOK(void* handle) {
    TMyData* d = H(handle);
    // A null handle reports the link as working.
    if (!d)
        return true;
    std::lock_guard<std::mutex> g(d->pollLock);
    return d->poll->communicationOK != 0;
}

int GetGameResponseSize(void* handle) {
    TMyData* d = H(handle);
    if (!d)
        return -1;
    std::lock_guard<std::mutex> g(d->pollLock);
    return d->poll->responseSize;
}

// Each getter reads one field under gameLock. A null handle returns the none value given for that
// getter.
#define GAME_GETTER(type, name, field, none)        \
    type name(void* handle) {                       \
        TMyData* d = H(handle);                     \
        if (!d)                                     \
            return none;                            \
        std::lock_guard<std::mutex> g(d->gameLock); \
        return d->game->field;                      \
    }

GAME_GETTER(int16_t, GamePhase, phase, -1)
GAME_GETTER(int16_t, TimeLeft, timeLeft, -1)
GAME_GETTER(int, GameID, gameId, -1)
GAME_GETTER(int16_t, GameWinNumber, winNumber, -1)
GAME_GETTER(int, FullGameTimeWas, fullGameTime, -1)
GAME_GETTER(int, FullBetTimeWas, fullBetTime, -1)
GAME_GETTER(int16_t, TimeLeftPercent, timeLeftPercent, -1)
GAME_GETTER(int, LastBallLapsCount, lastBallLaps, -1)
GAME_GETTER(int, LastBlowTimeWas, lastBlowTime, -1)
GAME_GETTER(int, LastWheelSpeedAtBlow, lastWheelSpeedAtBlow, -1)
GAME_GETTER(int, JackpotLuckyNumber, jackpotLuckyNumber, -1)
GAME_GETTER(int, JackpotPotValueCents, jackpotPotCents, -1)
GAME_GETTER(int, IsJackpotGame, jackpotGame, 0)
GAME_GETTER(int, IsBonusSpinGame, bonusSpinGame, 0)
GAME_GETTER(int, GetBonusSpinSuggestedMultiplicatorPercent, bonusSpinPercent, 0)
GAME_GETTER(int, IsFreeSpinInNextGame, freeSpinNext, 0)
GAME_GETTER(int, WasStartButtonPressedByOtherClient, startPressedByOther, 0)

std::string JackpotStatus(void* handle) {
    TMyData* d = H(handle);
    if (!d)
        return "ERROR";
    try {
        std::lock_guard<std::mutex> g(d->gameLock);
        // The string is copied into the return value while the lock is still held.
        return d->game->jackpotStatus;
    } catch (...) {
        return "EXCEPTION_OCOURED";
    }
}

#define WHEEL_GETTER(type, name, expr, none)          \
    type name(void* handle) {                         \
        TMyData* d = H(handle);                       \
        if (!d)                                       \
            return none;                              \
        std::lock_guard<std::mutex> g(d->wheelLock);  \
        const TCylinderStateData* w = d->wheel.get(); \
        return expr;                                  \
    }

// Flags map from bit 7 (zero slot) down to bit 0 (blow enabled). Every flag reads true for a null
// handle.
WHEEL_GETTER(bool, IsZeroSlot, (w->flags >> 7) & 1, true)
WHEEL_GETTER(bool, IsSlot, (w->flags >> 6) & 1, true)
WHEEL_GETTER(bool, IsDoorOpen, (w->flags >> 5) & 1, true)
WHEEL_GETTER(bool, IsCoverOpen, (w->flags >> 4) & 1, true)
WHEEL_GETTER(bool, IsBallOnWheel, (w->flags >> 3) & 1, true)
WHEEL_GETTER(bool, IsBallRotating, (w->flags >> 2) & 1, true)
WHEEL_GETTER(bool, IsBallReady, (w->flags >> 1) & 1, true)
WHEEL_GETTER(bool, IsBlowEnabled, w->flags & 1, true)
WHEEL_GETTER(int16_t, CurrentWinNumber, w->currentWinNumber, -1)
WHEEL_GETTER(int16_t, WheelSpeed, w->wheelSpeed, -1)
WHEEL_GETTER(uint8_t, MotorSpeedRegister, w->motorSpeedRegister, 255)
WHEEL_GETTER(int16_t, CyclesInGame, w->cyclesInGame, -1)
WHEEL_GETTER(uint8_t, ErrorCode, w->errorCode, 255)
WHEEL_GETTER(int16_t, CurrentSlot, w->currentSlot, -1)
WHEEL_GETTER(uint8_t, MotorSpeedIndex, w->motorSpeedIndex, 255)
WHEEL_GETTER(uint16_t, SerialNumber, w->serialNumber, 65535)

}  // namespace zqclientdrv

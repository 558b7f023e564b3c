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

const char* const kAccessCodeParam = "RPC_ACCESS_CODE";
const char* const kDefaultAccessCode = "r0t4v1a7";

// ---------------------------------------------------------------------------
// Seams

uint32_t Ticks(TMyData* d) {
    if (d && d->options.ticks)
        return d->options.ticks(d->options.timeUser);
    return velmo::GetTicks();
}

void SleepUs(TMyData* d, uint32_t us) {
    if (d && d->options.sleep) {
        d->options.sleep(d->options.timeUser, us);
        return;
    }
    velmo::Delay((us + 999) / 1000);
}

bool IsTime(TMyData* d, uint32_t& last, uint32_t period, bool update) {
    const uint32_t now = Ticks(d);
    if (last == 0 || now - last > period) {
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
    d->previous = d->current;
    d->current = state;
}

int SetPreviousState(TMyData* d) {
    if (!d || d->previous == d->current)
        return -1;
    d->current = d->previous;
    return 0;
}

static XmlRpc::XmlRpcClient* MakeClient(TMyData* d) {
    try {
        XmlRpc::XmlRpcClient* c = new XmlRpc::XmlRpcClient(d->host, d->port);
        XmlRpc::setVerbosity(0);
        return c;
    } catch (...) {
        return nullptr;
    }
}

int stateInit(TMyData* d) {
    if (!d)
        return -1;
    if (!d->scratch) {
        d->scratch.reset(new TStateScratch());
        d->periodUs = 2000000;
    }
    printf("Connecting to Rotavia on %s:%d ... ", d->host, d->port);
    if (!d->client) {
        d->client = MakeClient(d);
        if (!d->client) {
            d->watchdog = 0;
            printf("FAILED\n");
            return -1;
        }
    }
    XmlRpc::setVerbosity(0);
    printf("OK!\n");
    d->scratch.reset();
    SetNextState(d, stateRotaviaPoll);
    d->watchdog = 0;
    return 0;
}

static bool IsInt(const XmlRpc::XmlRpcValue& v) {
    return v.getType() == XmlRpc::XmlRpcValue::TypeInt;
}

static int IntAt(const XmlRpc::XmlRpcValue& a, int i) {
    if (i >= a.size())
        return 0;  // filled up: a missing element counts as 0
    const XmlRpc::XmlRpcValue& v = a[i];
    if (!IsInt(v))
        throw TAnswerError{"element is not an int"};
    return static_cast<int>(const_cast<XmlRpc::XmlRpcValue&>(v));
}

void StoreGameAnswer(TMyData* d, const XmlRpc::XmlRpcValue& answer) {
    if (answer.getType() != XmlRpc::XmlRpcValue::TypeArray)
        throw TAnswerError{"answer is not an array"};
    const int n = answer.size();
    TGameStateData* g = d->game.get();
    g->phase = static_cast<int16_t>(IntAt(answer, 0));
    g->timeLeft = static_cast<int16_t>(IntAt(answer, 1));
    g->gameId = IntAt(answer, 2);
    g->winNumber = static_cast<int16_t>(IntAt(answer, 3));
    g->fullGameTime = IntAt(answer, 4);
    g->fullBetTime = IntAt(answer, 5);
    g->timeLeftPercent = static_cast<int16_t>(IntAt(answer, 6));
    if (n > 7)
        g->doors = static_cast<uint8_t>(IntAt(answer, 7));
    if (n > 8)
        g->lastBallLaps = IntAt(answer, 8);
    if (n > 9)
        g->lastBlowTime = IntAt(answer, 9);
    if (n > 10)
        g->lastWheelSpeedAtBlow = IntAt(answer, 10);
    if (n > 11)
        g->jackpotLuckyNumber = IntAt(answer, 11);
    if (n > 12)
        g->jackpotPotCents = IntAt(answer, 12);
    if (n > 13) {
        const XmlRpc::XmlRpcValue& v = answer[13];
        if (v.getType() != XmlRpc::XmlRpcValue::TypeString)
            throw TAnswerError{"element 13 is not a string"};
        g->jackpotStatus = static_cast<std::string>(const_cast<XmlRpc::XmlRpcValue&>(v));
    }
    if (n > 14)
        g->jackpotGame = IntAt(answer, 14);
    if (n > 15)
        g->bonusSpinGame = IntAt(answer, 15);
    if (n > 16)
        g->bonusSpinPercent = IntAt(answer, 16);
    if (n > 17)
        g->freeSpinNext = IntAt(answer, 17);
    if (n > 18)
        g->startPressedByOther = IntAt(answer, 18);
}

void StoreWheelAnswer(TMyData* d, const XmlRpc::XmlRpcValue& answer) {
    if (answer.getType() != XmlRpc::XmlRpcValue::TypeArray)
        throw TAnswerError{"answer is not an array"};
    TCylinderStateData* w = d->wheel.get();
    w->flags = static_cast<uint8_t>(IntAt(answer, 0));
    (void)IntAt(answer, 6);
    w->currentWinNumber = static_cast<uint8_t>(IntAt(answer, 1));
    w->wheelSpeed = static_cast<uint8_t>(IntAt(answer, 2));
    w->cyclesInGame = static_cast<int16_t>(IntAt(answer, 4));
    w->errorCode = static_cast<uint8_t>(IntAt(answer, 5));
    w->currentSlot = static_cast<uint8_t>(IntAt(answer, 7));
    w->motorSpeedIndex = static_cast<uint8_t>(IntAt(answer, 8));
    w->motorSpeedRegister = static_cast<uint8_t>(IntAt(answer, 3));
    w->serialNumber = static_cast<uint16_t>(IntAt(answer, 9) & 0xFF);
}

static void RaiseDoorActions(TMyData* d, uint8_t before, uint8_t after) {
    static const char* const open[4] = {kActionOpenCoupola, kActionOpenBigDoor, kActionOpenSmallDoor,
                                        kActionOpenCashBox};
    static const char* const close[4] = {kActionCloseCoupola, kActionCloseBigDoor, kActionCloseSmallDoor,
                                         kActionCloseCashBox};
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
        d->periodUs = 50000;
        d->scratch.reset(new TStateScratch());
        d->lastGamePoll = 0;
        d->lastWheelPoll = 0;
    }
    TStateScratch* s = d->scratch.get();
    {
        std::lock_guard<std::mutex> g(d->pollLock);
        s->gamePeriod = d->poll->gamePeriod;
        s->wheelPeriod = d->poll->wheelPeriod;
    }
    if (s->gamePeriod != 0 && IsTime(d, d->lastGamePoll, s->gamePeriod, true)) {
        {
            std::lock_guard<std::mutex> g(d->pollLock);
            s->creditChanged = d->poll->creditChanged;
            s->betsChanged = d->poll->betsChanged;
            d->poll->creditChanged = 0;
            d->poll->betsChanged = 0;
        }
        XmlRpc::XmlRpcValue params(static_cast<int>(s->betsChanged) + 2 * static_cast<int>(s->creditChanged));
        XmlRpc::XmlRpcValue result;
        if (CallBounded(d->client, "GetGameState", params, result, d->options.callTimeoutMs)) {
            d->watchdog = 0;
            uint8_t before, after;
            {
                std::lock_guard<std::mutex> g(d->gameLock);
                before = d->game->doors;
                StoreGameAnswer(d, result);
                after = d->game->doors;
            }
            RaiseDoorActions(d, before, after);
            std::lock_guard<std::mutex> g(d->pollLock);
            d->poll->communicationOK = 1;
            s->gamePeriod = d->poll->gamePeriod;
            s->wheelPeriod = d->poll->wheelPeriod;
            d->poll->responseSize = result.size() < 7 ? 7 : result.size();
        } else {
            Log(d, "zqclient: XMLRPC GetGameState() request failed.");
        }
    }
    if (s->wheelPeriod != 0 && IsTime(d, d->lastWheelPoll, s->wheelPeriod, true)) {
        XmlRpc::XmlRpcValue params, result;
        if (CallBounded(d->client, "GetCylinderState", params, result, d->options.callTimeoutMs)) {
            d->watchdog = 0;
            {
                std::lock_guard<std::mutex> g(d->wheelLock);
                StoreWheelAnswer(d, result);
            }
            std::lock_guard<std::mutex> g(d->pollLock);
            d->poll->communicationOK = 1;
            s->gamePeriod = d->poll->gamePeriod;
            s->wheelPeriod = d->poll->wheelPeriod;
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
        method = cmd->Method;
    }
    const int r = cmd->Execute(d->client);  // may free cmd (results 1 and 2)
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
    d->watchdog = 0;
    printf("Connecting to Rotavia on %s:%d ... ", d->host, d->port);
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
    if (CallBounded(d->client, "GetGameState", params, result, d->options.callTimeoutMs)) {
        d->periodUs = 200000;
        s->goodCount++;
        printf("%d. response ok.\n", s->goodCount);
    } else {
        d->periodUs = 5000000;
        s->goodCount = 0;
        printf("Error\n");
    }
    if (s->goodCount > 10) {
        d->periodUs = 50000;
        Log(d, "zqclient: Communication OK!");
        {
            std::lock_guard<std::mutex> g(d->pollLock);
            d->poll->communicationOK = 1;
        }
        d->scratch.reset();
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
            d->current(d);
            d->watchdog++;
            if (d->watchdog > 50) {
                d->watchdog = 0;
                d->scratch.reset();
                Log(d, "zqclient main Watchdog occoured");
                SetNextState(d, stateCommunicationError);
            }
            SleepUs(d, d->periodUs);
        } catch (const TAnswerError&) {
            // a wrongly typed answer ends the turn; the next poll comes when due
        } catch (const XmlRpc::XmlRpcException&) {
        } catch (const std::exception&) {
        }
    }
}

// ---------------------------------------------------------------------------
// Life cycle

void* Init(char* host, int port) {
    return Init(static_cast<const char*>(host), port, TDriverOptions());
}

void* Init(const char* host, int port, const TDriverOptions& options) {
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

// Internal records of the central-server driver (shared by its sources).
#ifndef LINK_ZQCLIENTDRV_INTERNAL_H
#define LINK_ZQCLIENTDRV_INTERNAL_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "link/RpcCommand.h"
#include "link/zqclientdrv.h"

namespace zqclientdrv {

struct TMyData;
typedef int (*TStateFn)(TMyData*);

struct TGameStateData {
    int16_t phase = kPhaseNoCommunication;
    int16_t timeLeft = 0;
    int32_t gameId = 0;
    int16_t winNumber = -1;
    int32_t fullGameTime = 0;
    int32_t fullBetTime = 0;
    int16_t timeLeftPercent = 100;
    uint8_t doors = 0;
    int32_t lastBallLaps = 0;
    int32_t lastBlowTime = 0;
    int32_t lastWheelSpeedAtBlow = 0;
    int32_t jackpotLuckyNumber = 0;
    int32_t jackpotPotCents = 0;
    std::string jackpotStatus = "NO_DATA";
    int32_t jackpotGame = -1;
    int32_t bonusSpinGame = 0;
    int32_t bonusSpinPercent = 100;
    int32_t freeSpinNext = 0;
    int32_t startPressedByOther = 0;
};

struct TCylinderStateData {
    uint8_t flags = 255;
    uint8_t currentWinNumber = 255;
    uint8_t wheelSpeed = 0;
    uint8_t motorSpeedRegister = 255;
    int16_t cyclesInGame = 0;
    uint8_t errorCode = 255;
    uint8_t currentSlot = 255;
    uint8_t motorSpeedIndex = 255;
    uint16_t serialNumber = 0;
};

struct TPollData {
    uint8_t communicationOK = 0;
    uint32_t wheelPeriod = 0;
    uint32_t gamePeriod = 0;
    int32_t responseSize = 0;
    uint8_t creditChanged = 0;
    uint8_t betsChanged = 0;
};

// Per-state working data; made on a state's first turn, freed when it is left.
struct TStateScratch {
    uint32_t gamePeriod = 0;
    uint32_t wheelPeriod = 0;
    uint8_t creditChanged = 0;
    uint8_t betsChanged = 0;
    uint32_t enteredTick = 0;
    uint16_t goodCount = 0;
};

struct TMyData {
    TStateFn current = nullptr;
    TStateFn previous = nullptr;
    std::unique_ptr<TStateScratch> scratch;
    uint32_t periodUs = 100000;
    int watchdog = 0;
    std::thread thread;
    bool stop = false;
    std::mutex stopLock;
    std::deque<TRpcCommand*> queue;
    std::mutex queueLock;
    std::unique_ptr<TGameStateData> game;
    std::mutex gameLock;
    std::unique_ptr<TCylinderStateData> wheel;
    std::mutex wheelLock;
    std::unique_ptr<TPollData> poll;
    std::mutex pollLock;
    uint32_t lastGamePoll = 0;
    uint32_t lastWheelPoll = 0;
    char host[16] = {0};
    int port = 0;
    TBoundedClient* client = nullptr;
    TDriverOptions options;
};

uint32_t Ticks(TMyData* d);
void SleepUs(TMyData* d, uint32_t us);
bool IsTime(TMyData* d, uint32_t& last, uint32_t period, bool update);
void Log(TMyData* d, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void RaiseAction(TMyData* d, const char* name);

void SetNextState(TMyData* d, TStateFn state);
int SetPreviousState(TMyData* d);
int MainInThread(void* handle);
int stateInit(TMyData* d);
int stateRotaviaPoll(TMyData* d);
int stateExecuteRpcCommand(TMyData* d);
int stateCommunicationError(TMyData* d);

// Reads a whole answer into a copy of its record (fields the answer does not
// carry keep the copy's values). False, with the reason, for an answer that is
// not whole: not an array, shorter than its layout, an element of another type,
// or a value outside its field's range. Nothing is stored then.
bool ReadGameAnswer(const XmlRpc::XmlRpcValue& answer, TGameStateData& out, std::string& why);
bool ReadWheelAnswer(const XmlRpc::XmlRpcValue& answer, TCylinderStateData& out, std::string& why);

// Queueing (Part of the command queue): 0 queued, -2 full, -1 failure.
int QueueFireAndForget(TMyData* d, const char* method, const XmlRpc::XmlRpcValue& input);
// Synchronous: 0 answered (answer filled), -2 full, -4 no answer in time or fault, -1 failure.
int QueueAndWait(TMyData* d, const char* method, const XmlRpc::XmlRpcValue& input, XmlRpc::XmlRpcValue& answer);

}  // namespace zqclientdrv

#endif

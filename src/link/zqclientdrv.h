// Central game and wheel server driver.
//
// One thread per handle polls the central server over XML-RPC ("GetGameState",
// "GetCylinderState"), keeps the last answers in records that any thread reads
// through the getters below (never waiting for the network), and sends queued
// commands one at a time. Every XML-RPC call is bounded in time.
#ifndef LINK_ZQCLIENTDRV_H
#define LINK_ZQCLIENTDRV_H

#include <cstdint>
#include <string>
#include <vector>

namespace XmlRpc {
class XmlRpcClient;
class XmlRpcValue;
}  // namespace XmlRpc

namespace zqclientdrv {

// ---------------------------------------------------------------------------
// Names the driver raises as named actions when the server reports door changes.
extern const char* const kActionOpenCoupola;     // "zqdrvOpenCoupola"
extern const char* const kActionCloseCoupola;    // "zqdrvCloseCoupola"
extern const char* const kActionOpenBigDoor;     // "zqdrvOpenBigDoor"
extern const char* const kActionCloseBigDoor;    // "zqdrvCloseBigDoor"
extern const char* const kActionOpenSmallDoor;   // "zqdrvOpenSmallDoor"
extern const char* const kActionCloseSmallDoor;  // "zqdrvCloseSmallDoor"
extern const char* const kActionOpenCashBox;     // "zqdrvOpenCashBox"
extern const char* const kActionCloseCashBox;    // "zqdrvCloseCashBox"

// Event codes of the driver (results and phases the callers compare against).
enum {
    ZQ_OK = 0,
    ZQ_ERROR = -1,
    ZQ_QUEUE_FULL = -2,
    ZQ_LINK_DOWN = -3,       // IncrementGlobalMecanicalCounter with the link down
    ZQ_TIMEOUT = -4,         // IncrementGlobalMecanicalCounter without answer
    ZQ_J_NO_ANSWER = -200,   // jGamble: no answer in time
    ZQ_J_QUEUE_FULL = -211,  // jackpot commands: queue full
    ZQ_J_FAILURE = -212,     // jackpot commands: failure
};
const int16_t kPhaseNoCommunication = 71;  // phase before the first answer / in the error state
const unsigned kMaxQueuedCommands = 100;
const int kCommandAttempts = 5;
const unsigned kSyncWaitMs = 5000;

// Error marks of the script operations.
extern const char* const kScriptError1;   // "!Error1!"
extern const char* const kScriptError2;   // "!Error2!"
extern const char* const kScriptError3;   // "!Error3!"
extern const char* const kScriptNoData;   // "!NoData!"
extern const char* const kScriptTimeout;  // "!timeout!"
// What a file-rewriting line answers when it left the file as it was.
extern const char* const kScriptNotWritten;  // "!NotWritten!"
// What a rule move prints before "UNDONE" or "FINISHED" when it settled a
// move that was cut off.
extern const char* const kScriptRecovered;  // "!Recovered!"

// Access code sent with "SetDateTime", "RunScript" and "RunScriptDetach".
// The terminal reads it from the parameter kAccessCodeParam (default
// kDefaultAccessCode) and hands it to Init through TDriverOptions. Never logged.
extern const char* const kAccessCodeParam;    // "RPC_ACCESS_CODE"
extern const char* const kDefaultAccessCode;  // "r0t4v1a7"

// ---------------------------------------------------------------------------
// Hooks and options. All optional: without hooks the driver writes its log
// lines through the application's log manager (log type 0, game id 0) and
// raises door actions through the application's action manager.
typedef void (*TLogHook)(void* user, int logType, const char* text);
typedef void (*TActionHook)(void* user, const char* name, void* data);
typedef uint32_t (*TTicksHook)(void* user);           // milliseconds
typedef void (*TSleepHook)(void* user, uint32_t us);  // microseconds

struct TDriverOptions {
    std::string accessCode = kDefaultAccessCode;
    unsigned callTimeoutMs = 2000;  // bound of one XML-RPC call
    TLogHook log = nullptr;
    void* logUser = nullptr;
    TActionHook action = nullptr;
    void* actionUser = nullptr;
    // Time seams for tests (default: velmo::GetTicks / velmo::Delay).
    TTicksHook ticks = nullptr;
    TSleepHook sleep = nullptr;
    void* timeUser = nullptr;
};

// ---------------------------------------------------------------------------
// Life cycle (thread and states)
void* Init(char* host, int port);
void* Init(const char* host, int port, const TDriverOptions& options = TDriverOptions());
void Destroy(void* handle);
int PostSDLEvent(int code, void* data1, void* data2);

// ---------------------------------------------------------------------------
// Game and wheel state: setters (0, or -1 without a handle)
int SetGamePollTime(void* handle, unsigned int ms);
int SetCylinderPollTime(void* handle, unsigned int ms);
int SetBetFlag(void* handle);
int SetCreditOnTableFlag(void* handle);

// Getters (cached values; never touch the network)
bool IsServerCommunicationOK(void* handle);
int GetGameResponseSize(void* handle);
int16_t GamePhase(void* handle);
int16_t TimeLeft(void* handle);
int GameID(void* handle);
int16_t GameWinNumber(void* handle);
int FullGameTimeWas(void* handle);
int FullBetTimeWas(void* handle);
int16_t TimeLeftPercent(void* handle);
int LastBallLapsCount(void* handle);
int LastBlowTimeWas(void* handle);
int LastWheelSpeedAtBlow(void* handle);
int JackpotLuckyNumber(void* handle);
int JackpotPotValueCents(void* handle);
std::string JackpotStatus(void* handle);
int IsJackpotGame(void* handle);
int IsBonusSpinGame(void* handle);
int GetBonusSpinSuggestedMultiplicatorPercent(void* handle);
int IsFreeSpinInNextGame(void* handle);
int WasStartButtonPressedByOtherClient(void* handle);

bool IsZeroSlot(void* handle);
bool IsSlot(void* handle);
bool IsDoorOpen(void* handle);
bool IsCoverOpen(void* handle);
bool IsBallOnWheel(void* handle);
bool IsBallRotating(void* handle);
bool IsBallReady(void* handle);
bool IsBlowEnabled(void* handle);
int16_t CurrentWinNumber(void* handle);
int16_t WheelSpeed(void* handle);
uint8_t MotorSpeedRegister(void* handle);
int16_t CyclesInGame(void* handle);
uint8_t ErrorCode(void* handle);
int16_t CurrentSlot(void* handle);
uint8_t MotorSpeedIndex(void* handle);
uint16_t SerialNumber(void* handle);

// ---------------------------------------------------------------------------
// Central-server commands (fire and forget: 0 queued, -2 queue full, -1 error)
int GameStart(void* handle);
int ContinueGame(void* handle);
int PauseGame(void* handle);
int ResumeGame(void* handle);
int ResetGame(void* handle);
int RestartGame(void* handle);
int RaiseDrum(void* handle);
int OpenCylinderCover(void* handle);
int StopCylinderCover(void* handle);
int CloseCylinderCover(void* handle);

int SetNextPhase(void* handle, int phase);
int FinishGame(void* handle, int value);
int SetAfterGameFinishState(void* handle, int state);
int SetMotorSpeed(void* handle, unsigned short speed, short second);
int SetMotorSpeedRegister(void* handle, unsigned char value, short second);
int Blow(void* handle, unsigned int value, short second);
int SetBetCreditStatus(void* handle, bool bets, bool credit);
int SetTime(void* handle, short a, short b, short c, short d, short e);

int SendSMS(void* handle, std::string text);
int SendSMS(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
int SendSMSInfo(void* handle, std::string text);
int SendSMSInfo(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
int SendSMSWarnig(void* handle, std::string text);
int SendSMSWarnig(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));
int SendSMSError(void* handle, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Jackpot commands (0 queued or link down, -211 queue full, -212 failure, -1 no handle)
int jReset(void* handle, std::string jackpot, std::string& message);
int jSetToValue(void* handle, std::string jackpot, int value, std::string& message);
int jOnOff(void* handle, std::string jackpot, short on, std::string& message);
int jBet(void* handle, std::string jackpot, std::string station, int amount, std::string& message);

// Synchronous operations (wait at most 5000 ms)
int IncrementGlobalMecanicalCounter(void* handle, int counter, unsigned int amount);
int CurrentTimestamp(void* handle);
int jGamble(void* handle, std::string jackpot, std::string station, short a, long b, long& win, std::string& message);

// ---------------------------------------------------------------------------
// Remote scripts and configuration files
std::string ExecuteBashScript(void* handle, std::string script, unsigned int unused);
int ExecuteBashScriptDetach(void* handle, std::string script);
std::string PopLogHistory(void* handle, unsigned int unused);
std::string GetFileParam(void* handle, std::string file, std::string key, bool quoted, std::string field);
// Rewrites the lines of `file` (a symbolic link's target: the link stays)
// that begin with `key` (with `current`: only those where `before` and
// `current` follow the key, then a blank or the line's end) to the key,
// `before`, `value` and `after`, through a flushed copy that keeps the file's
// owner and mode and is renamed over it.  0 rewritten; -1
// refused (no handle, an empty file, key or value, a field that cannot go into
// the line); -2 the server did not rewrite it (no such line, a failed step,
// no answer): the file is left as it was.
int SetFileParam(void* handle, std::string file, std::string key, std::string value, bool quoted, std::string before,
                 std::string after, std::string current = std::string());

// Moves a rule of one or more files from port `current` to `port`: in the
// lines that begin with `key`, a blank and `current` (then a blank or the
// line's end) only the port changes, in every file (a symbolic link's target)
// or in none. A move of these files cut off before its end is settled first:
// back to `current`, the port the caller has stored, or finished when every
// file had its new text; leftovers that settle no port change nothing.
// Refused when a file lacks the rule or another rule of a file already takes
// `port` as destination port, alone, in a list or in a range (the OUTPUT
// chain aside). Files that hold the rule, alone, at another port and none at
// `current` count as at that port only after a move from `current` to it was
// recorded on the files (a line whose answer never came): at `port`, moved;
// at another, moved on from there. The line must fit in 2047 characters with
// the files' names.
struct TRuleMove {
    // 0 moved; -1 not sent (no handle, a port that is not 1 to 65535, the
    // same port, a field that cannot go into the line); -2 not moved.
    int result = -1;
    // -2: "NORULE", "INUSE", "FAILED", "DISAGREE" (the file could not be put
    // back after another failed), "HALFDONE" (a move cut off that the files
    // left cannot settle), or the driver's failure text when the line did not
    // answer.
    std::string reason;
    std::string file;  // the file (a symbolic link's target)
    std::string rule;  // "IN USE": the rule that has the port
    // A move cut off before was settled first: "UNDONE" (its files back
    // where it began) or "FINISHED" (at the port it made); empty: none.
    std::string recovered;
};
TRuleMove MoveRulePort(void* handle, const std::vector<std::string>& files, const std::string& key,
                       const std::string& current, const std::string& port);

// Shell-line builders used by GetFileParam / SetFileParam / MoveRulePort (exposed for tests).
// Empty text when a value cannot be put safely into the line (control
// characters) or the line would exceed 1023 characters.
std::string BuildGetFileParamLine(const std::string& file, const std::string& key, bool quoted,
                                  const std::string& field);
std::string BuildSetFileParamLine(const std::string& file, const std::string& key, const std::string& value,
                                  bool quoted, const std::string& before, const std::string& after,
                                  const std::string& current = std::string());
std::string BuildMoveRulePortLine(const std::vector<std::string>& files, const std::string& key,
                                  const std::string& current, const std::string& port);

}  // namespace zqclientdrv

#endif

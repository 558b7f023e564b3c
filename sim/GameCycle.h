// Game cycle of one roulette table as the game master runs it.
//
// The cycle is a pure state machine driven by Tick(now): it never reads a
// clock, sleeps or draws randomness of its own (the seed is an option), so the
// server loop and the tests drive it with their own time.
#ifndef SIM_GAMECYCLE_H
#define SIM_GAMECYCLE_H

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace gm {

// Phases the table reports in element 0 of "GetGameState".
enum Phase : int {
    kPhasePaused = 0,           // game paused (a game error for the stations)
    kPhaseStartup = 10,         // table starting up; stations keep waiting
    kPhaseNewGame = 20,         // new game id, bets not open yet
    kPhaseBetsOpen = 21,        // bets open, first seconds
    kPhaseBetsOpenMain = 22,    // bets open
    kPhaseLastBets = 23,        // bets open, last seconds
    kPhaseStartPressed = 24,    // bets open, a station pressed start: closing soon
    kPhaseBetsClosed = 30,      // no more bets, ball launched
    kPhaseBallSpinning = 31,    // ball on the wheel
    kPhaseResult = 35,          // winning number known
    kPhaseWaiting = 40,         // table waits before the next game (after money collection)
    kPhaseDatabaseRepair = 52,  // the winning number waits for the database
};

// Values of "SetAfterGameFinishState".
enum AfterGameState : int {
    kAfterCancel = 20,
    kAfterRestart = 100,
    kAfterRestartAllStations = 107,
    kAfterShutdown = 106,
    kAfterMoneyCollect = 120,
};

struct Timings {
    int startupMs = 3000;       // phase 10 after the start of the table
    int newGameMs = 2000;       // phase 20
    int betsMs = 25000;         // phases 21 to 23 together
    int firstBetsMs = 2000;     // phase 21 at the start of the betting time
    int lastBetsMs = 5000;      // phase 23 at the end of the betting time
    int startPressedMs = 3000;  // phase 24: betting time left after a start
    int closedMs = 3000;        // phase 30
    int spinMs = 15000;         // phase 31
    int resultMs = 10000;       // phase 35
    int waitingMs = 2000;       // phase 40
    int powerMs = 60000;        // restart and shut-down phases held before start-up
};

struct CycleOptions {
    Timings timings;
    bool doubleZero = false;
    uint32_t seed = 1;
    int jackpotEvery = 30;           // every how many game ids a jackpot game is played
    int potStartCents = 100000;      // pot after a reset
    int potIncrementCents = 50;      // pot growth per game
    int betContributionPercent = 1;  // share of a reported jackpot bet added to the pot
    int serialNumber = 4242;         // wheel serial number
    bool externalJackpot = false;    // pot and status come from the jackpot database
};

// The 19 elements of the "GetGameState" answer.
struct GameState {
    int phase = kPhaseStartup;
    int timeLeft = 0;  // seconds left in the current phase
    int gameId = 0;
    int winNumber = -1;
    int fullGameTime = 0;  // seconds of one whole game
    int fullBetTime = 0;   // seconds of betting time
    int timeLeftPercent = 100;
    int doors = 0;  // bit 0 cupola, 1 big door, 2 small door, 3 cash box
    int ballLaps = 0;
    int blowTime = 0;
    int wheelSpeedAtBlow = 0;
    int luckyNumber = 0;
    int potCents = 0;
    std::string jackpotStatus = "COUNTING";
    int jackpotGame = 0;
    int bonusSpinGame = 0;
    int bonusMultiplicatorPercent = 100;
    int freeSpinNextGame = 0;
    int startPressedByOther = 0;
};

// The ten elements of the "GetCylinderState" answer.
struct WheelState {
    int values[10] = {0};
};

class GameCycle {
public:
    // Called when a game gets its winning number (game id, number). Returns
    // false when the number could not be booked for want of the database: the
    // table then shows phase 52 (database repair), keeps the number back and
    // tries again every second.
    using WinHook = std::function<bool(int, int)>;
    // Called when a new game id is taken (game id); returns the id to use,
    // which is larger when the database already holds that game.
    using NewGameHook = std::function<int(int)>;

    GameCycle(const CycleOptions& options, int64_t nowMs, int lastGameId);

    void SetWinHook(WinHook hook) { winHook_ = std::move(hook); }
    void SetNewGameHook(NewGameHook hook) { newGameHook_ = std::move(hook); }

    // Moves the cycle on to `nowMs` (milliseconds of any monotonic clock).
    // Stages whose time ran out meanwhile are all passed through in order.
    void Tick(int64_t nowMs);

    GameState State() const;
    WheelState Wheel() const;
    int Stage() const { return stage_; }  // the cycle's own phase (no override)
    int64_t RemainingMs() const { return remainingMs_; }
    bool Frozen() const { return override_ >= 0 || held_ || bookingPending_; }

    // Commands of the stations.
    void GameStart();                        // "GameStart": close the betting time soon
    void Pause();                            // "PauseSA"
    void Resume();                           // "ResumeSA", "GameContinue"
    void Reset();                            // "ResetSA": drop the game, start a new one
    void Restart();                          // "RestartGame": start-up again
    void FinishGame();                       // "FinishGame": close bets now
    int SetAfterGameFinishState(int state);  // 0 accepted, -1 unknown value
    void SetNextPhase(int phase);            // jump to a cycle phase, or hold any other

    // Test controls.
    void OverridePhase(int phase, int64_t forMs, int64_t nowMs);  // forMs <= 0: until Resume
    void Advance();                                               // end the current stage at the next tick
    int SetNextWinNumber(int number);                             // 0 accepted, -1 out of range
    void SetDoors(int bits) { state_.doors = bits & 0x0F; }
    void SetJackpotStatus(const std::string& s) { state_.jackpotStatus = s; }
    void SetPot(int cents) { state_.potCents = cents; }
    void SetLuckyNumber(int n) { state_.luckyNumber = n; }
    void SetJackpotGameOverride(int v) { jackpotGameOverride_ = v; }  // -1 automatic

    // Jackpot commands.
    void JackpotReset();
    void JackpotSetToValue(int cents) { state_.potCents = cents; }
    void JackpotOnOff(bool on);
    void JackpotBet(int amountCents);

    int PendingAfterGameState() const { return pendingAfter_; }
    int MaxWinNumber() const { return options_.doubleZero ? 37 : 36; }

private:
    void EnterStage(int stage);
    void EndStage();
    int DrawNumber();
    int PhaseOfStage() const;
    bool Book(int win);

    CycleOptions options_;
    std::mt19937 rng_;
    WinHook winHook_;
    NewGameHook newGameHook_;
    GameState state_;
    int stage_ = kPhaseStartup;
    int64_t remainingMs_ = 0;
    int64_t lastTickMs_ = 0;
    int override_ = -1;            // phase shown instead of the cycle's, cycle frozen
    int64_t overrideUntilMs_ = 0;  // 0: until Resume
    bool held_ = false;            // power stage held until cancelled
    int heldPhase_ = 0;
    int pendingAfter_ = 0;  // after-game state to obey at the end of the game
    int forcedWin_ = -1;
    bool bookingPending_ = false;  // drawn number not booked yet
    int pendingWin_ = -1;
    int64_t nextBookingMs_ = 0;
    bool startPressed_ = false;
    bool jackpotOn_ = true;
    int jackpotGameOverride_ = -1;
};

}  // namespace gm

#endif

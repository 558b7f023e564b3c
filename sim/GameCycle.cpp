// The game master simulator's game cycle: phases, timings, winning numbers and faults.
#include "GameCycle.h"

#include <algorithm>

namespace gm {

namespace {

// Stages 100 through 121 count as power stages. Each gets the power time on entry except
// kAfterMoneyCollect and 121, which hold, and when one ends, startup follows.
bool IsPowerStage(int stage) {
    return stage >= 100 && stage <= 121;
}

// Rounds up to whole seconds: 1 ms gives 1, 1000 gives 1, 1001 gives 2, and zero or less gives 0.
int SecondsUp(int64_t ms) {
    return ms <= 0 ? 0 : static_cast<int>((ms + 999) / 1000);
}

}  // namespace

// Clamps the timings: betsMs is at least 1, which guarantees Tick's catch-up loop ends, and first
// and last bets fit within [0, betsMs]. fullGameTime sums five phase times in 64 bits and
// truncates to seconds, e.g. 5000+25000+3000+15000+7000 ms gives 55.
GameCycle::GameCycle(const CycleOptions& options, int64_t nowMs, int lastGameId)
    : options_(options), rng_(options.seed) {
    Timings& t = options_.timings;
    t.betsMs = std::max(t.betsMs, 1);
    t.firstBetsMs = std::min(std::max(t.firstBetsMs, 0), t.betsMs);
    t.lastBetsMs = std::min(std::max(t.lastBetsMs, 0), t.betsMs);
    if (options_.jackpotEvery < 1)
        options_.jackpotEvery = 30;
    state_.gameId = std::max(lastGameId, 0);
    state_.potCents = options_.potStartCents;
    state_.fullBetTime = t.betsMs / 1000;
    state_.fullGameTime =
        static_cast<int>((static_cast<int64_t>(t.newGameMs) + t.betsMs + t.closedMs + t.spinMs + t.resultMs) / 1000);
    state_.luckyNumber = DrawNumber();
    lastTickMs_ = nowMs;
    EnterStage(kPhaseStartup);
}

// Draws uniformly from 0 to MaxWinNumber inclusive from the seeded engine. One seed repeats the
// same numbers only if the draws happen in the same order.
int GameCycle::DrawNumber() {
    std::uniform_int_distribution<int> d(0, MaxWinNumber());
    return d(rng_);
}

// Every entry clears held_ and restarts remainingMs_ from the stage's own time.
void GameCycle::EnterStage(int stage) {
    const Timings& t = options_.timings;
    stage_ = stage;
    held_ = false;
    switch (stage) {
        case kPhaseStartup:
            remainingMs_ = t.startupMs;
            state_.winNumber = -1;
            break;
        case kPhaseNewGame:
            ++state_.gameId;
            state_.winNumber = -1;
            state_.startPressedByOther = 0;
            startPressed_ = false;
            state_.luckyNumber = DrawNumber();
            // With the internal jackpot on, a RESET status goes back to COUNTING, and the pot
            // grows by the increment at each new game unless the status is WIN.
            if (jackpotOn_ && !options_.externalJackpot) {
                if (state_.jackpotStatus == "RESET")
                    state_.jackpotStatus = "COUNTING";
                if (state_.jackpotStatus != "WIN")
                    state_.potCents += options_.potIncrementCents;
            }
            remainingMs_ = t.newGameMs;
            // The hook may move the game id forward but never back.
            if (newGameHook_) {
                int id = newGameHook_(state_.gameId);
                if (id > state_.gameId)
                    state_.gameId = id;
            }
            break;
        case kPhaseBetsOpen:
            remainingMs_ = t.betsMs;
            break;
        case kPhaseBetsClosed:
            remainingMs_ = t.closedMs;
            break;
        case kPhaseBallSpinning:
            remainingMs_ = t.spinMs;
            break;
        case kPhaseResult: {
            // A forced number is used once and cleared. The ball data is drawn after the winning
            // number, so the order of draws is fixed.
            int win = forcedWin_ >= 0 ? forcedWin_ : DrawNumber();
            forcedWin_ = -1;
            std::uniform_int_distribution<int> laps(8, 20), blow(800, 1500), speed(20, 40);
            state_.ballLaps = laps(rng_);
            state_.blowTime = blow(rng_);
            state_.wheelSpeedAtBlow = speed(rng_);
            remainingMs_ = t.resultMs;
            // If booking is refused, the number waits in pendingWin_, hidden as -1, and Tick
            // retries it after a second. Meanwhile State reports kPhaseDatabaseRepair.
            if (!Book(win)) {
                // Shown only once it is booked, so every station's recovery finds it.
                bookingPending_ = true;
                pendingWin_ = win;
                state_.winNumber = -1;
                nextBookingMs_ = lastTickMs_ + 1000;
            }
            break;
        }
        case kPhaseWaiting:
            remainingMs_ = t.waitingMs;
            break;
        default:
            if (IsPowerStage(stage)) {
                if (stage == kAfterMoneyCollect || stage == 121) {
                    held_ = true;
                    remainingMs_ = 0;
                } else {
                    remainingMs_ = t.powerMs;
                }
            } else {
                // An unknown stage gets no time, so the next Tick ends it and EndStage starts a
                // new game.
                remainingMs_ = 0;
            }
            break;
    }
}

// The win hook may refuse a booking. On success, the jackpot goes to WIN only in a jackpot game,
// as State reports it including any override, when the win equals the lucky number and the status
// is COUNTING.
bool GameCycle::Book(int win) {
    if (winHook_ && !winHook_(state_.gameId, win))
        return false;
    state_.winNumber = win;
    if (jackpotOn_ && !options_.externalJackpot && State().jackpotGame && win == state_.luckyNumber &&
        state_.jackpotStatus == "COUNTING")
        state_.jackpotStatus = "WIN";
    return true;
}

void GameCycle::EndStage() {
    switch (stage_) {
        case kPhaseStartup:
            EnterStage(kPhaseNewGame);
            break;
        case kPhaseNewGame:
            EnterStage(kPhaseBetsOpen);
            break;
        case kPhaseBetsOpen:
            EnterStage(kPhaseBetsClosed);
            break;
        case kPhaseBetsClosed:
            EnterStage(kPhaseBallSpinning);
            break;
        case kPhaseBallSpinning:
            EnterStage(kPhaseResult);
            break;
        case kPhaseResult: {
            // The after-game request is cleared before the next stage is entered, so it acts once.
            int after = pendingAfter_;
            pendingAfter_ = 0;
            switch (after) {
                case kAfterRestart:
                    EnterStage(100);
                    break;
                case kAfterRestartAllStations:
                    EnterStage(101);
                    break;
                case kAfterShutdown:
                    EnterStage(106);
                    break;
                case kAfterMoneyCollect:
                    EnterStage(kAfterMoneyCollect);
                    break;
                default:
                    EnterStage(kPhaseNewGame);
                    break;
            }
            break;
        }
        case kPhaseWaiting:
            EnterStage(kPhaseNewGame);
            break;
        default:
            if (IsPowerStage(stage_))
                EnterStage(kPhaseStartup);
            else
                EnterStage(kPhaseNewGame);
            break;
    }
}

void GameCycle::Tick(int64_t nowMs) {
    int64_t delta = nowMs - lastTickMs_;
    lastTickMs_ = nowMs;
    // If the clock goes back, the tick counts as zero time.
    if (delta < 0)
        delta = 0;
    if (override_ >= 0) {
        // Only time past the override's end advances the cycle: an end at 10000 and a tick at
        // 10300 with delta 500 gives 300. An override with no end time stands until it is cleared.
        if (overrideUntilMs_ > 0 && nowMs >= overrideUntilMs_) {
            delta = std::min(delta, nowMs - overrideUntilMs_);  // only the time after the override counts
            override_ = -1;
            overrideUntilMs_ = 0;
        } else {
            return;  // the cycle stands still while another phase is shown
        }
    }
    // While booking is pending, time does not run. Once the booking succeeds, the result is shown
    // for its full time.
    if (bookingPending_) {
        if (nowMs < nextBookingMs_)
            return;
        if (!Book(pendingWin_)) {
            nextBookingMs_ = nowMs + 1000;
            return;
        }
        bookingPending_ = false;
        remainingMs_ = options_.timings.resultMs;  // the result is shown for its full time
        return;
    }
    if (held_)
        return;
    remainingMs_ -= delta;
    // Pass through every stage whose time ran out (a long stall loses no game);
    // the betting time is at least 1 ms, so the loop always ends.
    int guard = 0;
    // Overshoot carries into the next stage: at -300 ms when bets close, spinning starts with
    // spinMs-300. The carry is dropped if the new stage holds or a booking is pending.
    while (remainingMs_ <= 0 && !held_ && !bookingPending_ && guard++ < 10000000) {
        int64_t carry = remainingMs_;
        EndStage();
        if (!held_ && !bookingPending_)
            remainingMs_ += carry;
    }
}

// Splits betting into sub-phases. With betsMs 20000, firstBetsMs 2000 and lastBetsMs 5000: 19000
// ms left gives bets open, 10000 gives main, and 4000 gives last bets.
int GameCycle::PhaseOfStage() const {
    if (stage_ == kPhaseBetsOpen) {
        const Timings& t = options_.timings;
        if (startPressed_)
            return kPhaseStartPressed;
        int64_t elapsed = t.betsMs - remainingMs_;
        if (elapsed < t.firstBetsMs)
            return kPhaseBetsOpen;  // every game opens with 21
        if (remainingMs_ <= t.lastBetsMs)
            return kPhaseLastBets;
        return kPhaseBetsOpenMain;
    }
    return stage_;
}

GameState GameCycle::State() const {
    GameState s = state_;
    // Phase precedence runs override, then pending booking, then stage.
    s.phase = override_ >= 0 ? override_ : bookingPending_ ? kPhaseDatabaseRepair : PhaseOfStage();
    s.timeLeft = held_ ? 0 : SecondsUp(remainingMs_);
    if (stage_ == kPhaseBetsOpen) {
        // Percent of betting time left: 5000 of 20000 ms gives 25.
        s.timeLeftPercent = static_cast<int>(std::max<int64_t>(remainingMs_, 0) * 100 / options_.timings.betsMs);
    } else if (stage_ == kPhaseStartup || stage_ == kPhaseNewGame) {
        s.timeLeftPercent = 100;
    } else {
        s.timeLeftPercent = 0;
    }
    if (jackpotGameOverride_ >= 0) {
        s.jackpotGame = jackpotGameOverride_;
    } else {
        // Unless overridden, every jackpotEvery-th game is a jackpot game, and game 0 never is.
        s.jackpotGame = (jackpotOn_ && s.gameId > 0 && s.gameId % options_.jackpotEvery == 0) ? 1 : 0;
    }
    if (!jackpotOn_)
        s.jackpotStatus = "OFF";
    return s;
}

WheelState GameCycle::Wheel() const {
    WheelState w;
    // Every value is built from State, so overrides and hidden pending wins show here too.
    GameState s = State();
    bool spinning = stage_ == kPhaseBallSpinning;
    bool result = stage_ == kPhaseResult;
    int flags = 0;
    if (stage_ == kPhaseBetsClosed)
        flags |= 1 << 0;  // blow enabled
    if (stage_ == kPhaseNewGame || stage_ == kPhaseBetsOpen || stage_ == kPhaseStartup)
        flags |= 1 << 1;  // ball ready
    if (spinning)
        flags |= 1 << 2;  // ball rotating
    if (spinning || result)
        flags |= 1 << 3;  // ball on wheel
    if (s.doors & 0x01)
        flags |= 1 << 4;  // cover open
    if (s.doors & 0x06)
        flags |= 1 << 5;  // door open
    if (result)
        flags |= 1 << 6;  // slot
    if (result && s.winNumber == 0)
        flags |= 1 << 7;  // zero slot
    w.values[0] = flags;
    w.values[1] = result ? s.winNumber : 255;
    w.values[2] = spinning ? 35 : 25;
    w.values[3] = 128;
    w.values[4] = (spinning || result) ? s.ballLaps : 0;
    w.values[5] = 0;
    w.values[6] = 0;
    w.values[7] = result ? s.winNumber : 255;
    w.values[8] = 3;
    w.values[9] = options_.serialNumber;
    return w;
}

void GameCycle::GameStart() {
    // Start can be pressed once per game, only while bets are open and nothing overrides. It
    // shortens the time left to at most startPressedMs and never lengthens it.
    if (override_ >= 0 || stage_ != kPhaseBetsOpen || startPressed_)
        return;
    startPressed_ = true;
    state_.startPressedByOther = 1;
    remainingMs_ = std::min<int64_t>(remainingMs_, options_.timings.startPressedMs);
}

void GameCycle::Pause() {
    // The override has no end time, so the cycle stands still until Resume or SetNextPhase.
    override_ = kPhasePaused;
    overrideUntilMs_ = 0;
}

void GameCycle::Resume() {
    override_ = -1;
    overrideUntilMs_ = 0;
    // Resume also releases a held stage into waiting.
    if (held_)
        EnterStage(kPhaseWaiting);
}

void GameCycle::Reset() {
    override_ = -1;
    overrideUntilMs_ = 0;
    // Entering a new game increments the game id.
    EnterStage(kPhaseNewGame);
}

void GameCycle::Restart() {
    override_ = -1;
    overrideUntilMs_ = 0;
    // Restart also drops a pending after-game request.
    pendingAfter_ = 0;
    EnterStage(kPhaseStartup);
}

void GameCycle::FinishGame() {
    // Betting then ends at the next Tick, with no time carried.
    if (stage_ == kPhaseBetsOpen)
        remainingMs_ = 0;
}

int GameCycle::SetAfterGameFinishState(int state) {
    switch (state) {
        // Cancel clears the request and releases a held stage. The other requests wait for the end
        // of the result stage, and unknown values return -1.
        case kAfterCancel:
            pendingAfter_ = 0;
            if (held_)
                EnterStage(kPhaseWaiting);
            return 0;
        case kAfterRestart:
        case kAfterRestartAllStations:
        case kAfterShutdown:
        case kAfterMoneyCollect:
            pendingAfter_ = state;
            return 0;
        default:
            return -1;
    }
}

void GameCycle::SetNextPhase(int phase) {
    switch (phase) {
        case kPhaseStartup:
        case kPhaseNewGame:
        case kPhaseBetsClosed:
        case kPhaseBallSpinning:
        case kPhaseResult:
        case kPhaseWaiting:
            override_ = -1;
            EnterStage(phase);
            break;
        case kPhaseBetsOpen:
        case kPhaseBetsOpenMain:
        case kPhaseLastBets:
        case kPhaseStartPressed:
            override_ = -1;
            // If bets are already open, the running betting time is kept.
            if (stage_ != kPhaseBetsOpen)
                EnterStage(kPhaseBetsOpen);
            break;
        default:
            // Any other number is shown as an override with no end time while the cycle stands
            // still.
            override_ = phase;
            overrideUntilMs_ = 0;
            break;
    }
}

void GameCycle::OverridePhase(int phase, int64_t forMs, int64_t nowMs) {
    override_ = phase;
    // A forMs of zero or less means the override has no end time.
    overrideUntilMs_ = forMs > 0 ? nowMs + forMs : 0;
}

void GameCycle::Advance() {
    if (override_ >= 0)
        return;
    if (held_) {
        EnterStage(kPhaseWaiting);
        return;
    }
    // The stage then ends at the next Tick.
    remainingMs_ = 0;
}

int GameCycle::SetNextWinNumber(int number) {
    // 37 is accepted on a single-zero table too, so the stations' handling of
    // an unpayable number can be driven.
    if (number < 0 || number > 37)
        return -1;
    // The forced number is used at the next result stage.
    forcedWin_ = number;
    return 0;
}

void GameCycle::JackpotReset() {
    state_.jackpotStatus = "RESET";
    state_.potCents = options_.potStartCents;
}

void GameCycle::JackpotOnOff(bool on) {
    jackpotOn_ = on;
    if (on && state_.jackpotStatus == "OFF")
        state_.jackpotStatus = "COUNTING";
}

void GameCycle::JackpotBet(int amountCents) {
    if (!jackpotOn_ || options_.externalJackpot || amountCents <= 0 || state_.jackpotStatus == "WIN")
        return;
    // The amount times the percent is computed in 64 bits and truncated: 250 cents at 10 % adds
    // 25.
    state_.potCents += static_cast<int>(static_cast<int64_t>(amountCents) * options_.betContributionPercent / 100);
}

}  // namespace gm

// The power and service states of the game automaton: commands of the
// central server obeyed between games.
#include "framework/Seams.h"
#include "game/GameSAStates.h"

namespace {
// Same one-poll-in-five test as the reminder in the error states.
bool ReminderDue(const velmo::TSAState* s) {
    return s->OnExecuteCounter % 5 == 1;
}
}  // namespace

// ------------------------------------------------------------------ Restart

int TStateRestart::OnEnter() {
    TGameSA* sa = SA();
    sa->Action("SAPowerRestartRouletteEnter");
    // Logged with game id 0, because the restart is not tied to a game.
    sa->Log(0x800, 0, "PowerRestart on master. Restarting playboard after about 60 secs...");
    // The database and pilot connections are dropped on entry, before any restart script runs on
    // later polls.
    sa->DB()->DBDisconnect();
    if (sa->DB()->HasPilot())
        sa->DB()->PilotDisconnect();
    return 0;
}

int TStateRestart::OnExecute() {
    const Uint32 n = OnExecuteCounter;
    // Each counter value runs its own step. On 2 the poll waits 60000 ms. On 3 it waits 5000 ms
    // more and runs the restart script only if the link is up. From 25 onward the script runs on
    // every poll whatever the link state.
    if (n == 2) {
        velmo::Delay(60000);
    } else if (n == 3) {
        velmo::Delay(5000);
        if (SA()->Link()->IsLinkOK())
            velmo::RunCommand("restart.sh&");
    } else if (n >= 25) {
        velmo::RunCommand("restart.sh&");
    }
    return 0;
}

// ------------------------------------------------------- RestartPlaystation

int TStateRestartPlaystation::OnEnter() {
    SA()->Action("SAPowerRestartPlaystationEnter");
    SA()->Log(0x800, SA()->CurrentGameID, "Restarting  playboard...");
    return 0;
}

int TStateRestartPlaystation::OnExecute() {
    // The escape key is posted on every poll of this state, not just once.
    SA()->Host()->PostEscapeKey();
    return 0;
}

// ---------------------------------------------------------------- PowerSave

int TStatePowerSave1::OnExecute() {
    // The state holds while the phase is 102; any other phase calls Back().
    if (SA()->Link()->GamePhase() != 102)
        Back();
    return 0;
}

int TStatePowerSave2::OnEnter() {
    SA()->Action("SAPowerPowerSave2Enter");
    return 0;
}

int TStatePowerSave2::OnExecute() {
    // The same pattern as PowerSave1, held on phase 103.
    if (SA()->Link()->GamePhase() != 103)
        Back();
    return 0;
}

int TStatePowerSave2::OnExit() {
    SA()->Action("SAPowerPowerSave2Exit");
    return 0;
}

// ----------------------------------------------------------------- Shutdown

int TStateShutdown::OnEnter() {
    SA()->Action("SAPowerShutdownRouletteEnter");
    SA()->Log(0x800, 0, "PowerShutdown on master. Powering off playboard now.");
    return 0;
}

int TStateShutdown::OnExecute() {
    // The shutdown script runs on exactly one poll, the one where the counter equals 3.
    if (OnExecuteCounter == 3)
        velmo::RunCommand("shutdown.sh&");
    return 0;
}

// --------------------------------------------------------- RegularDBService

int TStateRegularDBService::OnEnter() {
    SA()->Action("SAEnterRegularDBService");
    SA()->Log(0x800, 0, "Regular DBService on rotavia. Waiting...");
    return 0;
}

int TStateRegularDBService::OnExecute() {
    if (ReminderDue(this))
        SA()->Action("SAOnRegularDBService");
    // Phase 110 holds the state; any other phase calls Back().
    if (SA()->Link()->GamePhase() != 110)
        Back();
    return 0;
}

int TStateRegularDBService::OnExit() {
    SA()->Action("SAExitRegularDBService");
    SA()->Log(0x800, 0, "Regular DBService on rotavia completed.");
    return 0;
}

// ------------------------------------------------------------- MoneyCollect

int TStateMoneyCollect::OnEnter() {
    SA()->Action("SAEnterMoneyCollect");
    SA()->Log(0x800, 0, "Money Collect mode. Waiting...");
    return 0;
}

int TStateMoneyCollect::OnExecute() {
    if (ReminderDue(this))
        SA()->Action("SAOnMoneyCollect");
    const short phase = SA()->Link()->GamePhase();
    // Three phases hold the state: 120, 121 and PHASE_MONEY_COLLECT_TOLERATED. Any other phase
    // calls Back().
    if (phase != 120 && phase != 121 && phase != gamesa::PHASE_MONEY_COLLECT_TOLERATED)
        Back();
    return 0;
}

int TStateMoneyCollect::OnExit() {
    SA()->Action("SAExitMoneyCollect");
    SA()->Log(0x800, 0, "Money Collect mode completed. Returning to game.");
    return 0;
}

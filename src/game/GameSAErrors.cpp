// The error states of the game automaton.
#include <string>

#include "game/GameSAStates.h"

namespace {

// True when the poll counter is 1, 6, 11 and so on, which is one poll in five. This keeps the
// repeated "SAOn…" actions and the retried checks from firing on every poll.
bool ReminderDue(const velmo::TSAState* s) {
    return s->OnExecuteCounter % 5 == 1;
}

// The game the station is registered in, for the registration error states:
// above 0 the game id; 0 registered nowhere (logged: only a restart helps);
// -1 the database could not answer (logged, connection opened again; ask
// again later).
int ReadRegistration(TGameSA* sa) {
    // The station is looked up by its client IP. A positive result is passed on unchanged, so
    // callers can compare it with CurrentGameID.
    const int G = sa->DB()->IsClientInGame(sa->Host()->ClientIP());
    if (G < 0) {
        sa->Log(0x805, sa->CurrentGameID, "Can not read the registration of the client (%d). Retrying...", G);
        sa->ReconnectDatabase();
        return -1;
    }
    // Negative values have already returned above, so this branch covers only G == 0.
    if (G < 1) {
        sa->Log(0x807, sa->CurrentGameID, "Client is not registred in any game. It seems like a database error.");
        sa->Log(0x807, sa->CurrentGameID, "A roulette RESTART may solve this problem.");
        return 0;
    }
    return G;
}

}  // namespace

// ---------------------------------------------------------------- GameError

int TStateGameError::OnEnter() {
    TGameSA* sa = SA();
    // The phase is read once and used for both the log and the event text, so the two report the
    // same code.
    const short phase = sa->Link()->GamePhase();
    sa->Log(0x800, sa->CurrentGameID, "Game error detected. Error code %d.", phase);
    sa->Log(0x800, sa->CurrentGameID, "Waiting for the error to be solved.");
    const std::string now = sa->Host()->TimeStampString();
    // When the link is down, the event names a communication error instead of the phase code.
    if (sa->Link()->IsLinkOK()) {
        sa->GameEvent("Game:Error at " + now + ". Code: " + std::to_string(phase));
    } else {
        sa->GameEvent("Game:Communication error at " + now + ".");
        sa->Log(0x800, sa->CurrentGameID, "Communication error with rotavia.");
    }
    sa->Action("SAEnterErrorGameError");
    return 0;
}

int TStateGameError::OnExecute() {
    TGameSA* sa = SA();
    if (ReminderDue(this))
        sa->Action("SAOnGameError");
    // LinkLost is sticky: once the link is seen down during this error, it stays set. The exit
    // then goes through Startup, which waits for the link and a positive game id, rather than
    // straight to PrepareClient.
    if (!sa->Link()->IsLinkOK())
        LinkLost = true;
    // The state keeps polling, with no transition, as long as the master's phase counts as a game
    // error.
    if (sa->IsGameError(sa->Link()->GamePhase()))
        return 0;
    if (LinkLost)
        SetNext(new TStateStartup(sa));
    else
        SetNext(new TStatePrepareClient(sa));
    return 0;
}

int TStateGameError::OnExit() {
    TGameSA* sa = SA();
    sa->GameEvent("Game:Error solved at " + sa->Host()->TimeStampString() + ".");
    sa->GameEvent("");
    sa->Log(0x804, sa->CurrentGameID, "Game error solved on master. Going to PREPARE_CLIENT state.");
    sa->Action("SAExitErrorGameError");
    return 0;
}

// --------------------------------------------------------------- GamePaused

int TStateGamePaused::OnEnter() {
    TGameSA* sa = SA();
    sa->GameEvent("Game:Paused at " + sa->Host()->TimeStampString() + ".");
    sa->Log(0x800, sa->CurrentGameID, "The game is paused.");
    sa->Action("SAEnterGamePaused");
    return 0;
}

int TStateGamePaused::OnExecute() {
    TGameSA* sa = SA();
    if (ReminderDue(this))
        sa->Action("SAOnGamePaused");
    // Unlike GameError, the pause ends by calling Back() rather than by creating a new state.
    if (!sa->IsGameError(sa->Link()->GamePhase()))
        Back();
    return 0;
}

int TStateGamePaused::OnExit() {
    TGameSA* sa = SA();
    sa->GameEvent("Game:Resumed at " + sa->Host()->TimeStampString() + ".");
    sa->GameEvent("");
    sa->Action("SAExitGamePaused");
    sa->Log(0x800, sa->CurrentGameID, "Game was resumed. Exiting game error state...");
    return 0;
}

// --------------------------------------------------------- ErrorDbDisconnect

int TStateErrorDbDisconnect::OnEnter() {
    TGameSA* sa = SA();
    sa->Log(0x807, sa->CurrentGameID, "Database error!. Disconnecting from database. Rotavia will try to repair...");
    sa->Action("SAEnterErrorRepairDB");
    // On entry the database is dropped, and the pilot connection too when there is one. OnExit
    // reconnects only the pilot. The database itself is reopened by ReconnectDatabase in
    // OnExecute.
    sa->DB()->DBDisconnect();
    if (sa->DB()->HasPilot())
        sa->DB()->PilotDisconnect();
    return 0;
}

int TStateErrorDbDisconnect::OnExecute() {
    TGameSA* sa = SA();
    if (ReminderDue(this))
        sa->Action("SAOnRepairDBError");
    if (sa->IsGameError(sa->Link()->GamePhase()))
        return 0;
    // The repair is over: connect again before the recovery runs; retried on
    // every fifth poll until the database answers.
    if (CustomCounter1++ % 5 != 0)
        return 0;
    // Example: tries happen when CustomCounter1 is 0, 5, 10 and so on. A nonzero result means the
    // database did not answer, so the state stays.
    if (sa->ReconnectDatabase() != 0)
        return 0;
    Reconnected = true;
    // PrepareClient is entered only after a successful reconnect, because its first step queries
    // the database.
    SetNext(new TStatePrepareClient(sa));
    return 0;
}

int TStateErrorDbDisconnect::OnExit() {
    TGameSA* sa = SA();
    sa->Action("SAExitErrorRepairDB");
    // Pairs with the PilotDisconnect in OnEnter, and is done only when HasPilot reports a pilot.
    if (sa->DB()->HasPilot())
        sa->DB()->PilotConnect();
    return 0;
}

// --------------------------------------------------------------- GameIDError

int TStateGameIDError::OnEnter() {
    TGameSA* sa = SA();
    // The first id is the game the master plays, the second is the game this station registered
    // in.
    sa->Log(0x807, sa->CurrentGameID, "GameID error! Master is playing GID=%ld, Iam reg. in GID=%ld.",
            sa->Link()->GameID(), sa->CurrentGameID);
    sa->Action("SAEnterErrorGameID");
    return 0;
}

int TStateGameIDError::OnExecute() {
    // There is no waiting: the first poll moves on to Startup, which reads the game id from the
    // link again.
    SA()->Action("SAOnGameIDError");
    SetNext(new TStateStartup(SA()));
    return 0;
}

int TStateGameIDError::OnExit() {
    SA()->Log(0x804, SA()->CurrentGameID, "Clearing bets and going to prepare client state...");
    SA()->Action("SAExitErrorGameID");
    return 0;
}

// -------------------------------------------------------- RegistrationError

void TStateRegistrationError::check() {
    TGameSA* sa = SA();
    // When the read fails, answered_ stays false and OnExecute calls check again on a reminder
    // poll.
    const int G = ReadRegistration(sa);
    if (G < 0)
        return;
    // Once the database has answered, OnExecute no longer calls check.
    answered_ = true;
    if (G < 1) {
        // Registered nowhere: no game holds anything of the station, so
        // nothing is at stake and the station simply joins the next game.
        sa->Log(0x804, sa->CurrentGameID, "No game holds bets of the client. Going back to a new game.");
        SetNext(new TStateNewGameInit(sa));
        return;
    }
    // The database still holds the station in game G even though registration failed, so
    // PrepareClient takes over to finish game G.
    sa->Log(0x804, sa->CurrentGameID, "Seems that the client is still registred in game %d.", G);
    sa->Log(0x804, sa->CurrentGameID, "Going to PrepareClientState to try fixing the problem.");
    SetNext(new TStatePrepareClient(sa));
}

int TStateRegistrationError::OnEnter() {
    TGameSA* sa = SA();
    sa->Log(0x805, sa->CurrentGameID, "The client can not register in game %ld.", sa->CurrentGameID);
    sa->Action("SAEnterErrorClientRegistration");
    // Checking at once on entry lets a prompt answer pick the next state without waiting for the
    // first reminder poll.
    check();
    return 0;
}

int TStateRegistrationError::OnExecute() {
    SA()->Action("SAOnRegistrationError");
    // Example: if the read on entry fails, the next check runs when the counter is 1, then 6, 11
    // and so on, until the database answers.
    if (!answered_ && ReminderDue(this))
        check();
    return 0;
}

int TStateRegistrationError::OnExit() {
    SA()->Action("SAExitErrorClientRegistration");
    return 0;
}

// ----------------------------------------------------------- UnregisterError

void TStateUnregisterError::check() {
    TGameSA* sa = SA();
    const int G = ReadRegistration(sa);
    if (G < 0)
        return;
    answered_ = true;
    if (G < 1)
        return;
    // The station is still in the very game it failed to leave. stillRegistered_ makes OnExecute
    // retry UnregisterClient on later reminder polls.
    if (G == sa->CurrentGameID) {
        sa->Log(0x807, sa->CurrentGameID, "Client is still registred in %ld. It seems like a database error.",
                sa->CurrentGameID);
        sa->Log(0x807, sa->CurrentGameID, "A roulette RESTART may solve this problem.");
        stillRegistered_ = true;
        return;
    }
    sa->Log(0x804, sa->CurrentGameID, "The client is registred in %d. Trying to unregister...", G);
    // Example: CurrentGameID is 41 but the database reports 42. CurrentGameID becomes 42, so
    // UnregisterFromGame leaves game 42.
    sa->CurrentGameID = G;
    SetNext(new TStateUnregisterFromGame(sa));
}

int TStateUnregisterError::OnEnter() {
    TGameSA* sa = SA();
    sa->Log(0x807, sa->CurrentGameID, "The client can not unregister from game %ld.", sa->CurrentGameID);
    sa->Action("SAEnterErrorClientUnregister");
    check();
    return 0;
}

int TStateUnregisterError::OnExecute() {
    // All work here runs on one poll in five. That work is either the pending registration check
    // or, once stillRegistered_ is set, another UnregisterClient call.
    if (ReminderDue(this)) {
        TGameSA* sa = SA();
        sa->Action("SAOnUnregisterError");
        if (!answered_) {
            check();
        } else if (stillRegistered_ && sa->Client()->UnregisterClient(sa->CurrentGameID) == 0) {
            // The refusals came from a database that has recovered since.
            sa->Log(0x804, sa->CurrentGameID, "Unregistered from game %ld at a later attempt.", sa->CurrentGameID);
            SetNext(new TStateNewGameInit(sa));
        }
    }
    return 0;
}

int TStateUnregisterError::OnExit() {
    SA()->Action("SAExitErrorClientUnregister");
    return 0;
}

// ------------------------------------------------------ ErrorCalculateWinTilt

int TStateErrorCalculateWinTilt::OnEnter() {
    TGameSA* sa = SA();
    sa->Log(0x807, sa->CurrentGameID, "Can not calculate wins. Check that Single/Double zero is properly configured.");
    sa->Log(0x807, sa->CurrentGameID, "Station restart is required to continue from this error.");
    sa->Action("SAEnterErrorCalculateWinTilt");
    sa->GameEvent("Game:Error at " + sa->Host()->TimeStampString());
    sa->GameEvent("Game:Can not calculate wins with winnumber 00.");
    sa->GameEvent("Game:Station restart is required to solve this error.");
    sa->GameEvent("");
    // The station stays registered in the game: its stake is kept for the
    // recovery after the restart.
    return 0;
}

int TStateErrorCalculateWinTilt::OnExecute() {
    // The tilt state never sets a next state; it only repeats its action on one poll in five.
    if (ReminderDue(this))
        SA()->Action("SAOnCalculateWinTilt");
    return 0;
}

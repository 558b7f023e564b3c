// The states of the game automaton.
#include "game/GameSAStates.h"

#include <cstdlib>
#include <string>

#include "framework/Seams.h"
#include "game/GameClient.h"

namespace {

// The comparison is strict. Example: with ms 2000, a difference of exactly 2000 ticks still counts
// as not elapsed.
bool Elapsed(Uint32 start, unsigned ms) {
    return velmo::GetTicks() - start > ms;
}

}  // namespace

// Each listed state gets a constructor that only forwards the automaton to TSAState. CalculateWins
// and WaitForMS take an extra value and have their own constructors further down.
#define GAMESA_CTOR(Name) \
    Name::Name(velmo::TStateAutomat* sa) : velmo::TSAState(sa) {}

GAMESA_CTOR(TStateStartup)
GAMESA_CTOR(TStatePrepareClient)
GAMESA_CTOR(TStateNewGameInit)
GAMESA_CTOR(TStateRegisterInGame)
GAMESA_CTOR(TStateAllowBets)
GAMESA_CTOR(TStateCloseBets)
GAMESA_CTOR(TStateWaitForGuiDone)
GAMESA_CTOR(TStateUnregisterFromGame)
GAMESA_CTOR(TStateGameError)
GAMESA_CTOR(TStateGamePaused)
GAMESA_CTOR(TStateErrorDbDisconnect)
GAMESA_CTOR(TStateGameIDError)
GAMESA_CTOR(TStateRegistrationError)
GAMESA_CTOR(TStateUnregisterError)
GAMESA_CTOR(TStateErrorCalculateWinTilt)
GAMESA_CTOR(TStateRestart)
GAMESA_CTOR(TStateRestartPlaystation)
GAMESA_CTOR(TStatePowerSave1)
GAMESA_CTOR(TStatePowerSave2)
GAMESA_CTOR(TStateShutdown)
GAMESA_CTOR(TStateRegularDBService)
GAMESA_CTOR(TStateMoneyCollect)
#undef GAMESA_CTOR

// ------------------------------------------------------------------ Startup

int TStateStartup::OnEnter() {
    SA()->Action("SAStartupEnter");
    SA()->Client()->DenyBets();
    SA()->Log(0, 0, "Waiting communication with rotavia...");
    return 0;
}

int TStateStartup::OnExecute() {
    TGameSA* sa = SA();
    // With the link down, the state polls again with no transition.
    if (!sa->Link()->IsLinkOK())
        return 0;
    // CurrentGameID is refreshed from the link on every poll that gets this far. An id of 0 or
    // less, or phase PHASE_STARTING, keeps the state waiting.
    sa->CurrentGameID = sa->Link()->GameID();
    if (sa->CurrentGameID <= 0 || sa->Link()->GamePhase() == gamesa::PHASE_STARTING)
        return 0;
    // Startup leaves only for PrepareClient, so a game still registered in the database is dealt
    // with before a new one.
    SetNext(new TStatePrepareClient(sa));
    return 0;
}

int TStateStartup::OnExit() {
    SA()->Action("SAStartupExit");
    SA()->Log(0, 0, "Communication      OK.");
    SA()->Log(0, 0, "Game_ID            OK.");
    return 0;
}

// ------------------------------------------------------------ NewGameInit

int TStateNewGameInit::OnEnter() {
    SA()->Action("SAGameInitEnter");
    SA()->Client()->DenyBets();
    SA()->Log(0, 0, "Waiting for new game...");
    return 0;
}

int TStateNewGameInit::OnExecute() {
    TGameSA* sa = SA();
    const short phase = sa->Link()->GamePhase();
    // A return of 0 from RoutePowerCommand ends the poll before the game id is read.
    if (sa->RoutePowerCommand(phase) == 0)
        return 0;
    sa->CurrentGameID = sa->Link()->GameID();
    if (sa->CurrentGameID <= 0)
        return 0;
    // A positive game id is not enough; registration waits until the phase has bets open.
    if (!sa->AreBetsOpen(sa->Link()->GamePhase()))
        return 0;
    SetNext(new TStateRegisterInGame(sa));
    sa->Log(0, sa->CurrentGameID, "New game ID=%ld started. Client OK.", sa->CurrentGameID);
    return 0;
}

int TStateNewGameInit::OnExit() {
    SA()->Action("SAGameInitExit");
    return 0;
}

// ---------------------------------------------------------- RegisterInGame

void TStateRegisterInGame::attempt() {
    TGameSA* sa = SA();
    // Registered feeds the OnExit log. On failure no next state is set, and OnExecute tries again.
    if (sa->Client()->RegisterClient(sa->CurrentGameID) == 0) {
        Registered = true;
        SetNext(new TStateAllowBets(sa));
    }
}

int TStateRegisterInGame::OnEnter() {
    SA()->Action("SARegisterInGameEnter");
    SA()->Log(0, SA()->CurrentGameID, "Registering client in current game(%ld)", SA()->CurrentGameID);
    attempt();
    return 0;
}

int TStateRegisterInGame::OnExecute() {
    TGameSA* sa = SA();
    // Example: one attempt on entry, then one per poll while OnExecuteCounter is 3 or less. Past
    // 3, the state gives up and goes to RegistrationError.
    if (OnExecuteCounter > 3) {
        SetNext(new TStateRegistrationError(sa));
        return 0;
    }
    // If the master has moved to another game in the meantime, Back() is called instead of
    // registering in the old game.
    if (sa->Link()->GameID() != sa->CurrentGameID) {
        Back();
        return 0;
    }
    attempt();
    return 0;
}

int TStateRegisterInGame::OnExit() {
    TGameSA* sa = SA();
    sa->Action("SARegisterInGameExit");
    if (Registered)
        sa->Log(0, sa->CurrentGameID, "Client registration OK. Game ID=%ld", sa->CurrentGameID);
    else
        sa->Log(0x805, sa->CurrentGameID, "Client registration failed. Game ID=%ld", sa->CurrentGameID);
    return 0;
}

// --------------------------------------------------------------- AllowBets

int TStateAllowBets::OnCreate() {
    SA()->Client()->PrepareForBets();
    SA()->Action("SAOpenBetsCreate");
    return 0;
}

int TStateAllowBets::OnEnter() {
    SA()->Action("SAOpenBetsEnter");
    // Recovery hooks a one-time listener to the action name SAOpenBetsEnter to repeat bets, so the
    // action fires before AllowBets.
    SA()->Client()->AllowBets();
    SA()->Log(0, 0, "Bets are allowed.");
    return 0;
}

int TStateAllowBets::OnExecute() {
    TGameSA* sa = SA();
    // A return of 0 from RouteGameError ends the poll here.
    if (sa->RouteGameError(sa->Link()->GamePhase()) == 0)
        return 0;
    // A game id change while bets are open leads to GameIDError, which goes on to Startup.
    if (sa->Link()->GameID() != sa->CurrentGameID) {
        SetNext(new TStateGameIDError(sa));
        return 0;
    }
    if (sa->AreBetsOpen(sa->Link()->GamePhase()))
        return 0;
    // Bets are closed but the phase is an error, so the state waits rather than moving to
    // CloseBets.
    if (sa->IsGameError(sa->Link()->GamePhase()))
        return 0;
    SetNext(new TStateCloseBets(sa));
    return 0;
}

int TStateAllowBets::OnExit() {
    SA()->Action("SAOpenBetsExit");
    // Bets are denied on every exit, whichever state comes next.
    SA()->Client()->DenyBets();
    return 0;
}

// --------------------------------------------------------------- CloseBets

int TStateCloseBets::OnCreate() {
    TGameSA* sa = SA();
    sa->Action("SACloseBetsCreate");
    velmo::TSAState* prev = sa->GetPreviousState();
    // State id 2 is the id PrepareClient sets in OnCreate. After a recovery the bets came from the
    // database, so no SaveBets task is scheduled.
    if (prev && prev->GetStateID() == 2)
        return 0;  // bets restored from the database
    // The random delay spreads the SaveBets calls. The +1 keeps it above 0 for any non-negative
    // result of Random.
    const unsigned delay = static_cast<unsigned>(velmo::Random(600)) + 1;
    gamesa::ISAClient* client = sa->Client();
    // The task captures only the client pointer, so it never touches this state when it fires.
    sa->Host()->AddOnceTask(delay, [client]() { client->SaveBets(); });
    return 0;
}

int TStateCloseBets::OnEnter() {
    SA()->Action("SACloseBetsEnter");
    SA()->Log(0, 0, "Bets are denied.");
    SA()->Client()->DenyBets();
    return 0;
}

int TStateCloseBets::OnExecute() {
    TGameSA* sa = SA();
    if (sa->RouteGameError(sa->Link()->GamePhase()) == 0)
        return 0;
    if (sa->Link()->GameID() != sa->CurrentGameID) {
        SetNext(new TStateGameIDError(sa));
        return 0;
    }
    const short win = sa->Link()->WinNumber();
    // A win number of -1 means the master has none yet, so the state polls again.
    if (win == -1)
        return 0;
    if (sa->IsGameError(sa->Link()->GamePhase()))
        return 0;
    // The number is held against the one the central database has booked for
    // the game (the lookup recovery uses) before anything is paid.
    const int booked = sa->DB()->GetWinNumberForGame(sa->CurrentGameID);
    // Results below -1 are read failures. bookedLookupFailed_ makes only the first failure in a
    // row get logged.
    if (booked < -1) {
        if (!bookedLookupFailed_)
            sa->Log(0x805, sa->CurrentGameID, "Booked winnumber of game %ld could not be read (%d); waiting...",
                    sa->CurrentGameID, booked);
        bookedLookupFailed_ = true;
        return 0;  // asked again on the next poll
    }
    // Example: the master reports 17 but the database booked 5. PrepareClient then recovers the
    // game from its booked number. A result of -1, meaning none booked, lets the master's number
    // through.
    if (booked >= 0 && booked != win) {
        sa->Log(0x805, sa->CurrentGameID,
                "Winnumber %d from the game master differs from winnumber %d booked for game %ld; recovering "
                "the game from the booked number.",
                static_cast<int>(win), booked, sa->CurrentGameID);
        SetNext(new TStatePrepareClient(sa));
        return 0;
    }
    SetNext(new TStateCalculateWins(sa, win));
    return 0;
}

int TStateCloseBets::OnExit() {
    SA()->Action("SACloseBetsExit");
    return 0;
}

// ----------------------------------------------------------- CalculateWins

TStateCalculateWins::TStateCalculateWins(velmo::TStateAutomat* sa, short winNumber)
    : velmo::TSAState(sa), WinNumber(winNumber) {
    TGameSA* gsa = SA();
    // Any value that atoi turns into a nonzero number enables win number 37. A non-numeric
    // parameter reads as 0.
    doubleZero_ = std::atoi(gsa->Host()->GetParamString("IS_DOUBLE_ZERO").c_str()) != 0;
    if (WinNumber == 37 && !doubleZero_)
        gsa->Log(0x805, 0, "ROULETTE IS NOT CONFIGURED TO USE DOUBLE ZERO!!! - please check configuration");
}

int TStateCalculateWins::OnCreate() {
    TGameSA* sa = SA();
    sa->Action("SACalculateWinsCreate", WinNumber);
    // Win number -1, or 37 without double zero configured, leads to the tilt state, which sets no
    // further state.
    if (WinNumber == -1 || (WinNumber == 37 && !doubleZero_)) {
        if (WinNumber == -1)
            sa->Log(0x805, sa->CurrentGameID, "Can not calculate wins with WINNUMBER=%ld", WinNumber);
        else
            sa->Log(0x805, 0, "Can not calculate wins with WINNUMBER=00");
        sa->Log(0x804, 0, "Going TILT state, station restart may be required...");
        SetNext(new TStateErrorCalculateWinTilt(sa));
        return 0;
    }
    if (WinNumber == 37)
        sa->Log(0x800, 0, "Calculating wins with WINNUMBER=00");
    else
        sa->Log(0x800, sa->CurrentGameID, "Calculating wins with WINNUMBER=%ld", WinNumber);
    sa->Client()->DenyBets();
    return 0;
}

int TStateCalculateWins::OnExecute() {
    TGameSA* sa = SA();
    sa->Action("SACalculateWinsExecute", WinNumber);
    // calculated_ makes sure CalculateWins runs at most once per state, even if OnExecute is
    // polled again.
    if (WinResult == 0 && !calculated_) {
        // The client is pointed at CurrentGameID just before calculating, so the wins are booked
        // to that game.
        sa->Client()->SetRegisteredGameID(sa->CurrentGameID);
        WinResult = sa->Client()->CalculateWins(static_cast<int>(WinNumber));
        calculated_ = true;
        // WinNotPaid is stored on the automaton so WaitForGuiDone can see it after this state is
        // gone.
        sa->WinNotPaid = (WinResult == CALCULATE_WINS_NOT_PAID);
        if (sa->WinNotPaid)
            sa->Log(0x805, sa->CurrentGameID,
                    "The win of game %ld could not be credited. The client stays registered to recover it.",
                    sa->CurrentGameID);
    }
    SetNext(new TStateWaitForGuiDone(sa));
    return 0;
}

int TStateCalculateWins::OnExit() {
    SA()->Action("SACalculateWinsExit", WinResult);
    SA()->Log(0, 0, "Done.");
    return 0;
}

// ----------------------------------------------------------- WaitForGuiDone

int TStateWaitForGuiDone::OnEnter() {
    TGameSA* sa = SA();
    sa->Action("SAWaitGUIDoneEnter");
    sa->Log(0, sa->CurrentGameID, "Waiting for GUI to finish...(%ld)", sa->CurrentGameID);
    // The start tick and GUIAfterGameDone are reset on entry, so a flag left from an earlier game
    // cannot end the wait at once.
    StateStart = velmo::GetTicks();
    sa->GUIAfterGameDone = false;
    return 0;
}

int TStateWaitForGuiDone::OnExecute() {
    TGameSA* sa = SA();
    // The wait ends when the GUI reports done or after GUIWaitTimeout ms. WinNotPaid is cleared
    // before PrepareClient, so the recovery does not loop back here for the same win.
    if (sa->GUIAfterGameDone || Elapsed(StateStart, sa->GUIWaitTimeout)) {
        if (sa->WinNotPaid) {
            // The win is still owed: stay registered and let the recovery pay it.
            sa->WinNotPaid = false;
            sa->Log(0x804, sa->CurrentGameID, "Recovering the unpaid win of game %ld...", sa->CurrentGameID);
            SetNext(new TStatePrepareClient(sa));
        } else {
            SetNext(new TStateUnregisterFromGame(sa));
        }
        return 0;
    }
    sa->Action("SAGUIWaitAfterGameDone");
    return 0;
}

int TStateWaitForGuiDone::OnExit() {
    TGameSA* sa = SA();
    sa->Action("SAWaitGUIDoneExit");
    // If GUIAfterGameDone is false on exit, the wait ended by the timeout.
    if (sa->GUIAfterGameDone)
        sa->Log(0, 0, "GUI done.");
    else
        sa->Log(0, sa->CurrentGameID, "Waiting GUI Timeout! (%ld)", sa->CurrentGameID);
    return 0;
}

// ------------------------------------------------------- UnregisterFromGame

void TStateUnregisterFromGame::attempt() {
    TGameSA* sa = SA();
    // On failure no next state is set, so OnExecute tries again.
    if (sa->Client()->UnregisterClient(sa->CurrentGameID) == 0) {
        Unregistered = true;
        SetNext(new TStateNewGameInit(sa));
    }
}

int TStateUnregisterFromGame::OnEnter() {
    SA()->Action("SAUnregisterFromGameEnter");
    SA()->Log(0, SA()->CurrentGameID, "Unregister from game(%ld)", SA()->CurrentGameID);
    attempt();
    return 0;
}

int TStateUnregisterFromGame::OnExecute() {
    // Unregistering gets more attempts than registering: while the counter is 5 or less, against
    // 3.
    if (OnExecuteCounter > 5) {
        SetNext(new TStateUnregisterError(SA()));
        return 0;
    }
    attempt();
    return 0;
}

int TStateUnregisterFromGame::OnExit() {
    TGameSA* sa = SA();
    sa->Action("SAUnregisterFromGameExit");
    if (Unregistered)
        sa->Log(0, 0, "Unregister OK.");
    else
        sa->Log(0x805, sa->CurrentGameID, "Unregister failed. Game ID=%ld", sa->CurrentGameID);
    return 0;
}

// --------------------------------------------------------------- WaitForMS

TStateWaitForMS::TStateWaitForMS(velmo::TStateAutomat* sa, unsigned ms) : velmo::TSAState(sa), WaitForMS(ms) {}

int TStateWaitForMS::OnEnter() {
    // The wait counts from entry, not from construction.
    StateStart = velmo::GetTicks();
    return 0;
}

int TStateWaitForMS::OnExecute() {
    // PrepareClient and its retry path queue this state with 2000 ms as a pause, ended by Back().
    if (Elapsed(StateStart, WaitForMS))
        Back();
    return 0;
}

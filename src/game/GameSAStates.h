// The states of the game automaton "GameSA1".  Each is created with new when
// it is requested and handed to SetNext, which owns it from then on.
#pragma once

#include <SDL.h>

#include "game/GameSA.h"

#define GAMESA_STATE(Name)                       \
    class Name : public velmo::TSAState {        \
    public:                                      \
        explicit Name(velmo::TStateAutomat* sa); \
        TGameSA* SA() { return static_cast<TGameSA*>(GetDerivedSA()); }

// ---- one game ----
GAMESA_STATE(TStateStartup)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStatePrepareClient)
bool BetsWereCleared = false;
int OnCreate() override;
int OnEnter() override;
int OnExecute() override;
int OnExit() override;

private:
int retry(const char* what, int code);
}
;

GAMESA_STATE(TStateNewGameInit)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStateRegisterInGame)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
bool Registered = false;

private:
void attempt();
}
;

GAMESA_STATE(TStateAllowBets)
int OnCreate() override;
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStateCloseBets)
int OnCreate() override;
int OnEnter() override;
int OnExecute() override;
int OnExit() override;

private:
bool bookedLookupFailed_ = false;  // logged once while the booked number cannot be read
}
;

class TStateCalculateWins : public velmo::TSAState {
public:
    long WinNumber;
    long WinResult = 0;
    TStateCalculateWins(velmo::TStateAutomat* sa, short winNumber);
    TGameSA* SA() { return static_cast<TGameSA*>(GetDerivedSA()); }
    int OnCreate() override;
    int OnExecute() override;
    int OnExit() override;

private:
    bool doubleZero_ = false;
    bool calculated_ = false;
};

GAMESA_STATE(TStateWaitForGuiDone)
Uint32 StateStart = 0;
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStateUnregisterFromGame)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
bool Unregistered = false;

private:
void attempt();
}
;

class TStateWaitForMS : public velmo::TSAState {
public:
    unsigned WaitForMS;
    Uint32 StateStart = 0;
    TStateWaitForMS(velmo::TStateAutomat* sa, unsigned ms);
    int OnEnter() override;
    int OnExecute() override;
};

// ---- errors ----
GAMESA_STATE(TStateGameError)
bool LinkLost = false;
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStateGamePaused)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStateErrorDbDisconnect)
bool Reconnected = false;
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStateGameIDError)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStateRegistrationError)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;

private:
bool answered_ = false;  // the database answered IsClientInGame
void check();
}
;

GAMESA_STATE(TStateUnregisterError)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;

private:
bool answered_ = false;
bool stillRegistered_ = false;  // in CurrentGameID: unregistration retried on every reminder
void check();
}
;

GAMESA_STATE(TStateErrorCalculateWinTilt)
int OnEnter() override;
int OnExecute() override;
}
;

// ---- power and service ----
GAMESA_STATE(TStateRestart)
int OnEnter() override;
int OnExecute() override;
}
;

GAMESA_STATE(TStateRestartPlaystation)
int OnEnter() override;
int OnExecute() override;
}
;

GAMESA_STATE(TStatePowerSave1)
int OnExecute() override;
}
;

GAMESA_STATE(TStatePowerSave2)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStateShutdown)
int OnEnter() override;
int OnExecute() override;
}
;

GAMESA_STATE(TStateRegularDBService)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

GAMESA_STATE(TStateMoneyCollect)
int OnEnter() override;
int OnExecute() override;
int OnExit() override;
}
;

#undef GAMESA_STATE

// Load and unload of the game modules: the collaborators come from the binders
// that the shell's wiring installs at start-up.
#include "framework/Application.h"
#include "game/Bets.h"
#include "game/GameClientObject.h"
#include "game/GameSA.h"

void* TGameClientObject::pServerDriver = nullptr;
// Each Binder starts empty, and Load fails until the shell's wiring assigns one.
TGameClientObject::TBinder TGameClientObject::Binder;
TBets::TBinder TBets::Binder;
TGameSA::TBinder TGameSA::Binder;

namespace {
velmo::TApplication* AppOf(velmo::TAppModule* m) {
    return m->pApplication ? m->pApplication : velmo::pApp;
}
}  // namespace

int TGameClientObject::Load(void*) {
    velmo::TApplication* app = AppOf(this);
    if (!app || !Binder)
        return -1;
    TGameClientPorts ports;
    // A failing binder may have filled Glue partway, so Glue is reset and the ports are not used.
    if (Binder(*app, ports, Glue) != 0) {
        Glue.reset();
        return -1;
    }
    return LoadWith(ports);
}

int TGameClientObject::Unload() {
    // The tasks call back into this object: they go with it.
    pAutoPlayTask = nullptr;
    pLateralResetTask = nullptr;
    Glue.reset();
    pHost = nullptr;
    pLink = nullptr;
    pBoard = nullptr;
    return 0;
}

int TBets::Load(void*) {
    velmo::TApplication* app = AppOf(this);
    if (!app || !Binder)
        return 1;
    TGameClient* client = nullptr;
    game::IGameDB* db = nullptr;
    game::IGameHost* host = nullptr;
    // Success needs both a client and a database. host may stay null and is passed on as given.
    if (Binder(*app, client, db, host, Glue) != 0 || !client || !db) {
        Glue.reset();
        return 1;
    }
    return LoadWith(client, db, host);
}

int TGameSA::Load(void*) {
    velmo::TApplication* app = AppOf(this);
    if (!app || !Binder)
        return -1;
    // Glue from an earlier Load is released before binding. pGameClient changes only when binding
    // succeeds.
    Glue.reset();
    gamesa::TGameSAPorts ports;
    TGameClient* client = nullptr;
    if (Binder(*app, ports, client, Glue) != 0 || !client) {
        Glue.reset();
        return -1;
    }
    pGameClient = client;
    return LoadWith(ports);
}

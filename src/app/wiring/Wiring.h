// The shell's wiring: installs, at start-up, what the lower floors declare they
// need of their neighbours (binders, installed functions, driver handles).
#pragma once

namespace velmo {
class TApplication;
}
class TCounterSystem;

namespace wiring {

// Everything below, once, before the first module loads.
void InstallAll();

// The game client's and bet table's binders (database service, meters,
// texts, board, central-server driver).
void InstallGameClientBinders();
// The game automaton's binder (game client, database service, the screens'
// database connection, central-server driver).
void InstallGameSABinder();
// The database service's view of the bet table (saving and restoring bets).
void InstallBetTable();
// The SAS bridge reaches the money module "MoneyAcceptor1" through this.
void InstallSASBridge();
// The meters' view of the game client and the central server's mechanical
// counters through the driver handle (null: unit meters are skipped).
void BindCounterSystem(TCounterSystem* meters, velmo::TApplication* app, void* hClientDriver);

}  // namespace wiring

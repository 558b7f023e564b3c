// Wiring of the database floor: the service's view of the bet table and the
// meters' view of the game client and of the central server's mechanical counters.
#include "app/wiring/Wiring.h"

#include "db/CounterSystem.h"
#include "db/GameDBSrv.h"
#include "framework/Application.h"
#include "game/Bets.h"
#include "game/GameClient.h"
#include "link/zqclientdrv.h"

namespace wiring {

void InstallBetTable() {
    TGameDBSrvObject::ReadBet = [](velmo::TAppModule* bets, int x, int y) {
        TBets* table = dynamic_cast<TBets*>(bets);
        return table ? table->getBet(x, y) : 0;
    };
    TGameDBSrvObject::RestoreBet = [](velmo::TAppModule* client, int x, int y, int credits) {
        if (TGameClient* c = dynamic_cast<TGameClient*>(client))
            c->AddBet(x, y, credits);
    };
}

void BindCounterSystem(TCounterSystem* meters, velmo::TApplication* app, void* hClientDriver) {
    if (!meters)
        return;
    // Each counting family sends "IncCounters" through the driver and waits for
    // its answer (at most 5000 ms); a negative answer or 0 units skips the unit
    // meters, the credit meters are counted all the same.
    meters->MechanicalCounter = [hClientDriver](int counter, unsigned int amount) {
        return zqclientdrv::IncrementGlobalMecanicalCounter(hClientDriver, counter, amount);
    };
    auto client = [app]() -> TGameClient* {
        return app ? dynamic_cast<TGameClient*>(app->GetModuleByName("GameClient1")) : nullptr;
    };
    meters->ClientLastBet = [client]() {
        TGameClient* c = client();
        return c ? c->GetClientLastBet() : 0;
    };
    meters->MoneyToCredit = [client](double money) {
        TGameClient* c = client();
        return c ? c->MoneyToCredit(money) : 0;
    };
}

void InstallAll() {
    InstallGameClientBinders();
    InstallGameSABinder();
    InstallBetTable();
    InstallSASBridge();
}

}  // namespace wiring

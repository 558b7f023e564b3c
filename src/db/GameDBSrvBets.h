// Binds the game database service to the bet table "Bets1" for saving bets.
// Include it where the terminal links the game library and call
// InstallBetTableReader() once (before the first bets close).
#pragma once

#include "db/GameDBSrv.h"
#include "game/Bets.h"

inline int ReadBetFromBetTable(velmo::TAppModule* pBets, int x, int y) {
    TBets* bets = dynamic_cast<TBets*>(pBets);
    return bets ? bets->getBet(x, y) : 0;
}

inline void InstallBetTableReader() {
    TGameDBSrvObject::pfBetReader = &ReadBetFromBetTable;
}

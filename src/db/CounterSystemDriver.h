// Binds the meters module "CounterSystem1" to the central server's mechanical
// counters. Include it where the terminal links the central-server driver and
// call BindMechanicalCounter() once, after the module and the driver handle
// exist (before the first counting family runs):
//
//   BindMechanicalCounter(pCounterSystem, hClientDriver);
//
// Each counting family then sends "IncCounters" through the driver and waits
// for its answer (at most 5000 ms); a negative answer or 0 units skips the
// unit meters, the credit meters are counted all the same.
#pragma once

#include "db/CounterSystem.h"
#include "link/zqclientdrv.h"

inline void BindMechanicalCounter(TCounterSystem* pCounterSystem, void* hClientDriver) {
    if (!pCounterSystem)
        return;
    pCounterSystem->MechanicalCounter = [hClientDriver](int counter, unsigned int amount) {
        return zqclientdrv::IncrementGlobalMecanicalCounter(hClientDriver, counter, amount);
    };
}

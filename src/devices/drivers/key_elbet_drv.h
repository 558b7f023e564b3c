// ELBET button panel: key bytes become key-press events by the panel's key
// table; LED state, progress bar, door motors and lamp frames are queued and
// sent between reads.
#pragma once

#include <cstdint>

#include "devices/drivers/KeyTables.h"

namespace key_elbet_drv {
void* Init(const char* port, int evKeyPress, int evKeyRelease, int evCommError);
void Destroy(void* handle);
int SetLed(void* handle, int led, int16_t v1, int16_t v2, int16_t v3);
int LedsUpdate(void* handle);
int ProgressBarUpdate(void* handle, int percent);
int SetSelectedChip(void* handle, int chip);
int Motor1Command(void* handle);
int Motor2Command(void* handle);
int Led1Command(void* handle);
int NumberToLedIndex(int number);
}  // namespace key_elbet_drv

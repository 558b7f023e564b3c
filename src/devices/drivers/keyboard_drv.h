// Player keyboards TKP1, AGT and AIK: polls the keyboard, posts key presses
// and releases with their key-table row, reads the built-in key reader, and
// sends the queued reset, beep and key-click commands.
#pragma once

#include <cstdint>

#include "devices/drivers/KeyTables.h"

namespace keyboard_drv {
void* Init(const char* port, const TKeyRow* keyTable, int evKeyPress, int evKeyRelease, int evCommError, int evKeyIn,
           int evKeyOut, const char (*knownKeys)[7]);
void Destroy(void* handle);
int Reset(void* handle);
int EnableAutoBeep(void* handle);
int DisableAutoBeep(void* handle);
int Beep(void* handle, int kind);
int GetKeyCode(void* handle, short* index, unsigned char* code);
}  // namespace keyboard_drv

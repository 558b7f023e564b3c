// The key tables of the player keyboards and of the button panel: one row per
// key number, (first value, second value) as the key events carry them.
#pragma once

#include <cstdint>

namespace keyboard_drv {
// One row of a key table: data1 and data2 of the key's events.
typedef int16_t TKeyRow[2];

extern const TKeyRow (&KeyboardKeyCodes)[256];  // TKP1
extern const TKeyRow (&AGTPlusKeyCodes)[256];   // AGT
extern const TKeyRow (&AIKKeyCodes)[256];       // AIK
}  // namespace keyboard_drv

namespace key_elbet_drv {
extern const keyboard_drv::TKeyRow (&KeyboardKeyCodes)[256];
}  // namespace key_elbet_drv

// ACORN RFID admin-key reader: polls the reader, posts card in, card out and
// communication-error events and gives the card's code.
#pragma once

namespace RFID_drv {
void* Init(const char* port, int evKeyIn, int evKeyOut, int evCommError, const unsigned char (*cardTable)[8]);
void Destroy(void* handle);
int GetKeyCode(void* handle, short* index, unsigned char* code);
}  // namespace RFID_drv

// QUBO RFID admin-key reader: receives the reader's frames, posts card in,
// card out and communication-error events, reopens a silent line, and gives
// the card's code.
#pragma once

namespace quborfid_drv {
void* Init(const char* port, int evKeyIn, int evKeyOut, int evCommError);
void Destroy(void* handle);
int GetKeyCode(void* handle, short* index, unsigned char* code);
int PushEvent(void* handle, int code, unsigned long data1, unsigned long data2);
int PopEvent(void* handle, unsigned long* data1, unsigned long* data2);
}  // namespace quborfid_drv

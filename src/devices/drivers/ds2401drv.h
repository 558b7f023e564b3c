// DS2401 admin keys on a 1-Wire adapter: polls the bus for a key, reads its
// ROM, posts key-in and key-out events and gives the key's code.
#pragma once

#include <cstdint>

namespace ds2401drv {
struct TDS2401InitData {
    char PortName[500];
    int32_t EventKeyIn;
    int32_t EventKeyOut;
};
// 0 running; -1 the port did not open (*handle = null); 1 for a null place or record.
int Init(void** handle, TDS2401InitData* init);
void Destroy(void* handle);
int GetKeyCode(void* handle, short* index, unsigned char* code);
}  // namespace ds2401drv

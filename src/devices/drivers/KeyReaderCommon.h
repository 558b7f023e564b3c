// What the key readers share: the getter of the key in the reader.
#pragma once

#include <cstddef>
#include <mutex>

#include "serial/DevCore.h"

namespace keyreadercommon {

// For a reader whose record T keeps KeyIndex (under KeyMutex, -1 while no key is in) and KeyCode: copies the
// index and the code's bytes (as many as KeyCode holds, low byte of each).  0, 1 when no key is in, -1 for a bad
// handle or when both outputs are null.
template <class T>
int GetKeyCode(void* h, short* index, unsigned char* code) {
    T* d = devcore::Handle<T>(h);
    if (!d || (!index && !code))
        return -1;
    std::lock_guard<std::mutex> g(d->KeyMutex);
    if (d->KeyIndex < 0)
        return 1;
    if (index)
        *index = d->KeyIndex;
    if (code)
        for (size_t i = 0; i < sizeof d->KeyCode / sizeof d->KeyCode[0]; i++)
            code[i] = static_cast<unsigned char>(d->KeyCode[i] & 0xFF);
    return 0;
}

}  // namespace keyreadercommon

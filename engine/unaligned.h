// Reading and writing values at any address: stored records pack fields at
// their stored alignment, wide texts at any offset, and a record may sit at any
// offset of a buffer, so values inside records are moved with memcpy.
#pragma once

#include <cstring>

template <class T>
T loadUnaligned(const void* p) {
    T value;
    memcpy(&value, p, sizeof value);
    return value;
}

template <class T>
void storeUnaligned(void* p, T value) {
    memcpy(p, &value, sizeof value);
}

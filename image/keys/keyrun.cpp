/*
 * Copies a run into or out of one key's data, after checking that the run lies inside it.
 */
#include "image/keys/keyrun.h"

#include <cstring>

#include "platform/bounds.h"

KeyRunWrite WriteKeyRun(uint8_t* key, uint32_t size, const uint8_t* data, uint32_t length, uint32_t at) {
    if (!plat::Fits(at, length, size) || (data == nullptr && length != 0)) return KeyRunWrite::Refused;
    // A full-length write equal to the stored bytes touches nothing and reports Unchanged; a
    // zero-length run into a size-0 key does too.
    if (length == size && (length == 0 || std::memcmp(key, data, length) == 0)) return KeyRunWrite::Unchanged;
    // Example: writing 2 bytes at 0 into an 8-byte key leaves bytes 2-7 zero.
    if (at == 0) std::memset(key, 0, size);
    if (length != 0) std::memcpy(key + at, data, length);
    return KeyRunWrite::Written;
}

bool ReadKeyRun(const uint8_t* key, uint32_t size, uint8_t* out, uint32_t length, uint32_t at) {
    if (!plat::Fits(at, length, size) || (out == nullptr && length != 0)) return false;
    if (length != 0) std::memcpy(out, key + at, length);
    return true;
}

#pragma once
// A run of bytes at an offset inside one key's data, shared by both forms of key sets. Internal
// to the image library.

#include <cstdint>

enum class KeyRunWrite {
    Refused,    // the run passes the key's data (or data is missing)
    Unchanged,  // the key already holds exactly data
    Written,
};

// Writes length bytes of data at byte at of the size bytes of key; at 0 the key is zeroed first.
KeyRunWrite WriteKeyRun(uint8_t* key, uint32_t size, const uint8_t* data, uint32_t length, uint32_t at);
// Copies length bytes from byte at of the size bytes of key to out; false when the run passes the
// key's data (or out is missing).
bool ReadKeyRun(const uint8_t* key, uint32_t size, uint8_t* out, uint32_t length, uint32_t at);

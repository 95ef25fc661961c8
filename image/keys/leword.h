#pragma once
// Little-endian 16-bit words of key files, read and written at any alignment. Internal to the
// image library.

#include <cstdint>
#include <cstring>

namespace le {

inline uint16_t U16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void PutU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

}  // namespace le

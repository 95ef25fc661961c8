/*
 * Builds and splits values byte by byte with shifts, so the result does not depend on the host's
 * order or alignment. The 32-bit forms are two 16-bit halves, low half first.
 */
#pragma once
// Little-endian loads and stores at any alignment, whatever the host's byte order.

#include <cstdint>

namespace plat {

inline uint16_t LoadLe16(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t LoadLe32(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    // For example, the bytes 78 56 34 12 load as 0x12345678.
    return uint32_t{LoadLe16(p)} | uint32_t{LoadLe16(p + 2)} << 16;
}

inline void StoreLe16(void* at, uint16_t value) {
    auto* p = static_cast<uint8_t*>(at);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLe32(void* at, uint32_t value) {
    auto* p = static_cast<uint8_t*>(at);
    StoreLe16(p, static_cast<uint16_t>(value));
    StoreLe16(p + 2, static_cast<uint16_t>(value >> 16));
}

}  // namespace plat

#pragma once
// Range checks for offsets, lengths and counts that come from files or devices.

#include <cstdint>

namespace plat {

// True when [offset, offset + length) lies inside [0, total), computed without overflow.
constexpr bool Fits(uint64_t offset, uint64_t length, uint64_t total) {
    return offset <= total && length <= total - offset;
}

// True when count items of itemSize bytes from offset lie inside total.
constexpr bool FitsItems(uint64_t offset, uint64_t count, uint64_t itemSize, uint64_t total) {
    if (itemSize != 0 && count > UINT64_MAX / itemSize) return false;
    return Fits(offset, count * itemSize, total);
}

}  // namespace plat

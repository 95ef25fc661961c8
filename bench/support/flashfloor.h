#pragma once
// The physical floor of a whole-flash write (load type 7, not whole) on the simulated device: the
// pages that must cross the line (those not all 0xFF) and the flash's own erase and program time.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "devsim/deviceoptions.h"

namespace benchfloor {

inline constexpr uint32_t kBodyStart = 0x10000;
inline constexpr uint32_t kBodyEnd = 0x3FE000;
inline constexpr uint32_t kHeadLength = 0x2000;
inline constexpr uint32_t kPage = 256;
inline constexpr uint32_t kSector = 0x1000;
inline constexpr uint32_t kBlock = 0x10000;

inline bool Erased(const uint8_t* p, uint32_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0xFF; });
}

// The erase steps the engine asks for over [address, address + length), each timed as whole
// 64 KiB blocks where it covers them and 4 KiB sectors elsewhere.
inline double EraseSeconds(uint32_t address, uint32_t length, const devsim::FlashTimings& timings) {
    double seconds = 0;
    for (const uint32_t end = address + length; address < end;) {
        const bool block = address % kBlock == 0 && end - address >= kBlock;
        seconds += (block ? timings.blockEraseMicros : timings.sectorEraseMicros) / 1e6;
        address += block ? kBlock : kSector;
    }
    return seconds;
}

struct WriteFloor {
    uint64_t pages = 0;  // pages that cross the line
    double flash = 0;    // seconds of erase and program work
};

// The image must be at least kBodyEnd bytes long.
inline WriteFloor WholeImageFloor(const std::vector<uint8_t>& image, const devsim::FlashTimings& timings) {
    WriteFloor f;
    auto count = [&](uint32_t from, uint32_t to) {
        for (uint32_t at = from; at < to; at += kPage) f.pages += !Erased(image.data() + at, kPage);
    };
    count(kBodyStart, kBodyEnd);
    count(0, kHeadLength);
    f.flash = EraseSeconds(kBodyStart, kBodyEnd - kBodyStart, timings) + EraseSeconds(0, kHeadLength, timings) +
              static_cast<double>(f.pages) * timings.pageProgramMicros / 1e6;
    return f;
}

}  // namespace benchfloor

/*
 * Distorts a reply's bytes in a fixed order: drop a byte, halve, repeat, then prefix noise. Each
 * step sees the ones before, so a 10-byte reply with all four due becomes 9, then 4, then 8, then
 * noise plus 8.
 */
#include "devsim/replyfaults.h"

#include <algorithm>

namespace devsim {
namespace {

// A period of 0 turns the fault off; with every 3, replies 3, 6 and 9 are hit.
bool Due(uint32_t every, uint64_t n) { return every != 0 && n % every == 0; }

size_t DropIndex(ByteAt at, size_t size) {
    switch (at) {
        case ByteAt::Start: return 0;
        // The empty-reply return above keeps size - 1 from wrapping.
        case ByteAt::End: return size - 1;
        case ByteAt::Middle: break;
    }
    return size / 2;
}

}  // namespace

void ApplyReplyFaults(const FaultOptions& faults, uint64_t n, std::mt19937& random, std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return;
    if (Due(faults.dropEvery, n))
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(DropIndex(faults.dropAt, bytes.size())));
    if (Due(faults.truncateEvery, n)) bytes.resize(bytes.size() / 2);
    if (Due(faults.repeatEvery, n)) {
        const std::vector<uint8_t> once = bytes;
        bytes.insert(bytes.end(), once.begin(), once.end());
    }
    if (Due(faults.noiseEvery, n)) {
        std::vector<uint8_t> garbage(faults.noiseLength);
        for (uint8_t& b : garbage) b = static_cast<uint8_t>(random());
        bytes.insert(bytes.begin(), garbage.begin(), garbage.end());
    }
}

}  // namespace devsim

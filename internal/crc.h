#pragma once
// Record checksums. Built into every library that seals or checks records; not exported.

#include <cstddef>
#include <cstdint>

// CRC-16/XMODEM: polynomial 0x1021, initial 0, no reflection, no final XOR.
uint16_t CRC16_CALC(const uint8_t* data, uint32_t length);
// Reflected CRC-32 with polynomial 0x681BB522 (reflected form), initial 0xFFFFFFFF, final inversion.
uint32_t CRC32_CALC(const uint8_t* data, uint32_t length);
// CRC-7/MMC (x^7 + x^3 + 1, MSB first, initial 0) in its stored form (crc << 1) | 1.
uint8_t CRC7_CALC(const uint8_t* data, uint32_t length);

namespace crc {

// Continues a running (not inverted) CRC-32 state over data; CRC32_CALC is
// Finish(Update(Start(), data)).
constexpr uint32_t kStart = 0xFFFFFFFFu;
// Runs on carry-less multiply folding where the processor has it, else on Update32Sliced.
uint32_t Update32(uint32_t state, const uint8_t* data, size_t length);
// The portable path: sixteen bytes per step through sixteen tables.
uint32_t Update32Sliced(uint32_t state, const uint8_t* data, size_t length);
constexpr uint32_t Finish32(uint32_t state) { return state ^ 0xFFFFFFFFu; }
// Continues a finished CRC32_CALC value over count bytes of value fill.
uint32_t Extend32(uint32_t finished, uint8_t fill, uint32_t count);
// The byte-at-a-time table entry n (for tests of the table itself).
uint32_t Table32(uint8_t n);

}  // namespace crc

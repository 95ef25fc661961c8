/*
 * Byte helpers for the tests and benchmarks. They read and write whole files through the platform
 * file utilities, and read and write little-endian 16- and 32-bit values that throw when out of
 * range. Slice and AllBytes return empty or false on a bad range instead of throwing. Two seeded
 * generators give reproducible bytes.
 */
#include "tests/support/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "platform/bounds.h"
#include "platform/byteorder.h"
#include "platform/fileutil.h"

namespace testsupport {
namespace {

// Throws std::out_of_range naming the offset, count and size, so a bad Peek or Poke fails the test
// with those numbers instead of touching memory outside b.
void CheckInside(const Bytes& b, size_t at, size_t count) {
    if (!plat::Fits(at, count, b.size())) throw std::out_of_range("bytes " + std::to_string(at) + " + " +
                                                                  std::to_string(count) + " beyond " +
                                                                  std::to_string(b.size()));
}

}  // namespace

Bytes ReadBytes(const std::string& path) {
    Bytes data;
    // Cleared on failure, so a failed read always yields an empty vector.
    if (!plat::ReadWholeFile(path, data)) data.clear();
    return data;
}

Bytes ReadExisting(const std::string& path) {
    Bytes data;
    // This is EXPECT, not ASSERT: a failed read marks the test failed, but the data are still
    // returned and the test goes on.
    EXPECT_TRUE(plat::ReadWholeFile(path, data)) << path;
    return data;
}

void WriteBytes(const std::string& path, const Bytes& data) {
    // Creates the parent folders first, so a write into a new subfolder does not fail.
    plat::MakeParentDirs(path);
    EXPECT_TRUE(plat::WriteWholeFile(path, data.data(), data.size())) << path;
}

uint16_t Peek16(const Bytes& b, size_t at) {
    CheckInside(b, at, 2);
    return plat::LoadLe16(b.data() + at);
}

uint32_t Peek32(const Bytes& b, size_t at) {
    CheckInside(b, at, 4);
    return plat::LoadLe32(b.data() + at);
}

void Poke16(Bytes& b, size_t at, uint16_t value) {
    CheckInside(b, at, 2);
    plat::StoreLe16(b.data() + at, value);
}

void Poke32(Bytes& b, size_t at, uint32_t value) {
    CheckInside(b, at, 4);
    plat::StoreLe32(b.data() + at, value);
}

Bytes Slice(const Bytes& data, size_t offset, size_t count) {
    // An out-of-range request gives an empty slice; a count of 0 inside data gives one too.
    if (!plat::Fits(offset, count, data.size())) return {};
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(offset),
                 data.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

bool AllBytes(const Bytes& data, size_t offset, size_t count, uint8_t value) {
    // A count of 0 inside data yields true, as all_of does on an empty range.
    if (!plat::Fits(offset, count, data.size())) return false;
    return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(offset),
                       data.begin() + static_cast<std::ptrdiff_t>(offset + count),
                       [value](uint8_t b) { return b == value; });
}

Bytes Pattern(uint32_t seed, uint32_t count) {
    Bytes data(count);
    // Values stay in 0..250; seed 1 gives 31, 38, 45, and so on. The uint32 arithmetic wraps for
    // large seeds or counts.
    for (uint32_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>((seed * 31 + i * 7) % 251);
    return data;
}

Bytes RandomBytes(unsigned seed, size_t count) {
    Bytes out(count);
    // The seed is scrambled and offset by one first. Each step is x * 1103515245 + 12345 modulo
    // 2^32, and bits 16 to 23 of x become the byte.
    unsigned x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

}  // namespace testsupport

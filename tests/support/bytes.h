#pragma once
// Byte and file helpers of the tests and benchmarks: whole files, little-endian peeks and pokes
// with their bounds checked, slices, and reproducible data.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

// The file's bytes; empty when it cannot be read.
Bytes ReadBytes(const std::string& path);
// The file's bytes; fails the running test when it cannot be read.
Bytes ReadExisting(const std::string& path);
// Creates the file's folders first; fails the running test when the file cannot be written.
void WriteBytes(const std::string& path, const Bytes& data);

// Little-endian values at at; std::out_of_range when they do not lie inside b.
uint16_t Peek16(const Bytes& b, size_t at);
uint32_t Peek32(const Bytes& b, size_t at);
void Poke16(Bytes& b, size_t at, uint16_t value);
void Poke32(Bytes& b, size_t at, uint32_t value);

// Bytes [offset, offset + count) of data; empty when they do not lie inside it.
Bytes Slice(const Bytes& data, size_t offset, size_t count);
// True when every byte of [offset, offset + count) is value.
bool AllBytes(const Bytes& data, size_t offset, size_t count, uint8_t value);

// count bytes that differ from seed to seed: (seed * 31 + i * 7) % 251, never 0xFF.
Bytes Pattern(uint32_t seed, uint32_t count);
// count bytes of a linear congruential generator started from seed: no runs, every value.
Bytes RandomBytes(unsigned seed, size_t count);

template <typename T>
Bytes BytesOf(const T& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof record);
}

// A packed record field by value (gtest binds its arguments to references).
template <typename T>
T Val(T v) {
    return v;
}

}  // namespace testsupport

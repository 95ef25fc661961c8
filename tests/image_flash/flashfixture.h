#pragma once
// Fixtures of the whole-flash image tests: partition files with an info trailer, DSP images, boot
// record files, the program's folders, a fixed clock and random source, captured debugger lines.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/records/ksysrecords.h"

namespace flashtest {

// Program folder paths of the running test.
std::string ConfigPath(const std::string& name);
std::string TempPath(const std::string& rel);
std::string SourcePath(const std::string& name);

std::vector<uint8_t> ReadBytes(const std::string& path);
// Creates the file's folders first.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& data);
// Writes data as a source file below the test folder; its path.
std::string WriteSource(const std::string& name, const std::vector<uint8_t>& data);

// A settings value of a Config file (section "Settings" when section is empty).
void WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value);

// count bytes that differ from file to file: (seed * 31 + i * 7) & 0xFF, none of them 0xFF runs.
std::vector<uint8_t> Pattern(uint32_t seed, uint32_t count);

struct TrailerInfo {
    std::string name;
    std::string version = "1,2,3,4";
    std::string id = "1a2b";
    std::string time = "2024-1-12 10:30:5";
};
// A partition file of size bytes (at least 52) whose info block sits at size - 52 and whose
// trailer closes it.
std::vector<uint8_t> PartitionFile(uint32_t size, const TrailerInfo& info, uint32_t seed = 1);
// A DSP image of size bytes (at least 20) with a sealed header carrying version and time.
std::vector<uint8_t> DspFile(uint32_t size, uint32_t version, const uint8_t (&time)[6], uint32_t seed = 2);

// Sealed boot records, as record files of the boot configuration ("BootCfg/<name>.bin" in temp).
KSYS_BOOT_PROTECT_INFO ProtectRecord(uint8_t scrambleFlags, const char* userCode);
std::vector<uint8_t> ProtectFile(const KSYS_BOOT_PROTECT_INFO& record);
KSYS_BOOT_REGISTER_INFO RegisterRecord(uint32_t seed);
std::vector<uint8_t> RegisterFile(const KSYS_BOOT_REGISTER_INFO& record);
KSYS_BOOT_REMAP_INFO RemapRecord(uint32_t seed);
std::vector<uint8_t> RemapFile(const KSYS_BOOT_REMAP_INFO& record);

template <typename T>
std::vector<uint8_t> BytesOf(const T& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return std::vector<uint8_t>(p, p + sizeof record);
}

// A packed record field by value (gtest binds its arguments to references).
template <typename T>
T Val(T v) {
    return v;
}

// Bytes [offset, offset + count) of data; empty when they do not lie inside it.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& data, size_t offset, size_t count);
// True when every byte of [offset, offset + count) is value.
bool AllBytes(const std::vector<uint8_t>& data, size_t offset, size_t count, uint8_t value);

// Fixes the local time and the random source, captures debugger lines.
class FlashTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    bool SawLine(const std::string& text) const;

    std::vector<std::string> lines_;
};

}  // namespace flashtest

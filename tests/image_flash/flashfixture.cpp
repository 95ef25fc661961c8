#include "tests/image_flash/flashfixture.h"

#include <algorithm>
#include <cstring>

#include "basalt/shdini.h"
#include "internal/crc.h"
#include "platform/clock.h"
#include "platform/debugsink.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"
#include "platform/random.h"
#include "tests/support/testfolder.h"

namespace flashtest {

std::string ConfigPath(const std::string& name) { return plat::JoinPath(plat::ProgramSubDir("Config"), name); }

std::string TempPath(const std::string& rel) { return plat::JoinPath(plat::ProgramSubDir("temp"), rel); }

std::string SourcePath(const std::string& name) { return testsupport::InTest("src/" + name); }

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> data;
    plat::ReadWholeFile(path, data);
    return data;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
    plat::MakeParentDirs(path);
    plat::WriteWholeFile(path, data.data(), data.size());
}

std::string WriteSource(const std::string& name, const std::vector<uint8_t>& data) {
    std::string path = SourcePath(name);
    WriteBytes(path, data);
    return path;
}

void WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value) {
    CShdIni ini;
    ini.SetFileName(file);
    if (section.empty()) {
        ini.WriteString(key, value);
    } else {
        ini.WriteString(section, key, value);
    }
}

std::vector<uint8_t> Pattern(uint32_t seed, uint32_t count) {
    std::vector<uint8_t> data(count);
    for (uint32_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>((seed * 31 + i * 7) % 251);
    return data;
}

namespace {

template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

template <typename T>
void SealBoot(T& record, size_t crcAt) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    uint16_t magic = KSYS_BOOT_MAGIC;
    std::memcpy(bytes, &magic, sizeof magic);
    uint16_t crc = CRC16_CALC(bytes, static_cast<uint32_t>(crcAt));
    std::memcpy(bytes + crcAt, &crc, sizeof crc);
}

template <typename T>
std::vector<uint8_t> RecordFile(const T& record, size_t fileSize) {
    std::vector<uint8_t> file(fileSize, 0xFF);
    std::memcpy(file.data(), &record, sizeof record);
    return file;
}

}  // namespace

std::vector<uint8_t> PartitionFile(uint32_t size, const TrailerInfo& info, uint32_t seed) {
    std::vector<uint8_t> data = Pattern(seed, size);
    _VERSION_STR block{};
    CopyField(block.name, info.name);
    CopyField(block.id, info.id);
    CopyField(block.version, info.version);
    CopyField(block.time, info.time);
    uint32_t at = size - 52;
    std::memcpy(data.data() + at, &block, sizeof block);
    uint16_t tag = sizeof block;
    std::memcpy(data.data() + size - 6, &at, sizeof at);
    std::memcpy(data.data() + size - 2, &tag, sizeof tag);
    return data;
}

std::vector<uint8_t> DspFile(uint32_t size, uint32_t version, const uint8_t (&time)[6], uint32_t seed) {
    std::vector<uint8_t> data = Pattern(seed, size);
    KSYS_DSP_HEADER header;
    std::memcpy(&header, data.data(), sizeof header);
    header.version = version;
    std::memcpy(header.time, time, sizeof time);
    header.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&header), offsetof(KSYS_DSP_HEADER, crc16));
    std::memcpy(data.data(), &header, sizeof header);
    return data;
}

KSYS_BOOT_PROTECT_INFO ProtectRecord(uint8_t scrambleFlags, const char* userCode) {
    KSYS_BOOT_PROTECT_INFO record;
    std::memset(&record, 0, sizeof record);
    for (size_t i = 0; i < sizeof record.settings; ++i) record.settings[i] = static_cast<uint8_t>(i + 1);
    record.scrambleFlags = scrambleFlags;
    size_t codeLength = strnlen(userCode, sizeof record.userCode);
    std::memcpy(record.userCode, userCode, codeLength);
    record.userCodeLength = static_cast<uint8_t>(codeLength);
    SealBoot(record, offsetof(KSYS_BOOT_PROTECT_INFO, crc16));
    return record;
}

std::vector<uint8_t> ProtectFile(const KSYS_BOOT_PROTECT_INFO& record) { return RecordFile(record, 4096); }

KSYS_BOOT_REGISTER_INFO RegisterRecord(uint32_t seed) {
    KSYS_BOOT_REGISTER_INFO record;
    std::memset(&record, 0, sizeof record);
    record.entry[0][0] = seed;
    record.entry[3][2] = seed * 3;
    record.count = 4;
    record.notCount = 4 ^ 0xFFFF;
    record.crc32 = CRC32_CALC(reinterpret_cast<const uint8_t*>(record.entry), 4 * sizeof record.entry[0]);
    SealBoot(record, offsetof(KSYS_BOOT_REGISTER_INFO, crc16));
    return record;
}

std::vector<uint8_t> RegisterFile(const KSYS_BOOT_REGISTER_INFO& record) { return RecordFile(record, 4096); }

KSYS_BOOT_REMAP_INFO RemapRecord(uint32_t seed) {
    KSYS_BOOT_REMAP_INFO record;
    std::vector<uint8_t> fill = Pattern(seed, sizeof record);
    std::memcpy(&record, fill.data(), sizeof record);
    SealBoot(record, offsetof(KSYS_BOOT_REMAP_INFO, crc16));
    return record;
}

std::vector<uint8_t> RemapFile(const KSYS_BOOT_REMAP_INFO& record) { return RecordFile(record, 8192); }

std::vector<uint8_t> Slice(const std::vector<uint8_t>& data, size_t offset, size_t count) {
    if (offset > data.size() || count > data.size() - offset) return {};
    return std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                data.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

bool AllBytes(const std::vector<uint8_t>& data, size_t offset, size_t count, uint8_t value) {
    if (offset > data.size() || count > data.size() - offset) return false;
    return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(offset),
                       data.begin() + static_cast<std::ptrdiff_t>(offset + count),
                       [value](uint8_t b) { return b == value; });
}

void FlashTest::SetUp() {
    plat::SetLocalTimeSource([] { return testsupport::kFixedLocalTime; });
    int next = 0;
    plat::SetRandSource([next]() mutable { return next++ * 37 % (plat::kRandMax + 1); });
    plat::SetDebugCapture([this](const std::string& line) { lines_.push_back(line); });
}

void FlashTest::TearDown() {
    plat::SetDebugCapture(nullptr);
    plat::SetRandSource(nullptr);
    plat::SetLocalTimeSource(nullptr);
}

bool FlashTest::SawLine(const std::string& text) const {
    return std::find(lines_.begin(), lines_.end(), text) != lines_.end();
}

}  // namespace flashtest

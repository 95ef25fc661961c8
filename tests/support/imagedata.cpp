#include "tests/support/imagedata.h"

#include <algorithm>
#include <cstddef>

#include "internal/crc.h"
#include "platform/byteorder.h"

namespace testsupport {
namespace {

constexpr uint32_t kTrailerBlockFromEnd = 52;
constexpr uint32_t kRecordFileSize = 4096;
constexpr uint32_t kRemapFileSize = 8192;

template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

template <typename T>
void SealBoot(T& record, size_t crcAt) {
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    plat::StoreLe16(bytes, KSYS_BOOT_MAGIC);
    plat::StoreLe16(bytes + crcAt, CRC16_CALC(bytes, static_cast<uint32_t>(crcAt)));
}

template <typename T>
Bytes RecordFile(const T& record, size_t fileSize) {
    Bytes file(fileSize, 0xFF);
    std::memcpy(file.data(), &record, sizeof record);
    return file;
}

}  // namespace

void SealTrailer(Bytes& data, const TrailerInfo& info) {
    _VERSION_STR block{};
    CopyField(block.name, info.name);
    CopyField(block.id, info.id);
    CopyField(block.version, info.version);
    CopyField(block.time, info.time);
    const uint32_t size = static_cast<uint32_t>(data.size());
    const uint32_t at = size - kTrailerBlockFromEnd;
    std::memcpy(data.data() + at, &block, sizeof block);
    plat::StoreLe32(data.data() + size - 6, at);
    plat::StoreLe16(data.data() + size - 2, sizeof block);
}

Bytes PartitionFile(uint32_t size, const TrailerInfo& info, uint32_t seed) {
    Bytes data = Pattern(seed, size);
    SealTrailer(data, info);
    return data;
}

void SealDspHeader(Bytes& data, uint32_t version, const uint8_t (&time)[6]) {
    KSYS_DSP_HEADER header;
    std::memcpy(&header, data.data(), sizeof header);
    header.version = version;
    std::memcpy(header.time, time, sizeof time);
    header.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&header), offsetof(KSYS_DSP_HEADER, crc16));
    std::memcpy(data.data(), &header, sizeof header);
}

Bytes DspFile(uint32_t size, uint32_t version, const uint8_t (&time)[6], uint32_t seed) {
    Bytes data = Pattern(seed, size);
    SealDspHeader(data, version, time);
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

Bytes ProtectFile(const KSYS_BOOT_PROTECT_INFO& record) { return RecordFile(record, kRecordFileSize); }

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

Bytes RegisterFile(const KSYS_BOOT_REGISTER_INFO& record) { return RecordFile(record, kRecordFileSize); }

KSYS_BOOT_REMAP_INFO RemapRecord(uint32_t seed) {
    KSYS_BOOT_REMAP_INFO record;
    Bytes fill = Pattern(seed, sizeof record);
    std::memcpy(&record, fill.data(), sizeof record);
    SealBoot(record, offsetof(KSYS_BOOT_REMAP_INFO, crc16));
    return record;
}

Bytes RemapFile(const KSYS_BOOT_REMAP_INFO& record) { return RecordFile(record, kRemapFileSize); }

}  // namespace testsupport

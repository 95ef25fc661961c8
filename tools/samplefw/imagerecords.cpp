/*
 * Seals pieces of firmware files in place. SealTrailer writes the info block and its offset and
 * size at a file's end. SealDspHeader rewrites the DSP header's version, time and CRC-16.
 * SealBootRecord stamps magic and CRC-16 onto a boot record, which ProtectRecord uses.
 */
#include "tools/samplefw/imagerecords.h"

#include <algorithm>
#include <cstring>

#include "internal/crc.h"
#include "platform/byteorder.h"

namespace imagerecords {
namespace {

// The trailer: the info block's offset (4 bytes) and its size (2) end the file.
constexpr size_t kTrailerSize = 6;
// Room the trailer takes at a file's end: the info block, then its 4-byte offset and 2-byte size.
constexpr size_t kTrailerFile = sizeof(_VERSION_STR) + kTrailerSize;

template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    // Text as long as the field or longer fills it with no terminator; shorter text leaves the
    // zeroed rest in place.
    std::memcpy(field, text.data(), std::min(text.size(), N));
}

}  // namespace

bool SealTrailer(std::vector<uint8_t>& data, const InfoTexts& info) {
    if (data.size() < kTrailerFile) return false;
    _VERSION_STR block{};
    CopyField(block.name, info.name);
    CopyField(block.id, info.id);
    CopyField(block.version, info.version);
    CopyField(block.time, info.time);
    const size_t size = data.size();
    // The block starts where the file's last kTrailerFile bytes begin, and this offset is what the
    // trailer records.
    const size_t at = size - kTrailerFile;
    std::memcpy(data.data() + at, &block, sizeof block);
    plat::StoreLe32(data.data() + size - kTrailerSize, static_cast<uint32_t>(at));
    plat::StoreLe16(data.data() + size - 2, sizeof block);
    return true;
}

bool SealDspHeader(std::vector<uint8_t>& data, uint32_t version, const uint8_t (&time)[6]) {
    KSYS_DSP_HEADER header;
    if (data.size() < sizeof header) return false;
    std::memcpy(&header, data.data(), sizeof header);
    header.version = version;
    std::memcpy(header.time, time, sizeof time);
    // Computed after version and time are set, over the header's bytes before crc16.
    header.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&header), offsetof(KSYS_DSP_HEADER, crc16));
    std::memcpy(data.data(), &header, sizeof header);
    return true;
}

void SealBootRecord(void* record, size_t crcAt) {
    auto* bytes = static_cast<uint8_t*>(record);
    // The magic goes in first so that the CRC-16 over the bytes before crcAt covers it.
    plat::StoreLe16(bytes, KSYS_BOOT_MAGIC);
    plat::StoreLe16(bytes + crcAt, CRC16_CALC(bytes, static_cast<uint32_t>(crcAt)));
}

KSYS_BOOT_PROTECT_INFO ProtectRecord(uint8_t scrambleFlags, const char* userCode) {
    KSYS_BOOT_PROTECT_INFO record;
    std::memset(&record, 0, sizeof record);
    for (size_t i = 0; i < sizeof record.settings; ++i) record.settings[i] = static_cast<uint8_t>(i + 1);
    record.scrambleFlags = scrambleFlags;
    const size_t codeLength = strnlen(userCode, sizeof record.userCode);
    std::memcpy(record.userCode, userCode, codeLength);
    record.userCodeLength = static_cast<uint8_t>(codeLength);
    SealBootRecord(&record, offsetof(KSYS_BOOT_PROTECT_INFO, crc16));
    return record;
}

}  // namespace imagerecords

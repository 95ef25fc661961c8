/*
 * Builds image data for tests: partition and DSP files of Pattern bytes sealed by the sample
 * firmware's record builder, and boot records placed in fixed-size record files. Sealing failures
 * go through ADD_FAILURE, which is non-fatal, so the test goes on with the unsealed data.
 */
#include "tests/support/imagedata.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "internal/crc.h"

namespace testsupport {
namespace {

// Protect and register record files are 4096 bytes, and remap files are 8192.
constexpr uint32_t kRecordFileSize = 4096;
constexpr uint32_t kRemapFileSize = 8192;

template <typename T>
Bytes RecordFile(const T& record, size_t fileSize) {
    // The record is copied raw at offset 0, and every byte after it stays 0xFF.
    Bytes file(fileSize, 0xFF);
    std::memcpy(file.data(), &record, sizeof record);
    return file;
}

}  // namespace

void SealTrailer(Bytes& data, const TrailerInfo& info) {
    if (!imagerecords::SealTrailer(data, {info.name, info.version, info.id, info.time}))
        ADD_FAILURE() << data.size() << " bytes have no room for an info trailer";
}

Bytes PartitionFile(uint32_t size, const TrailerInfo& info, uint32_t seed) {
    Bytes data = Pattern(seed, size);
    SealTrailer(data, info);
    return data;
}

void SealDspHeader(Bytes& data, uint32_t version, const uint8_t (&time)[6]) {
    if (!imagerecords::SealDspHeader(data, version, time))
        ADD_FAILURE() << data.size() << " bytes have no room for a DSP header";
}

Bytes DspFile(uint32_t size, uint32_t version, const uint8_t (&time)[6], uint32_t seed) {
    Bytes data = Pattern(seed, size);
    SealDspHeader(data, version, time);
    return data;
}

Bytes ProtectFile(const KSYS_BOOT_PROTECT_INFO& record) { return RecordFile(record, kRecordFileSize); }

KSYS_BOOT_REGISTER_INFO RegisterRecord(uint32_t seed) {
    KSYS_BOOT_REGISTER_INFO record;
    // Zeroed first, so unused entries and any padding hold fixed bytes.
    std::memset(&record, 0, sizeof record);
    record.entry[0][0] = seed;
    record.entry[3][2] = seed * 3;
    record.count = 4;
    // This is the 16-bit complement of count: 4 ^ 0xFFFF is 0xFFFB.
    record.notCount = 4 ^ 0xFFFF;
    // crc32 covers the first four entries, matching count.
    record.crc32 = CRC32_CALC(reinterpret_cast<const uint8_t*>(record.entry), 4 * sizeof record.entry[0]);
    // Sealed last, once every other field holds its final value; the builder is given the offset
    // of the crc16 field.
    imagerecords::SealBootRecord(&record, offsetof(KSYS_BOOT_REGISTER_INFO, crc16));
    return record;
}

Bytes RegisterFile(const KSYS_BOOT_REGISTER_INFO& record) { return RecordFile(record, kRecordFileSize); }

KSYS_BOOT_REMAP_INFO RemapRecord(uint32_t seed) {
    KSYS_BOOT_REMAP_INFO record;
    // Every byte, padding included, comes from Pattern(seed), so different seeds give different
    // records.
    Bytes fill = Pattern(seed, sizeof record);
    std::memcpy(&record, fill.data(), sizeof record);
    imagerecords::SealBootRecord(&record, offsetof(KSYS_BOOT_REMAP_INFO, crc16));
    return record;
}

Bytes RemapFile(const KSYS_BOOT_REMAP_INFO& record) { return RecordFile(record, kRemapFileSize); }

}  // namespace testsupport

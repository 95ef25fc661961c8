#pragma once
// Builds the sealed pieces of firmware files with the image library's record layouts, for the
// sample firmware and the tests: the info trailer that closes a partition file, the DSP image's
// header, and boot records with their magic and CRC-16.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/records/ksysrecords.h"

namespace imagerecords {

// The texts of a partition file's info block; each is cut at its field's size.
struct InfoTexts {
    std::string name;
    std::string version;
    std::string id;
    std::string time;
};

// Puts the info block at the last 52 bytes of data and closes it with the trailer (the block's
// offset, then its size); false, data untouched, when data is shorter than that.
bool SealTrailer(std::vector<uint8_t>& data, const InfoTexts& info);

// Sets the DSP header at the start of data to version and time and seals it, its other bytes kept;
// false, data untouched, when data is shorter than the header.
bool SealDspHeader(std::vector<uint8_t>& data, uint32_t version, const uint8_t (&time)[6]);

// The boot record's magic at 0 and the CRC-16 of its bytes before crcAt at crcAt.
void SealBootRecord(void* record, size_t crcAt);

// A sealed protect record: settings 1, 2, 3, ..., the scramble flags and the user code (cut at 16
// characters) with its length.
KSYS_BOOT_PROTECT_INFO ProtectRecord(uint8_t scrambleFlags, const char* userCode);

}  // namespace imagerecords

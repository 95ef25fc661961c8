#pragma once
// Image data for the tests and benchmarks: partition files closed by an info trailer, DSP images
// with a sealed header, and sealed boot records with their record files. The records are built by
// the sample firmware's record builder.

#include <cstdint>
#include <cstring>
#include <string>

#include "image/records/ksysrecords.h"
#include "tests/support/bytes.h"
#include "tools/samplefw/imagerecords.h"

namespace testsupport {

struct TrailerInfo {
    std::string name;
    std::string version = "1,2,3,4";
    std::string id = "1a2b";
    std::string time = "2024-1-12 10:30:5";
};
// Puts info's block at the last 52 bytes of data and closes it with the trailer; fails the running
// test when data is shorter.
void SealTrailer(Bytes& data, const TrailerInfo& info);
// A partition file of size bytes (at least 52) of Pattern(seed) closed by info's trailer.
Bytes PartitionFile(uint32_t size, const TrailerInfo& info, uint32_t seed = 1);

// Sets the DSP header at the start of data to version and time and seals it; its other bytes
// stay. Fails the running test when data is shorter than the header (20 bytes).
void SealDspHeader(Bytes& data, uint32_t version, const uint8_t (&time)[6]);
// A DSP image of size bytes (at least 20) of Pattern(seed) with a sealed header.
Bytes DspFile(uint32_t size, uint32_t version, const uint8_t (&time)[6], uint32_t seed = 2);

// Sealed boot records, and the record files of the boot configuration ("BootCfg/<name>.bin" in
// temp) that hold them.
using imagerecords::ProtectRecord;
Bytes ProtectFile(const KSYS_BOOT_PROTECT_INFO& record);
KSYS_BOOT_REGISTER_INFO RegisterRecord(uint32_t seed);
Bytes RegisterFile(const KSYS_BOOT_REGISTER_INFO& record);
KSYS_BOOT_REMAP_INFO RemapRecord(uint32_t seed);
Bytes RemapFile(const KSYS_BOOT_REMAP_INFO& record);

}  // namespace testsupport

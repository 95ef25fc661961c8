#pragma once
// The DSP image's header as the source of a partition entry's version and time.

#include <cstdint>

#include "image/export.h"
#include "image/records/ksysrecords.h"
#include "image/records/rawbase.h"

class FIMBREL_API CRawDSP : public virtual CRawBase {
public:
    // Fills entry from a loaded (padded) DSP copy: length, CRC-32, and the header's version and
    // time; 0, or 1 for a bad header when misc.ini asks for file-info checks.
    long getDSPFileInfo(const uint8_t* data, unsigned int len, KSYS_PARTITION_RAW* entry);
};

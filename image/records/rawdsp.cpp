/*
 * Fills a partition entry from a DSP image buffer. Length and CRC-32 cover the entire buffer.
 * Version and time come from a 20-byte header, accepted only when its CRC-16 over bytes 0-17
 * matches. The values are then traced.
 */
#include "image/records/rawdsp.h"

#include <cstring>

#include "image/kimgtrace.h"
#include "internal/crc.h"
#include "image/records/miscini.h"
#include "image/records/recordtext.h"

namespace {

constexpr const char* kStars = "********************************************************************\n";

}  // namespace

long CRawDSP::getDSPFileInfo(const uint8_t* data, unsigned int len, KSYS_PARTITION_RAW* entry) {
    if (entry == nullptr) return 1;
    // Null data counts as empty, giving length 0 and the CRC of no bytes.
    if (data == nullptr) len = 0;
    entry->length = len;
    entry->crc32 = CRC32_CALC(data, len);

    long result = 0;
    KSYS_DSP_HEADER header{};
    if (len >= sizeof header) std::memcpy(&header, data, sizeof header);
    // A short buffer or a CRC mismatch zeroes the header, so version 0 and an all-zero time are
    // stored. The result is 1 only when ignore_file_info is 0.
    if (len < sizeof header || header.crc16 != CRC16_CALC(data, offsetof(KSYS_DSP_HEADER, crc16))) {
        std::memset(&header, 0, sizeof header);
        if (!IgnoreFileInfo()) result = 1;
    }
    entry->version = header.version;
    std::memcpy(entry->time, header.time, sizeof entry->time);

    // The sizes match what unpackVersion (12 bytes) and unpackTime (20 bytes) write.
    char version[12];
    char time[20];
    unpackVersion(header.version, version, false);
    unpackTime(header.time, time);
    KIMG_DBG_TRACE("%s", kStars);
    KIMG_DBG_TRACE("* %s\n", "DSP");
    KIMG_DBG_TRACE("* %s\n", FieldText(version).c_str());
    KIMG_DBG_TRACE("* %s\n", FieldText(time).c_str());
    KIMG_DBG_TRACE("%s", kStars);
    return result;
}

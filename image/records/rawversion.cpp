/*
 * Loads a whole image file, checks its trailing CRC-32 against the bytes before it, and copies the
 * version record from a fixed distance before the end into m_version.
 */
#include "image/records/rawversion.h"

#include <cstring>

#include "image/imagefile.h"
#include "internal/crc.h"
#include "platform/byteorder.h"

namespace {

constexpr uint32_t kCrcSize = 4;
constexpr uint32_t kRecordFromEnd = 52;

}  // namespace

long CRawVersion::LoadFile(const char* path) {
    CImageFile file;
    if (path == nullptr || file.LoadImageFile(path) != 0) return 1;
    uint32_t len = file.GetSize();
    // Files shorter than 52 bytes are rejected, so the end-relative offsets below cannot wrap.
    if (len < kRecordFromEnd) return 1;
    const uint8_t* data = file.GetFileBuffer();
    if (CRC32_CALC(data, len - kCrcSize) != plat::LoadLe32(data + len - kCrcSize)) return 1;
    std::memcpy(&m_version, data + len - kRecordFromEnd, sizeof m_version);
    return 0;
}

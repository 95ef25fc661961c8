// The partition working copies of CRawInfo, the entries filled from their info trailers, and the
// version texts of partition files.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "basalt/shdfolder.h"
#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/kimgtrace.h"
#include "image/rawinfo.h"
#include "image/records/align.h"
#include "internal/crc.h"
#include "image/records/miscini.h"
#include "image/records/recordtext.h"
#include "image/loadorlog.h"
#include "platform/bounds.h"
#include "platform/byteorder.h"
#include "platform/fileutil.h"

namespace {

// Fills CRawInfo's partition entries from partition files and reads the version texts of such
// files. GetFileInfo and GetDSPFileInfo first copy the source to a per-index working copy, padded
// with 0xFF to a multiple of 1024 bytes. They then load that copy to store its length and CRC-32,
// plus the version, id and time, in m_globalPartition. Most partitions carry a 46-byte info block
// that a 6-byte trailer at the end of the file points to. DSP files carry these values in a header
// instead, and ECK versions come through __readECKVersion into m_eckInfo. GetFileVersion reads the
// given path directly, with no working copy and no change to the table.
constexpr const char* kStars = "********************************************************************\n";
constexpr uint32_t kCopyUnit = 1024;
// The value 46 is the size of the info block. A trailer is recognised only when the last two bytes
// of the file hold it.
constexpr uint16_t kTrailerTag = sizeof(_VERSION_STR);
// The trailer: u32 offset of the info block, then u16 46, at the end of the file.
constexpr uint32_t kTrailerSize = 6;
// 52 bytes: one info block plus the trailer. A smaller file cannot hold a trailer that points
// anywhere.
constexpr uint32_t kMinTrailerFile = sizeof(_VERSION_STR) + kTrailerSize;

// GetFileVersion's out: the version text at 0, the id text at kIdAt, the time text at kTimeAt.
constexpr unsigned kIdAt = 20;
constexpr unsigned kTimeAt = 40;
constexpr unsigned kVersionField = 12;
constexpr unsigned kTimeField = 20;
// A DSP header whose version and time are in the file.
constexpr uint32_t kDspTextsEnd = offsetof(KSYS_DSP_HEADER, time) + sizeof(KSYS_DSP_HEADER::time);

// The DSP header's version (commas) at out and its time at out + 40; empty texts for a file that
// does not hold them.
void DspVersionTexts(const uint8_t* data, uint32_t size, char* out) {
    // kDspTextsEnd is 14, the end of the time field. On either path the id area at out + 20 is
    // left untouched.
    if (size < kDspTextsEnd) {
        std::memset(out, 0, kVersionField);
        std::memset(out + kTimeAt, 0, kTimeField);
        return;
    }
    KSYS_DSP_HEADER header;
    // Only the first 14 bytes are copied, so no header CRC is checked here, unlike getDSPFileInfo.
    std::memcpy(&header, data, kDspTextsEnd);
    unpackVersion(header.version, out, false);
    unpackTime(header.time, out + kTimeAt);
}

}  // namespace

// The info block named by the trailer of a file of size bytes, or all zero when there is none.
_VERSION_STR CRawInfo::__readTrailer(const uint8_t* data, uint32_t size) {
    // Precondition: size >= kMinTrailerFile, which both callers check first. Otherwise size - 6
    // would read before the buffer. Value-initialising gives the all-zero result.
    _VERSION_STR info{};
    const uint16_t tag = plat::LoadLe16(data + size - 2);
    const uint32_t offset = plat::LoadLe32(data + size - kTrailerSize);
    // The block must end at or before the trailer. For size 100 the offset may be at most 48, so
    // the block ends at 94, where the trailer starts.
    if (tag == kTrailerTag && offset <= size - kMinTrailerFile) std::memcpy(&info, data + offset, sizeof info);
    return info;
}

// For index 3 this passes "Firmware\3.pfi" to KShd_GetTempFilePath, which writes the full path
// into m_partitionPath[3].
void CRawInfo::__generateName(int index) {
    char relative[32];
    std::snprintf(relative, sizeof relative, "Firmware\\%d.pfi", index);
    CShdFolder::KShd_GetTempFilePath(relative, m_partitionPath[index]);
}

char* CRawInfo::getPartitionPath(int index) {
    if (index < 0 || index >= KSYS_PARTITION_COUNT) return nullptr;
    // An empty path means it has not been built yet. It is built once and reused after that.
    if (m_partitionPath[index][0] == '\0') __generateName(index);
    return m_partitionPath[index];
}

// On success *size is the source's byte count before padding. For s = 2500, r is 3072, so 572
// bytes of 0xFF are appended and *size stays 2500.
long CRawInfo::__backupCurrentFile(const char* path, unsigned char index, uint32_t* size) {
    auto source = path ? plat::FileSize(path) : std::nullopt;
    char* copy = getPartitionPath(index);
    // Fails for a null path, an unreadable size, a source of CImageFile::kMaxFileSize bytes or
    // more, or an index with no working-copy path.
    if (!source || *source >= CImageFile::kMaxFileSize || copy == nullptr || copy[0] == '\0') {
        KimgErrorLine("ERROR: Create backup file is failed.\n");
        return 1;
    }
    uint32_t s = static_cast<uint32_t>(*source);
    uint32_t r = ALIGN_BYTE(s, kCopyUnit);
    // The old copy is made writable and deleted so that CopyFileOver writes a fresh file.
    baseResetFileAttributes(copy);
    plat::RemoveFile(copy);
    if (!plat::CopyFileOver(path, copy)) {
        KimgErrorLine("ERROR: Create backup file is failed.\n");
        return 1;
    }
    // For an empty source, s and r are both 0, so baseCreateInitFile recreates the copy as a
    // zero-byte file.
    if (long rc = baseCreateInitFile(copy, r - s, s)) {
        KimgErrorLine("ERROR: Create backup file is failed.\n");
        return rc;
    }
    *size = s;
    return 0;
}

// Returns 0, 1, or the backup or loader code. Length and CRC are stored even when 1 comes later:
// for files under 52 bytes, or, when ignore_file_info is 0, for a trailer whose name does not
// match.
long CRawInfo::GetFileInfo(const char* path, unsigned char index) {
    if (index >= KSYS_PARTITION_COUNT) return 1;
    uint32_t s = 0;
    if (long r = __backupCurrentFile(path, index, &s)) return r;
    CImageFile file;
    if (long r = KimgLoadOrLog(file, m_partitionPath[index])) return r;
    const uint8_t* data = file.GetFileBuffer();
    // The source may have changed since it was copied.
    if (!plat::Fits(0, s, file.GetSize())) {
        KimgErrorLine("ERROR: Load FLASH file is failed.\n");
        return 1;
    }

    KSYS_PARTITION_RAW& entry = m_globalPartition.partition.raw[index];
    uint32_t length = s;
    // The CRC covers the s original bytes. ALIGN_BYTE_CRC then extends it over the 0xFF pad, so
    // for s = 2500 the entry holds length 3072 and the CRC of the padded copy.
    uint32_t crc = CRC32_CALC(data, s);
    ALIGN_BYTE_CRC(&length, &crc, kCopyUnit);
    entry.length = length;
    entry.crc32 = crc;
    // Files too short for a trailer keep the entry's earlier version, id and time.
    if (s < kMinTrailerFile) return 1;

    long result = 0;
    _VERSION_STR info = __readTrailer(data, s);
    // The DSP backup slot (index 6) must name "MBT". Every other slot must match
    // KsysShortName(index).
    const char* expected = index == KSYS_PARTITION_DSP_BACKUP ? "MBT" : KsysShortName(index);
    if (FieldText(info.name) != expected) {
        // On a mismatch the block is zeroed, so version, id and time are packed from empty texts.
        std::memset(&info, 0, sizeof info);
        if (!IgnoreFileInfo()) result = 1;
    }

    std::string version = FieldText(info.version);
    std::string id = FieldText(info.id);
    std::string time = FieldText(info.time);
    KIMG_DBG_TRACE("%s", kStars);
    KIMG_DBG_TRACE("* %s\n", FieldText(info.name).c_str());
    KIMG_DBG_TRACE("* %s\n", version.c_str());
    KIMG_DBG_TRACE("* %s\n", id.c_str());
    KIMG_DBG_TRACE("* %s\n", time.c_str());
    KIMG_DBG_TRACE("%s", kStars);

    // The dotted form is used only when the version text contains a '.'.
    entry.version = packVersion(version, version.find('.') != std::string::npos);
    entry.id = parseHexId(id);
    packTime(entry.time, time);
    return result;
}

long CRawInfo::GetDSPFileInfo(const char* path) {
    uint32_t s = 0;
    if (long r = __backupCurrentFile(path, KSYS_PARTITION_DSP, &s)) return r;
    CImageFile file;
    if (long r = KimgLoadOrLog(file, m_partitionPath[KSYS_PARTITION_DSP])) return r;
    // Unlike GetFileInfo, length and CRC come from the whole loaded copy, 0xFF padding included.
    return getDSPFileInfo(file.GetFileBuffer(), file.GetSize(), &m_globalPartition.partition.raw[KSYS_PARTITION_DSP]);
}

// For trailer files, out needs 60 bytes: version at 0 (12 bytes), id at 20 (9 bytes), time at 40
// (20 bytes). The result is 1 for a null argument.
long CRawInfo::GetFileVersion(const char* path, unsigned char type, char* out) {
    if (path == nullptr || out == nullptr) return 1;
    CImageFile file;
    if (long r = KimgLoadOrLog(file, path)) return r;
    unsigned char* data = file.GetFileBuffer();
    uint32_t size = file.GetSize();
    if (type == LOAD_TYPE_ECK) {
        uint32_t ssAt = 0;
        if (long r = __readECKVersion(data, size, &ssAt)) return r;
        // The texts come from m_eckInfo, which __readECKVersion has just filled.
        std::memcpy(out, m_eckInfo.version, sizeof m_eckInfo.version);
        std::memcpy(out + kIdAt, m_eckInfo.id, sizeof m_eckInfo.id);
        std::memcpy(out + kTimeAt, m_eckInfo.time, sizeof m_eckInfo.time);
        return 0;
    }
    if (type == LOAD_TYPE_DSP) {
        DspVersionTexts(data, size, out);
        return 0;
    }
    // There is no name check here, so a file without a valid trailer gives all-zero texts and
    // still returns 0.
    if (size < kMinTrailerFile) return 1;
    _VERSION_STR info = __readTrailer(data, size);
    std::memcpy(out, info.version, sizeof info.version);
    std::memcpy(out + kIdAt, info.id, sizeof info.id);
    std::memcpy(out + kTimeAt, info.time, sizeof info.time);
    return 0;
}

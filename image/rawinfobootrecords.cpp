// The boot records of CRawInfo: protect, boot record, register, remap and flash map.

#include <cstring>
#include <vector>

#include "basalt/shdfolder.h"
#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/kimgtrace.h"
#include "image/rawinfo.h"
#include "image/loadorlog.h"
#include "internal/crc.h"
#include "platform/byteorder.h"
#include "platform/debugsink.h"
#include "platform/fileutil.h"

namespace {

// Separator traced before each record operation.
constexpr const char* kStars = "********************************************************************\n";

// Where a record's CRC-16 sits: right after the bytes it covers.
constexpr uint32_t kProtectCrcAt = offsetof(KSYS_BOOT_PROTECT_INFO, crc16);
constexpr uint32_t kRecordCrcAt = offsetof(KSYS_BOOT_RECORD_INFO, crc16);
constexpr uint32_t kRegisterCrcAt = offsetof(KSYS_BOOT_REGISTER_INFO, crc16);
constexpr uint32_t kRemapCrcAt = offsetof(KSYS_BOOT_REMAP_INFO, crc16);
constexpr uint32_t kFlashmapCrcAt = offsetof(KSYS_BOOT_FLASHMAP_INFO, crc16);

// Record file sizes: the record at 0, 0xFF after it.
constexpr uint32_t kProtectFileSize = 4096;
constexpr uint32_t kRegisterFileSize = 4096;
constexpr uint32_t kRemapFileSize = 8192;
constexpr uint32_t kFlashmapFileSize = 1024;

// Magic 0x5AA5 at 0 and the CRC-16 of bytes [0, crcAt) stored at crcAt.
bool IsSealed(const void* record, uint32_t crcAt) {
    const auto* bytes = static_cast<const uint8_t*>(record);
    // Both values are read little-endian, so the check does not depend on host byte order. The CRC
    // range starts at byte 0, so it includes the magic.
    return plat::LoadLe16(bytes) == KSYS_BOOT_MAGIC && plat::LoadLe16(bytes + crcAt) == CRC16_CALC(bytes, crcAt);
}

void Seal(void* record, uint32_t crcAt) {
    auto* bytes = static_cast<uint8_t*>(record);
    // The magic must be stored before the CRC is computed, because the CRC range includes it.
    plat::StoreLe16(bytes, KSYS_BOOT_MAGIC);
    plat::StoreLe16(bytes + crcAt, CRC16_CALC(bytes, crcAt));
}

// Copies min(len, size) bytes of data into the record (zeroed first when asked) and checks it.
long ParseRecord(void* record, uint32_t size, uint32_t crcAt, bool zeroFirst, const uint8_t* data,
                 unsigned int len, const char* error) {
    // Protect and register parses zero first, so a short buffer leaves zeros past its end. Remap
    // and flashmap keep their previous bytes beyond a short copy.
    if (zeroFirst) std::memset(record, 0, size);
    // A null buffer copies nothing and checks the record as it stands.
    if (data != nullptr) std::memcpy(record, data, len < size ? len : size);
    KIMG_DBG_TRACE("%s", kStars);
    // The record keeps the copied bytes even when the check fails; the file parses hand them to
    // out either way.
    if (IsSealed(record, crcAt)) return 0;
    KimgErrorLine("%s", error);
    return 1;
}

// The record at offset 0 of a file of fileSize bytes of 0xFF, replacing path.
long WriteRecordFile(const char* path, const void* record, uint32_t size, uint32_t fileSize) {
    std::vector<uint8_t> file(fileSize, 0xFF);
    std::memcpy(file.data(), record, size);
    if (plat::ReplaceFile(path, file.data(), file.size())) return 0;
    KimgErrorLine("ERROR: Create %s file is failed.\n", path);
    return 1;
}

uint16_t RegisterCount(const KSYS_BOOT_REGISTER_INFO& info) {
    // Scans down from the last entry, so the count is one past the highest used entry and empty
    // entries below it still count. With only entries 0 and 3 used, the count is 4. An entry is
    // used when any of its elements 0-2 is nonzero.
    for (unsigned i = KSYS_REGISTER_ENTRIES; i > 0; --i) {
        if (info.entry[i - 1][0] != 0 || info.entry[i - 1][1] != 0 || info.entry[i - 1][2] != 0) {
            return static_cast<uint16_t>(i);
        }
    }
    return 0;
}

}  // namespace

// --- buffer parses ---

long CRawInfo::rawParseProtectInfo(const uint8_t* data, unsigned int len) {
    // Only the record, size, CRC position, zeroing choice and error text differ between the four
    // buffer parses.
    return ParseRecord(&m_protectInfo, sizeof m_protectInfo, kProtectCrcAt, true, data, len,
                       "ERROR: parse boot protect info failed.\n");
}

long CRawInfo::rawParseRegisterInfo(const uint8_t* data, unsigned int len) {
    return ParseRecord(&m_registerInfo, sizeof m_registerInfo, kRegisterCrcAt, true, data, len,
                       "ERROR: parse register info.\n");
}

long CRawInfo::rawParseRemapInfo(const uint8_t* data, unsigned int len) {
    return ParseRecord(&m_remapInfo, sizeof m_remapInfo, kRemapCrcAt, false, data, len, "ERROR: parse remap info.\n");
}

long CRawInfo::rawParseFlashmapInfo(const uint8_t* data, unsigned int len) {
    return ParseRecord(&m_flashmapInfo, sizeof m_flashmapInfo, kFlashmapCrcAt, false, data, len,
                       "ERROR: parse flashmap info.\n");
}

// --- file parses ---

namespace {

// Loads path whole and hands its bytes to parse; out gets outSize bytes of the held record (or
// min(file length, record size) when clipOut) whatever the check gave.
template <typename Parse>
long ParseRecordFile(const char* path, uint8_t* out, const void* record, uint32_t size, bool clipOut, Parse parse) {
    CImageFile file;
    // A failed load returns before parse runs, and out is left untouched.
    if (long r = KimgLoadOrLog(file, path)) return r;
    long result = parse(file.GetFileBuffer(), file.GetSize());
    if (out != nullptr) {
        // Remap and flashmap clip the copy to the file length when the file is shorter than the
        // record. Protect and register always copy the whole record, including bytes the file did
        // not supply.
        uint32_t n = clipOut && file.GetSize() < size ? file.GetSize() : size;
        std::memcpy(out, record, n);
    }
    return result;
}

}  // namespace

long CRawInfo::rawParseProtectInfo(const char* path, uint8_t* out) {
    return ParseRecordFile(path, out, &m_protectInfo, sizeof m_protectInfo, false,
                           [this](const uint8_t* d, unsigned int n) { return rawParseProtectInfo(d, n); });
}

long CRawInfo::rawParseRegisterInfo(const char* path, uint8_t* out) {
    return ParseRecordFile(path, out, &m_registerInfo, sizeof m_registerInfo, false,
                           [this](const uint8_t* d, unsigned int n) { return rawParseRegisterInfo(d, n); });
}

long CRawInfo::rawParseRemapInfo(const char* path, uint8_t* out) {
    return ParseRecordFile(path, out, &m_remapInfo, sizeof m_remapInfo, true,
                           [this](const uint8_t* d, unsigned int n) { return rawParseRemapInfo(d, n); });
}

long CRawInfo::rawParseFlashmapInfo(const char* path, uint8_t* out) {
    return ParseRecordFile(path, out, &m_flashmapInfo, sizeof m_flashmapInfo, true,
                           [this](const uint8_t* d, unsigned int n) { return rawParseFlashmapInfo(d, n); });
}

long CRawInfo::rawParseProtectInfo() {
    char path[kPathSize];
    // When the temp-folder path cannot be made, returns 1 without touching the record.
    if (!CShdFolder::KShd_GetTempFilePath("protect.bin", path)) return 1;
    long result = rawParseProtectInfo(path, nullptr);
    // The file is deleted whether or not it parsed, so a given device file is read once.
    plat::RemoveFile(path);
    if (result != 0) plat::OutputDebugString("Parse boot protect info failed.");
    return result;
}

// --- checks of the held records ---

long CRawInfo::__parseProtectInfo() {
    // Unlike the buffer parses, these checks send no error line; they trace only the separator.
    KIMG_DBG_TRACE("%s", kStars);
    return IsSealed(&m_protectInfo, kProtectCrcAt) ? 0 : 1;
}

long CRawInfo::__parseRegisterInfo() {
    KIMG_DBG_TRACE("%s", kStars);
    return IsSealed(&m_registerInfo, kRegisterCrcAt) ? 0 : 1;
}

long CRawInfo::__parseRemapInfo() {
    KIMG_DBG_TRACE("%s", kStars);
    return IsSealed(&m_remapInfo, kRemapCrcAt) ? 0 : 1;
}

long CRawInfo::__parseFlashmapInfo() {
    KIMG_DBG_TRACE("%s", kStars);
    return IsSealed(&m_flashmapInfo, kFlashmapCrcAt) ? 0 : 1;
}

// --- buffer packs ---

long CRawInfo::__packProtectInfo(const uint8_t* data, unsigned int len) {
    KIMG_DBG_TRACE("%s", kStars);
    // Needs a whole record: a null or short buffer returns 1 and leaves m_protectInfo unchanged.
    if (data == nullptr || len < sizeof m_protectInfo) return 1;
    std::memcpy(&m_protectInfo, data, sizeof m_protectInfo);
    return __packProtectInfo();
}

long CRawInfo::__packRegisterInfo(const uint8_t* data, unsigned int len) {
    KIMG_DBG_TRACE("%s", kStars);
    if (data == nullptr || len < sizeof m_registerInfo) return 1;
    std::memcpy(&m_registerInfo, data, sizeof m_registerInfo);
    // The first seal sets count, which the CRC-32 length needs. Sealing again after crc32 is
    // stored keeps the CRC-16 computed over the final bytes.
    __packRegisterInfo();
    m_registerInfo.crc32 = CRC32_CALC(reinterpret_cast<const uint8_t*>(m_registerInfo.entry),
                                      m_registerInfo.count * static_cast<uint32_t>(sizeof m_registerInfo.entry[0]));
    Seal(&m_registerInfo, kRegisterCrcAt);
    return 0;
}

long CRawInfo::__packRemapInfo(const uint8_t* data, unsigned int len) {
    KIMG_DBG_TRACE("%s", kStars);
    // A short buffer overwrites only its prefix, and the rest keeps its previous bytes. A null
    // buffer simply reseals the held record.
    if (data != nullptr) std::memcpy(&m_remapInfo, data, len < sizeof m_remapInfo ? len : sizeof m_remapInfo);
    Seal(&m_remapInfo, kRemapCrcAt);
    return 0;
}

long CRawInfo::__packFlashmapInfo(const uint8_t* data, unsigned int len) {
    KIMG_DBG_TRACE("%s", kStars);
    if (data != nullptr) std::memcpy(&m_flashmapInfo, data, len < sizeof m_flashmapInfo ? len : sizeof m_flashmapInfo);
    Seal(&m_flashmapInfo, kFlashmapCrcAt);
    return 0;
}

// --- file packs ---

long CRawInfo::rawPackProtectInfo(const char* path, const uint8_t* data, unsigned int len) {
    // Nonzero here means the buffer was null or too short; no file is written.
    if (__packProtectInfo(data, len) != 0) return 1;
    return path ? WriteRecordFile(path, &m_protectInfo, sizeof m_protectInfo, kProtectFileSize) : 0;
}

long CRawInfo::rawPackRegisterInfo(const char* path, const uint8_t* data, unsigned int len) {
    if (__packRegisterInfo(data, len) != 0) return 1;
    return path ? WriteRecordFile(path, &m_registerInfo, sizeof m_registerInfo, kRegisterFileSize) : 0;
}

long CRawInfo::rawPackRemapInfo(const char* path, const uint8_t* data, unsigned int len) {
    // Remap and flashmap packs always return 0, so the file is written whenever a path is given.
    __packRemapInfo(data, len);
    return path ? WriteRecordFile(path, &m_remapInfo, sizeof m_remapInfo, kRemapFileSize) : 0;
}

long CRawInfo::rawPackFlashmapInfo(const char* path, const uint8_t* data, unsigned int len) {
    __packFlashmapInfo(data, len);
    return path ? WriteRecordFile(path, &m_flashmapInfo, sizeof m_flashmapInfo, kFlashmapFileSize) : 0;
}

// --- seals of the held records ---

long CRawInfo::__packProtectInfo() {
    // The length is the user code up to its first zero byte, capped at the field size, so a full
    // field with no terminator gives the field size.
    m_protectInfo.userCodeLength = static_cast<uint8_t>(strnlen(m_protectInfo.userCode, sizeof m_protectInfo.userCode));
    Seal(&m_protectInfo, kProtectCrcAt);
    return 0;
}

long CRawInfo::__packRegisterInfo() {
    m_registerInfo.count = RegisterCount(m_registerInfo);
    // notCount is the bitwise complement of count: count 4 gives 0xFFFB.
    m_registerInfo.notCount = static_cast<uint16_t>(m_registerInfo.count ^ 0xFFFF);
    Seal(&m_registerInfo, kRegisterCrcAt);
    return 0;
}

long CRawInfo::__packRemapInfo() {
    // A new image's remap record is all zeros apart from magic and CRC-16.
    std::memset(&m_remapInfo, 0, sizeof m_remapInfo);
    Seal(&m_remapInfo, kRemapCrcAt);
    return 0;
}

long CRawInfo::__packRecordInfo() {
    // Same for the boot record, which has no source file and is always rebuilt empty.
    std::memset(&m_recordInfo, 0, sizeof m_recordInfo);
    Seal(&m_recordInfo, kRecordCrcAt);
    return 0;
}

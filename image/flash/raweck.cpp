/*
 * Converts an ECK key image in place and reads its version key. m_eckHeader's parse, with decrypt
 * set, locates the SS pool at main_addr plus ss_addr, and outside single mode a backup copy at
 * backup_addr plus ss_addr. __writeSSPools writes those ranges of the loaded buffer back to the
 * same offsets of the file. rawECKParse also loads the main pool's keys and fills m_eckInfo from
 * the version key, which getECKFileInfo later turns into a partition entry; pool file paths are
 * built once per index and cached.
 */
#include "image/flash/raweck.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "basalt/shdfolder.h"
#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/keys/fiwrite.h"
#include "image/keys/keyids.h"
#include "image/kimgtrace.h"
#include "internal/crc.h"
#include "image/records/recordtext.h"
#include "image/loadorlog.h"
#include "platform/bounds.h"
#include "platform/fileutil.h"

namespace {

constexpr const char* kStars = "********************************************************************\n";
// Extension of each pool file by index, so index 0 gives "ECK\0.kss" and index 4 gives
// "ECK\4.bin".
constexpr const char* kPoolWords[CRawECK::kPoolFiles] = {"kss", "ksh", "kds", "kdh", "bin"};

// The version key: two version bytes, eight id characters, a 19-character time text.
constexpr unsigned kKeyIdOffset = 2;
constexpr unsigned kKeyIdSize = 8;
constexpr unsigned kKeyTimeOffset = 10;
constexpr unsigned kKeyTimeSize = 19;
constexpr unsigned kKeyRoom = ECK_VERSION_BUFFER_SIZE;
constexpr unsigned short kKeyLeast = ECK_VERSION_MIN_SIZE;

// count bytes of key from offset into out (size bytes), the bytes the key does not have as zero.
void CopyKeyBytes(char* out, unsigned size, const uint8_t* key, unsigned count, unsigned offset) {
    // Reads past count as zero, so a short key yields zero-filled fields rather than reading
    // outside it.
    for (unsigned i = 0; i < size; ++i) out[i] = offset + i < count ? static_cast<char>(key[offset + i]) : '\0';
}

// A key image of the SS pool whose single keys can be read.
class PoolKeys : public CFiWrite {
public:
    using CFiFile::_getContent;
};

}  // namespace

CRawECK::CRawECK() {
    std::memset(&m_eckInfo, 0, sizeof m_eckInfo);
    std::memset(m_eckPoolPath, 0, sizeof m_eckPoolPath);
}

char* CRawECK::getECKPoolPath(int index) {
    if (index < 0 || index >= static_cast<int>(kPoolFiles)) return nullptr;
    if (m_eckPoolPath[index][0] == '\0') {
        char relative[32];
        // Cached after the first call; later calls return the same buffer without rebuilding it.
        std::snprintf(relative, sizeof relative, "ECK\\%d.%s", index, kPoolWords[index]);
        CShdFolder::KShd_GetTempFilePath(relative, m_eckPoolPath[index]);
    }
    return m_eckPoolPath[index];
}

long CRawECK::rawECKParseHeader(unsigned char* data, unsigned int length, bool decrypt) {
    return m_eckHeader.ParseHeader(data, length, decrypt);
}

void CRawECK::__fillECKInfo(const uint8_t* key, unsigned int count) {
    uint8_t b0 = count > 0 ? key[0] : 0;
    uint8_t b1 = count > 1 ? key[1] : 0;
    char version[sizeof m_eckInfo.version + 16];
    // Each version byte splits into its tens and units digits; for example, bytes 23 and 45 give
    // "2,3,4,5".
    std::snprintf(version, sizeof version, "%d,%d,%d,%d", b0 / 10, b0 % 10, b1 / 10, b1 % 10);
    std::memset(m_eckInfo.version, 0, sizeof m_eckInfo.version);
    // Truncated to leave at least one zero at the end of the field.
    std::memcpy(m_eckInfo.version, version, strnlen(version, sizeof m_eckInfo.version - 1));
    // The id and time fields keep a zero after their text.
    CopyKeyBytes(m_eckInfo.id, kKeyIdSize, key, count, kKeyIdOffset);
    m_eckInfo.id[kKeyIdSize] = '\0';
    CopyKeyBytes(m_eckInfo.time, kKeyTimeSize, key, count, kKeyTimeOffset);
    m_eckInfo.time[kKeyTimeSize] = '\0';
}

long CRawECK::rawECKLoadPool(const unsigned char* pool, unsigned int length) {
    // A pool shorter than kMinSSPool is refused before any key is read.
    if (pool == nullptr || length < kMinSSPool) {
        KimgErrorLine("ERROR: load FLASH file is failed.\n");
        return 1;
    }
    PoolKeys keys;
    if (long r = keys.LoadPool(pool, length)) {
        KimgErrorLine("ERROR: load FLASH file is failed.\n");
        return r;
    }
    // One byte more than the info holds shows a key that does not fit it.
    uint8_t key[kKeyRoom + 1] = {};
    // count goes in as the least size and comes back as the key's real length.
    unsigned short count = kKeyLeast;
    unsigned int where = 0;
    long r = keys._getContent(ECK_KEY_VERSION, key, &count, &where, sizeof key);
    // A key longer than kKeyRoom fills the spare byte and is treated as a failure.
    if (r == 0 && count > kKeyRoom) r = 1;
    if (r != 0) {
        KimgErrorLine("ERROR: get ECK version is failed.\n");
        return r;
    }
    __fillECKInfo(key, count);
    return 0;
}

long CRawECK::getECKFileInfo(const uint8_t* data, unsigned int length, KSYS_PARTITION_RAW* entry) {
    // Uses whatever m_eckInfo holds, so rawECKLoadPool must have run first for the version, id and
    // time to come from the image.
    entry->length = length;
    entry->crc32 = CRC32_CALC(data, length);
    std::string version = FieldText(m_eckInfo.version);
    std::string id = FieldText(m_eckInfo.id);
    std::string time = FieldText(m_eckInfo.time);
    KIMG_DBG_TRACE("%s", kStars);
    KIMG_DBG_TRACE("* ECK\n");
    KIMG_DBG_TRACE("* %s\n", version.c_str());
    KIMG_DBG_TRACE("* %s\n", id.c_str());
    KIMG_DBG_TRACE("* %s\n", time.c_str());
    KIMG_DBG_TRACE("%s", kStars);
    entry->version = packVersion(version, false);
    entry->id = parseHexId(id);
    packTime(entry->time, time);
    return 0;
}

bool CRawECK::__mainSSPool(unsigned int length, uint32_t* at) {
    const _tagECKGlobalInfo& g = *m_eckHeader.GetGlobalPartition();
    // Summed in 64 bits so two large addresses cannot wrap before the bounds check.
    uint64_t start = uint64_t{g.main_addr} + g.ss_addr;
    // The whole pool must end within the file's length.
    if (!plat::Fits(start, m_eckHeader.GetSSPoolSize(), length)) return false;
    *at = static_cast<uint32_t>(start);
    return true;
}

long CRawECK::__writeSSPools(const char* path, const unsigned char* data, unsigned int length,
                             const char* backupError) {
    uint32_t at = 0;
    uint32_t size = m_eckHeader.GetSSPoolSize();
    if (!__mainSSPool(length, &at)) {
        KimgErrorLine("ERROR: Parse ECK SS is failed.\n");
        return 1;
    }
    // Writes the loaded buffer's bytes of the main pool back to the same offset of the file it
    // came from.
    if (long r = baseWritefile(path, at, data + at, size)) {
        KimgErrorLine("ERROR: Write FLASH file is failed.\n");
        return r;
    }
    if (m_eckHeader.IsSingleMode()) return 0;
    // The backup copy where the header parse converted it, as much of it as the file holds.
    const _tagECKGlobalInfo& g = *m_eckHeader.GetGlobalPartition();
    uint64_t backup = uint64_t{g.backup_addr} + g.ss_addr;
    // A backup that starts past the file is skipped, and one that runs past the end is cut to the
    // bytes the file has.
    if (backup >= length) return 0;
    uint32_t held = static_cast<uint32_t>(std::min<uint64_t>(size, length - backup));
    if (long r = baseWritefile(path, static_cast<uint32_t>(backup), data + backup, held)) {
        KimgErrorLine("%s", backupError);
        return r;
    }
    return 0;
}

long CRawECK::rawECKParse(const char* path) {
    CImageFile file;
    if (long r = KimgLoadOrLog(file, path)) return r;
    unsigned char* data = file.GetFileBuffer();
    unsigned int length = file.GetSize();
    // The decrypting parse must come first, since it sets the pool addresses and sizes that the
    // later steps use.
    if (long r = m_eckHeader.ParseHeader(data, length, true)) {
        KimgErrorLine("ERROR: Parse ECK Header is failed.\n");
        return r;
    }
    uint32_t at = 0;
    // The pool's version key is read before the file is rewritten, so a bad key leaves the file
    // untouched.
    long r = __mainSSPool(length, &at) ? rawECKLoadPool(data + at, m_eckHeader.GetSSPoolSize()) : 1;
    if (r != 0) {
        KimgErrorLine("ERROR: Parse ECK SS is failed.\n");
        return r;
    }
    return __writeSSPools(path, data, length, "ERROR: Write FLASH file is failed.\n");
}

long CRawECK::rawECKPack(const char* path) {
    CImageFile file;
    if (long r = KimgLoadOrLog(file, path)) return r;
    if (long r = m_eckHeader.ParseHeader(file.GetFileBuffer(), file.GetSize(), true)) {
        KimgErrorLine("ERROR: Parse ECK Header is failed.\n");
        return r;
    }
    // Same rewrite as rawECKParse but without reading the version key, and with its own message
    // for a failed backup write.
    return __writeSSPools(path, file.GetFileBuffer(), file.GetSize(), "ERROR: Write BK FLASH file is failed.\n");
}

long CRawECK::rawECKPack(const char* src, const char* dst) {
    CImageFile file;
    if (long r = KimgLoadOrLog(file, src)) return r;
    if (long r = m_eckHeader.ParseHeader(file.GetFileBuffer(), file.GetSize(), true)) {
        KimgErrorLine("ERROR: Parse header is failed.\n");
        return r;
    }
    // A null destination is only caught after src has been loaded and parsed.
    if (dst == nullptr) return 1;
    baseResetFileAttributes(dst);
    // Writes the whole parsed buffer, header included, as dst.
    if (!plat::ReplaceFile(dst, file.GetFileBuffer(), file.GetSize())) {
        KimgErrorLine("ERROR: create init FLASH file is failed.\n");
        return 1;
    }
    return 0;
}

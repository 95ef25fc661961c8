#include "image/flash/raweck.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basalt/shdfolder.h"
#include "image/kimgtrace.h"
#include "image/records/crc.h"
#include "image/records/recordtext.h"

namespace {

constexpr const char* kStars = "********************************************************************\n";
constexpr const char* kPoolWords[CRawECK::kPoolFiles] = {"kss", "ksh", "kds", "kdh", "bin"};

// The version key: two version bytes, eight id characters, a 19-character time text.
constexpr unsigned kKeyVersionBytes = 2;
constexpr unsigned kKeyIdOffset = 2;
constexpr unsigned kKeyIdSize = 8;
constexpr unsigned kKeyTimeOffset = 10;
constexpr unsigned kKeyTimeSize = 19;

// count bytes of key from offset into out (size bytes), the bytes the key does not have as zero.
void CopyKeyBytes(char* out, unsigned size, const uint8_t* key, unsigned count, unsigned offset) {
    for (unsigned i = 0; i < size; ++i) out[i] = offset + i < count ? static_cast<char>(key[offset + i]) : '\0';
}

}  // namespace

CRawECK::CRawECK() {
    std::memset(&m_eckInfo, 0, sizeof m_eckInfo);
    std::memset(m_eckPoolPath, 0, sizeof m_eckPoolPath);
}

char* CRawECK::getECKPoolPath(int index) {
    if (index < 0 || index >= static_cast<int>(kPoolFiles)) return nullptr;
    if (m_eckPoolPath[index][0] == '\0') {
        char relative[32];
        std::snprintf(relative, sizeof relative, "ECK\\%d.%s", index, kPoolWords[index]);
        CShdFolder::KShd_GetTempFilePath(relative, m_eckPoolPath[index]);
    }
    return m_eckPoolPath[index];
}

void CRawECK::__fillECKInfo(const uint8_t* key, unsigned int count) {
    uint8_t b0 = count > 0 ? key[0] : 0;
    uint8_t b1 = count > 1 ? key[1] : 0;
    char version[sizeof m_eckInfo.version + 16];
    std::snprintf(version, sizeof version, "%d,%d,%d,%d", b0 / 10, b0 % 10, b1 / 10, b1 % 10);
    std::memset(m_eckInfo.version, 0, sizeof m_eckInfo.version);
    std::memcpy(m_eckInfo.version, version, strnlen(version, sizeof m_eckInfo.version - 1));
    static_assert(kKeyVersionBytes == kKeyIdOffset);
    // The id and time fields keep a zero after their text.
    CopyKeyBytes(m_eckInfo.id, kKeyIdSize, key, count, kKeyIdOffset);
    m_eckInfo.id[kKeyIdSize] = '\0';
    CopyKeyBytes(m_eckInfo.time, kKeyTimeSize, key, count, kKeyTimeOffset);
    m_eckInfo.time[kKeyTimeSize] = '\0';
}

long CRawECK::getECKFileInfo(const uint8_t* data, unsigned int length, KSYS_PARTITION_RAW* entry) {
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

// The builder's per-device steps: the restore-key file and the scrambled variants of the working
// image.

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "image/errorline.h"
#include "image/flash/lodflash.h"
#include "image/imagefile.h"
#include "image/kimgstatus.h"
#include "internal/crc.h"
#include "image/records/rawencrypt.h"
#include "image/records/recordtext.h"
#include "image/loadorlog.h"
#include "platform/bounds.h"
#include "platform/byteorder.h"
#include "platform/fileutil.h"

namespace {

constexpr uint32_t kRecordSize = sizeof(KSYS_RESTORE_KEY_INFO);
constexpr uint32_t kSealedSize = offsetof(KSYS_RESTORE_KEY_INFO, crc16);
constexpr uint8_t kUserCodeMask = 0x07;
constexpr unsigned kRandomShift = 4;
constexpr unsigned kScrambledParts = 3;

// Up to size bytes from the start of path into out; false when it cannot be opened.
bool ReadPrefix(const char* path, uint8_t* out, size_t size) {
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) return false;
    size_t done = 0;
    while (done < size) {
        size_t n = std::fread(out + done, 1, size - done, file);
        if (n == 0) break;
        done += n;
    }
    std::fclose(file);
    return true;
}

}  // namespace

long CLodFlash::SaveRestroeKey(unsigned char* record, const char* path) {
    if (record == nullptr) return 1;
    // The caller's record is sealed whether or not the file can be written.
    plat::StoreLe16(record, KSYS_BOOT_MAGIC);
    plat::StoreLe16(record + kSealedSize, CRC16_CALC(record, kSealedSize));
    if (path == nullptr || path[0] == '\0') return 1;

    std::vector<uint8_t> file(KSYS_RESTORE_KEY_FILE_SIZE, 0xFF);
    std::memcpy(file.data(), record, kRecordSize);
    // Through a temporary file: a write that fails keeps the old restore key.
    baseResetFileAttributes(path);
    return plat::ReplaceFile(path, file.data(), file.size()) ? 0 : 1;
}

long CLodFlash::ParseRestroeKey(unsigned char* out, const char* path) {
    if (out == nullptr) return 1;
    uint8_t file[KSYS_RESTORE_KEY_FILE_SIZE];
    std::memset(file, 0xFF, sizeof file);
    if (!ReadPrefix(path, file, sizeof file)) return 1;
    if (plat::LoadLe16(file) != KSYS_BOOT_MAGIC || plat::LoadLe16(file + kSealedSize) != CRC16_CALC(file, kSealedSize)) {
        return 1;
    }
    std::memcpy(out, file, kRecordSize);
    return 0;
}

long CLodFlash::WriteFileEncryptUserCode(char* out) { return __writeFileEncrypt(out, false); }

long CLodFlash::WriteFileEncryptRandom(char* out) { return __writeFileEncrypt(out, true); }

long CLodFlash::__writeFileEncrypt(char* out, bool random) {
    uint8_t flags = m_protectInfo.scrambleFlags;
    uint8_t mask = random ? (flags >> kRandomShift) & kUserCodeMask : flags & kUserCodeMask;
    if (mask == 0) return 0;

    CImageFile image;
    if (long r = KimgLoadOrLog(image, m_tempImagePath)) return r;
    uint8_t* data = image.GetFileBuffer();
    uint32_t size = image.GetSize();
    KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    // The areas to scramble, each with its scramble type; every one is checked before anything is
    // scrambled, so a table that does not fit the image leaves the image and the records as they were.
    std::vector<std::pair<unsigned, unsigned char>> areas;
    for (unsigned i = 0; i < kScrambledParts; ++i) {
        if ((mask & (1u << i)) == 0 || raw[i].length == 0) continue;
        for (unsigned index : {i, i + KSYS_PARTITION_TOP_BACKUP}) {
            if (raw[index].length == 0) continue;
            if (!plat::Fits(raw[index].address, raw[index].length, size)) {
                KimgErrorLine("ERROR: %s lies outside the FLASH file.\n", KsysShortName(index));
                return 1;
            }
            areas.emplace_back(index, static_cast<unsigned char>(i));
        }
    }
    if (!plat::Fits(kSecondRecordAddress, sizeof m_globalPartition, size)) {
        KimgErrorLine("ERROR: FLASH file is too short.\n");
        return 1;
    }

    const KSYS_GLOBAL_PARTITION_INFO saved = m_globalPartition;
    CRawEncrypt encrypt;
    encrypt.SetProtectInfo(&m_protectInfo);
    for (const auto& [index, type] : areas) {
        KSYS_PARTITION_RAW& entry = raw[index];
        uint8_t* area = data + entry.address;
        if (random) {
            encrypt.PackdataRandom(area, entry.length, type);
        } else {
            encrypt.PackdataUserCode(area, entry.length);
        }
        entry.crc32 = CRC32_CALC(area, entry.length);
    }
    rawPackPartitionData();
    std::memcpy(data, &m_globalPartition, sizeof m_globalPartition);
    std::memcpy(data + kSecondRecordAddress, &m_globalPartition, sizeof m_globalPartition);

    const char* target = random ? m_tempImagePath : m_tempUserImagePath;
    baseResetFileAttributes(target);
    if (!plat::ReplaceFile(target, data, size)) {
        // The records keep describing the file as it still is.
        m_globalPartition = saved;
        KimgErrorLine("ERROR: Write %s file is failed.\n", target);
        return KIMG_WRITE_ERROR;
    }
    if (out != nullptr) std::memcpy(out, target, kPathSize);
    return 0;
}

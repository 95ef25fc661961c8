// The global partition record of CRawInfo: sealing, parsing, file names and launch flags.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/kimglog.h"
#include "image/kimgstatus.h"
#include "image/kimgtrace.h"
#include "image/rawinfo.h"
#include "internal/crc.h"
#include "image/records/recordtext.h"
#include "image/loadorlog.h"
#include "platform/bounds.h"
#include "platform/clock.h"
#include "platform/fileutil.h"

namespace {

constexpr const char* kStars = "********************************************************************\n";
// Each stored copy of the global record occupies one 4096-byte sector.
constexpr uint32_t kCopySize = KSYS_SECTOR_SIZE;
constexpr uint32_t kRecordSize = sizeof(KSYS_GLOBAL_PARTITION_INFO);

uint16_t Crc16(const void* data, uint32_t length) { return CRC16_CALC(static_cast<const uint8_t*>(data), length); }

std::string VersionText(uint32_t version) {
    char text[12];
    unpackVersion(version, text, false);
    return FieldText(text);
}

std::string TimeText(const uint8_t* time) {
    char text[20];
    unpackTime(time, text);
    return FieldText(text);
}

void TraceFlashInfo(const KSYS_FLASH_INFO& flash) {
    KIMG_DBG_TRACE("* Total Size  = 0x%04X\n", flash.totalSize);
    KIMG_DBG_TRACE("* Sector Size = 0x%02X\n", flash.sectorSize);
    KIMG_DBG_TRACE("* Page Size   = 0x%02X\n", flash.pageSize);
    KIMG_DBG_TRACE("* Spi Mode    = 0x%02X\n", flash.spiMode);
    KIMG_DBG_TRACE("* Dual Mode   = 0x%02X\n", flash.dualMode);
}

void TraceFirmwareInfo(const KSYS_FIRMWARE_INFO& fw) {
    KIMG_DBG_TRACE("* Project Name= %s\n", FieldText(fw.projectName).c_str());
    KIMG_DBG_TRACE("* Modify Time = %s\n", TimeText(fw.modifyTime).c_str());
    KIMG_DBG_TRACE("* Project ver = %s\n", VersionText(fw.projectVersion).c_str());
    KIMG_DBG_TRACE("* Tool ver    = %s\n", VersionText(fw.toolVersion).c_str());
}

void TraceFileName(unsigned index, const KSYS_FILE_NAME& file, bool failed) {
    KIMG_DBG_TRACE("* %-8s : name = %-50s, len = 0x%08X, crc16 = 0x%04X%s\n", KsysShortName(index),
                   FieldText(file.name).c_str(), file.length, file.crc16, failed ? " [x]" : "");
}

}  // namespace

long CRawInfo::__packGlobalFlashInfo() {
    KSYS_FLASH_INFO& flash = m_globalPartition.flash;
    KIMG_DBG_TRACE("%s", kStars);
    // These flash values are the same for every image. The CRC-16 covers the bytes up to the crc16
    // field, magic included.
    flash.magic = KSYS_GLOBAL_MAGIC;
    flash.totalSize = 4096;
    flash.sectorSize = 4;
    flash.pageSize = 8;
    flash.spiMode = 0;
    flash.dualMode = 2;
    flash.crc16 = Crc16(&flash, offsetof(KSYS_FLASH_INFO, crc16));
    TraceFlashInfo(flash);
    return 0;
}

long CRawInfo::__packGlobalFirmwareInfo() {
    KSYS_FIRMWARE_INFO& fw = m_globalPartition.firmware;
    KIMG_DBG_TRACE("%s", kStars);
    // Stamps the local time on each pack, so packing the same inputs twice gives a different
    // modifyTime and firmwareCrc16.
    packTime(fw.modifyTime, plat::FormatLocalTime("%Y-%m-%d %H:%M:%S", plat::GetLocalTime()));
    // The firmware CRC-16 covers the whole firmware struct and is stored outside it, in the global
    // record.
    m_globalPartition.firmwareCrc16 = Crc16(&fw, sizeof fw);
    TraceFirmwareInfo(fw);
    return 0;
}

long CRawInfo::rawPackPartitionData() {
    KIMG_DBG_TRACE("%s", kStars);
    // Recomputes each entry's CRC-16 over its current bytes; addresses, lengths and crc32 values
    // are left as they are.
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        KSYS_PARTITION_RAW& raw = m_globalPartition.partition.raw[i];
        raw.crc16 = Crc16(&raw, offsetof(KSYS_PARTITION_RAW, crc16));
        KIMG_DBG_TRACE("* %-8s : address = 0x%06X, size = 0x%06X, %s KB, file_crc = 0x%08X, crc16 = 0x%04X\n",
                       KsysShortName(i), raw.address, raw.length, SIZE_KB_TEXT(raw.length).c_str(), raw.crc32,
                       raw.crc16);
    }
    return 0;
}

long CRawInfo::__packGlobalFileNames() {
    KIMG_DBG_TRACE("%s", kStars);
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        KSYS_FILE_NAME& file = m_globalPartition.fileName.file[i];
        file.crc16 = Crc16(&file, offsetof(KSYS_FILE_NAME, crc16));
        TraceFileName(i, file, false);
    }
    return 0;
}

long CRawInfo::rawPackGlobalPartition() {
    // Each section's CRC covers only that section, so the order of these steps does not change the
    // stored values.
    if (__packGlobalFlashInfo() != 0) {
        KimgErrorLine("ERROR: pack flash info.\n");
        return 1;
    }
    if (__packGlobalFirmwareInfo() != 0) {
        KimgErrorLine("ERROR: pack firmware info.\n");
        return 1;
    }
    if (rawPackPartitionData() != 0) {
        KimgErrorLine("ERROR: pack partition data.\n");
        return 1;
    }
    if (__packGlobalFileNames() != 0) {
        KimgErrorLine("ERROR: pack file name data.\n");
        return 1;
    }
    return 0;
}

long CRawInfo::rawPackGlobalPartition(const char* path) {
    long result = rawPackGlobalPartition();
    if (path == nullptr || result != 0) return result;
    // Writes one copy padded to a sector with 0xFF; the two-copy file comes from
    // rawPackGlobalBootConfig(path).
    std::vector<uint8_t> sector(kCopySize, 0xFF);
    std::memcpy(sector.data(), &m_globalPartition, kRecordSize);
    if (!plat::ReplaceFile(path, sector.data(), sector.size())) {
        KimgErrorLine("ERROR: Create %s file is failed.\n", path);
        return 1;
    }
    return 0;
}

long CRawInfo::__parseGlobalFlashInfo() {
    const KSYS_FLASH_INFO& flash = m_globalPartition.flash;
    KIMG_DBG_TRACE("%s", kStars);
    // Both the magic and the CRC-16 must match; the sections after this one are not checked when
    // it fails.
    if (flash.magic != KSYS_GLOBAL_MAGIC || flash.crc16 != Crc16(&flash, offsetof(KSYS_FLASH_INFO, crc16))) {
        KimgErrorLine("ERROR: parse flash info.\n");
        return 1;
    }
    TraceFlashInfo(flash);
    return 0;
}

long CRawInfo::__parseGlobalFirmwareInfo() {
    const KSYS_FIRMWARE_INFO& fw = m_globalPartition.firmware;
    KIMG_DBG_TRACE("%s", kStars);
    // A mismatch traces the stored CRC with an [x] mark before the error line.
    if (m_globalPartition.firmwareCrc16 != Crc16(&fw, sizeof fw)) {
        KIMG_DBG_TRACE("* firmware info crc16 = 0x%04X [x]\n", m_globalPartition.firmwareCrc16);
        KimgErrorLine("ERROR: parse firmware info.\n");
        return 1;
    }
    TraceFirmwareInfo(fw);
    return 0;
}

long CRawInfo::__parseGlobalPartitionData() {
    KIMG_DBG_TRACE("%s", kStars);
    long result = 0;
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        const KSYS_PARTITION_RAW& raw = m_globalPartition.partition.raw[i];
        // Every entry is checked and traced before the result is set, so the log lists all bad
        // entries, each marked [x].
        bool failed = raw.crc16 != Crc16(&raw, offsetof(KSYS_PARTITION_RAW, crc16));
        KIMG_DBG_TRACE("* %-8s : address = 0x%06X, size = 0x%06X, %s KB, crc16 = 0x%04X%s\n", KsysShortName(i),
                       raw.address, raw.length, SIZE_KB_TEXT(raw.length).c_str(), raw.crc16, failed ? " [x]" : "");
        if (failed) result = 1;
    }
    if (result != 0) KimgErrorLine("ERROR: parse partition data.\n");
    return result;
}

long CRawInfo::__parseGlobalFileNames() {
    KIMG_DBG_TRACE("%s", kStars);
    long result = 0;
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        const KSYS_FILE_NAME& file = m_globalPartition.fileName.file[i];
        bool failed = file.crc16 != Crc16(&file, offsetof(KSYS_FILE_NAME, crc16));
        TraceFileName(i, file, failed);
        // File-name failures give KIMG_FILE_INFO_ERROR (12) rather than 1, and
        // rawParseGlobalPartitionEx accepts that status from the second copy.
        if (failed) result = KIMG_FILE_INFO_ERROR;
    }
    if (result != 0) KimgErrorLine("ERROR: parse file name data.\n");
    return result;
}

long CRawInfo::rawParseGlobalPartition(const uint8_t* data, unsigned int len) {
    // Clears first, so a short input leaves zeros past its end. The sections are then checked in
    // order, and the first failing section's status is returned.
    std::memset(&m_globalPartition, 0, kRecordSize);
    if (data != nullptr) std::memcpy(&m_globalPartition, data, len < kRecordSize ? len : kRecordSize);
    if (long r = __parseGlobalFlashInfo()) return r;
    if (long r = __parseGlobalFirmwareInfo()) return r;
    if (long r = __parseGlobalPartitionData()) return r;
    return __parseGlobalFileNames();
}

long CRawInfo::rawParseGlobalPartitionEx(const uint8_t* data, unsigned int len) {
    // The first copy is parsed from at most one sector.
    long first = rawParseGlobalPartition(data, len < kCopySize ? len : kCopySize);
    if (first == 0) return 0;
    if (first == KIMG_FILE_INFO_ERROR) KimgErrorLine("ERROR: raw parse file info is failed.\n");
    else KimgErrorLine("ERROR: raw parse partition is failed.\n");
    // The second copy must lie inside the data; a shorter input keeps the first copy and fails.
    if (data == nullptr || !plat::Fits(kCopySize, kRecordSize, len)) return 1;
    // rest is the byte count after the first sector, capped at one sector for the second parse:
    // with len 8192, rest is 4096.
    uint32_t rest = len - kCopySize;
    long second = rawParseGlobalPartition(data + kCopySize, rest < kCopySize ? rest : kCopySize);
    // A second copy whose only fault is the file names counts as success. The held record is then
    // the second copy, even when the first failed only on file names.
    return (second == 0 || second == KIMG_FILE_INFO_ERROR) ? 0 : 1;
}

long CRawInfo::rawParseGlobalPartition(const char* path) {
    CImageFile file;
    if (long r = KimgLoadOrLog(file, path)) return r;
    return rawParseGlobalPartitionEx(file.GetFileBuffer(), file.GetSize());
}

long CRawInfo::GetFileNameInfo(const char* path, unsigned char index) {
    // An index past the table returns 1 before anything is cleared.
    if (index >= KSYS_PARTITION_COUNT) return 1;
    KSYS_FILE_NAME& file = m_globalPartition.fileName.file[index];
    // The entry is cleared first, so a null or empty path leaves it zeroed and returns 0.
    std::memset(&file, 0, sizeof file);
    if (path == nullptr || path[0] == '\0') return 0;

    std::string name = RecordFileName(path, index == KSYS_PARTITION_ECK ? "..kfi" : "..bin");
    // The entry was zeroed above, so bytes past the name stay zero.
    std::memcpy(file.name, name.data(), name.size());
    // A size that cannot be read leaves length 0, and the call returns 1.
    if (auto size = plat::FileSize(path)) file.length = static_cast<uint32_t>(*size);
    // Partitions up to DSP are mirrored into their backup entries at index +
    // KSYS_PARTITION_TOP_BACKUP. Only the bytes before crc16 are copied, so the backup's CRC-16 is
    // renewed at the next pack.
    if (index <= KSYS_PARTITION_DSP) {
        std::memcpy(&m_globalPartition.fileName.file[index + KSYS_PARTITION_TOP_BACKUP], &file,
                    offsetof(KSYS_FILE_NAME, crc16));
    }
    return file.length == 0 ? 1 : 0;
}

unsigned char CRawInfo::CHECK_DSP_MBT(unsigned char index) const {
    const KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    // An MBT request falls back to the DSP backup slot only when MBT has no capacity and that slot
    // has some.
    if (index == KSYS_PARTITION_MBT && raw[KSYS_PARTITION_MBT].capacity == 0 &&
        raw[KSYS_PARTITION_DSP_BACKUP].capacity != 0) {
        return KSYS_PARTITION_DSP_BACKUP;
    }
    return index;
}

namespace {

// (year - 2000) << 24 | month << 16 | day << 8 | hour of a time text; 0 when it does not scan.
uint32_t LaunchTime(const std::string& text) {
    int v[6] = {};
    // Fields scan as integers. Text with fewer than six fields gives 0, which never passes either
    // launch test.
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return 0;
    // Example: "2022-08-02 09:30:00" gives 22<<24 | 8<<16 | 2<<8 | 9 = 0x16080209. Minutes and
    // seconds are dropped.
    return static_cast<uint32_t>(v[0] - 2000) << 24 | static_cast<uint32_t>(v[1]) << 16 |
           static_cast<uint32_t>(v[2]) << 8 | static_cast<uint32_t>(v[3]);
}

constexpr uint32_t kLaunchAfter = 0x16080100;      // built after 2022-08-01, hour 0
constexpr uint32_t kLaunchVersion = 0x01000225;    // 1.0.2.37
constexpr uint32_t kLaunchVersionTime = 0x16051908;  // 2022-05-25, hour 8

}  // namespace

long CRawInfo::SetLaunchFlag(unsigned char target, const char* info) {
    KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    // All three flags are cleared on every call, so targets 0 and 2 only clear, and any other
    // target except 1 clears and returns 1.
    raw[KSYS_PARTITION_DSP_BACKUP].launchFlag = 0;
    raw[KSYS_PARTITION_BOOT].launchFlag = 0;
    raw[KSYS_PARTITION_MBT].launchFlag = 0;
    if (target == 0 || target == 2) return 0;
    if (target != 1) return 1;

    // A loaded MBT image takes the flag outright; otherwise the DSP backup slot is the candidate.
    if (raw[KSYS_PARTITION_MBT].length != 0) {
        raw[KSYS_PARTITION_MBT].launchFlag = 1;
        return 0;
    }
    KSYS_PARTITION_RAW& slot = raw[KSYS_PARTITION_DSP_BACKUP];
    // The slot must hold an image whose crc32 differs from the main DSP entry's.
    if (slot.length == 0 || slot.crc32 == raw[KSYS_PARTITION_DSP].crc32) return 1;
    if (info == nullptr) {
        // With no info, the slot is flagged without any version or time check.
        slot.launchFlag = 1;
        return 0;
    }
    uint32_t version = packVersion(FieldText(info, kLaunchInfoTextSize), true);
    uint32_t time = LaunchTime(FieldText(info + kLaunchInfoTextSize, kLaunchInfoTextSize));
    // Times compare as packed integers with the year in the top byte. The example time 0x16080209
    // is above kLaunchAfter, so the slot is flagged whatever the version.
    if (time > kLaunchAfter || (version == kLaunchVersion && time == kLaunchVersionTime)) {
        slot.launchFlag = 1;
        return 0;
    }
    return 1;
}

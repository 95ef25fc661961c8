/*
 * Builds a CRawInfo's starting state and the boot records of a new image. The constructor clears
 * the records, reads project and version strings from misc.ini, then lays out the partitions from
 * flashMap.ini sizes and writes the sizes and addresses it used back to that file.
 * rawPackGlobalBootConfig fills the protect, boot, register and remap records in that order and
 * stops at the first nonzero status. Given a path, it then writes the global record twice into one
 * two-sector file.
 */
#include "image/rawinfo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "basalt/shdfile.h"
#include "basalt/shdfolder.h"
#include "basalt/shdini.h"
#include "image/errorline.h"
#include "image/kimgtrace.h"
#include "image/records/align.h"
#include "image/records/rawencrypt.h"
#include "image/records/recordtext.h"
#include "platform/fileutil.h"

namespace {

// flashMap.ini sizes in KiB by partition index; the backups 4-6 take the sizes of 0-2.
struct LayoutKey {
    // The partition slot this size applies to.
    unsigned index;
    // Used when flashMap.ini gives no value under the partition's short name.
    unsigned defaultKiB;
};
constexpr LayoutKey kLayoutKeys[] = {{KSYS_PARTITION_TOP, 256}, {KSYS_PARTITION_BT, 768},
                                     {KSYS_PARTITION_DSP, 384}, {KSYS_PARTITION_ECK, 512},
                                     {KSYS_PARTITION_TUD, 256}, {KSYS_PARTITION_BOOT, 64},
                                     {KSYS_PARTITION_MBT, 256}};

// True for the three backup slots, whose sizes are copied from their originals and never written
// to the default section.
bool IsBackup(unsigned index) { return index >= KSYS_PARTITION_TOP_BACKUP && index <= KSYS_PARTITION_DSP_BACKUP; }

// Stores the value unless the file holds it already (each write rewrites the whole file).
void WriteChanged(CShdIni& ini, const std::string& section, const std::string& key, const std::string& value) {
    if (ini.GetString(section, key, "") != value) ini.WriteString(section, key, value);
}

}  // namespace

CRawInfo::CRawInfo() { _initial(); }

void CRawInfo::ALIGN_BYTE_CRC(uint32_t* length, uint32_t* crc, uint32_t unit) { ::ALIGN_BYTE_CRC(length, crc, unit); }

void CRawInfo::_initial() {
    std::memset(&m_globalPartition, 0, sizeof m_globalPartition);
    // Boot records start as all 0xFF, so their magic check fails until one is parsed or sealed.
    std::memset(&m_protectInfo, 0xFF, sizeof m_protectInfo);
    std::memset(&m_recordInfo, 0xFF, sizeof m_recordInfo);
    std::memset(&m_registerInfo, 0xFF, sizeof m_registerInfo);
    std::memset(&m_remapInfo, 0xFF, sizeof m_remapInfo);
    std::memset(&m_flashmapInfo, 0xFF, sizeof m_flashmapInfo);
    std::memset(m_partitionPath, 0, sizeof m_partitionPath);
    // Version settings go into the freshly zeroed firmware record; the layout step then sets only
    // capacities and addresses.
    __initialVersion();
    __initialLayout();
}

void CRawInfo::__initialVersion() {
    CShdIni misc;
    misc.SetFileName("misc.ini");
    KSYS_FIRMWARE_INFO& fw = m_globalPartition.firmware;
    std::string name = misc.GetString("VERSION", "project_name", "RK70P");
    // An empty string from the settings leaves the field zeroed.
    if (!name.empty()) copyProjectName(fw.projectName, name);
    std::string version = misc.GetString("VERSION", "fw_version", "8,0,1,2");
    if (!version.empty()) fw.projectVersion = packVersion(version, false);
    std::string tool = misc.GetString("VERSION", "tool_version", "3,0,1,2");
    if (!tool.empty()) fw.toolVersion = packVersion(tool, false);
}

void CRawInfo::__initialLayout() {
    CShdIni map;
    map.SetFileName("flashMap.ini");
    KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    for (const LayoutKey& key : kLayoutKeys) {
        // Capacity is held in 4 KiB units: a 768 KiB setting gives 192. A remainder below 4 KiB is
        // dropped.
        raw[key.index].capacity = static_cast<uint16_t>(map.GetUInt(KsysShortName(key.index), key.defaultKiB) / 4);
    }
    // Runs after the loop above so the originals' capacities are known; slot i copies slot i -
    // KSYS_PARTITION_TOP_BACKUP.
    for (unsigned i = KSYS_PARTITION_TOP_BACKUP; i <= KSYS_PARTITION_DSP_BACKUP; ++i) {
        raw[i].capacity = raw[i - KSYS_PARTITION_TOP_BACKUP].capacity;
    }

    const char* banner = "******************************* PARTITION FILE **************************\n";
    KIMG_DBG_TRACE("%s", banner);
    // Partitions are packed back to back in index order from 0x10000. If index 0 has capacity 64
    // (256 KiB), index 1 starts at 0x10000 + 64 * 4096 = 0x50000.
    uint32_t address = kFirstPartitionAddress;
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        uint32_t size = static_cast<uint32_t>(raw[i].capacity) * KSYS_SECTOR_SIZE;
        raw[i].address = address;
        KIMG_DBG_TRACE("* %-8s : address = 0x%08X - 0x%08X; size = %4d KB\n", KsysShortName(i), address,
                       address + size - 1, raw[i].capacity * 4);
        address += size;
    }
    KIMG_DBG_TRACE("%s", banner);

    // Writes back what was actually used, so default sizes appear in flashMap.ini after the first
    // run. Addresses go to the "partition" section, keyed by decimal index.
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        // Backup sizes are derived, so only the other slots' sizes are stored.
        if (!IsBackup(i)) WriteChanged(map, CShdIni::kDefaultSection, KsysShortName(i), std::to_string(raw[i].capacity * 4));
        char value[16];
        std::snprintf(value, sizeof value, "0x%08X", raw[i].address);
        WriteChanged(map, "partition", std::to_string(i), value);
    }
}

// --- boot records of a new image ---

namespace {

// Boot configuration parts by their working-file slot.
constexpr int kBootProtectPart = 0;
constexpr int kBootRegisterPart = 1;
constexpr int kBootRemapPart = 2;

// A null path counts as absent.
bool Exists(const char* path) { return path != nullptr && CShdFile::IsFileExist(path) != 0; }

}  // namespace

long CRawInfo::_packProtectInfo() {
    // The device's protect file wins outright when it parses, and it is then deleted. A failed
    // parse still copies bytes into m_protectInfo, but both branches below overwrite them.
    std::string device = CShdFolder::KShd_GetTempFilePath("protect.bin");
    if (!device.empty() && Exists(device.c_str()) && rawParseProtectInfo(device.c_str(), nullptr) == 0) {
        plat::RemoveFile(device);
        return 0;
    }
    const char* boot = __getBootPoolPath(kBootProtectPart);
    if (Exists(boot)) {
        if (long r = rawParseProtectInfo(boot, nullptr)) {
            KimgErrorLine("ERROR: pack boot protect info.\n");
            return r;
        }
        // UpdateCurrentConfig receives the parsed record before sealing, so the CRC-16 covers
        // whatever it changes.
        CRawEncrypt encrypt;
        encrypt.UpdateCurrentConfig(&m_protectInfo);
        __packProtectInfo();
    } else {
        // With no boot part, the protect record stays unsealed 0xFF.
        std::memset(&m_protectInfo, 0xFF, sizeof m_protectInfo);
    }
    // Removes the device file on every path that gets this far, including when it existed but did
    // not parse.
    if (!device.empty()) plat::RemoveFile(device);
    return 0;
}

long CRawInfo::_packRecordInfo() { return __packRecordInfo(); }

long CRawInfo::_packRegisterInfo() {
    const char* path = __getBootPoolPath(kBootRegisterPart);
    // A present part is used as it parses, without resealing; its check status is the result.
    if (Exists(path)) return rawParseRegisterInfo(path, nullptr);
    // Zeroing before the seal gives count 0 and notCount 0xFFFF.
    std::memset(&m_registerInfo, 0, sizeof m_registerInfo);
    return __packRegisterInfo();
}

long CRawInfo::_packRemapInfo() {
    const char* path = __getBootPoolPath(kBootRemapPart);
    if (Exists(path)) return rawParseRemapInfo(path, nullptr);
    return __packRemapInfo();
}

long CRawInfo::rawPackGlobalBootConfig() {
    // Stops at the first nonzero status, leaving the later records as they were.
    if (long r = _packProtectInfo()) {
        KimgErrorLine("ERROR: pack protect info.\n");
        return r;
    }
    if (long r = _packRecordInfo()) {
        KimgErrorLine("ERROR: pack record info.\n");
        return r;
    }
    if (long r = _packRegisterInfo()) {
        KimgErrorLine("ERROR: pack register info.\n");
        return r;
    }
    if (long r = _packRemapInfo()) {
        KimgErrorLine("ERROR: pack remap info.\n");
        return r;
    }
    return 0;
}

long CRawInfo::rawPackGlobalBootConfig(const char* path) {
    if (long r = rawPackGlobalBootConfig()) return r;
    if (path == nullptr) return 0;
    // Two 4096-byte sectors of 0xFF, each starting with the same global record: the two-copy form
    // that rawParseGlobalPartitionEx reads. The boot records just packed stay in the object and
    // are not written to this file.
    std::string sectors(2 * KSYS_SECTOR_SIZE, '\xFF');
    std::memcpy(sectors.data(), &m_globalPartition, sizeof m_globalPartition);
    std::memcpy(sectors.data() + KSYS_SECTOR_SIZE, &m_globalPartition, sizeof m_globalPartition);
    if (!plat::ReplaceFile(path, sectors.data(), sectors.size())) {
        KimgErrorLine("ERROR: Create %s file is failed.\n", path);
        return 1;
    }
    return 0;
}

/*
 * Packs the boot record working files into one boot configuration file and splits such a file
 * back. The file opens with a first sector of kPartsOffset bytes that holds three things: a
 * CRC-16-sealed header at 0, the name records right after it, and a flash-map slot at
 * kFlashmapOffset. The parts follow, each starting on a 4096-byte boundary. rawBootPack recreates
 * that sector, appends each part while recording its offset, length and CRC-32 in m_bootHeader,
 * then writes the header and the names that PackBootFileNameInfo put in m_bootFileName.
 * rawBootParse reads both back into the same members, checks every part's bounds, then rewrites
 * the working files.
 */
#include "image/flash/rawbootcfg.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "basalt/shdfolder.h"
#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/kimgtrace.h"
#include "image/records/align.h"
#include "internal/crc.h"
#include "image/records/recordtext.h"
#include "image/loadorlog.h"
#include "platform/bounds.h"
#include "platform/byteorder.h"
#include "platform/fileutil.h"

namespace {

// Indexed by part number; also the base name of each part's working file.
constexpr const char* kPartNames[KSYS_BOOT_CFG_PARTS] = {"protect", "register", "remap", "widget"};
constexpr const char* kBootCfgFile = "BootCfg\\bootcfg.bin";
constexpr const char* kFlashmapFile = "BootCfg\\flashmap.bin";
constexpr uint32_t kHeaderCrcAt = offsetof(KSYS_BOOT_CFG_HEADER, crc16);
constexpr uint32_t kNamesOffset = sizeof(KSYS_BOOT_CFG_HEADER);
constexpr uint32_t kNamesSize = sizeof(KSYS_FILE_NAME) * KSYS_BOOT_CFG_NAMES;
// Packed parts are placed at multiples of this, so every part offset is 4096-aligned.
constexpr uint32_t kPartUnit = 4096;
// Unit used to size a part's working file when it is written back.
constexpr uint32_t kWrittenPartUnit = 1024;

// Keeps the name table clear of the flash-map slot; both lie inside the first sector.
static_assert(kNamesOffset + kNamesSize <= CRawBootCfg::kFlashmapOffset);

// An empty path buffer becomes the working path of the default file; false when there is none.
bool ResolvePath(char* path) {
    if (path == nullptr) return false;
    // A path that is already filled is used as it stands.
    if (path[0] == '\0') return CShdFolder::KShd_GetTempFilePath(kBootCfgFile, path) != 0;
    return true;
}

uint16_t NameCrc(const KSYS_FILE_NAME& name) {
    // The CRC covers every byte of the record that precedes its crc16 field.
    return CRC16_CALC(reinterpret_cast<const uint8_t*>(&name), offsetof(KSYS_FILE_NAME, crc16));
}

}  // namespace

CRawBootCfg::CRawBootCfg() {
    std::memset(&m_bootHeader, 0, sizeof m_bootHeader);
    std::memset(m_bootFileName, 0, sizeof m_bootFileName);
    std::memset(m_bootPartPath, 0, sizeof m_bootPartPath);
}

// Paths are built once and cached; for example, i = 2 gives "BootCfg\remap.bin" in the temp
// folder.
char* CRawBootCfg::__getBootPoolPath(int i) {
    if (i < 0 || i >= static_cast<int>(KSYS_BOOT_CFG_PARTS)) return nullptr;
    if (m_bootPartPath[i][0] == '\0') {
        char relative[32];
        std::snprintf(relative, sizeof relative, "BootCfg\\%s.bin", kPartNames[i]);
        CShdFolder::KShd_GetTempFilePath(relative, m_bootPartPath[i]);
    }
    return m_bootPartPath[i];
}

char* CRawBootCfg::GetBootFileName(int i) {
    if (i < 0 || i >= static_cast<int>(KSYS_BOOT_CFG_NAMES)) return nullptr;
    return m_bootFileName[i].name;
}

long CRawBootCfg::PackBootFileNameInfo(const char* path, unsigned char i) {
    // The record is cleared before anything else, so an empty path leaves an empty record and
    // returns 0. A missing or empty file leaves the name and a zero length with no CRC.
    if (i >= KSYS_BOOT_CFG_NAMES) return 1;
    KSYS_FILE_NAME& record = m_bootFileName[i];
    std::memset(&record, 0, sizeof record);
    if (path == nullptr || path[0] == '\0') return 0;

    std::string name = RecordFileName(path, "..bin");
    std::memcpy(record.name, name.data(), name.size());
    auto size = plat::FileSize(path);
    record.length = size ? static_cast<uint32_t>(*size) : 0;
    if (record.length == 0) return 1;
    record.crc16 = NameCrc(record);
    return 0;
}

// --- packing ---

long CRawBootCfg::__makeBoot(const char* path) {
    // The old file is removed so no bytes beyond the new first sector survive from an earlier
    // pack.
    plat::RemoveFile(path);
    if (baseCreateInitFile(path, kPartsOffset, 0) != 0) {
        KimgErrorLine("ERROR: Create %s file is failed.\n", path);
        return 1;
    }
    return 0;
}

long CRawBootCfg::__makeBootPart(const char* path, int i, uint32_t* offset) {
    const char* partPath = __getBootPoolPath(i);
    if (partPath[0] == '\0') return 1;
    if (!plat::FileExists(partPath)) plat::WriteWholeFile(partPath, nullptr, 0);
    CImageFile part;
    if (long r = KimgLoadOrLog(part, partPath)) return r;
    uint32_t length = part.GetSize();
    // Rounds the part up to the 4096-byte unit. For example, length 5000 gives room 8192, so a
    // part placed at 0x1000 moves the next offset to 12288. A length of 0 gives room 0 and leaves
    // the offset unchanged.
    uint64_t room = (static_cast<uint64_t>(length) + kPartUnit - 1) / kPartUnit * kPartUnit;
    // Rejects a part whose end would pass the 32-bit offset range before anything is written.
    if (!plat::Fits(*offset, room, UINT32_MAX)) {
        KimgErrorLine("ERROR: Fill %s.bin buffer to files is failed.\n", kPartNames[i]);
        return 1;
    }
    KSYS_BOOT_CFG_PART& entry = m_bootHeader.part[i];
    entry.offset = *offset;
    entry.length = length;
    entry.crc32 = CRC32_CALC(part.GetFileBuffer(), length);
    // Prepares the whole room at the part's offset before the part bytes go in.
    if (baseCreateInitFile(path, static_cast<uint32_t>(room), entry.offset) != 0) {
        KimgErrorLine("ERROR: clean %s.bin buffer is failed.\n", kPartNames[i]);
    }
    if (long r = baseWritefile(path, entry.offset, part.GetFileBuffer(), length)) {
        KimgErrorLine("ERROR: Fill %s.bin buffer to files is failed.\n", kPartNames[i]);
        return r;
    }
    *offset += static_cast<uint32_t>(room);
    return 0;
}

long CRawBootCfg::__makeBootInfo(const char* path) {
    m_bootHeader.magic = KSYS_GLOBAL_MAGIC;
    // The CRC is computed after every part entry and the magic are set, since it seals all header
    // bytes before crc16.
    m_bootHeader.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&m_bootHeader), kHeaderCrcAt);
    // The header is written only once the parts are in place, because it needs each part's offset,
    // length and CRC.
    long r = baseWritefile(path, 0, reinterpret_cast<const uint8_t*>(&m_bootHeader), sizeof m_bootHeader);
    if (r == 0) r = baseWritefile(path, kNamesOffset, reinterpret_cast<const uint8_t*>(m_bootFileName), kNamesSize);
    if (r != 0) KimgErrorLine("ERROR: Write boot info is failed.\n");
    return r;
}

long CRawBootCfg::rawBootPack(char* path) {
    if (!ResolvePath(path)) return 1;
    if (long r = __makeBoot(path)) return r;
    // Clears the part entries of any earlier pack or parse so each entry comes only from this run.
    std::memset(&m_bootHeader, 0, sizeof m_bootHeader);
    uint32_t offset = kPartsOffset;
    for (unsigned i = 0; i < KSYS_BOOT_CFG_PARTS; ++i) {
        if (long r = __makeBootPart(path, static_cast<int>(i), &offset)) return r;
    }
    return __makeBootInfo(path);
}

long CRawBootCfg::__makeBootFlashmap(const char* path) {
    char mapPath[kPathSize];
    CImageFile map;
    // The flash-map file comes from the temp folder, never from the path argument.
    if (!CShdFolder::KShd_GetTempFilePath(kFlashmapFile, mapPath) || map.LoadImageFile(mapPath) != 0) {
        KimgErrorLine("ERROR: Load FLASH file is failed.\n");
        return 1;
    }
    // At most one slot is copied; a shorter map leaves the rest of the slot as it was. Because
    // rawBootPack recreates the first sector, the map must be packed after it.
    uint32_t n = map.GetSize() < kFlashmapSlot ? map.GetSize() : kFlashmapSlot;
    if (long r = baseWritefile(path, kFlashmapOffset, map.GetFileBuffer(), n)) {
        KimgErrorLine("ERROR: Fill %s.bin buffer to files is failed.\n", "flashmap");
        return r;
    }
    return 0;
}

long CRawBootCfg::rawBootPackFlashmap(char* path) {
    if (!ResolvePath(path)) return 1;
    return __makeBootFlashmap(path);
}

// --- parsing ---

long CRawBootCfg::__parseBootInfo(const uint8_t* data, uint32_t len) {
    // This length also guarantees that the header, the name table and the flash-map slot read
    // later all lie inside data.
    if (len < kPartsOffset) {
        KimgErrorLine("ERROR: FLASH file is too short.\n");
        KimgErrorLine("ERROR: Get File Info is failed.\n");
        return 1;
    }
    std::memcpy(&m_bootHeader, data, sizeof m_bootHeader);
    // The magic is not checked here; only the CRC over the bytes before crc16 is compared.
    if (m_bootHeader.crc16 != CRC16_CALC(data, kHeaderCrcAt)) {
        KimgErrorLine("ERROR: FLASH file crc is error.\n");
        KimgErrorLine("ERROR: Get File Info is failed.\n");
        return 10;
    }
    return 0;
}

void CRawBootCfg::__parseFileNameInfo(const uint8_t* data) {
    std::memcpy(m_bootFileName, data + kNamesOffset, kNamesSize);
    // A record whose CRC does not match is traced with a mark and then zeroed.
    for (unsigned i = 0; i < KSYS_BOOT_CFG_PARTS; ++i) {
        KSYS_FILE_NAME& record = m_bootFileName[i];
        bool failed = record.crc16 != NameCrc(record);
        KIMG_DBG_TRACE("* %-8s : name = %-50s, len = 0x%08X, crc16 = 0x%04X%s\n", kPartNames[i],
                       FieldText(record.name).c_str(), record.length, record.crc16, failed ? " [x]" : "");
        if (failed) std::memset(&record, 0, sizeof record);
    }
}

long CRawBootCfg::__checkBootParts(uint32_t len) const {
    for (unsigned i = 0; i < KSYS_BOOT_CFG_PARTS; ++i) {
        const KSYS_BOOT_CFG_PART& part = m_bootHeader.part[i];
        // Empty parts are skipped; they have nothing to place.
        if (part.length == 0) continue;
        // A part may not begin inside the first sector and must end within the file.
        if (part.offset < kPartsOffset || !plat::Fits(part.offset, part.length, len)) {
            KimgErrorLine("ERROR: %s.bin lies outside the FLASH file.\n", kPartNames[i]);
            return 1;
        }
    }
    return 0;
}

long CRawBootCfg::__writeBootFlashFile(const uint8_t* data, int i) {
    const char* partPath = __getBootPoolPath(i);
    if (partPath[0] == '\0') return 1;
    // The old working file is removed first, so an empty part leaves no file behind.
    plat::RemoveFile(partPath);
    const KSYS_BOOT_CFG_PART& part = m_bootHeader.part[i];
    if (part.length == 0) return 0;
    // The buffer is filled with 0xFF beyond the part's bytes, up to the size ALIGN_BYTE gives for
    // the 1024-byte unit.
    std::vector<uint8_t> file(ALIGN_BYTE(part.length, kWrittenPartUnit), 0xFF);
    std::memcpy(file.data(), data + part.offset, part.length);
    if (baseGenerateFile(partPath, file.data(), static_cast<unsigned int>(file.size())) != 0) {
        KimgErrorLine("ERROR: Create %s file is failed.\n", partPath);
        return 1;
    }
    return 0;
}

long CRawBootCfg::__writeBootFlashmap(const uint8_t* data) {
    char mapPath[kPathSize];
    if (!CShdFolder::KShd_GetTempFilePath(kFlashmapFile, mapPath)) return 1;
    plat::RemoveFile(mapPath);
    // The old map file is removed regardless; a new one is written only when the slot starts with
    // the boot magic, read as little-endian.
    if (plat::LoadLe16(data + kFlashmapOffset) != KSYS_BOOT_MAGIC) return 0;
    return baseGenerateFile(mapPath, data + kFlashmapOffset, kFlashmapSlot);
}

long CRawBootCfg::rawBootParse(char* path) {
    if (!ResolvePath(path)) return 1;
    CImageFile file;
    if (long r = KimgLoadOrLog(file, path)) return r;
    const uint8_t* data = file.GetFileBuffer();
    uint32_t len = file.GetSize();
    if (long r = __parseBootInfo(data, len)) return r;
    __parseFileNameInfo(data);
    // Every part is checked before any working file is touched.
    if (long r = __checkBootParts(len)) return r;

    long result = 0;
    // Writing stops at the first part that fails, and working files of later parts keep their
    // earlier content.
    for (unsigned i = 0; i < KSYS_BOOT_CFG_PARTS && result == 0; ++i) {
        result = __writeBootFlashFile(data, static_cast<int>(i));
    }
    // The flash map is written even after a part failed, and its status does not change the
    // result.
    __writeBootFlashmap(data);
    return result;
}

// The image transfers of the boot-loader flash engine.

#include <cstring>

#include "basalt/basalt.h"
#include "engine/fbtengine.h"
#include "engine/fbtflash.h"
#include "engine/partitiontable.h"
#include "image/fimbrel.h"
#include "platform/fileutil.h"

namespace {

// Partitions begin at 64 KiB, so a partial whole-flash write skips everything below that except
// the first kGlobalTablesSize bytes.
constexpr uint32_t kPartitionsStart = 0x10000;
// Ends at the restore key, so the partial write never overwrites it.
constexpr uint32_t kPartitionsSize = vantric::kRestoreKeyAddress - kPartitionsStart;
// The tables are the tail of the global record, from its partition member to the end;
// ReadGlobalPartition copies exactly this span.
constexpr size_t kTablesAt = offsetof(KSYS_GLOBAL_PARTITION_INFO, partition);
constexpr size_t kTablesSize = sizeof(KSYS_GLOBAL_PARTITION_INFO) - kTablesAt;
static_assert(kTablesSize == 1180);

bool IsPartitionType(unsigned char type) { return type <= LOAD_TYPE_MBT; }

}  // namespace

// Whole mode writes the file from byte 0 to its end at flash 0. Partial mode writes file bytes
// from 0x10000 up to the restore key, then the first kGlobalTablesSize bytes at 0, and runs the
// second write only when the first returns 0.
int CFBTEngine::_writeImageNFI(const char* path, bool whole) {
    vantric::FbtFlash flash(*m_fbt);
    if (whole) return flash.WriteImage(0, path, 0, 0, true, true);
    // The boot records and the restore key stay as the device has them; the tables go last.
    int result = flash.WriteImage(kPartitionsStart, path, kPartitionsStart, kPartitionsSize, true, true);
    if (result != 0) return result;
    return flash.WriteImage(0, path, 0, vantric::kGlobalTablesSize, true, true);
}

// Partition types go through PartitionTable, which is given the boot-protect record size. Any type
// above LOAD_TYPE_MBT other than LOAD_TYPE_FLASH returns 1.
int CFBTEngine::WriteImage(char* path, unsigned char type, bool whole) {
    if (m_fbt == nullptr || m_rawInfo == nullptr || path == nullptr) return 1;
    if (type == LOAD_TYPE_FLASH) return _writeImageNFI(path, whole);
    if (!IsPartitionType(type)) return 1;
    vantric::FbtFlash flash(*m_fbt);
    vantric::PartitionTable table(*m_rawInfo, flash);
    return table.WritePartitionFile(path, type, sizeof(KSYS_BOOT_PROTECT_INFO));
}

int CFBTEngine::WriteImage2(char* path, unsigned int address) {
    if (m_fbt == nullptr || path == nullptr) return 1;
    return vantric::FbtFlash(*m_fbt).WriteImage(address, path, 0, 0, true, true);
}

int CFBTEngine::WriteReg(char* path, unsigned int address) {
    if (m_fbt == nullptr || path == nullptr) return 1;
    return vantric::FbtFlash(*m_fbt).WriteRegs(address, path, 0);
}

int CFBTEngine::ReadImage(char* out, unsigned char type) {
    if (m_fbt == nullptr || m_rawInfo == nullptr || out == nullptr) return 1;
    vantric::FbtFlash flash(*m_fbt);
    if (type == LOAD_TYPE_FLASH) {
        // The fixed temp path is written into out, so the caller learns where the read landed.
        if (!CShdFolder::KShd_GetTempFilePath("Read\\Flash.nfi", out)) return 1;
        // Reads kFlashLayoutSize bytes from address 0, rounded to the 1 KiB read unit.
        return flash.ReadImage(0, vantric::kFlashLayoutSize, out, true);
    }
    if (!IsPartitionType(type)) return 1;
    vantric::PartitionTable table(*m_rawInfo, flash);
    // An erased or damaged table names no partition to read.
    int result = table.ReadGlobal();
    if (result != 0) return result;
    return table.ReadPartition(out, type);
}

int CFBTEngine::ReadGlobalPartition(unsigned char* out) {
    if (m_fbt == nullptr || m_rawInfo == nullptr) return 1;
    vantric::FbtFlash flash(*m_fbt);
    int result = vantric::PartitionTable(*m_rawInfo, flash).ReadGlobal();
    // out is filled from m_rawInfo even when ReadGlobal fails, so callers must check the result
    // before trusting it.
    if (out != nullptr)
        std::memcpy(out, reinterpret_cast<const uint8_t*>(m_rawInfo->GetGlobalPartition()) + kTablesAt, kTablesSize);
    return result;
}

int CFBTEngine::WriteRestoreKey() {
    char path[CShdFolder::kMaxPath];
    if (m_fbt == nullptr || !CShdFolder::KShd_GetTempFilePath("ECK\\key.bin", path)) return 1;
    // Writes the whole temp key file at the restore-key address, with erase and verify.
    return vantric::FbtFlash(*m_fbt).WriteImage(vantric::kRestoreKeyAddress, path, 0, 0, true, true);
}

int CFBTEngine::ReadRestoreKey() {
    char path[CShdFolder::kMaxPath];
    if (m_fbt == nullptr || !CShdFolder::KShd_GetTempFilePath("ECK\\key.bin", path)) return 1;
    // Removes the old key file first, so a failed read leaves none behind.
    plat::RemoveFile(path);
    return vantric::FbtFlash(*m_fbt).ReadImage(vantric::kRestoreKeyAddress, KSYS_RESTORE_KEY_FILE_SIZE, path, true);
}

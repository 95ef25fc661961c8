// CUartEngine: the flows over the device's partition tables (partition, update-package and
// whole-image writes and reads, erase, launch flag) and the restore-key sector, on the flows the
// boot-loader engine shares, with the UART test protocol's flash calls.

#include <cstring>

#include "basalt/basalt.h"
#include "engine/partitiontable.h"
#include "engine/uartengine.h"
#include "image/fimbrel.h"
#include "platform/platform.h"

namespace {

// The protect read takes the whole 1 KiB the record sits in.
constexpr uint32_t kProtectReadLength = 1024;
// The pools of an update package: TOP, BT and DSP with their backups, then ECK, TUD, BOOT, MBT.
constexpr unsigned char kPoolsWithBackup[] = {KSYS_PARTITION_TOP, KSYS_PARTITION_BT, KSYS_PARTITION_DSP};
constexpr unsigned char kPoolsAlone[] = {KSYS_PARTITION_ECK, KSYS_PARTITION_TUD, KSYS_PARTITION_BOOT,
                                         KSYS_PARTITION_MBT};
constexpr unsigned char kBackupOffset = KSYS_PARTITION_TOP_BACKUP;
// Entry bytes 4-29: everything but the address and the entry's own CRC.
constexpr size_t kEntryClearAt = offsetof(KSYS_PARTITION_RAW, length);
constexpr size_t kEntryClearSize = offsetof(KSYS_PARTITION_RAW, crc16) - kEntryClearAt;

bool HasBackup(unsigned index) { return index <= KSYS_PARTITION_DSP; }

uint64_t RoomOf(const KSYS_PARTITION_RAW& entry) { return uint64_t{entry.capacity} * KSYS_SECTOR_SIZE; }

// The partition-table flows' device over the UART test protocol: reads write their files
// themselves (no rounding), writes erase, write and verify the whole file, failure texts go to
// the instance's error channel and warnings to its trace.
class UartFlash final : public vantric::PartitionDevice {
public:
    explicit UartFlash(void* handle) : handle_(handle) {}

    int ReadToFile(uint32_t address, uint32_t length, const char* path, bool /*round*/) override {
        return KX_ReadImageEx(handle_, address, length, const_cast<char*>(path));
    }
    int WriteFromFile(uint32_t address, const char* path) override {
        return KX_WriteImage4(handle_, address, const_cast<char*>(path), true);
    }
    int CopyOnDevice(uint32_t destination, uint32_t source, uint32_t length) override {
        return KX_FlashDataCopy(handle_, destination, source, length);
    }
    void Trace(unsigned short level, const char* text) override {
        if (level == TRACE_LEVEL_ERROR) KX_ERROR_EX(handle_, text);
        else KX_TRACE_EX(handle_, level, text);
    }
    // Copy B is sound on the device: the same table goes to copy A by a write.
    int TablesCopyFailed(const char* path, int /*result*/) override { return WriteFromFile(0, path); }

private:
    void* handle_;
};

}  // namespace

int CUartEngine::_readGlobalPartition() {
    if (m_rawInfo == nullptr) return 1;
    UartFlash flash(m_handle);
    return vantric::PartitionTable(*m_rawInfo, flash).ReadGlobal();
}

int CUartEngine::_writeGlobalPartition() {
    if (m_rawInfo == nullptr) return 1;
    UartFlash flash(m_handle);
    return vantric::PartitionTable(*m_rawInfo, flash).WriteGlobal();
}

int CUartEngine::WriteImage4(char* path, unsigned char type) {
    if (path == nullptr) return 1;
    if (type == LOAD_TYPE_FLASH) return KX_WriteImage4(m_handle, 0, path, true);
    if (type == LOAD_TYPE_OTA) return _writeImageNPI(path);
    if (type > LOAD_TYPE_MBT || m_rawInfo == nullptr) return 1;
    UartFlash flash(m_handle);
    return vantric::PartitionTable(*m_rawInfo, flash).WritePartitionFile(path, type, kProtectReadLength);
}

int CUartEngine::WriteImage3(char* path) {
    constexpr int kAudioCore = 3;
    if (KX_CheckCoreType(m_handle) != kAudioCore) return KX_WriteImage3(m_handle, path);
    return WriteImage4(path, LOAD_TYPE_ECK);
}

int CUartEngine::ReadImage4(char* out, unsigned char type) {
    if (out == nullptr) return 1;
    if (type == LOAD_TYPE_FLASH) {
        if (!CShdFolder::KShd_GetTempFilePath("Read\\Flash.nfi", out)) return 1;
        return KX_ReadImageEx(m_handle, 0, vantric::kFlashLayoutSize, out);
    }
    if (type > LOAD_TYPE_MBT || m_rawInfo == nullptr) return 1;
    UartFlash flash(m_handle);
    return vantric::PartitionTable(*m_rawInfo, flash).ReadPartitionFile(out, type);
}

int CUartEngine::ReadGlobalPartition(unsigned char* out) {
    if (m_rawInfo == nullptr) return 1;
    UartFlash flash(m_handle);
    return vantric::PartitionTable(*m_rawInfo, flash).ReadTables(out);
}

int CUartEngine::WriteRestoreKey() {
    char path[CShdFolder::kMaxPath];
    if (!CShdFolder::KShd_GetTempFilePath("ECK\\key.bin", path)) return 1;
    return KX_WriteImage4(m_handle, vantric::kRestoreKeyAddress, path, true);
}

int CUartEngine::ReadRestoreKey() {
    char path[CShdFolder::kMaxPath];
    if (!CShdFolder::KShd_GetTempFilePath("ECK\\key.bin", path)) return 1;
    plat::RemoveFile(path);
    return KX_ReadImageEx(m_handle, vantric::kRestoreKeyAddress, KSYS_RESTORE_KEY_FILE_SIZE, path);
}

int CUartEngine::EraseEntry(unsigned char index) {
    KSYS_PARTITION_RAW& entry = m_rawInfo->GetPartitionData()->raw[index];
    const uint64_t room = RoomOf(entry);
    std::memset(reinterpret_cast<uint8_t*>(&entry) + kEntryClearAt, 0, kEntryClearSize);
    // The address and capacity come from the device: the erase stays inside the flash.
    if (!plat::Fits(entry.address, room, vantric::kFlashLayoutSize)) {
        Error("Erase flash error.");
        return 1;
    }
    return KX_EraseFlash(m_handle, entry.address, static_cast<uint32_t>(room));
}

int CUartEngine::EraseFlash(unsigned char index) {
    if (index >= KSYS_PARTITION_COUNT || index == KSYS_PARTITION_DSP || index == KSYS_PARTITION_ECK ||
        index == KSYS_PARTITION_TUD)
        return 1;
    if (int r = _readGlobalPartition()) return r;
    if (int r = EraseEntry(index)) return r;
    if (HasBackup(index)) {
        if (int r = EraseEntry(static_cast<unsigned char>(index + kBackupOffset))) return r;
    }
    return _writeGlobalPartition();
}

int CUartEngine::WriteLaunchFlag(unsigned char target, unsigned char* info) {
    if (int r = _readGlobalPartition()) return r;
    if (long r = m_rawInfo->SetLaunchFlag(target, reinterpret_cast<const char*>(info))) {
        Trace(TRACE_LEVEL_ERROR, "* Don't support Launch MP BT.");
        return static_cast<int>(r);
    }
    return _writeGlobalPartition();
}

int CUartEngine::_writePool(uint32_t address, const uint8_t* data, uint32_t length) {
    // An entry without room has nothing to write.
    if (length == 0) return 0;
    const std::string path = CShdFolder::KShd_GetTempFilePath("update.npi");
    if (path.empty() || !CShdFile::StaticWriteFile(path, data, length)) return 1;
    return KX_WriteImage4(m_handle, address, const_cast<char*>(path.c_str()), true);
}

int CUartEngine::_writeImageNPI(const char* path) {
    if (int r = _readGlobalPartition()) {
        plat::OutputDebugString("ERROR: read partition is failed.\n");
        return r;
    }
    CImageFile package;
    if (long r = package.LoadImageFile(path)) {
        plat::OutputDebugString("ERROR: Load FLASH file is failed.\n");
        return static_cast<int>(r);
    }
    const uint8_t* bytes = package.GetFileBuffer();
    const uint32_t size = *package.GetFileLength();
    if (long r = m_rawInfo->rawParseGlobalPartitionEx(bytes, size)) {
        plat::OutputDebugString("ERROR: raw parse partition is failed.\n");
        return static_cast<int>(r);
    }
    const KSYS_PARTITION_RAW* raw = m_rawInfo->GetPartitionData()->raw;
    // Each pool is taken from the package at its own address: the package must hold it, and the
    // device must have room for it.
    auto writeEntry = [&](unsigned index) {
        const uint64_t room = RoomOf(raw[index]);
        if (!plat::Fits(raw[index].address, room, size) ||
            !plat::Fits(raw[index].address, room, vantric::kFlashLayoutSize)) {
            plat::OutputDebugString("ERROR: partition is beyond the package.\n");
            return 1;
        }
        return _writePool(raw[index].address, bytes + raw[index].address, static_cast<uint32_t>(room));
    };
    for (unsigned char index : kPoolsWithBackup) {
        if (raw[index].length == 0) continue;
        if (int r = writeEntry(index)) return r;
        if (int r = writeEntry(index + kBackupOffset)) return r;
    }
    for (unsigned char index : kPoolsAlone) {
        if (int r = writeEntry(index)) return r;
    }
    return _writeGlobalPartition();
}

/*
 * Runs partition-table flows over a held CRawInfo record and a PartitionDevice. For a write, the
 * first 8 KiB of the device are read into a temp file and parsed copy by copy, and the protect
 * record follows. Then a partition file's info is taken and checked against its room, optionally
 * scrambled, and written with its backup. Last, the tables are sealed and written back. A read
 * goes the other way, from a table entry to a file in the temp "Read" folder named after the
 * device's stored name record. Addresses and lengths from the device are checked against the 4 MiB
 * layout before use.
 */
#include "engine/partitiontable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "basalt/basalt.h"
#include "engine/protocol/tolvane.h"
#include "image/fimbrel.h"
#include "internal/crc.h"
#include "platform/bounds.h"
#include "platform/debugsink.h"
#include "platform/fileutil.h"

namespace vantric {

namespace {

constexpr unsigned char kNoIndex = 0xFF;
// Added to an index that has a backup (HasBackup) to reach its backup entry.
constexpr unsigned kBackupOffset = KSYS_PARTITION_TOP_BACKUP;
constexpr unsigned kNameRoom = sizeof(KSYS_FILE_NAME::name);
constexpr unsigned kPathRoom = CRawInfo::kPathSize;
// Entry bytes 4-29: length, version, id, time, data CRC, launch flag and capacity.
constexpr size_t kEntryCopyAt = offsetof(KSYS_PARTITION_RAW, length);
// The span stops before crc16, so copying an entry into its backup leaves the backup's own crc16
// in place.
constexpr size_t kEntryCopySize = offsetof(KSYS_PARTITION_RAW, crc16) - kEntryCopyAt;
constexpr unsigned kScrambleShift = 4;
// Bits 4-6 of scrambleFlags, one per index 0-2: flags 0x50 give mask 5, so indices 0 and 2 are
// scrambled.
constexpr unsigned kScrambleMask = 7;
// Reads are checked as if rounded up to 1 KiB, matching ReadToFile with round set.
constexpr uint64_t kReadRound = 1024;

const char* const kShortNames[KSYS_PARTITION_COUNT] = {"TOP", "BT", "DSP", "ECK", "TOP",
                                                        "BT",  "DSP", "TUD", "BOOT", "MBT"};

bool HasBackup(unsigned index) { return index <= KSYS_PARTITION_DSP; }

// A temp-folder path; false (with nothing at out) when it cannot be had.
bool TempPath(const char* relative, char* out) { return CShdFolder::KShd_GetTempFilePath(relative, out) == 1; }

// A name that stays inside its folder: no separator, not "." or "..".
bool IsPlainName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of("/\\") == std::string::npos;
}

bool EndsWithKnownExtension(const std::string& name) {
    // A name shorter than four characters cannot carry either ending.
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".kfi" || tail == ".bin";
}

// The room of an entry in bytes.
uint64_t RoomOf(const KSYS_PARTITION_RAW& entry) { return uint64_t{entry.capacity} * KSYS_SECTOR_SIZE; }

// The entry's address and room come from the device: the room must lie inside the flash and hold
// length bytes, or a write would land on the neighbour.
bool Placed(const KSYS_PARTITION_RAW& entry, uint32_t length) {
    return length <= RoomOf(entry) && plat::Fits(entry.address, RoomOf(entry), kFlashLayoutSize);
}

}  // namespace

unsigned char PartitionTable::IndexOf(unsigned char type) const {
    // Load types up to ECK go to CHECK_DSP_MBT as they are; the later ones up to MBT are shifted
    // by 3 first; anything past MBT gives kNoIndex.
    if (type <= LOAD_TYPE_ECK) return info_.CHECK_DSP_MBT(type);
    if (type <= LOAD_TYPE_MBT) return info_.CHECK_DSP_MBT(static_cast<unsigned char>(type + 3));
    return kNoIndex;
}

int PartitionTable::ReadGlobal() {
    char path[kPathRoom];
    if (!TempPath("partition.bin", path)) {
        Fail("Read Global Partition Info failed.");
        return 1;
    }
    int result = device_.ReadToFile(0, kGlobalTablesSize, path, false);
    if (result != 0) {
        Fail("Read Global Partition Info failed.");
        return result;
    }
    CImageFile file;
    long loaded = file.LoadImageFile(path);
    // A file shorter than both copies counts as a load failure, so ParseCopies never reads past
    // the buffer.
    if (loaded == 0 && *file.GetFileLength() < kGlobalTablesSize) loaded = 1;
    if (loaded != 0) {
        Fail("Load FLASH file is failed.\n");
        return static_cast<int>(loaded);
    }
    result = ParseCopies(file.GetFileBuffer());
    // The temp file is removed only after parsing; the failure paths above leave it behind.
    plat::RemoveFile(path);
    return result;
}

int PartitionTable::ParseCopies(const uint8_t* data) {
    int result = 1;
    // Copy A first: a result of 1 moves on to copy B. A file-info error (12) on A also moves on,
    // but the same error on B is accepted and gives 0. Any other result returns at once. Example:
    // A gives 1 and B gives 12, so the result is 0; both give 1, so the result is 1.
    for (unsigned copy = 0; copy < 2; ++copy) {
        long parsed = info_.rawParseGlobalPartition(data + copy * kGlobalCopySize, kGlobalCopySize);
        if (parsed == 1) {
            device_.Trace(TRACE_LEVEL_WARNING, "* Global Partition Info Err.");
            result = 1;
            continue;
        }
        if (parsed == 12) {
            device_.Trace(TRACE_LEVEL_WARNING, "* Global File Info Err.");
            result = copy == 0 ? 1 : 0;
            continue;
        }
        return static_cast<int>(parsed);
    }
    return result;
}

int PartitionTable::ReadProtect(uint32_t length) {
    char path[kPathRoom];
    if (!TempPath("protect.bin", path)) {
        Fail("Read boot protect info failed.");
        return 1;
    }
    // An earlier protect.bin is removed so the device read writes a fresh file.
    plat::RemoveFile(path);
    int result = device_.ReadToFile(kProtectAddress, length, path, false);
    if (result != 0) {
        Fail("Read boot protect info failed.");
        return result;
    }
    return static_cast<int>(info_.rawParseProtectInfo());
}

int PartitionTable::FileInfo(const char* path, unsigned char type) {
    unsigned char index = IndexOf(type);
    if (index == kNoIndex || info_.GetFileNameInfo(path, index) != 0) {
        Fail("Get File Name Info is failed.");
        // An unknown type and a name-info failure both give 12.
        return 12;
    }
    long result;
    if (index == KSYS_PARTITION_DSP) {
        result = info_.GetDSPFileInfo(path);
    } else if (index == KSYS_PARTITION_ECK) {
        result = info_.GetECKFileInfo(path);
    } else {
        result = info_.GetFileInfo(path, index);
    }
    if (result != 0) {
        Fail("Get File Info is failed.");
        return static_cast<int>(result);
    }
    // A partition without room would be written over the one that follows it.
    const KSYS_PARTITION_RAW& entry = info_.GetPartitionData()->raw[index];
    // Capacity counts 4 KiB units: capacity 2 gives 8192 bytes, so a length of 9000 is refused,
    // and so is any length at capacity 0.
    if (entry.capacity == 0 || RoomOf(entry) < entry.length) {
        Fail("File size is beyond section size.");
        return 1;
    }
    return 0;
}

int PartitionTable::EncryptRandom(const char* path, unsigned char index) {
    // Only indices with a backup, plus MBT, can be scrambled.
    if (!HasBackup(index) && index != KSYS_PARTITION_MBT) return 0;
    unsigned mask = (info_.GetProtectInfo()->scrambleFlags >> kScrambleShift) & kScrambleMask;
    unsigned bit = index == KSYS_PARTITION_MBT ? unsigned{KSYS_PARTITION_BT} : unsigned{index};
    if ((mask & (1u << bit)) == 0) return 0;
    CImageFile file;
    long loaded = file.LoadImageFile(path);
    if (loaded != 0) {
        plat::OutputDebugString("ERROR: Load FLASH file is failed.\n");
        return static_cast<int>(loaded);
    }
    KSYS_PARTITION_RAW* raw = info_.GetPartitionData()->raw;
    uint32_t length = raw[index].length;
    // A table length past the file's end would scramble beyond the buffer.
    if (length > *file.GetFileLength()) {
        plat::OutputDebugString("ERROR: Load FLASH file is failed.\n");
        return 1;
    }
    CRawEncrypt encrypt;
    encrypt.SetProtectInfo(info_.GetProtectInfo());
    encrypt.PackdataRandom(file.GetFileBuffer(), length, index);
    // The CRC is taken over the scrambled bytes, so the table describes what is actually written.
    uint32_t crc = CRC32_CALC(file.GetFileBuffer(), length);
    raw[index].crc32 = crc;
    if (HasBackup(index)) raw[index + kBackupOffset].crc32 = crc;
    return static_cast<int>(file.WriteImageFile(path));
}

int PartitionTable::WritePartition(unsigned char type) {
    unsigned char index = IndexOf(type);
    char* copy = info_.getPartitionPath(index);
    KSYS_PARTITION_RAW* raw = info_.GetPartitionData()->raw;
    // The main and backup entries are both checked against the main length before anything is
    // scrambled or written.
    if (copy == nullptr || !Placed(raw[index], raw[index].length) ||
        (HasBackup(index) && !Placed(raw[index + kBackupOffset], raw[index].length))) {
        Fail("Write flash error.");
        return 1;
    }
    // The scramble rewrites the working copy in place, so it has to finish before WriteFromFile
    // reads that file.
    int result = EncryptRandom(copy, index);
    if (result == 0) result = device_.WriteFromFile(raw[index].address, copy);
    if (result != 0) {
        Fail("Write flash error.");
        return result;
    }
    if (!HasBackup(index)) return 0;
    KSYS_PARTITION_RAW& backup = raw[index + kBackupOffset];
    // The backup entry takes over the main entry's length, version, CRC and capacity but keeps its
    // own address; the device then copies the data across.
    std::memcpy(reinterpret_cast<uint8_t*>(&backup) + kEntryCopyAt,
                reinterpret_cast<const uint8_t*>(&raw[index]) + kEntryCopyAt, kEntryCopySize);
    return device_.CopyOnDevice(backup.address, raw[index].address, raw[index].length);
}

int PartitionTable::WriteGlobal() {
    char path[kPathRoom];
    if (!TempPath("partition.bin", path)) return 1;
    int result = static_cast<int>(info_.rawPackGlobalPartition(path));
    // The new record goes to copy B at 0x1000 first and is only then copied over copy A at 0.
    if (result == 0) result = device_.WriteFromFile(kGlobalCopySize, path);
    if (result == 0) result = device_.CopyOnDevice(0, kGlobalCopySize, kGlobalCopySize);
    // The temp file is kept when any step fails.
    if (result == 0) plat::RemoveFile(path);
    return result;
}

int PartitionTable::WritePartitionFile(const char* path, unsigned char type, uint32_t protectLength) {
    // The tables and protect record must be held before FileInfo fills the entry; WriteGlobal
    // comes last so the tables record the entry as written.
    int result = ReadGlobal();
    if (result == 0) result = ReadProtect(protectLength);
    if (result == 0) result = FileInfo(path, type);
    if (result == 0) result = WritePartition(type);
    if (result == 0) result = WriteGlobal();
    return result;
}

void PartitionTable::ReadFileName(unsigned char index, char* name, uint32_t* storedLength) const {
    const KSYS_FILE_NAME* record = info_.GetFileName(index);
    std::string text;
    *storedLength = 0;
    // The stored name and length are used only when the CRC16 over the bytes before crc16 matches.
    if (CRC16_CALC(reinterpret_cast<const uint8_t*>(record), offsetof(KSYS_FILE_NAME, crc16)) == record->crc16) {
        text.assign(record->name, strnlen(record->name, kNameRoom));
        *storedLength = record->length;
    }
    // The name comes from the device: it never leads outside the "Read" folder.
    if (!IsPlainName(text)) text = kShortNames[index];
    // The short name "TOP" becomes "TOP.bin", and the ECK entry gets ".kfi"; an existing ".BIN"
    // ending is kept, since the check ignores case.
    if (!EndsWithKnownExtension(text)) text += index == KSYS_PARTITION_ECK ? ".kfi" : ".bin";
    // The room holds the stored name, a four-character ending and the terminator.
    std::snprintf(name, kNameRoom + 5, "%s", text.c_str());
}

int PartitionTable::ReadPartition(char* out, unsigned char type) {
    unsigned char index = IndexOf(type);
    if (index == kNoIndex) return 1;
    const KSYS_PARTITION_RAW& entry = info_.GetPartitionData()->raw[index];
    if (entry.length == 0) return 1;
    // An erased or damaged table would ask for up to 4 GiB from anywhere.
    uint64_t rounded = (uint64_t{entry.length} + kReadRound - 1) / kReadRound * kReadRound;
    if (!plat::Fits(entry.address, rounded, kFlashLayoutSize)) {
        Fail("Read flash error.");
        return 1;
    }
    char* copy = info_.getPartitionPath(index);
    int result = device_.ReadToFile(entry.address, entry.length, copy, true);
    if (result != 0) return result;

    char name[kNameRoom + 5];
    uint32_t storedLength = 0;
    ReadFileName(index, name, &storedLength);
    std::string relative = std::string("Read/") + name;
    if (!TempPath(relative.c_str(), out)) return 1;
    // The ECK partition is packed into out by rawECKPack instead of being copied.
    if (index == KSYS_PARTITION_ECK) return static_cast<int>(info_.rawECKPack(copy, out));
    if (!plat::CopyFileOver(copy, out)) return 1;
    // A sound stored length below the entry length trims the trailing bytes: entry 4096, stored
    // 3000 gives a 3000-byte file.
    if (storedLength > 0 && storedLength < entry.length) {
        CPtlFile file;
        return file.CutOffFile(out, storedLength);
    }
    return 0;
}

}  // namespace vantric

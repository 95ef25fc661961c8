// The whole-flash image builder: working image, partition packers, the write rule, the global part.

#include "image/flash/lodflash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "basalt/shdfile.h"
#include "basalt/shdfolder.h"
#include "basalt/shdini.h"
#include "basalt/xcomm.h"
#include "image/errorline.h"
#include "image/imagefile.h"
#include "image/kimglog.h"
#include "image/kimgstatus.h"
#include "image/kimgtrace.h"
#include "image/loadorlog.h"
#include "image/records/align.h"
#include "image/records/recordtext.h"
#include "internal/crc.h"
#include "platform/bounds.h"
#include "platform/fd.h"
#include "platform/fileutil.h"

namespace {

// Names of the working images in the temp folder. Initial creates only the first, at kImageSize
// bytes, and the destructor removes only that one.
constexpr const char* kImageName = "Firmware.nfi";
constexpr const char* kUserImageName = "FirmwareUser.nfi";
// The boot pool part that _packGlobalBootWidget looks up as the widget file.
constexpr int kWidgetPart = 3;

// Bytes 4-27 of an entry (length to launch flag) are cleared or copied as one block.
constexpr size_t kBlockOffset = offsetof(KSYS_PARTITION_RAW, length);
// capacity follows the block, so ClearBlock keeps it, and ___packPartitionCopy copies it to the
// second entry separately.
constexpr size_t kBlockSize = offsetof(KSYS_PARTITION_RAW, capacity) - kBlockOffset;
// Record bytes 12-63: the firmware info and its CRC-16.
constexpr size_t kFirmwareOffset = offsetof(KSYS_GLOBAL_PARTITION_INFO, firmware);
// AddFileCRC rewrites exactly this range, at kFirmwareOffset in each of the two record copies.
constexpr size_t kFirmwareSealSize = offsetof(KSYS_GLOBAL_PARTITION_INFO, partition) - kFirmwareOffset;
// ___writeTempFlashFile pads each working copy with 0xFF to the length ALIGN_BYTE gives for this
// unit.
constexpr uint32_t kTempCopyUnit = 256;
// __mirrorOf repeats a write at address 0 of at most this size at kSecondRecordAddress.
constexpr uint32_t kMirroredSectorSize = KSYS_SECTOR_SIZE;

constexpr const char* kCommonBanner = "***************************** COMMON POOL FILE *************************\n";
constexpr const char* kDspBanner = "******************************* DSP POOL FILE **************************\n";
constexpr const char* kEckBanner = "******************************* ECK POOL FILE **************************\n";
constexpr const char* kGlobalBanner = "******************************* GLOBAL HEADER ************************\n";

void ClearBlock(KSYS_PARTITION_RAW& entry) { std::memset(reinterpret_cast<uint8_t*>(&entry) + kBlockOffset, 0, kBlockSize); }

void CopyBlock(const KSYS_PARTITION_RAW& from, KSYS_PARTITION_RAW& to) {
    std::memcpy(reinterpret_cast<uint8_t*>(&to) + kBlockOffset, reinterpret_cast<const uint8_t*>(&from) + kBlockOffset,
                kBlockSize);
}

// Gives the name used in trace lines. Any index at or past KSYS_PARTITION_COUNT prints as GH.
const char* SlotName(unsigned index) { return index < KSYS_PARTITION_COUNT ? KsysShortName(index) : "GH"; }

// capacity counts sectors of KSYS_SECTOR_SIZE bytes, and the product stays 32-bit.
uint32_t CapacityBytes(const KSYS_PARTITION_RAW& entry) { return static_cast<uint32_t>(entry.capacity) * KSYS_SECTOR_SIZE; }

// The part of [address, address + size) that lies inside the image.
uint32_t InsideImage(uint32_t address, uint32_t size) {
    // For example, address kImageSize - 0x100 with size 0x400 gives 0x100. An address at or past
    // the end gives 0, so nothing is written.
    if (address >= CLodFlash::kImageSize) return 0;
    uint32_t room = CLodFlash::kImageSize - address;
    return size < room ? size : room;
}

// A descriptor of the working image, closed when it goes out of scope.
class ImageHandle {
public:
    // The 0644 mode matters only when __writeFile passes O_CREAT and the file is new.
    ImageHandle(const char* path, int flags) : fd_(::open(path, flags | O_CLOEXEC, 0644)) {}
    ImageHandle(const ImageHandle&) = delete;
    ImageHandle& operator=(const ImageHandle&) = delete;
    bool ok() const { return fd_.ok(); }

    bool WriteAt(uint32_t address, const uint8_t* data, uint32_t size) const {
        return plat::WriteAll(fd_.get(), data, size, address);
    }
    // A failed fstat reads as size 0, which __writeFile's final check treats as within bounds.
    uint64_t Size() const {
        struct stat st {};
        return ::fstat(fd_.get(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

private:
    plat::Fd fd_;
};

// Creates the last folder of a file path when it is missing (one level only).
void MakeLastFolder(const char* path) {
    std::string drive;
    std::string dir;
    KXCommSplitpath(path, &drive, &dir, nullptr, nullptr);
    std::string folder = drive + dir;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!folder.empty() && !plat::DirExists(folder)) ::mkdir(folder.c_str(), 0755);
}

bool SameFile(const char* a, const char* b) {
    std::error_code ec;
    // This is the non-throwing form: any error, such as neither path existing, reads as not the
    // same file.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

// Each object gets a fresh working image from Initial. Construction cannot return a failure, so
// only the error line reports it.
CLodFlash::CLodFlash() { Initial(); }

// Only the working image is removed; m_tempUserImagePath is left alone.
CLodFlash::~CLodFlash() {
    if (m_tempImagePath[0] != '\0') plat::RemoveFile(m_tempImagePath);
}

long CLodFlash::Initial() {
    std::memset(m_tempImagePath, 0, sizeof m_tempImagePath);
    std::memset(m_tempUserImagePath, 0, sizeof m_tempUserImagePath);
    CShdFolder::KShd_GetTempFilePath(kImageName, m_tempImagePath);
    CShdFolder::KShd_GetTempFilePath(kUserImageName, m_tempUserImagePath);

    long result = 0;
    baseResetFileAttributes(m_tempImagePath);
    if (m_tempImagePath[0] == '\0' || !plat::CreateFilledFile(m_tempImagePath, kImageSize)) {
        KimgErrorLine("ERROR: Create %s file is failed.\n", m_tempImagePath);
        result = 1;
    }
    // _initial runs whether or not the file was created; the result reports only on the file.
    _initial();
    return result;
}

// Types below LOAD_TYPE_FLASH each pack one partition into the working image, and LOAD_TYPE_FLASH
// parses a whole image. Any higher type is refused with 1.
long CLodFlash::LoadFile(const char* path, unsigned char type) {
    if (type < LOAD_TYPE_FLASH) return _packData(path, type);
    if (type == LOAD_TYPE_FLASH) return _parseData(path);
    KimgErrorLine("ERROR: Load type %u is not known.\n", type);
    return 1;
}

long CLodFlash::_packData(const char* path, unsigned char type) {
    unsigned char index = CHECK_DSP_MBT(KsysLoadTypeIndex(type));
    // A partition with no sectors is refused before any file is read, erased or written.
    if (m_globalPartition.partition.raw[index].capacity == 0) return KIMG_NO_ROOM;

    long r;
    if (index == KSYS_PARTITION_ECK) {
        r = _packEasyConfigKey(path);
    } else if (index == KSYS_PARTITION_DSP) {
        r = _packDSP(path);
    } else {
        KIMG_DBG_TRACE("%s", kCommonBanner);
        r = ___packCommonPartitionData(path, index);
    }
    if (r != 0) return r;

    // File names are taken only after packing has succeeded. A failure here leaves the packed data
    // in the image.
    if (GetFileNameInfo(path, index) != 0) {
        KimgErrorLine("ERROR: Get File Name Info is failed.\n");
        return KIMG_FILE_INFO_ERROR;
    }
    return 0;
}

long CLodFlash::___packCommonPartitionData(const char* path, unsigned char index) {
    // An empty or null path erases the partition instead of loading one.
    if (path == nullptr || path[0] == '\0') return _erashFlash(index);
    if (GetFileInfo(path, index) != 0) {
        KimgErrorLine("ERROR: Get File Info is failed.\n");
        return KIMG_FILE_INFO_ERROR;
    }
    // Common partitions turn a failed load into KIMG_LOAD_ERROR. The DSP and ECK packers pass 0,
    // so the load's own code comes back.
    return ___packPartitionCopy(index, "ERROR: Load FLASH file is failed.\n", KIMG_LOAD_ERROR);
}

long CLodFlash::_packDSP(const char* path) {
    KIMG_DBG_TRACE("%s", kDspBanner);
    if (path == nullptr || path[0] == '\0') return _erashFlash(KSYS_PARTITION_DSP);
    if (long r = GetDSPFileInfo(path)) {
        KimgErrorLine("ERROR: Get File Info is failed.\n");
        return r;
    }
    if (long r = ___packPartitionCopy(KSYS_PARTITION_DSP, "ERROR: Load DSP file is failed.\n", 0)) return r;
    KIMG_DBG_TRACE("%s", kDspBanner);
    return 0;
}

long CLodFlash::_packEasyConfigKey(const char* path) {
    KIMG_DBG_TRACE("%s", kEckBanner);
    if (path == nullptr || path[0] == '\0') return _erashFlash(KSYS_PARTITION_ECK);
    if (long r = GetECKFileInfo(path)) {
        KimgErrorLine("ERROR: Get File Info is failed.\n");
        return r;
    }
    if (long r = ___packPartitionCopy(KSYS_PARTITION_ECK, "ERROR: Load ECK file is failed.\n", 0)) return r;
    KIMG_DBG_TRACE("%s", kEckBanner);
    return 0;
}

// Writes entry.length bytes of the working copy into the image at the entry's address. For
// partitions up to DSP it also mirrors the entry, and it then rewrites the working copy padded.
long CLodFlash::___packPartitionCopy(unsigned char index, const char* loadError, long loadResult) {
    KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    KSYS_PARTITION_RAW& entry = raw[index];
    CImageFile copy;
    long load = copy.LoadImageFile(getPartitionPath(index));
    // The working copy holds the entry's length; anything else is a copy that changed under us.
    if (load == 0 && !plat::Fits(0, entry.length, copy.GetSize())) load = 1;
    if (load != 0) {
        KimgErrorLine("%s", loadError);
        return loadResult != 0 ? loadResult : load;
    }
    if (long r = ___writeFlashFile(&entry, index, copy.GetFileBuffer(), entry.length)) {
        // On a failed write, the entry's block is cleared so that the record claims no data for
        // this partition.
        ClearBlock(entry);
        return r;
    }
    // Partitions up to DSP have a second entry KSYS_PARTITION_TOP_BACKUP slots later. That entry
    // takes the same block and capacity and keeps its own bytes before length.
    if (index <= KSYS_PARTITION_DSP) {
        KSYS_PARTITION_RAW& second = raw[index + KSYS_PARTITION_TOP_BACKUP];
        CopyBlock(entry, second);
        second.capacity = entry.capacity;
    }
    if (___writeTempFlashFile(index, copy.GetFileBuffer(), entry.length) != 0) return KIMG_WRITE_ERROR;
    return 0;
}

long CLodFlash::_erashFlash(unsigned char index) {
    KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    // The erase result is not passed on: _erashFlash returns 0 either way, after clearing the
    // blocks of both entries.
    ___eraseFlashFileEx(raw[index].address, CapacityBytes(raw[index]));
    ClearBlock(raw[index]);
    if (index <= KSYS_PARTITION_DSP) ClearBlock(raw[index + KSYS_PARTITION_TOP_BACKUP]);
    return 0;
}

unsigned CLodFlash::__partitionAt(uint32_t address) const {
    const KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        // Entries with no capacity are skipped, so a cleared entry never matches. When two live
        // entries share an address, the lower index wins.
        if (raw[i].address == address && raw[i].capacity != 0) return i;
    }
    return kNoPartition;
}

// A return of 0 means no mirror. Small writes at address 0 are repeated at the second record, and
// writes from kImageCrcStart up for partitions up to DSP are repeated at the backup entry's
// address.
uint32_t CLodFlash::__mirrorOf(uint32_t address, uint32_t size, unsigned index) const {
    if (address == 0 && size <= kMirroredSectorSize) return kSecondRecordAddress;
    if (address >= kImageCrcStart && index <= KSYS_PARTITION_DSP) {
        return m_globalPartition.partition.raw[index + KSYS_PARTITION_TOP_BACKUP].address;
    }
    return 0;
}

long CLodFlash::___eraseFlashFileEx(uint32_t address, uint32_t size) {
    unsigned index = __partitionAt(address);
    // The file is opened without O_CREAT, so erasing needs the working image that Initial created.
    ImageHandle image(m_tempImagePath, O_WRONLY);
    if (!image.ok()) {
        KimgErrorLine("OPEN FILE ERROR\n");
        KimgErrorLine("%s\n", m_tempImagePath);
        return 1;
    }
    // Nothing is erased past the end of the image.
    uint32_t inside = InsideImage(address, size);
    std::vector<uint8_t> fill;
    try {
        fill.assign(inside, 0xFF);
    } catch (const std::bad_alloc&) {
        KimgErrorLine("NEW BUFF ERROR\n");
        return 1;
    }
    if (!image.WriteAt(address, fill.data(), inside)) return 1;
    KIMG_DBG_TRACE("* %-8s : address = 0x%06X, size = 0x%06X, %12u KB, EREASE\n", SlotName(index), address, inside,
                   inside / 1024);
    if (uint32_t second = __mirrorOf(address, size, index)) {
        uint32_t n = InsideImage(second, size);
        if (!image.WriteAt(second, fill.data(), n)) return 1;
        unsigned name = index <= KSYS_PARTITION_DSP ? index + KSYS_PARTITION_TOP_BACKUP : kNoPartition;
        KIMG_DBG_TRACE("* %-8s : address = 0x%06X, size = 0x%06X, %12u KB, EREASE\n", SlotName(name), second, n,
                       n / 1024);
    }
    return 0;
}

long CLodFlash::___filterFileSize(const KSYS_PARTITION_RAW* entry, unsigned char index) {
    if (index >= KSYS_PARTITION_COUNT) return 1;
    uint64_t length = entry->length;
    // length is widened to 64 bits so the capacity compare cannot wrap. The data must fit in
    // capacity and inside the image at the entry's address, and for partitions up to DSP at the
    // backup address as well.
    bool fits = CapacityBytes(*entry) >= length && plat::Fits(entry->address, length, kImageSize);
    if (fits && index <= KSYS_PARTITION_DSP) {
        const KSYS_PARTITION_RAW& second = m_globalPartition.partition.raw[index + KSYS_PARTITION_TOP_BACKUP];
        fits = plat::Fits(second.address, length, kImageSize);
    }
    if (fits) return 0;
    KIMG_DBG_TRACE("address = 0x%06X, size = 0x%06X > 0x%06X\n", entry->address, entry->length, CapacityBytes(*entry));
    // The failure code carries the capacity: for example, capacity 3 gives 196608 + KIMG_NO_ROOM.
    return static_cast<long>(entry->capacity) * 65536 + KIMG_NO_ROOM;
}

long CLodFlash::___writeFlashFile(KSYS_PARTITION_RAW* entry, unsigned char index, const uint8_t* data, uint32_t size) {
    if (entry->length != 0) {
        // The erase runs before the size check, so the old capacity range is already 0xFF even
        // when the check then refuses the data.
        if (long r = ___eraseFlashFileEx(entry->address, CapacityBytes(*entry))) return r;
    }
    if (long r = ___filterFileSize(entry, index)) return r;
    return __writeFile(entry->address, data, size) != 0 ? static_cast<long>(KIMG_WRITE_ERROR) : 0L;
}

long CLodFlash::__writeFile(uint32_t address, const uint8_t* data, uint32_t size) {
    unsigned index = __partitionAt(address);
    const KSYS_PARTITION_RAW* raw = m_globalPartition.partition.raw;
    // kib and crc feed only the trace line. For an address outside every partition they fall back
    // to 4 and a CRC of the data itself.
    unsigned kib = index < kNoPartition ? raw[index].capacity * 4u : 4u;
    uint32_t crc = index < kNoPartition ? raw[index].crc32 : CRC32_CALC(data, size);

    ImageHandle image(m_tempImagePath, O_WRONLY | O_CREAT);
    if (!image.ok()) {
        KimgErrorLine("OPEN FILE ERROR, %d\n", errno);
        KimgErrorLine("%s\n", m_tempImagePath);
        return 1;
    }
    if (!image.WriteAt(address, data, size)) {
        KimgErrorLine("catch, %d\n", errno);
        return 1;
    }
    std::string sizeText = SIZE_KB_TEXT(size);
    KIMG_DBG_TRACE("* %-8s : address = 0x%06X, size = 0x%06X, %s | %3u KB, crc = 0x%08X\n", SlotName(index), address,
                   size, sizeText.c_str(), kib, crc);
    if (uint32_t second = __mirrorOf(address, size, index)) {
        if (!image.WriteAt(second, data, size)) {
            KimgErrorLine("catch, %d\n", errno);
            return 1;
        }
        unsigned name = index <= KSYS_PARTITION_DSP ? index + KSYS_PARTITION_TOP_BACKUP : kNoPartition;
        KIMG_DBG_TRACE("* %-8s : address = 0x%06X, size = 0x%06X, %s | %3u KB, crc = 0x%08X\n", SlotName(name), second,
                       size, sizeText.c_str(), kib, crc);
    }
    // Data past kImageSize grows the file, and a working image larger than kImageSize returns 1
    // even though every write succeeded.
    return image.Size() > kImageSize ? 1 : 0;
}

long CLodFlash::___writeTempFlashFile(unsigned char index, const uint8_t* data, uint32_t length) {
    // Indexes at or past KSYS_PARTITION_COUNT have no working copy and succeed with nothing
    // written.
    if (index >= KSYS_PARTITION_COUNT) return 0;
    const char* path = getPartitionPath(index);
    std::vector<uint8_t> copy(ALIGN_BYTE(length, kTempCopyUnit), 0xFF);
    std::memcpy(copy.data(), data, length);
    baseResetFileAttributes(path);
    // The old copy is removed first, so nothing of the earlier copy remains.
    plat::RemoveFile(path);
    if (!plat::WriteWholeFile(path, copy.data(), copy.size())) {
        KimgErrorLine("ERROR: create init file is failed.\n");
        return 1;
    }
    return 0;
}

// --- the global part ---

long CLodFlash::_packGlobalPartition() {
    CShdIni misc;
    misc.SetFileName("misc.ini");
    // The misc.ini value is cut to unsigned char: for example, 0x102 becomes 0x02.
    SetLaunchFlag(static_cast<unsigned char>(misc.GetUInt("LAUNCH_FLAG", "launch", 0)), nullptr);
    rawPackGlobalPartition();
    // The record is written at address 0 and also repeated at kSecondRecordAddress, since it is at
    // most one sector.
    return __writeFile(0, reinterpret_cast<const uint8_t*>(&m_globalPartition), sizeof m_globalPartition);
}

long CLodFlash::_packGlobalBootConfig() {
    if (long r = rawPackGlobalBootConfig()) {
        KimgErrorLine("ERROR: pack global boot config.\n");
        return r;
    }
    long r = __writeFile(kProtectAddress, reinterpret_cast<const uint8_t*>(&m_protectInfo), sizeof m_protectInfo);
    // Results are ORed so that all four records are written even after a failure; any failure
    // makes r nonzero.
    r |= __writeFile(kRecordAddress, reinterpret_cast<const uint8_t*>(&m_recordInfo), sizeof m_recordInfo);
    r |= __writeFile(kRegisterAddress, reinterpret_cast<const uint8_t*>(&m_registerInfo), sizeof m_registerInfo);
    r |= __writeFile(kRemapAddress, reinterpret_cast<const uint8_t*>(&m_remapInfo), sizeof m_remapInfo);
    return r;
}

long CLodFlash::_packGlobalBootWidget() {
    const char* path = __getBootPoolPath(kWidgetPart);
    // The widget is optional: a missing path or file counts as success. A larger file is cut to
    // kWidgetSize bytes.
    if (path == nullptr || CShdFile::IsFileExist(path) == 0) return 0;
    CImageFile widget;
    if (long r = KimgLoadOrLog(widget, path)) return r;
    uint32_t n = widget.GetSize() < kWidgetSize ? widget.GetSize() : kWidgetSize;
    return __writeFile(kWidgetAddress, widget.GetFileBuffer(), n);
}

long CLodFlash::_packGlobalPool() {
    KIMG_DBG_TRACE("%s", kGlobalBanner);
    if (long r = _packGlobalPartition()) return r;
    if (long r = _packGlobalBootConfig()) return r;
    if (long r = _packGlobalBootWidget()) return r;
    KIMG_DBG_TRACE("%s", kGlobalBanner);
    return 0;
}

long CLodFlash::StoreFile(const char* path) {
    // The global part is packed before any path check, so even a refused path leaves the working
    // image holding the current records.
    if (long r = _packGlobalPool()) return r;
    if (path == nullptr || path[0] == '\0') return 1;
    // Stored onto itself, the working image already is the copy.
    if (SameFile(path, m_tempImagePath)) return 0;
    MakeLastFolder(path);
    std::vector<uint8_t> image;
    if (!plat::ReadWholeFile(m_tempImagePath, image) || !plat::ReplaceFile(path, image.data(), image.size())) {
        KimgErrorLine("ERROR: Copy %s file is failed.\n", path);
        return 1;
    }
    return 0;
}

long CLodFlash::GetFile(char* out) {
    if (long r = _packGlobalPool()) return r;
    // out must hold sizeof m_tempImagePath bytes, because the whole array is copied, not just the
    // string.
    if (out != nullptr) std::memcpy(out, m_tempImagePath, sizeof m_tempImagePath);
    return 0;
}

long CLodFlash::AddFileCRC(char* out) {
    CImageFile image;
    if (long r = KimgLoadOrLog(image, m_tempImagePath)) return r;
    // The CRC range assumes the full image, so any other size is refused before anything is
    // written.
    if (image.GetSize() != kImageSize) {
        KimgErrorLine("ERROR: FLASH file size 0x%X is not 0x%X.\n", image.GetSize(), kImageSize);
        return 1;
    }
    KSYS_FIRMWARE_INFO& fw = m_globalPartition.firmware;
    fw.imageCrc = CRC32_CALC(image.GetFileBuffer() + kImageCrcStart, kImageSize - kImageCrcStart);
    // imageCrc is set first so that the CRC-16 over the firmware info covers the new image CRC.
    m_globalPartition.firmwareCrc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&fw), sizeof fw);

    const uint8_t* seal = reinterpret_cast<const uint8_t*>(&m_globalPartition) + kFirmwareOffset;
    // Only the firmware info and its CRC-16 are rewritten in the file, in both record copies; the
    // rest of each record stays as it was.
    if (!plat::WriteAt(m_tempImagePath, kFirmwareOffset, seal, kFirmwareSealSize) ||
        !plat::WriteAt(m_tempImagePath, kSecondRecordAddress + kFirmwareOffset, seal, kFirmwareSealSize)) {
        KimgErrorLine("ERROR: Write FLASH file is failed.\n");
        return KIMG_WRITE_ERROR;
    }
    if (out != nullptr) std::memcpy(out, m_tempImagePath, sizeof m_tempImagePath);
    return 0;
}

unsigned int CLodFlash::CalcFileCRC(const char* path, unsigned int length) {
    CImageFile file;
    if (path == nullptr || file.LoadImageFile(path) != 0) {
        KimgErrorLine("ERROR: Load file is failed.\n");
        return 0;
    }
    // A length of 0, or one past the end, means the whole file: for example, length 0x2000 on a
    // 0x1000-byte file sums 0x1000 bytes. A failed load returns 0, the same as a CRC of 0.
    uint32_t n = length == 0 || length > file.GetSize() ? file.GetSize() : length;
    return CRC32_CALC(file.GetFileBuffer(), n);
}

unsigned int CLodFlash::GetFileSize(const char* path) {
    if (path == nullptr) return 0;
    // When plat::FileSize gives no value, 0 is returned, the same as for an empty file.
    auto size = plat::FileSize(path);
    return size ? static_cast<unsigned int>(*size) : 0;
}

/*
 * Models a NOR flash over a memory mapping. Open maps either anonymous memory or a file of exactly
 * the requested size, locked with flock. Reads, writes and erases each check InRange first, which
 * fails while nothing is mapped. Program ANDs bytes in, erases fill whole sectors with 0xFF, and
 * Overwrite stores raw bytes. Close flushes, unmaps and releases the file lock; Open and the
 * destructor both call it, so a model can be reopened.
 */
#include "devsim/flashmodel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/crc.h"
#include "platform/bounds.h"
#include "platform/fileutil.h"

namespace devsim {
namespace {

// The mask needs a power-of-two sector size. With 4096, 0x1234 becomes 0x1000.
uint32_t SectorFloor(uint32_t address) { return address & ~(kSectorSize - 1); }

// End of the last sector touched by [address, address + length), in 64 bits.
uint64_t SectorCeil(uint32_t address, uint32_t length) {
    // The sum is taken in 64 bits so a range ending near 4 GiB does not wrap. For example, 0x1234
    // plus 0x100 ends at 0x1334, which rounds up to 0x2000.
    uint64_t end = static_cast<uint64_t>(address) + length;
    return (end + kSectorSize - 1) & ~static_cast<uint64_t>(kSectorSize - 1);
}

std::string Errno(const std::string& what, const std::string& path) {
    // `errno` must still hold the failed call's error here, so callers build this text before any
    // other system call.
    return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

const char* EraseRuleText(EraseRule rule) {
    switch (rule) {
        case EraseRule::Allowed: return "allowed";
        case EraseRule::Unaligned: return "address not 4 KiB aligned";
        case EraseRule::TooLong: return "length above 0x80000";
        case EraseRule::CrossesBlock: return "crosses a 64 KiB boundary from an unaligned address";
        case EraseRule::OutOfRange: return "beyond the end of the flash";
    }
    return "unknown";
}

FlashModel::~FlashModel() { Close(); }

std::string FlashModel::Open(const std::string& path, uint32_t size) {
    Close();
    // Sectors must tile the flash exactly, so rounded erase ranges never run past the end.
    if (size == 0 || size % kSectorSize != 0) return "flash size must be a nonzero multiple of 4 KiB";
    if (path.empty()) {
        // An anonymous private mapping holds the flash in memory only; its contents are lost on
        // Close. It is filled with 0xFF to start erased.
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return Errno("cannot map memory for", "the flash");
        data_ = static_cast<uint8_t*>(p);
        size_ = size;
        std::memset(data_, 0xFF, size_);
        return {};
    }
    // A missing file is created already erased, at the full size.
    if (!plat::FileExists(path)) {
        if (!plat::MakeParentDirs(path) || !plat::CreateFilledFile(path, size, 0xFF))
            return "cannot create flash file " + path;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return Errno("cannot open flash file", path);
    // One device per flash file: a second simulator on it would share the first one's chip.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return "flash file " + path + " is in use by another device";
    }
    // Both a failed fstat and a non-regular file give the same refusal.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return "flash file " + path + " is not a regular file";
    }
    // A file of another size is refused rather than resized, so existing contents are never cut or
    // padded.
    if (static_cast<uint64_t>(st.st_size) != size) {
        ::close(fd);
        return "flash file " + path + " holds " + std::to_string(st.st_size) + " bytes, not " +
               std::to_string(size);
    }
    // MAP_SHARED makes every change land in the file.
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        // The message is built before close so close cannot change `errno` first.
        std::string why = Errno("cannot map flash file", path);
        ::close(fd);
        return why;
    }
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
    // The descriptor stays open because the flock lock lasts only as long as it does. Close
    // releases the lock by closing it.
    lockFd_ = fd;
    return {};
}

void FlashModel::Close() {
    // msync flushes file-backed contents to disk before the mapping goes away.
    if (data_ != nullptr) {
        ::msync(data_, size_, MS_SYNC);
        ::munmap(data_, size_);
    }
    data_ = nullptr;
    size_ = 0;
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

bool FlashModel::InRange(uint32_t address, uint32_t length) const {
    // Besides requiring a mapping, the bounds test is left to `plat::Fits` against the mapped
    // size.
    return data_ != nullptr && plat::Fits(address, length, size_);
}

bool FlashModel::Read(uint32_t address, uint8_t* out, uint32_t length) const {
    if (!InRange(address, length)) return false;
    // A zero-length read succeeds without touching `out`, so a null buffer is allowed then.
    if (length != 0) std::memcpy(out, data_ + address, length);
    return true;
}

bool FlashModel::Program(uint32_t address, const uint8_t* data, uint32_t length) {
    if (!InRange(address, length)) return false;
    uint8_t* cell = data_ + address;
    // AND can only clear bits. For example, programming 0x3C over 0xF0 leaves 0x30, and only an
    // erase sets bits back to 1.
    for (uint32_t i = 0; i < length; ++i) cell[i] &= data[i];
    return true;
}

EraseRule FlashModel::CheckErase(uint32_t address, uint32_t length, uint32_t flashSize) {
    // The first rule broken is the one reported, in this order.
    if (address % kSectorSize != 0) return EraseRule::Unaligned;
    if (length > kMaxEraseLength) return EraseRule::TooLong;
    // A block-aligned address may span many blocks, up to the maximum length. An unaligned one
    // must end inside its own block. For example, with 64 KiB blocks, 0x1F000 with length 0x2000
    // reaches 0xF000+0x2000 = 0x11000 > 0x10000.
    if (address % kBlockSize != 0 && address % kBlockSize + static_cast<uint64_t>(length) > kBlockSize)
        return EraseRule::CrossesBlock;
    // The end is rounded up to a whole sector, so a short tail still counts its full sector
    // against the flash size.
    if (SectorCeil(address, length) > flashSize) return EraseRule::OutOfRange;
    return EraseRule::Allowed;
}

EraseRule FlashModel::Erase(uint32_t address, uint32_t length) {
    EraseRule rule = CheckErase(address, length, size_);
    if (rule == EraseRule::Allowed) EraseSectors(address, length);
    return rule;
}

bool FlashModel::EraseSectors(uint32_t address, uint32_t length) {
    if (!InRange(address, length)) return false;
    if (length == 0) return true;
    // The range widens to whole sectors, so bytes before `address` and after its end in the same
    // sectors are erased too.
    uint32_t first = SectorFloor(address);
    uint64_t end = SectorCeil(address, length);
    // This clamp keeps the memset inside the mapping.
    if (end > size_) end = size_;
    std::memset(data_ + first, 0xFF, static_cast<size_t>(end - first));
    return true;
}

bool FlashModel::Copy(uint32_t destination, uint32_t source, uint32_t length) {
    if (!InRange(destination, length) || !InRange(source, length)) return false;
    // The source is copied out first, because erasing an overlapping destination could wipe source
    // bytes before they are read.
    std::vector<uint8_t> held(data_ + source, data_ + source + length);
    EraseSectors(destination, length);
    // Programming onto erased 0xFF cells leaves exactly the held bytes.
    return Program(destination, held.data(), length);
}

bool FlashModel::Overwrite(uint32_t address, const uint8_t* data, uint32_t length) {
    if (!InRange(address, length)) return false;
    // Unlike Program, this can set bits back to 1.
    if (length != 0) std::memcpy(data_ + address, data, length);
    return true;
}

bool FlashModel::Crc32(uint32_t address, uint32_t length, uint32_t* crc) const {
    if (!InRange(address, length)) return false;
    *crc = CRC32_CALC(data_ + address, length);
    return true;
}

std::vector<uint8_t> FlashModel::Dump() const {
    if (data_ == nullptr) return {};
    // A copy of the whole mapping, or empty when closed.
    return std::vector<uint8_t>(data_, data_ + size_);
}

}  // namespace devsim

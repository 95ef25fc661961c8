/*
 * Holds one file in a heap buffer that this object owns. LoadImageFile sizes the buffer with
 * CapacityFor, fills it with 0xFF and reads the file into it, while MallocBuffer gives an erased
 * buffer for data built in memory. The write methods send the first length_ bytes back to disk.
 * Only Release, TakeBuffer and Initial set buffer_ and capacity_, and each keeps capacity_ as the
 * room of the buffer held, or 0 with none.
 */
#include "image/imagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "basalt/xcomm.h"
#include "platform/fd.h"
#include "platform/fileutil.h"

namespace {

constexpr uint64_t kBlock = 256;
constexpr uint64_t kSlack = 4;

// Rounds up to a multiple of 256 and adds 4: 0 gives 4, 300 gives 516, and 512 gives 516.
uint64_t CapacityFor(uint64_t size) { return (size + kBlock - 1) / kBlock * kBlock + kSlack; }

// A new buffer of capacity bytes of 0xFF, or null when there is no memory.
uint8_t* NewErased(uint64_t capacity) {
    auto* p = new (std::nothrow) uint8_t[capacity];
    if (p != nullptr) std::memset(p, 0xFF, capacity);
    return p;
}

}  // namespace

CImageFile::CImageFile() : buffer_(nullptr), length_(0), capacity_(0) {}

CImageFile::~CImageFile() { Release(); }

void CImageFile::TakeBuffer(uint8_t* buffer, uint64_t capacity) {
    Release();
    buffer_ = buffer;
    capacity_ = buffer != nullptr ? capacity : 0;
}

long CImageFile::LoadImageFile(const std::string& path) {
    plat::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) return 1;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size >= kMaxFileSize) return 1;
    uint64_t capacity = CapacityFor(size);
    uint8_t* buffer = NewErased(capacity);
    if (buffer == nullptr) return 1;

    // The name, length and buffer are all replaced before the read, so a failed read returns 1
    // with the new name, length and buffer already in place.
    KXCommSplitpath(path, nullptr, nullptr, &name_, nullptr);
    length_ = static_cast<uint32_t>(size);
    TakeBuffer(buffer, capacity);
    return plat::ReadAll(fd.get(), buffer_, length_) ? 0 : 1;
}

long CImageFile::WriteImageFile(const std::string& path, unsigned int count) {
    // Clamping to length_ and then checking capacity_ refuses a length set through SetSize or
    // GetFileLength beyond the buffer's room, rather than reading past it.
    uint32_t n = count < length_ ? count : length_;
    if (n > capacity_) return 1;
    return plat::WriteWholeFile(path, buffer_, n) ? 0 : 1;
}

long CImageFile::WriteImageFile(const std::string& path) { return WriteImageFile(path, length_); }

long CImageFile::CutOffFile(const std::string& path, unsigned int size) {
    plat::Fd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd.ok()) return 1;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return 1;
    // A file of exactly size bytes also returns 0 without a call to ftruncate.
    if (static_cast<uint64_t>(st.st_size) <= size) return 0;
    return ::ftruncate(fd.get(), static_cast<off_t>(size)) == 0 ? 0 : 1;
}

void CImageFile::MallocBuffer(int size) {
    Release();
    // A negative size still gets the 4 bytes of slack, the same as size 0.
    uint64_t capacity = CapacityFor(size > 0 ? static_cast<uint64_t>(size) : 0);
    TakeBuffer(NewErased(capacity), capacity);
}

void CImageFile::DeleteBuffer() { Release(); }

void CImageFile::Release() {
    delete[] buffer_;
    buffer_ = nullptr;
    capacity_ = 0;
}

void CImageFile::Initial() {
    buffer_ = nullptr;
    capacity_ = 0;
    length_ = 0;
    name_.clear();
}

uint8_t* CImageFile::GetFileBuffer() { return buffer_; }

uint32_t* CImageFile::GetFileLength() { return &length_; }

uint32_t CImageFile::GetSize() const { return length_; }

void CImageFile::SetSize(int size) { length_ = static_cast<uint32_t>(size); }

std::string CImageFile::GetName() const { return name_; }

void CImageFile::SetFileName(const std::string& name) { name_ = name; }

bool CImageFile::IsMustWrite() const { return length_ != 0; }

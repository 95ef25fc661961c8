/*
 * Holds one file's bytes in buffer_, either loaded from disk or allocated zeroed for the caller to
 * fill, and computes CRC32 over ranges of it. Separate helpers write a buffer to a file and
 * truncate a file, and return 1 on failure.
 */
#include "engine/protocol/ptlfile.h"

#include <unistd.h>

#include <new>

#include "internal/crc.h"
#include "platform/bounds.h"
#include "platform/fileutil.h"

int CPtlFile::LoadFlashFile(const char* path, bool /*shared: no share modes on this system*/) {
    if (path == nullptr) return 1;
    std::vector<unsigned char> data;
    // The file is refused when its size cannot be held in an unsigned int, and buffer_ stays
    // unchanged on any failure.
    if (!plat::ReadWholeFile(path, data) || data.size() > UINT32_MAX) return 1;
    buffer_ = std::move(data);
    return 0;
}

// Returns null and leaves an empty buffer when the allocation fails.
unsigned char* CPtlFile::MallocFileBuffer(unsigned int n) {
    try {
        buffer_.assign(n, 0);
    } catch (const std::bad_alloc&) {
        buffer_.clear();
        return nullptr;
    }
    return GetFileBuffer();
}

int CPtlFile::WriteFlashFile(const char* path, const unsigned char* buf, unsigned int length) {
    if (path == nullptr || (buf == nullptr && length > 0)) return 1;
    return plat::ReplaceFile(path, buf, length) ? 0 : 1;
}

unsigned int CPtlFile::GetFileCRC32(unsigned int offset, unsigned int length) const {
    // A range outside the buffer gives 0, which looks the same as a real CRC of 0.
    if (!plat::Fits(offset, length, buffer_.size())) return 0;
    return CRC32_CALC(buffer_.data() + offset, length);
}

int CPtlFile::CutOffFile(const char* path, unsigned int length) {
    if (path == nullptr) return 1;
    return ::truncate(path, static_cast<off_t>(length)) == 0 ? 0 : 1;
}

#pragma once
// A file buffer: a whole file, or a buffer the caller fills, and the file operations on it.

#include <cstddef>
#include <vector>

#include "engine/protocol/export.h"

class TOLVANE_API CPtlFile {
public:
    // The whole file into the buffer; 0, or 1 when it cannot be read.
    int LoadFlashFile(const char* path, bool shared);
    // A zeroed n-byte buffer that replaces the current one; null when n cannot be had.
    unsigned char* MallocFileBuffer(unsigned int n);
    unsigned char* GetFileBuffer() { return buffer_.empty() ? nullptr : buffer_.data(); }
    unsigned int GetFileLength() const { return static_cast<unsigned int>(buffer_.size()); }
    // Creates or replaces path with length bytes of buf (through a temporary file); 0 or 1.
    int WriteFlashFile(const char* path, const unsigned char* buf, unsigned int length);
    // CRC32_CALC of buffer bytes [offset, offset + length); a range outside the buffer gives 0.
    unsigned int GetFileCRC32(unsigned int offset, unsigned int length) const;
    // Truncates path to length bytes; 0 or 1.
    int CutOffFile(const char* path, unsigned int length);

private:
    std::vector<unsigned char> buffer_;
};

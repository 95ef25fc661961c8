#pragma once
// The shared virtual base of the raw record classes: file helpers, no data.

#include <cstdint>

#include "image/export.h"

class FIMBREL_API CRawBase {
public:
    // Makes a read-only file writable again.
    static void baseResetFileAttributes(const char* path);
    // Deletes path, creates it and writes the bytes; 0, or 1 when it cannot be written.
    static long baseGenerateFile(const char* path, const uint8_t* data, unsigned int len);
    // Writes the bytes at offset without truncating the file (created when missing); 0 or 1.
    static long baseWritefile(const char* path, unsigned int offset, const uint8_t* data, unsigned int len);
    // offset 0: the file anew as count bytes of 0xFF; else count bytes of 0xFF appended; 0 or 1.
    static long baseCreateInitFile(const char* path, unsigned int count, unsigned int offset);
};

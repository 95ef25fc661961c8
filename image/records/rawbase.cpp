/*
 * Static file helpers built on plat's file utilities. Each returns 0 on success and 1 on failure,
 * with a null path counting as a failure.
 */
#include "image/records/rawbase.h"

#include <vector>

#include "platform/fileutil.h"

void CRawBase::baseResetFileAttributes(const char* path) {
    if (path != nullptr && plat::FileExists(path)) plat::ClearReadOnly(path);
}

long CRawBase::baseGenerateFile(const char* path, const uint8_t* data, unsigned int len) {
    if (!path) return 1;
    plat::RemoveFile(path);
    return plat::WriteWholeFile(path, data, len) ? 0 : 1;
}

long CRawBase::baseWritefile(const char* path, unsigned int offset, const uint8_t* data, unsigned int len) {
    if (!path) return 1;
    // A missing file is first created empty so that WriteAt has a target.
    if (!plat::FileExists(path) && !plat::WriteWholeFile(path, nullptr, 0)) return 1;
    return plat::WriteAt(path, offset, data, len) ? 0 : 1;
}

long CRawBase::baseCreateInitFile(const char* path, unsigned int count, unsigned int offset) {
    if (!path) return 1;
    baseResetFileAttributes(path);
    // The offset only selects between the two modes. The appended fill goes at the file's current
    // size, not at offset.
    if (offset == 0) return plat::CreateFilledFile(path, count) ? 0 : 1;
    auto size = plat::FileSize(path);
    if (!size) return 1;
    // The whole pad is held in memory before it is written.
    std::vector<uint8_t> fill(count, 0xFF);
    return plat::WriteAt(path, *size, fill.data(), fill.size()) ? 0 : 1;
}

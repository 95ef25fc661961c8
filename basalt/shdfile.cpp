/*
 * Wraps the platform file helpers: existence becomes 1 or 0, and null data is refused unless
 * length is zero.
 */
#include "basalt/shdfile.h"

#include "platform/fileutil.h"

int CShdFile::IsFileExist(const std::string& path) { return plat::FileExists(path) ? 1 : 0; }

bool CShdFile::StaticWriteFile(const std::string& path, const void* data, uint32_t length) {
    if (data == nullptr && length != 0) return false;
    return plat::WriteWholeFile(path, data, length);
}

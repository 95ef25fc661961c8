/*
 * Builds paths under the program's temp folder and creates their parent folders. The buffer form
 * copies the string form's result into a fixed array, and KShd_CreateFile uses the string form
 * only when inTemp is set.
 */
#include "basalt/shdfolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/debugsink.h"
#include "platform/fileutil.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"

std::string CShdFolder::KShd_GetTempFilePath(std::string_view relative) {
    std::string path = plat::JoinPath(plat::ProgramSubDir("temp"), relative);
    if (!plat::MakeParentDirs(path)) return {};
    return path;
}

int CShdFolder::KShd_GetTempFilePath(const char* relative, char* out) {
    if (out == nullptr) return 0;
    // Cleared first so every failure below leaves an empty string.
    out[0] = '\0';
    std::string path = KShd_GetTempFilePath(relative == nullptr ? std::string_view() : std::string_view(relative));
    if (path.empty()) {
        plat::OutputDebugString("ERROR: Create temp folder is failed.\n");
        return 0;
    }
    // The path plus its terminator must fit in kMaxPath: 259 characters pass and 260 fail.
    if (path.size() >= kMaxPath) {
        plat::OutputDebugString("ERROR: Temp path " + path + " is too long.\n");
        return 0;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

std::string CShdFolder::KShd_CreateFile(const std::string& name, bool inTemp) {
    std::string path = inTemp ? KShd_GetTempFilePath(name) : plat::NativeSeparators(name);
    if (path.empty() || !plat::MakeParentDirs(path)) return {};
    // Without O_TRUNC an existing file keeps its bytes; only the file's creation is wanted, so the
    // descriptor is closed at once.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    ::close(fd);
    return path;
}

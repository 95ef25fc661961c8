/*
 * Makes folders and empty files on demand through the platform helpers, returning 0 on success and
 * 1 on failure.
 */
#include "internal/folderpath.h"

#include <filesystem>
#include <string>

#include "platform/fileutil.h"

int MakeFolderPath(const char* path) {
    if (path == nullptr || *path == '\0') return 1;
    return plat::MakeDirs(path) ? 0 : 1;
}

int MakeFilePath(const char* path) {
    if (path == nullptr || *path == '\0') return 1;
    // An existing directory at path also counts as success, and nothing is created.
    if (plat::FileExists(path) || plat::DirExists(path)) return 0;
    std::string folder = std::filesystem::path(path).parent_path().string();
    // A bare name such as "a.txt" has an empty parent, so it returns 1.
    if (folder.empty() || MakeFolderPath(folder.c_str()) != 0) return 1;
    return plat::WriteWholeFile(path, nullptr, 0) ? 0 : 1;
}

#include "spiprog/temppath.h"

#include <filesystem>

#include "platform/fileutil.h"
#include "platform/pathutil.h"

int MakeFolderPath(const char* path) {
    if (path == nullptr || *path == '\0') return 1;
    return plat::MakeDirs(path) ? 0 : 1;
}

int MakeFilePath(const char* path) {
    if (path == nullptr || *path == '\0') return 1;
    if (plat::FileExists(path) || plat::DirExists(path)) return 0;
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty() || MakeFolderPath(folder.c_str()) != 0) return 1;
    return plat::WriteWholeFile(path, nullptr, 0) ? 0 : 1;
}

std::string GetCurrentFolder() {
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    return ec ? std::string() : folder;
}

std::string GetTempDataPath(const char* name) {
    std::string path = plat::JoinPath(plat::JoinPath(GetCurrentFolder(), "temp"), name);
    return MakeFilePath(path.c_str()) == 0 ? path : std::string();
}

/*
 * Builds read-back paths under "temp" in the current directory; an empty string means the folder
 * or the path could not be made.
 */
#include "spiprog/temppath.h"

#include <filesystem>

#include "platform/fileutil.h"
#include "platform/pathutil.h"

std::string GetCurrentFolder() {
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    return ec ? std::string() : folder;
}

// The path is returned only when MakeFilePath gives 0.
std::string GetTempDataPath(const char* name) {
    std::string path = plat::JoinPath(plat::JoinPath(GetCurrentFolder(), "temp"), name);
    return MakeFilePath(path.c_str()) == 0 ? path : std::string();
}

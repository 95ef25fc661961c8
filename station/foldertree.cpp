#include "station/foldertree.h"

#include <filesystem>

#include "platform/fileutil.h"

namespace fs = std::filesystem;

namespace corvel {

namespace {

bool IsLink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// One entry removed: a real folder emptied first; a link or a file as it is. Modes are changed
// on real entries only, since changing a link's mode changes its target's.
bool RemoveEntry(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (fs::is_directory(status)) DeleteFolderContents(path.string());
    if (!fs::is_symlink(status)) plat::ClearReadOnly(path.string());
    return fs::remove(path, ec) && !ec;
}

}  // namespace

int DeleteFolderContents(const std::string& folder) {
    std::error_code ec;
    if (IsLink(folder)) return fs::remove(folder, ec) ? 1 : 0;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (it->path().filename().string().starts_with(".")) continue;
        RemoveEntry(it->path());
    }
    if (ec) return 0;
    fs::remove(folder, ec);
    return 1;
}

int DeleteFolderTree(const std::string& folder) {
    if (DeleteFolderContents(folder) == 0) return 0;
    std::error_code ec;
    fs::remove(folder, ec);
    return 1;
}

void ResetFolder(const std::string& folder) {
    DeleteFolderTree(folder);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) fs::create_directory(folder, ec);
}

}  // namespace corvel

#include "station/stationfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fileutil.h"
#include "platform/programdir.h"

namespace corvel {
namespace {

// The path without its last component; empty when there is none to remove.
std::string ParentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t cut = path.find_last_of('/');
    if (cut == std::string::npos) return {};
    return cut == 0 ? std::string("/") : path.substr(0, cut);
}

}  // namespace

int CreateFolderTree(const std::string& path) {
    if (plat::DirExists(path)) return 1;
    // A longer path is refused whole rather than cut to another folder's name.
    if (path.empty() || path.size() > kMaxPathChars) return 0;
    const std::string parent = ParentOf(path);
    if (parent.empty()) return 0;
    if (!plat::DirExists(parent)) CreateFolderTree(parent);
    return ::mkdir(path.c_str(), 0777) == 0 || plat::DirExists(path) ? 1 : 0;
}

int CreateFileIfMissing(const std::string& path) {
    if (plat::FileExists(path)) return 1;
    const std::string parent = ParentOf(path);
    if (parent.empty() || CreateFolderTree(parent) != 1) return 0;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return 0;
    ::close(fd);
    return 1;
}

std::string GetProgramFolder() { return plat::ProgramDir(); }

std::string GetAppFolderPrefix() { return plat::ProgramDir() + "/"; }

}  // namespace corvel

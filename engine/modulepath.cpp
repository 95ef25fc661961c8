/*
 * Finds the program's path by reading the /proc/self/exe link and keeping only its file name,
 * joined to the platform's program folder and converted to the ANSI code page. GetModuleFolder
 * cuts that path at the last '/'. GetTempDataPath builds temp/name beneath the folder.
 */
#include "engine/modulepath.h"

#include <cstring>
#include <filesystem>

#include "internal/textconv.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"

unsigned GetModuleFilePath(char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_filename()) return 0;
    // The program folder may be moved (STATION_PROGRAM_DIR); the program keeps its own name.
    const std::string path = Utf8ToAnsi(plat::JoinPath(plat::ProgramDir(), exe.filename().string()).c_str());
    // A path of kModulePathSize characters or more leaves no room for the terminator, so it is
    // refused and out stays empty.
    if (path.empty() || path.size() >= kModulePathSize) return 0;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return static_cast<unsigned>(path.size());
}

std::string GetModuleFolder() {
    char path[kModulePathSize];
    if (GetModuleFilePath(path) == 0) return {};
    const char* cut = std::strrchr(path, '/');
    return cut == nullptr ? std::string() : std::string(path, static_cast<size_t>(cut - path));
}

std::string GetTempDataPath(const char* name) {
    const std::string folder = GetModuleFolder();
    if (folder.empty() || name == nullptr) return {};
    const std::string path = plat::JoinPath(plat::JoinPath(folder, "temp"), name);
    // Only a zero result from MakeFilePath counts as the file existing; any other result gives an
    // empty string.
    return MakeFilePath(path.c_str()) == 0 ? path : std::string();
}

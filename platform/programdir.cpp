/*
 * Resolves the program folder from an environment override, else the target of /proc/self/exe,
 * else the current working folder.
 */
#include "platform/programdir.h"

#include <cstdlib>
#include <filesystem>

#include "platform/pathutil.h"

namespace plat {

std::string ProgramDir() {
    if (const char* dir = std::getenv("STATION_PROGRAM_DIR"); dir != nullptr && *dir != '\0') return dir;
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the current folder cannot be found either, the error form of current_path returns an
    // empty path, so the result is "".
    if (ec) return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

std::string ProgramSubDir(std::string_view name) { return JoinPath(ProgramDir(), name); }

}  // namespace plat

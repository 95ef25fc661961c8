#pragma once
// The file helpers of the station's settings: folder trees, files created when missing and the
// program folder.

#include <string>

#include "station/corvelexport.h"

namespace corvel {

// Longest path the station's file slots and folders hold (260 with the terminator).
inline constexpr size_t kMaxPathChars = 259;

// 1 when the folder exists afterwards, 0 when it cannot be made.
CORVEL_API int CreateFolderTree(const std::string& path);
// 1 when the file exists afterwards, 0 on failure.
CORVEL_API int CreateFileIfMissing(const std::string& path);
// The program folder without, and with, a trailing separator.
CORVEL_API std::string GetProgramFolder();
CORVEL_API std::string GetAppFolderPrefix();

}  // namespace corvel

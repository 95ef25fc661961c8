#pragma once
// The program folder: STATION_PROGRAM_DIR when set, else the folder of the running executable.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace plat {

PLATFORM_API std::string ProgramDir();
// A folder of the program folder ("Config", "temp", "Report", "src", "ports").
PLATFORM_API std::string ProgramSubDir(std::string_view name);

}  // namespace plat

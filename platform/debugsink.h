#pragma once
// Debugger output: lines go to stderr when STATION_DEBUG_OUTPUT=stderr, appended to the file it names
// otherwise, and nowhere when it is unset. Tests can capture every line as well.

#include <functional>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace plat {

PLATFORM_API void OutputDebugString(std::string_view text);

using DebugCapture = std::function<void(const std::string&)>;
// Installs a capture that sees every text sent; an empty function removes it.
PLATFORM_API void SetDebugCapture(DebugCapture capture);

}  // namespace plat

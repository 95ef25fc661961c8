#pragma once
// Profile (ini) files with the semantics of the Windows profile functions: section and key names
// match without regard to case, a missing key gives the default, a write keeps every other line,
// nothing is cached between calls, CR LF is accepted on read.

#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace plat {

PLATFORM_API std::string IniGetString(const std::string& file, std::string_view section,
                                      std::string_view key, std::string_view def);
// Stores key=value in section, creating the file, its folder and the section as needed.
PLATFORM_API bool IniWriteString(const std::string& file, std::string_view section, std::string_view key,
                                 std::string_view value);
PLATFORM_API bool IniDeleteKey(const std::string& file, std::string_view section, std::string_view key);
PLATFORM_API bool IniDeleteSection(const std::string& file, std::string_view section);
// The key names of a section in file order.
PLATFORM_API std::vector<std::string> IniGetKeys(const std::string& file, std::string_view section);

}  // namespace plat

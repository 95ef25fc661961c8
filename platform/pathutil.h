#pragma once
// Path helpers: names written with backslashes join with '/', splits accept either separator.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace plat {

// Backslashes become '/'.
PLATFORM_API std::string NativeSeparators(std::string_view path);
// base + '/' + rel, with rel's backslashes turned into '/'; an empty base gives rel.
PLATFORM_API std::string JoinPath(std::string_view base, std::string_view rel);

// The parts of a path in the split-path form: drive (always empty here), folder with its trailing
// separator, name without extension, extension with its dot.
struct PathParts {
    std::string drive;
    std::string dir;
    std::string name;
    std::string ext;
};
PLATFORM_API PathParts SplitPath(std::string_view path);

// True when the text names nothing outside a folder: not empty, no separator, not "." or "..".
PLATFORM_API bool IsPlainFileName(std::string_view name);

}  // namespace plat

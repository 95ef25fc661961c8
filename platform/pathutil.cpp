/*
 * String-only path helpers that never touch the file system: joining turns backslashes into '/',
 * while splitting and IsPlainFileName accept either separator.
 */
#include "platform/pathutil.h"

#include <algorithm>

namespace plat {

std::string NativeSeparators(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

std::string JoinPath(std::string_view base, std::string_view rel) {
    std::string tail = NativeSeparators(rel);
    if (base.empty()) return tail;
    std::string out(base);
    // Avoids a doubled separator. Leading slashes of rel are skipped below, so JoinPath("a/",
    // "/b") gives "a/b" and rel never becomes absolute.
    if (out.back() != '/') out += '/';
    size_t skip = 0;
    while (skip < tail.size() && tail[skip] == '/') ++skip;
    out.append(tail, skip);
    return out;
}

PathParts SplitPath(std::string_view path) {
    PathParts parts;
    size_t slash = path.find_last_of("/\\");
    size_t nameStart = (slash == std::string_view::npos) ? 0 : slash + 1;
    parts.dir = std::string(path.substr(0, nameStart));
    std::string_view file = path.substr(nameStart);
    // Only the last dot of the file part splits. "x/a.tar.gz" gives name "a.tar" and extension
    // ".gz", and ".ini" gives an empty name.
    size_t dot = file.find_last_of('.');
    if (dot == std::string_view::npos) {
        parts.name = std::string(file);
    } else {
        parts.name = std::string(file.substr(0, dot));
        parts.ext = std::string(file.substr(dot));
    }
    return parts;
}

bool IsPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // An embedded NUL is refused because C file calls would cut the name there.
    return name.find_first_of("/\\") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace plat

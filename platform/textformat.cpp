/*
 * Formats printf-style into a buffer of maxChars+1 bytes and keeps at most maxChars characters;
 * Format wraps VFormat for variadic calls.
 */
#include "platform/textformat.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace plat {

std::string VFormat(size_t maxChars, const char* format, va_list args) {
    if (format == nullptr) return {};
    std::vector<char> buf(maxChars + 1);
    int n = std::vsnprintf(buf.data(), buf.size(), format, args);
    if (n < 0) return {};
    // vsnprintf returns the full length it needed, so the result is clamped. For example, maxChars
    // 4 and "hello" give n=5 and the string "hell".
    return std::string(buf.data(), std::min<size_t>(static_cast<size_t>(n), maxChars));
}

std::string Format(size_t maxChars, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = VFormat(maxChars, format, args);
    va_end(args);
    return text;
}

}  // namespace plat

#pragma once
// printf-style formatting into a string of bounded length.

#include <cstdarg>
#include <cstddef>
#include <string>

#include "platform/export.h"

namespace plat {

// The formatted text, cut after maxChars characters; empty when the format fails.
PLATFORM_API std::string VFormat(size_t maxChars, const char* format, va_list args);
PLATFORM_API std::string Format(size_t maxChars, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace plat

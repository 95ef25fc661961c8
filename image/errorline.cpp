/*
 * Formats the variadic arguments with VFormat and passes the single resulting line to
 * OutputDebugString.
 */
#include "image/errorline.h"

#include <cstdarg>

#include "platform/debugsink.h"
#include "platform/textformat.h"

void KimgErrorLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = plat::VFormat(1023, format, args);
    va_end(args);
    plat::OutputDebugString(line);
}

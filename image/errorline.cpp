#include "image/errorline.h"

#include <cstdarg>
#include <cstdio>

#include "platform/debugsink.h"

void KimgErrorLine(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return;
    plat::OutputDebugString(line);
}

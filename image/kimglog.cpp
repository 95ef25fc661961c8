#include "image/kimglog.h"

#include <cstdarg>
#include <cstdio>

#include "basalt/shdtrace.h"
#include "platform/clock.h"
#include "platform/debugsink.h"

namespace {

// The library's trace object; it is given no name, so it writes to the trace's default file.
CShdTrace g_trace;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return n < 0 ? std::string() : std::string(text);
}

}  // namespace

void KIMG_LOG_DP(const char* fmt, ...) {
    if (fmt == nullptr) return;
    char line[CShdTrace::kLineMax + 1];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n >= 0) g_trace.LOG_DP(line);
}

void HEX_DUMP_TRACE(const unsigned char* data, unsigned int len) {
    plat::LocalTime t = plat::GetLocalTime();
    std::string line = Printf("[%02d:%02d:%02d.%03d] %03X: ", t.hour, t.minute, t.second, t.millisecond, len);
    if (data != nullptr)
        for (unsigned int i = 0; i < len; ++i) line += Printf("%02X ", data[i]);
    line += '\n';
    plat::OutputDebugString(line);
}

std::string SIZE_KB_TEXT(unsigned int size) {
    if (size % 1024 == 0) return Printf("%6u", size / 1024);
    return Printf("%6.2f", size / 1024.0);
}

#include "image/kimgtrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "basalt/shdtrace.h"
#include "platform/clock.h"
#include "platform/debugsink.h"

namespace {

char g_lastError[kKimgLastErrorSize] = {};

}  // namespace

void KIMG_ERROR_TRACE(const char* fmt, ...) {
    if (fmt == nullptr) return;
    char text[kKimgLastErrorSize];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n < 0) return;
    std::memcpy(g_lastError, text, sizeof text);
    plat::OutputDebugString(g_lastError);
}

void KIMG_GetLastError(char* out) {
    if (out == nullptr || g_lastError[0] == '\0') return;
    std::memcpy(out, g_lastError, std::strlen(g_lastError));
    std::memset(g_lastError, 0, sizeof g_lastError);
}

void KIMG_DBG_TRACE(const char* fmt, ...) {
    if (fmt == nullptr) return;
    char line[CShdTrace::kLineMax + 1];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    if (n < 0) return;

    CShdTrace trace;
    trace.SetFileNameEx(plat::FormatLocalTime("Framewise%Y-%m-%d.log", plat::GetLocalTime()), "error");
    trace.OnStartup(1, 0);
    trace.LOG_DP(line);
}

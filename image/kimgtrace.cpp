/*
 * Keeps one process-wide last-error text, filled by KIMG_ERROR_TRACE and emptied by
 * KIMG_GetLastError, and appends debug lines to a daily log. Each debug line opens a fresh
 * CShdTrace, so the log file follows the local date at the moment of each call.
 */
#include "image/kimgtrace.h"

#include <cstdarg>
#include <cstring>

#include "basalt/shdtrace.h"
#include "platform/clock.h"
#include "platform/debugsink.h"
#include "platform/textformat.h"

namespace {

// Shared by both error functions. A new error replaces it whole, and a read empties it.
char g_lastError[kKimgLastErrorSize] = {};

}  // namespace

void KIMG_ERROR_TRACE(const char* fmt, ...) {
    if (fmt == nullptr) return;
    va_list args;
    va_start(args, fmt);
    std::string text = plat::VFormat(kKimgLastErrorSize - 1, fmt, args);
    va_end(args);
    // Zeroing first leaves terminators behind a shorter text that replaces a longer one.
    std::memset(g_lastError, 0, sizeof g_lastError);
    std::memcpy(g_lastError, text.data(), text.size());
    plat::OutputDebugString(g_lastError);
}

void KIMG_GetLastError(char* out) {
    if (out == nullptr || g_lastError[0] == '\0') return;
    std::memcpy(out, g_lastError, std::strlen(g_lastError));
    std::memset(g_lastError, 0, sizeof g_lastError);
}

void KIMG_DBG_TRACE(const char* fmt, ...) {
    if (fmt == nullptr) return;
    va_list args;
    va_start(args, fmt);
    std::string line = plat::VFormat(CShdTrace::kLineMax, fmt, args);
    va_end(args);

    // A new trace object per line, so lines written on either side of midnight go to different day
    // files.
    CShdTrace trace;
    trace.SetFileNameEx(plat::FormatLocalTime("Framewise%Y-%m-%d.log", plat::GetLocalTime()), "error");
    trace.OnStartup(1, 0);
    trace.LOG_DP(line);
}

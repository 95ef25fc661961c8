/*
 * Writes trace output: printf-style lines go to the library's trace object, time-stamped hex dumps
 * of buffers go to the debugger output, and sizes are formatted as fixed-width KiB text.
 */
#include "image/kimglog.h"

#include <cstdarg>

#include "basalt/shdtrace.h"
#include "platform/clock.h"
#include "platform/debugsink.h"
#include "platform/textformat.h"

namespace {

// The library's trace object; it is given no name, so it writes to the trace's default file.
CShdTrace g_trace;

// The length limit for each formatted piece.
constexpr size_t kFieldMax = 63;

}  // namespace

void KIMG_LOG_DP(const char* fmt, ...) {
    if (fmt == nullptr) return;
    va_list args;
    va_start(args, fmt);
    std::string line = plat::VFormat(CShdTrace::kLineMax, fmt, args);
    va_end(args);
    g_trace.LOG_DP(line);
}

void HEX_DUMP_TRACE(const unsigned char* data, unsigned int len) {
    plat::LocalTime t = plat::GetLocalTime();
    // len is printed in hexadecimal with at least three digits.
    std::string line = plat::Format(kFieldMax, "[%02d:%02d:%02d.%03d] %03X: ", t.hour, t.minute, t.second, t.millisecond, len);
    if (data != nullptr)
        for (unsigned int i = 0; i < len; ++i) line += plat::Format(kFieldMax, "%02X ", data[i]);
    line += '\n';
    plat::OutputDebugString(line);
}

std::string SIZE_KB_TEXT(unsigned int size) {
    // 2048 gives "     2" and 1536 gives "  1.50".
    if (size % 1024 == 0) return plat::Format(kFieldMax, "%6u", size / 1024);
    return plat::Format(kFieldMax, "%6.2f", size / 1024.0);
}

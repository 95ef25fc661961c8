/*
 * Holds the SPI programmer's process-wide state: the parent window handle, two message ids
 * registered during static initialisation, and one last-error text under a mutex. KSPI_ERROR_TRACE
 * replaces the text and KSPI_GetLastError hands it out once; KSPI_WAIT_TIME sleeps in short slices
 * while dispatching posted messages.
 */
#include "spiprog/kspidiag.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "platform/debugsink.h"
#include "platform/textformat.h"

plat::HWND GlobalSpiParentHandle = nullptr;
unsigned int KSPI_MSG_HANDLE_PROGRESS = plat::RegisterWindowMessage("KSPI_MSG_HANDLE_PROGRESS");
unsigned int KSPI_MSG_NOTIFY_ROUTINE = plat::RegisterWindowMessage("KSPI_MSG_NOTIFY_ROUTINE");

namespace {

constexpr size_t kErrorSize = 256;
// Slices of a wait between deliveries of posted messages.
constexpr uint32_t kWaitSlice = 10;

std::mutex g_errorMutex;
char g_lastError[kErrorSize] = {};

}  // namespace

void KSPI_ERROR_TRACE(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The text is cut at 255 characters, so the zeroed 256-byte record always keeps a trailing
    // NUL.
    std::string text = plat::VFormat(kErrorSize - 1, format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> lock(g_errorMutex);
        std::memset(g_lastError, 0, sizeof g_lastError);
        std::memcpy(g_lastError, text.data(), text.size());
    }
    plat::OutputDebugString(text);
}

void KSPI_GetLastError(char* out) {
    std::lock_guard<std::mutex> lock(g_errorMutex);
    size_t n = std::strlen(g_lastError);
    if (n == 0 || out == nullptr) return;
    // Only the characters are copied, not a NUL, so the caller's zeroed buffer ends the string.
    std::memcpy(out, g_lastError, n);
    std::memset(g_lastError, 0, sizeof g_lastError);
}

void KSPI_WAIT_TIME(int milliseconds) {
    // A negative wait counts as 0, and messages are still dispatched once.
    uint32_t total = milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0;
    uint32_t start = plat::TimeGetTime();
    for (;;) {
        plat::DispatchPostedMessages();
        // Unsigned subtraction keeps elapsed right when the millisecond counter wraps. Example: 25
        // ms sleeps about 10, 10, then 5.
        uint32_t elapsed = plat::TimeGetTime() - start;
        if (elapsed >= total) break;
        uint32_t left = total - elapsed;
        plat::Sleep(left < kWaitSlice ? left : kWaitSlice);
    }
}

#pragma once
// Process-wide diagnostics and window messages of the SPI programmer.

#include "platform/winmsg.h"
#include "spiprog/export.h"

// The window that receives progress (when no callback context is set) and bridge events.
WYRLINK_API extern plat::HWND GlobalSpiParentHandle;
// Registered when the library is loaded.
WYRLINK_API extern unsigned int KSPI_MSG_HANDLE_PROGRESS;
WYRLINK_API extern unsigned int KSPI_MSG_NOTIFY_ROUTINE;

// Records a failure text (cut at 255 characters), replacing the previous one, and sends it to the
// debug output.
WYRLINK_API void KSPI_ERROR_TRACE(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Hands the recorded text out once: copies it to out (at least 256 bytes, zeroed by the caller)
// and clears it; out is left untouched when no text is recorded.
WYRLINK_API void KSPI_GetLastError(char* out);
// Waits milliseconds while delivering posted window messages.
WYRLINK_API void KSPI_WAIT_TIME(int milliseconds);

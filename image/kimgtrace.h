#pragma once
// The process-wide last-error text and the daily diagnostic log of the image library.

#include "image/export.h"

// Size of the last-error text, terminator included.
constexpr unsigned kKimgLastErrorSize = 256;

// Formats into the last-error text (at most 255 characters, cut beyond) and sends it to the
// debugger output.
FIMBREL_API void KIMG_ERROR_TRACE(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// When the last-error text is not empty: copies its characters to out without a terminator and
// clears it. Otherwise out is untouched. out has room for 256 bytes and comes zeroed.
FIMBREL_API void KIMG_GetLastError(char* out);
// Appends one formatted line (at most 1023 characters, cut beyond) to the log of the local day,
// "Framewise<yyyy>-<mm>-<dd>.log" in the program's "error" folder.
FIMBREL_API void KIMG_DBG_TRACE(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

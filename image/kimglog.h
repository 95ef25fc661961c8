#pragma once
// Trace helpers inside the image library (not exported).

#include <string>

// Formats at most 1023 characters and writes them through the library's own trace object.
void KIMG_LOG_DP(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// "[hh:mm:ss.mmm] LLL: " (local time, len in hexadecimal), "XX " per byte and a line feed, sent to
// the debugger output.
void HEX_DUMP_TRACE(const unsigned char* data, unsigned int len);
// A size in KiB, six characters wide: "%6d" for whole KiB, else "%6.2f".
std::string SIZE_KB_TEXT(unsigned int size);

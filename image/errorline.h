#pragma once
// The image library's own failures: one formatted line (at most 1023 characters, cut beyond) sent
// to the debugger output. The callers' formats begin "ERROR: " and end with a line feed.

void KimgErrorLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

#pragma once
// Text conversions between the ANSI code page, UTF-16 and UTF-8. Internal to each library that
// builds them in; not exported. Input ends at its first zero character.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

std::u16string AnsiToUnicode(std::string_view text);
std::string UnicodeToAnsi(std::u16string_view text);
std::u16string Utf8ToUnicode(std::string_view text);
std::string UnicodeToUtf8(std::u16string_view text);
std::string Utf8ToAnsi(const char* text);
std::string AnsiToUtf8(const char* text);
// The UTF-8 bytes of text, without a terminator, into out: at most capacity bytes, cut before a
// character that does not fit whole. *count gets the number written; the result is always 0.
int AnsiToUtf8Bytes(const char* text, int* count, uint8_t* out, size_t capacity);

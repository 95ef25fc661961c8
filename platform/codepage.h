#pragma once
// Conversions between 8-bit code pages and UTF-16. The ANSI code page is UTF-8 unless
// STATION_ANSI_CODEPAGE names another (CP1252, CP936 ...). Characters without a form in the target
// become '?'; undecodable bytes become U+FFFD.

#include <string>
#include <string_view>

#include "platform/export.h"

namespace plat {

enum class CodePage { Ansi, Utf8 };

PLATFORM_API std::string AnsiCodePageName();
PLATFORM_API std::u16string MultiByteToUtf16(std::string_view text, CodePage cp);
PLATFORM_API std::string Utf16ToMultiByte(std::u16string_view text, CodePage cp);

}  // namespace plat

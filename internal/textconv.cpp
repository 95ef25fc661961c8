/*
 * Converts text through UTF-16 using the platform code-page converters, after cutting each input
 * at its first zero. The ANSI and UTF-8 conversions go through UTF-16 to the other encoding and
 * return empty when the first step yields nothing.
 */
#include "internal/textconv.h"

#include <cstring>

#include "platform/codepage.h"

namespace {

template <typename Char>
std::basic_string_view<Char> UpToZero(std::basic_string_view<Char> text) {
    size_t zero = text.find(Char(0));
    return zero == std::basic_string_view<Char>::npos ? text : text.substr(0, zero);
}

std::string_view Text(const char* text) { return text == nullptr ? std::string_view() : std::string_view(text); }

// The longest prefix of UTF-8 bytes within limit that does not split a character.
size_t Utf8Cut(const std::string& bytes, size_t limit) {
    if (bytes.size() <= limit) return bytes.size();
    size_t cut = limit;
    while (cut > 0 && (static_cast<uint8_t>(bytes[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

}  // namespace

std::u16string AnsiToUnicode(std::string_view text) {
    return plat::MultiByteToUtf16(UpToZero(text), plat::CodePage::Ansi);
}

std::string UnicodeToAnsi(std::u16string_view text) {
    return plat::Utf16ToMultiByte(UpToZero(text), plat::CodePage::Ansi);
}

std::u16string Utf8ToUnicode(std::string_view text) {
    return plat::MultiByteToUtf16(UpToZero(text), plat::CodePage::Utf8);
}

std::string UnicodeToUtf8(std::u16string_view text) {
    return plat::Utf16ToMultiByte(UpToZero(text), plat::CodePage::Utf8);
}

std::string Utf8ToAnsi(const char* text) {
    std::u16string wide = Utf8ToUnicode(Text(text));
    return wide.empty() ? std::string() : UnicodeToAnsi(wide);
}

std::string AnsiToUtf8(const char* text) {
    std::u16string wide = AnsiToUnicode(Text(text));
    return wide.empty() ? std::string() : UnicodeToUtf8(wide);
}

int AnsiToUtf8Bytes(const char* text, int* count, uint8_t* out, size_t capacity) {
    std::string bytes = AnsiToUtf8(text);
    // A null out writes nothing and reports a count of 0, but the conversion still runs.
    size_t n = out == nullptr ? 0 : Utf8Cut(bytes, capacity);
    if (n != 0) std::memcpy(out, bytes.data(), n);
    if (count != nullptr) *count = static_cast<int>(n);
    return 0;
}

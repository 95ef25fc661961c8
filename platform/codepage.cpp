/*
 * Converts between UTF-16 and a named multibyte encoding with iconv. The ANSI page comes from
 * STATION_ANSI_CODEPAGE, or UTF-8 when it is unset or empty. UTF-16 is carried as little-endian
 * bytes packed and unpacked with the byteorder helpers. Converter::Run puts a replacement in place
 * of each sequence iconv rejects and then carries on.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/byteorder.h"

namespace plat {
namespace {

constexpr const char* kUtf16 = "UTF-16LE";

// One conversion descriptor for the duration of a call.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {
        // If the pair is not available, the source falls back to UTF-8, then the target does. If
        // all three opens fail, ok() is false and Run returns empty.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = ::iconv_open(to, "UTF-8");
        if (cd_ == reinterpret_cast<iconv_t>(-1)) cd_ = ::iconv_open("UTF-8", from);
    }
    ~Converter() {
        if (ok()) ::iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts in; on a sequence it cannot take, appends replacement and skips skip(in, left) bytes.
    template <typename Skip>
    std::string Run(std::string_view input, std::string_view replacement, Skip skip) {
        std::string out;
        if (!ok()) return out;
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        std::vector<char> buf(4096);
        while (inLeft > 0) {
            char* outPtr = buf.data();
            size_t outLeft = buf.size();
            size_t r = ::iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
            // Output produced before an error or a full buffer is kept.
            out.append(buf.data(), buf.size() - outLeft);
            if (r != static_cast<size_t>(-1)) continue;
            // E2BIG means only the buffer was full, so the loop runs again with an empty buffer.
            if (errno == E2BIG) continue;
            out.append(replacement);
            // For any other error, such as a bad or unfinished sequence, the replacement is added
            // and skip decides how far to move on.
            size_t n = skip(in, inLeft);
            in += n;
            inLeft -= n;
            ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        }
        char* outPtr = buf.data();
        size_t outLeft = buf.size();
        ::iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buf.data(), buf.size() - outLeft);
        return out;
    }

private:
    iconv_t cd_;
};

std::string CodePageName(CodePage cp) { return cp == CodePage::Utf8 ? "UTF-8" : AnsiCodePageName(); }

bool IsHighSurrogate(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string AnsiCodePageName() {
    const char* cp = std::getenv("STATION_ANSI_CODEPAGE");
    return (cp != nullptr && *cp != '\0') ? cp : "UTF-8";
}

std::u16string MultiByteToUtf16(std::string_view text, CodePage cp) {
    std::string name = CodePageName(cp);
    Converter conv(kUtf16, name.c_str());
    // LoadLe16 reads these two bytes back as 0xFFFD, the Unicode replacement character.
    const char replacement[] = {static_cast<char>(0xFD), static_cast<char>(0xFF)};
    // Each rejected input byte is skipped on its own.
    std::string bytes = conv.Run(text, std::string_view(replacement, 2), [](const char*, size_t) { return 1; });
    // An odd trailing byte is dropped by the division.
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char16_t>(LoadLe16(bytes.data() + 2 * i));
    return out;
}

std::string Utf16ToMultiByte(std::u16string_view text, CodePage cp) {
    std::string le(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) StoreLe16(le.data() + 2 * i, static_cast<uint16_t>(text[i]));
    std::string name = CodePageName(cp);
    Converter conv(name.c_str(), kUtf16);
    return conv.Run(le, "?", [](const char* p, size_t left) -> size_t {
        // A whole surrogate pair is skipped as one and gives a single "?". Otherwise one code unit
        // is skipped, or the last lone byte.
        if (left >= 4 && IsHighSurrogate(LoadLe16(p)) && IsLowSurrogate(LoadLe16(p + 2))) return 4;
        return left >= 2 ? 2 : left;
    });
}

}  // namespace plat

/*
 * Converts between hex text and bytes: HexTextToBytes drops blanks and commas and reads two
 * characters per byte, and BytesToHexText writes two lower-case digits per byte.
 */
#include "station/hextext.h"

#include <cstdlib>

namespace corvel {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string Trimmed(std::string text) {
    while (!text.empty() && IsSpace(text.back())) text.pop_back();
    size_t start = 0;
    while (start < text.size() && IsSpace(text[start])) ++start;
    return text.substr(start);
}

}  // namespace

int HexTextToBytes(const char* text, unsigned char* buffer, int max) {
    std::string work;
    for (const char* c = text; c != nullptr && *c != '\0'; ++c) {
        if (*c != ' ' && *c != ',') work += *c;
    }
    int i = 0;
    size_t at = 0;
    while (at < work.size() && i < max) {
        if (buffer != nullptr) {
            const std::string pair = Trimmed(work.substr(at, 2));
            // "0A,1b 2" becomes "0A1b2" and gives 0x0A, 0x1B and 0x02, a count of 3; Trimmed
            // strips tabs or line breaks left inside a pair.
            buffer[i] = static_cast<uint8_t>(std::strtoul(pair.c_str(), nullptr, 16));
        }
        at += 2;
        ++i;
    }
    return i;
}

std::string BytesToHexText(const unsigned char* bytes, int count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    if (bytes == nullptr || count < 0) return text;
    for (int i = 0; i < count; ++i) {
        // {0xAB, 0x01} gives "ab01".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace corvel

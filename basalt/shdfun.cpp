/*
 * Turns hex text into bytes and maps value type names to their widths.
 */
#include "basalt/shdfun.h"

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int CShdFun::KShd_ToHex(std::string_view hex, uint8_t* out, int length) {
    if (out == nullptr) return 0;
    int count = 0;
    // The test i + 1 < size stops before a lone last digit, so "1a2" yields the single byte 0x1A;
    // a length of zero or less writes nothing.
    for (size_t i = 0; count < length && i + 1 < hex.size(); i += 2) {
        int high = HexDigit(hex[i]);
        int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) break;
        out[count++] = static_cast<uint8_t>(high << 4 | low);
    }
    return count;
}

int CShdFun::KShd_AttrAlign(std::string_view typeName) {
    if (typeName == "tagUINT32" || typeName == "tagSINT32") return 4;
    if (typeName == "tagUINT16" || typeName == "tagSINT16") return 2;
    return 1;
}

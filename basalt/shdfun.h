#pragma once
// Text helpers of the key and description readers.

#include <cstdint>
#include <string_view>

#include "basalt/export.h"

class BASALT_API CShdFun {
public:
    // Turns leading pairs of hexadecimal digits into bytes at out, at most length of them; stops at
    // the first character that is not a digit and at a lone last digit. The count of bytes written.
    static int KShd_ToHex(std::string_view hex, uint8_t* out, int length);
    // The width in bytes of a value type: 4 for tagUINT32 and tagSINT32, 2 for tagUINT16 and
    // tagSINT16, 1 for every other name.
    static int KShd_AttrAlign(std::string_view typeName);
};

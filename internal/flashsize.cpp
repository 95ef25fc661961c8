#include "internal/flashsize.h"

#include <cstdint>

namespace {

bool IsCapacityCodedMaker(unsigned char maker) {
    switch (maker) {
    case 0xC2: case 0xC8: case 0x51: case 0x1C: case 0xEF:
    case 0x85: case 0x20: case 0xD8: case 0xB3: case 0xCD:
        return true;
    default:
        return false;
    }
}

}  // namespace

int FlashSizeFromJedecId(const unsigned char* id) {
    if (id == nullptr) return 0;
    if (IsCapacityCodedMaker(id[0])) return (1 << (id[2] & 0x0F)) * 64;
    if (id[0] == 0x1F) {
        uint16_t power = static_cast<uint16_t>(uint32_t{1} << (id[1] & 0x1F));
        return power * 32;
    }
    return 0;
}

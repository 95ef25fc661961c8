/*
 * Works out a flash size from the maker, type and capacity bytes of a JEDEC id.
 */
#include "internal/flashsize.h"

#include <cstdint>

#include "internal/spinor.h"

int FlashSizeFromJedecId(const unsigned char* id) {
    if (id == nullptr) return 0;
    // For example, a capacity byte of 0x17 has nibble 7, giving 128 * 64 = 8192 KiB.
    if (spinor::IsCapacityCodedMaker(id[0])) return (1 << (id[2] & 0x0F)) * 64;
    if (id[0] == spinor::kTypeCodedMaker) {
        uint16_t power = static_cast<uint16_t>(uint32_t{1} << (id[1] & 0x1F));
        return power * 32;
    }
    return 0;
}

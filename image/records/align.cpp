/*
 * Rounds lengths up to a unit and extends a CRC-32 over the 0xFF bytes that the rounding adds.
 */
#include "image/records/align.h"

#include "internal/crc.h"

uint32_t ALIGN_BYTE(uint32_t value, uint32_t unit) {
    if (unit == 0) return value;
    // The 64-bit sum cannot wrap. For 2500 with a unit of 1024: 3523 / 1024 = 3, so the result is
    // 3072.
    uint64_t rounded = (static_cast<uint64_t>(value) + unit - 1) / unit * unit;
    return rounded > UINT32_MAX ? value : static_cast<uint32_t>(rounded);
}

void ALIGN_BYTE_CRC(uint32_t* length, uint32_t* crc, uint32_t unit) {
    uint32_t aligned = ALIGN_BYTE(*length, unit);
    if (aligned == *length) return;
    *crc = crc::Extend32(*crc, 0xFF, aligned - *length);
    *length = aligned;
}

#pragma once
// The record checksums for callers outside the image library; the values equal the image
// library's own CRC16_CALC and CRC7_CALC.

#include <cstdint>

#include "basalt/export.h"

class BASALT_API CShdCrc {
public:
    static uint16_t KShd_Get_CRC16(const uint8_t* data, uint32_t length);
    static uint8_t KShd_Get_CRC7(const uint8_t* data, uint32_t length);
};

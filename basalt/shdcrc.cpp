/*
 * Forwards to the image library's CRC16 and CRC7 routines, so the results match theirs exactly.
 */
#include "basalt/shdcrc.h"

#include "internal/crc.h"

uint16_t CShdCrc::KShd_Get_CRC16(const uint8_t* data, uint32_t length) { return CRC16_CALC(data, length); }

uint8_t CShdCrc::KShd_Get_CRC7(const uint8_t* data, uint32_t length) { return CRC7_CALC(data, length); }

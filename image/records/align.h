#pragma once

#include <cstdint>

#include "image/export.h"

// value rounded up to the next multiple of unit (value itself when it is one already). A unit of 0,
// or a result past 32 bits, gives value unchanged.
FIMBREL_API uint32_t ALIGN_BYTE(uint32_t value, uint32_t unit);

// Grows *length to the next multiple of unit and continues the finished CRC-32 in *crc over the
// added 0xFF bytes; both stay as they are when the length is a multiple already.
FIMBREL_API void ALIGN_BYTE_CRC(uint32_t* length, uint32_t* crc, uint32_t unit);

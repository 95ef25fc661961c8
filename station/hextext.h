#pragma once
// Hex text and bytes: the device's unique ID and address.

#include <cstdint>
#include <string>

#include "station/corvelexport.h"

namespace corvel {

// Blanks and commas removed, then two characters a byte read as base-16 numbers (conversion
// stops at the first character that is not a hex digit), at most max bytes; the count. With a
// null buffer only the count; a null text gives 0.
CORVEL_API int HexTextToBytes(const char* text, unsigned char* buffer, int max);
// Lower-case hex, two digits a byte; empty for null bytes or a negative count.
CORVEL_API std::string BytesToHexText(const unsigned char* bytes, int count);

}  // namespace corvel

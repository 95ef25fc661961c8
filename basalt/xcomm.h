#pragma once
// Path splitting and version texts.

#include <cstdint>
#include <string>
#include <string_view>

#include "basalt/export.h"

// The parts of path: drive (always empty here), folder with its trailing separator, name without
// extension, extension with its dot; either separator splits. Null parts are skipped.
BASALT_API void KXCommSplitpath(std::string_view path, std::string* drive, std::string* dir, std::string* name,
                                std::string* ext);

// The version text of count bytes, each byte shown as its two decimal digits: "%d,%d" of byte / 10
// and byte % 10, joined by commas (0x0C 0x22 gives "1,2,3,4").
BASALT_API std::string KXCommGetVersionEx(const uint8_t* bytes, unsigned count);

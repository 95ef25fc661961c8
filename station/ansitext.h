#pragma once
// Station texts are bytes in the ANSI code page; Qt shows UTF-16.

#include <QString>

#include <string_view>

#include "station/corvelexport.h"

namespace corvel {

CORVEL_API QString FromAnsi(std::string_view text);

}  // namespace corvel

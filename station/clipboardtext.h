#pragma once

#include <string>

#include "station/corvelexport.h"

namespace corvel {

// Puts an ANSI text on the clipboard as plain text; 1 on success, 0 when there is no clipboard.
CORVEL_API int CopyTextToClipboard(const std::string& text);

}  // namespace corvel

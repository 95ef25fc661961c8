#pragma once
// Report files are appended one whole text per write on an append-only descriptor, so a crash
// never leaves half a line and two writers never interleave inside one.

#include <string>
#include <string_view>

#include "station/corvelexport.h"

namespace corvel {

// Appends text at the file's end, creating the file when missing; a short write is cut back off.
CORVEL_API bool AppendWhole(const std::string& path, std::string_view text);
// Creates the file empty when missing and keeps an existing one; created tells which happened.
CORVEL_API bool CreateOrKeep(const std::string& path, bool& created);

}  // namespace corvel

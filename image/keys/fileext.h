#pragma once
// The extension of a file path, lower-cased, with its dot: how the key image classes tell a
// file's kind by name. Internal to the image library.

#include <string>
#include <string_view>

std::string LowerExtension(std::string_view path);

#pragma once
// Whole-file helpers.

#include <cstdint>
#include <string>

#include "basalt/export.h"

class BASALT_API CShdFile {
public:
    // Nonzero when path names an existing regular file.
    static int IsFileExist(const std::string& path);
    // Creates (or truncates) path and writes length bytes; true only when every byte was written.
    static bool StaticWriteFile(const std::string& path, const void* data, uint32_t length);
};

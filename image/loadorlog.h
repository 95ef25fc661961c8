#pragma once
// Loads a whole file into file, or sends the library's load failure line when it cannot.

#include <string>

#include "image/imagefile.h"

// The load's result (0 when every byte was read); a null path loads nothing and fails.
long KimgLoadOrLog(CImageFile& file, const char* path);
long KimgLoadOrLog(CImageFile& file, const std::string& path);

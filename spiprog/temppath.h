#pragma once
// Folder and file helpers for the read-back files in "temp" of the current directory (internal).

#include <string>

#include "internal/folderpath.h"

std::string GetCurrentFolder();
// current directory/temp/name, made to exist; empty when it cannot be made.
std::string GetTempDataPath(const char* name);

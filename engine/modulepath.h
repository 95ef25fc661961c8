#pragma once
// The running program's path and folder, and working files in the program folder's "temp"
// (internal to the engine library).

#include <string>

#include "internal/folderpath.h"

// Room of the program path, terminator included.
constexpr unsigned kModulePathSize = 520;

// The program's full path in the ANSI code page into out (kModulePathSize characters); its length,
// 0 (and an empty out) when it cannot be read or does not fit.
unsigned GetModuleFilePath(char* out);
// The program's folder: its path up to the last separator; empty when the path cannot be read.
std::string GetModuleFolder();
// <program folder>/temp/name, made to exist (an empty file when missing); empty when it cannot be
// made or the program's folder is unknown.
std::string GetTempDataPath(const char* name);

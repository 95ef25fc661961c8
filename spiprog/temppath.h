#pragma once
// Folder and file helpers for the read-back files in "temp" of the current directory (internal).

#include <string>

// 0 when the folder exists or was made (with its parents), 1 otherwise.
int MakeFolderPath(const char* path);
// 0 when the file exists or was created empty (with its folder), 1 otherwise.
int MakeFilePath(const char* path);
std::string GetCurrentFolder();
// current directory/temp/name, made to exist; empty when it cannot be made.
std::string GetTempDataPath(const char* name);

#pragma once
// Folder and file helpers for working files that are made to exist before they are written
// (internal to each library that builds them in).

// 0 when the folder exists or was made (with its parents), 1 otherwise.
int MakeFolderPath(const char* path);
// 0 when the file exists or was created empty (with its folder), 1 otherwise.
int MakeFilePath(const char* path);

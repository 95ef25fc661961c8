/*
 * Wraps CImageFile::LoadImageFile so that each failing load also sends the library's load error
 * line. A null path becomes an empty one.
 */
#include "image/loadorlog.h"

#include "image/errorline.h"

long KimgLoadOrLog(CImageFile& file, const char* path) { return KimgLoadOrLog(file, std::string(path ? path : "")); }

long KimgLoadOrLog(CImageFile& file, const std::string& path) {
    long r = file.LoadImageFile(path);
    if (r != 0) KimgErrorLine("ERROR: Load FLASH file is failed.\n");
    return r;
}

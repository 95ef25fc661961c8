#pragma once
// Whole-flash images made by the builder for the split and rewrite tests, and edits of their
// global record.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/flash/lodflash.h"

namespace splittest {

struct SourceFile {
    unsigned char type;  // LOAD_TYPE
    std::string name;    // file name below the test's source folder
    std::vector<uint8_t> data;
};

// TOP, BT, DSP, TUD, BOOT and MBT files of distinct contents and sizes; their names give the
// file-name records.
std::vector<SourceFile> StandardFiles();

// The boot configuration of the image: a protect record with these scramble flags and user code,
// register and remap records, and (when widget is true) a widget.
void WriteBootFiles(uint8_t scrambleFlags, const char* userCode, bool widget);

// Loads the files into lod and stores the packed image at path.
void Build(CLodFlash& lod, const std::vector<SourceFile>& files, const std::string& path);

// The partition index of a LOAD_TYPE.
unsigned IndexOf(unsigned char type);

// Parses the image's global record, lets edit change it, seals it again and writes it back at 0
// and 0x1000 of the image.
void EditRecord(std::vector<uint8_t>& image, const std::function<void(KSYS_GLOBAL_PARTITION_INFO&)>& edit);

// The one folder below dir whose name begins "Part_"; empty when there is none or more than one.
std::string OnlySplitFolder(const std::string& dir);
// Every regular file below dir, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& dir);

}  // namespace splittest

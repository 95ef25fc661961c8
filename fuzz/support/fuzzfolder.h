#pragma once
// The fuzz targets' files: inputs are written into the program's temp folder, and the daily
// diagnostic log is kept from growing with every run.

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// Called once before the first input.
void PrepareFolders();
// Writes the input as a file of the temp folder; its full path.
std::string WriteInput(const char* name, const uint8_t* data, size_t size);

}  // namespace fuzzsupport

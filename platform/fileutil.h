#pragma once
// File helpers with explicit results: every write reports failure unless every byte was written.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace plat {

PLATFORM_API bool FileExists(const std::string& path);
PLATFORM_API bool DirExists(const std::string& path);
PLATFORM_API std::optional<uint64_t> FileSize(const std::string& path);
// Creates the folder and its parents; true when it exists afterwards.
PLATFORM_API bool MakeDirs(const std::string& path);
// Creates the parent folders of a file path.
PLATFORM_API bool MakeParentDirs(const std::string& path);
PLATFORM_API bool RemoveFile(const std::string& path);

PLATFORM_API bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);
// Creates or truncates path and writes the bytes.
PLATFORM_API bool WriteWholeFile(const std::string& path, const void* data, size_t size);
// Writes the bytes to a temporary name beside path and renames it over path, so a failure keeps
// the old file.
PLATFORM_API bool ReplaceFile(const std::string& path, const void* data, size_t size);
// Creates (or truncates) a file of size bytes, each fill.
PLATFORM_API bool CreateFilledFile(const std::string& path, uint64_t size, uint8_t fill = 0xFF);
// Writes at offset into an existing file without truncating it.
PLATFORM_API bool WriteAt(const std::string& path, uint64_t offset, const void* data, size_t size);
// Copies src over dst (replacing it).
PLATFORM_API bool CopyFileOver(const std::string& src, const std::string& dst);
// Gives the owner write permission back.
PLATFORM_API bool ClearReadOnly(const std::string& path);
PLATFORM_API bool SetReadOnly(const std::string& path);

}  // namespace plat

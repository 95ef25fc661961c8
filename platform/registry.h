#pragma once
// A small registry of keys and typed values kept as files: one folder per key, one file per value
// (its type on the first line, then the raw bytes), files 0600 and folders 0700, every write through
// a temporary file and a rename. The store lies in "station-keystore" below STATION_KEYSTORE_DIR
// (default $XDG_CONFIG_HOME, else ~/.config), with the current-user and local-machine roots apart.
// Results are the registry's error codes (0 success).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/export.h"

namespace plat {

enum RegType : unsigned long {
    REG_NONE = 0,
    REG_SZ = 1,
    REG_EXPAND_SZ = 2,
    REG_BINARY = 3,
    REG_DWORD = 4,
    REG_MULTI_SZ = 7,
};

enum RegResult : long {
    kRegSuccess = 0,
    kRegNotFound = 2,
    kRegAccessDenied = 5,
    kRegInvalidHandle = 6,
    kRegInvalidData = 13,
    kRegWriteFault = 29,
    kRegReadFault = 30,
    kRegInvalidParameter = 87,
    kRegMoreData = 234,
};

// The largest value the store keeps.
constexpr size_t kRegMaxValueSize = size_t{1} << 20;

enum class RegRoot { CurrentUser, LocalMachine };

// An open key: the folder it names. A copy names the same key; closing one releases nothing the
// other needs.
class RegKey {
public:
    RegKey() = default;
    explicit RegKey(std::string folder) : folder_(std::move(folder)) {}
    bool IsOpen() const { return !folder_.empty(); }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

// The root key, placed by the environment at the time of the call.
PLATFORM_API RegKey RegRootKey(RegRoot root);
// subKey is a path below parent with '\' between its parts (a trailing '\' is allowed); a part may
// not be "." or "..", hold '/' or NUL, and the path may not begin with a separator.
PLATFORM_API long RegCreateKey(const RegKey& parent, std::string_view subKey, RegKey* out);
// As RegCreateKey, for a key that already exists; out is left as it was on failure.
PLATFORM_API long RegOpenKey(const RegKey& parent, std::string_view subKey, RegKey* out);
PLATFORM_API void RegCloseKey(RegKey& key);

// Stores size bytes as the value name of key.
PLATFORM_API long RegSetValue(const RegKey& key, std::string_view name, unsigned long type, const void* data,
                              size_t size);
// Gives the value's type (when type is not null) and size. With data, *size holds the room on entry;
// a smaller room gives kRegMoreData and the size needed.
PLATFORM_API long RegQueryValue(const RegKey& key, std::string_view name, unsigned long* type, void* data,
                                uint32_t* size);

}  // namespace plat

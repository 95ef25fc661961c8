/*
 * Emulates registry keys in the file system. Each key is a folder under a per-root base folder,
 * and each value is a file holding its decimal type, a line feed and the raw bytes. Key paths
 * split on backslashes into plain name parts, so no part can lead outside the store. The calls
 * check the key first, then their parameters, then the file system, and FromErrno maps errno onto
 * the kReg* results.
 */
#include "platform/registry.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/fileutil.h"
#include "platform/pathutil.h"

namespace plat {
namespace {

constexpr const char* kStoreFolder = "station-keystore";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kValueMode = 0600;
// The type line of a value file: at most this many decimal digits and a line feed.
constexpr size_t kTypeDigits = 10;

std::string EnvText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string HomeFolder() {
    std::string home = EnvText("HOME");
    if (!home.empty()) return home;
    // When HOME is unset or empty, the home folder comes from the user database, using a 16 KiB
    // buffer for the entry's strings.
    std::vector<char> buffer(16384);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
        return found->pw_dir;
    return {};
}

// The folder that holds the store: STATION_KEYSTORE_DIR, else $XDG_CONFIG_HOME (when absolute),
// else ~/.config; empty when none can be found.
std::string BaseFolder() {
    std::string dir = EnvText("STATION_KEYSTORE_DIR");
    if (!dir.empty()) return dir;
    dir = EnvText("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored.
    if (!dir.empty() && dir.front() == '/') return dir;
    std::string home = HomeFolder();
    return home.empty() ? std::string() : JoinPath(home, ".config");
}

// The parts of a key path, or nothing when a part could leave the store.
std::optional<std::vector<std::string>> SplitKeyPath(std::string_view path) {
    if (!path.empty() && (path.front() == '\\' || path.front() == '/')) return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= also handles the part after the last backslash. Empty parts from doubled or trailing
    // backslashes are skipped, so "A\\\\B\\" gives A and B, and an empty path gives no parts.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty()) {
            // Refuses ".." and "." as well as any part containing '/'.
            if (!IsPlainFileName(part)) return std::nullopt;
            parts.emplace_back(part);
        }
        start = end + 1;
    }
    return parts;
}

std::optional<std::string> KeyFolder(const RegKey& parent, std::string_view subKey) {
    std::optional<std::vector<std::string>> parts = SplitKeyPath(subKey);
    if (!parts) return std::nullopt;
    std::string folder = parent.Folder();
    for (const std::string& part : *parts) folder = JoinPath(folder, part);
    return folder;
}

// Creates every missing folder of path with the store's folder mode.
bool MakeStoreFolders(const std::string& path) {
    // The search starts at index 1 so a leading '/' does not give an empty prefix. Each prefix is
    // created with mode 0700; existing folders (EEXIST) are accepted and keep their mode. The
    // final pass, with npos, uses the whole path.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    return DirExists(path);
}

long FromErrno(int error, long otherwise) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return kRegNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kRegAccessDenied;
        default:
            return otherwise;
    }
}

bool ValidValueName(std::string_view name) { return IsPlainFileName(name); }

std::string ValuePath(const RegKey& key, std::string_view name) { return JoinPath(key.Folder(), name); }

std::string EncodeValue(unsigned long type, const void* data, size_t size) {
    std::string out = std::to_string(type);
    out += '\n';
    out.append(static_cast<const char*>(data), size);
    return out;
}

// Splits a value file into its type and the offset of its bytes.
bool DecodeValue(const std::vector<uint8_t>& file, unsigned long* type, size_t* dataStart) {
    unsigned long value = 0;
    size_t i = 0;
    // Reads at most kTypeDigits + 1 characters and stops at the line feed.
    for (; i < file.size() && i <= kTypeDigits && file[i] != '\n'; ++i) {
        if (file[i] < '0' || file[i] > '9') return false;
        value = value * 10 + (file[i] - '0');
    }
    // Rejects an empty type, too many digits, a missing line feed and a value above UINT32_MAX.
    // For example, "4\nabc" gives type 4 with data at offset 2.
    if (i == 0 || i > kTypeDigits || i >= file.size() || value > UINT32_MAX) return false;
    *type = value;
    *dataStart = i + 1;
    return true;
}

}  // namespace

RegKey RegRootKey(RegRoot root) {
    std::string base = BaseFolder();
    // With no base folder, a default-constructed key is returned.
    if (base.empty()) return RegKey();
    std::string store = JoinPath(base, kStoreFolder);
    return RegKey(JoinPath(store, root == RegRoot::LocalMachine ? "local-machine" : "current-user"));
}

long RegCreateKey(const RegKey& parent, std::string_view subKey, RegKey* out) {
    if (!parent.IsOpen() || out == nullptr) return kRegInvalidHandle;
    std::optional<std::string> folder = KeyFolder(parent, subKey);
    if (!folder) return kRegInvalidParameter;
    if (!MakeStoreFolders(*folder)) return FromErrno(errno, kRegWriteFault);
    *out = RegKey(*folder);
    return kRegSuccess;
}

long RegOpenKey(const RegKey& parent, std::string_view subKey, RegKey* out) {
    if (!parent.IsOpen() || out == nullptr) return kRegInvalidHandle;
    std::optional<std::string> folder = KeyFolder(parent, subKey);
    if (!folder) return kRegInvalidParameter;
    // Opening never creates anything.
    if (!DirExists(*folder)) return kRegNotFound;
    *out = RegKey(*folder);
    return kRegSuccess;
}

void RegCloseKey(RegKey& key) { key = RegKey(); }

long RegSetValue(const RegKey& key, std::string_view name, unsigned long type, const void* data, size_t size) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    // Null data is allowed only together with size 0.
    if (!ValidValueName(name) || size > kRegMaxValueSize || (data == nullptr && size != 0))
        return kRegInvalidParameter;
    if (!DirExists(key.Folder())) return kRegNotFound;
    std::string path = ValuePath(key, name);
    std::string file = EncodeValue(type, data, size);
    // ReplaceFile keeps the previous value when the write fails.
    if (!ReplaceFile(path, file.data(), file.size())) return FromErrno(errno, kRegWriteFault);
    // chmod sets 0600 after the rename, whatever mode ReplaceFile copied from the old file.
    if (::chmod(path.c_str(), kValueMode) != 0) return FromErrno(errno, kRegWriteFault);
    return kRegSuccess;
}

long RegQueryValue(const RegKey& key, std::string_view name, unsigned long* type, void* data, uint32_t* size) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    if (!ValidValueName(name) || (data != nullptr && size == nullptr)) return kRegInvalidParameter;
    std::string path = ValuePath(key, name);
    std::optional<uint64_t> fileSize = FileSize(path);
    if (!fileSize) {
        int error = errno;
        // A folder with this name (a subkey) reports invalid data instead of not found.
        return DirExists(path) ? kRegInvalidData : FromErrno(error, kRegReadFault);
    }
    // Checking the size before reading bounds memory at the largest value plus its type digits and
    // line feed.
    if (*fileSize > kRegMaxValueSize + kTypeDigits + 1) return kRegInvalidData;
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, file)) return FromErrno(errno, kRegReadFault);
    unsigned long storedType = REG_NONE;
    size_t start = 0;
    if (!DecodeValue(file, &storedType, &start)) return kRegInvalidData;
    size_t length = file.size() - start;
    if (length > kRegMaxValueSize) return kRegInvalidData;
    if (type != nullptr) *type = storedType;
    if (size == nullptr) return kRegSuccess;
    // On entry *size is the room in data; on return it is the value's length. With null data, the
    // call is only a length query.
    uint32_t room = *size;
    *size = static_cast<uint32_t>(length);
    if (data == nullptr) return kRegSuccess;
    // A 12-byte value with *size 8 sets *size to 12, copies nothing and returns kRegMoreData.
    if (room < length) return kRegMoreData;
    if (length != 0) std::memcpy(data, file.data() + start, length);
    return kRegSuccess;
}

}  // namespace plat

/*
 * Wraps one registry key for reading and writing named values and reports every outcome as a
 * registry result code. Writes of text measure it with strlen, capped to INT32_MAX, and pass
 * through the sized overload, which writes a debug message on failure. Reads pass through the
 * length-reporting overload, which asks for the value's size, reads the whole value into a
 * temporary buffer and copies at most kValueCapacity - 1 bytes out.
 */
#include "cipher/cdeskey.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/debugsink.h"

namespace {

constexpr const char* kUpdateFailed = "ERROR: Update Registry Key failed !\n";
constexpr const char* kRetrieveFailed = "ERROR: Retrieve Registry Key failed !\n";

size_t TextLength(const unsigned char* text) { return std::strlen(reinterpret_cast<const char*>(text)); }

}  // namespace

CDESKey::CDESKey(bool useLocalMachine) {
    plat::RegCreateKey(plat::RegRootKey(useLocalMachine ? plat::RegRoot::LocalMachine : plat::RegRoot::CurrentUser),
                       kKeyPath, &key_);
}

CDESKey::~CDESKey() { Close(); }

void CDESKey::Close() { plat::RegCloseKey(key_); }

long CDESKey::CreateKey() { return plat::RegCreateKey(key_, kKeyPath, &key_); }

long CDESKey::OpenKey() { return plat::RegOpenKey(key_, kKeyPath, &key_); }

long CDESKey::UpdateRegistryKey(char* name, unsigned char* text) {
    return UpdateRegistryKeyEx(name, text, plat::REG_SZ);
}

long CDESKey::UpdateRegistryKeyEx(char* name, unsigned char* text, unsigned long type) {
    // The cap keeps the cast to int non-negative, so text this long is still written and not
    // refused by the sized overload.
    return UpdateRegistryKeyEx(name, text, static_cast<int>(std::min<size_t>(TextLength(text), INT32_MAX)), type);
}

long CDESKey::UpdateRegistryKeyEx(char* name, unsigned char* data, int size, unsigned long type) {
    // A negative size is refused with the invalid-parameter code without touching the store, and
    // both kinds of failure get the debug message.
    long result = size < 0 ? plat::kRegInvalidParameter
                           : plat::RegSetValue(key_, name, type, data, static_cast<size_t>(size));
    if (result != plat::kRegSuccess) plat::OutputDebugString(kUpdateFailed);
    return result;
}

long CDESKey::RetrieveRegistryKey(char* name, unsigned char* out) {
    return RetrieveRegistryKeyEx(name, out, plat::REG_SZ);
}

long CDESKey::RetrieveRegistryKeyEx(char* name, unsigned char* out, unsigned long type) {
    // The caller of this overload does not get the copied length.
    int length = 0;
    return RetrieveRegistryKeyEx(name, out, &length, type);
}

long CDESKey::RetrieveRegistryKeyEx(char* name, unsigned char* out, int* length, unsigned long /*type*/) {
    unsigned long stored = plat::REG_NONE;
    uint32_t size = 0;
    // The first query passes no buffer and learns only the value's size. A missing value returns
    // here with out untouched and no debug message.
    long result = plat::RegQueryValue(key_, name, &stored, nullptr, &size);
    if (result != plat::kRegSuccess) return result;
    std::vector<unsigned char> value(size);
    result = plat::RegQueryValue(key_, name, &stored, value.data(), &size);
    if (result != plat::kRegSuccess) {
        plat::OutputDebugString(kRetrieveFailed);
        return result;
    }
    // Example: a 300-byte value copies 255 bytes, so out[255] of a zeroed 256-byte buffer stays as
    // the terminator.
    size_t copied = std::min<size_t>(size, kValueCapacity - 1);
    if (copied != 0) std::memcpy(out, value.data(), copied);
    *length = static_cast<int>(copied);
    return plat::kRegSuccess;
}

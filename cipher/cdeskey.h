#pragma once
// The key store of the signing key: one registry key, created when missing, with typed values.
// Results are registry error codes (0 success). Readers copy at most kValueCapacity - 1 bytes of a
// value, so a buffer of kValueCapacity bytes always keeps a terminating zero.

#include "cipher/export.h"
#include "platform/registry.h"

class CIPHORA_API CDESKey {
public:
    static constexpr int kValueCapacity = 256;
    // The store key's path below its root, as stored.
    static constexpr const char* kKeyPath = "Software\\Kestrix,Inc.\\Bluetooth\\Encrypt\\";

    // Opens, creating when missing, the store key below the current user's root, or the local
    // machine's when useLocalMachine is true.
    explicit CDESKey(bool useLocalMachine = false);
    // A copy names the same key and closes only its own hold of it.
    CDESKey(const CDESKey&) = default;
    CDESKey& operator=(const CDESKey&) = default;
    ~CDESKey();

    // A REG_SZ value of strlen(text) bytes.
    long UpdateRegistryKey(char* name, unsigned char* text);
    // strlen(text) bytes with the given type.
    long UpdateRegistryKeyEx(char* name, unsigned char* text, unsigned long type);
    // size bytes with the given type.
    long UpdateRegistryKeyEx(char* name, unsigned char* data, int size, unsigned long type);

    long RetrieveRegistryKey(char* name, unsigned char* out);
    long RetrieveRegistryKeyEx(char* name, unsigned char* out, unsigned long type);
    // Copies the value into out (at most kValueCapacity - 1 bytes) and sets *length to the bytes
    // copied. A missing value leaves out untouched. type does not filter.
    long RetrieveRegistryKeyEx(char* name, unsigned char* out, int* length, unsigned long type);

protected:
    void Close();
    // Creates the store path below the key held and holds the new key.
    long CreateKey();
    // Opens the store path below the key held; on failure the key held stays.
    long OpenKey();

private:
    plat::RegKey key_;
};

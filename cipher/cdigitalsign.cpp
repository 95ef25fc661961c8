/*
 * Signs and checks 40-byte texts with DES in slot 0 of the inherited cipher, loading the key from
 * the key store when none is given. Signing runs EncryptAnyLength and copies out of the cipher's
 * any-length buffer. Checking deciphers the signature and compares its first 40 bytes with the
 * text. Each cipher call overwrites those shared buffers, so a result is copied before the next
 * call. Each store access uses a short-lived CDESKey.
 */
#include "cipher/cdigitalsign.h"

#include <algorithm>
#include <cstring>

#include "cipher/builtinkeys.h"
#include "cipher/cdeskey.h"

namespace {

// 40 is a multiple of 8, so a signature is exactly 40 bytes with no padding.
constexpr unsigned int kSignatureText = 40;
// Deciphered signatures are compared through a working copy of this size.
constexpr unsigned int kSignatureWork = 256;
constexpr unsigned int kKeyBytes = 8;

// Not const because the store's methods take char*.
char kKeyName[] = "key";
char kKey2Name[] = "key2";

bool IsBuiltInKey(const unsigned char* key8) {
    return std::memcmp(key8, ciphora::kDefaultKey, kKeyBytes) == 0 ||
           std::memcmp(key8, ciphora::kSecondKey, kKeyBytes) == 0;
}

unsigned char HexDigit(unsigned int value) {
    return static_cast<unsigned char>(value < 10 ? '0' + value : 'A' + value - 10);
}

// '9' (0x39) gives 9 and 'A' (0x41) gives 10.
unsigned int DigitValue(unsigned char c) { return c > 0x40 ? c - 0x37u : c - 0x30u; }

}  // namespace

// Adding a field here breaks the build, which keeps the object's layout that of CDES2.
static_assert(sizeof(CDigitalSign) == sizeof(CDES2), "the signer holds nothing beyond the cipher");

CDigitalSign::CDigitalSign() { Initialize(nullptr); }

void CDigitalSign::Initialize(char* key) {
    if (key != nullptr) {
        InitializeKey(key, 0);
        return;
    }
    // Zeroed so the text read always ends in a zero before it is passed to InitializeKey.
    unsigned char stored[CDESKey::kValueCapacity] = {};
    ReadKey(stored);
    InitializeKey(reinterpret_cast<char*>(stored), 0);
}

int CDigitalSign::Encrypt(char* out, unsigned char* text) {
    return EncryptEx(reinterpret_cast<char*>(text), kSignatureText, out);
}

int CDigitalSign::EncryptEx(char* data, unsigned int length, char* out) {
    unsigned int produced = 0;
    EncryptAnyLength(data, length, 0, &produced);
    if (out != nullptr && produced != 0) std::memcpy(out, GetCiphertextAnyLength(), produced);
    return static_cast<int>(produced);
}

int CDigitalSign::GetEncryptLength() {
    // Any 40-character text gives the same length. The digits only fill the buffer, and the null
    // out skips the copy.
    unsigned char text[] = "0123456789012345678901234567890123456789";
    return Encrypt(nullptr, text);
}

int CDigitalSign::Decrypt(char* signature, unsigned int length, unsigned char* text) {
    // Only the first 40 deciphered bytes are compared, so a longer signature is cut to the copy.
    // Enciphering the text and comparing it with the signature decides the same for a signature of
    // 40 bytes or more, and there is nothing to compare in a shorter one.
    unsigned int deciphered = 0;
    // Example: a 48-byte signature deciphers 6 blocks, deciphered is 48, and bytes 0 to 39 are
    // compared.
    DecryptAnyLength(signature, std::min(length, kSignatureWork), 0, &deciphered);
    char work[kSignatureWork] = {};
    std::memcpy(work, GetPlaintextAnyLength(), deciphered);
    return deciphered >= kSignatureText && std::memcmp(work, text, kSignatureText) == 0 ? 1 : 0;
}

int CDigitalSign::DecryptEx(char* data, unsigned int length, char* out) {
    unsigned int produced = 0;
    DecryptAnyLength(data, length, 0, &produced);
    if (out != nullptr && produced != 0) std::memcpy(out, GetPlaintextAnyLength(), produced);
    return static_cast<int>(produced);
}

unsigned long CDigitalSign::ReadValue(char* name, unsigned char* out) {
    CDESKey store;
    return static_cast<unsigned long>(store.RetrieveRegistryKey(name, out));
}

unsigned long CDigitalSign::ReadKey(unsigned char* out) { return ReadValue(kKeyName, out); }

unsigned long CDigitalSign::ReadKey2(unsigned char* out) { return ReadValue(kKey2Name, out); }

unsigned long CDigitalSign::ReadKey(char* key, char* key2) {
    if (key2 != nullptr) ReadKey2(reinterpret_cast<unsigned char*>(key2));
    if (key != nullptr) ReadKey(reinterpret_cast<unsigned char*>(key));
    return 0;
}

unsigned long CDigitalSign::SetKey(unsigned char* key, unsigned char* key2) {
    CDESKey store;
    long first = 0;
    if (key != nullptr) first = store.UpdateRegistryKey(kKeyName, key);
    if (key2 != nullptr) {
        long result = store.UpdateRegistryKey(kKey2Name, key2);
        // A later failure does not replace the first one.
        if (first == 0) first = result;
    }
    return static_cast<unsigned long>(first);
}

bool CDigitalSign::IsValidKey() {
    unsigned char stored[CDESKey::kValueCapacity] = {};
    ReadKey(stored);
    // The buffer was zeroed, so a zero first byte means the store holds no key. The default is
    // then stored and loaded into slot 0.
    if (stored[0] == 0) {
        std::memcpy(stored, ciphora::kDefaultKey, kKeyBytes);
        CDESKey store;
        store.UpdateRegistryKey(kKeyName, stored);
        Initialize(reinterpret_cast<char*>(stored));
    }
    return stored[0] != 0;
}

bool CDigitalSign::IsValidKey(unsigned char* key8) {
    unsigned char stored[CDESKey::kValueCapacity] = {};
    ReadKey(stored);
    // A built-in key replaces only the local copy of the stored key, so the comparison below then
    // succeeds while the store is left as it was.
    if (IsBuiltInKey(key8)) {
        std::memcpy(stored, key8, kKeyBytes);
        // The terminator cuts the text to 8 characters even when the store held a longer one.
        stored[kKeyBytes] = 0;
        Initialize(reinterpret_cast<char*>(stored));
    }
    return std::memcmp(stored, key8, kKeyBytes) == 0;
}

void CDigitalSign::HexToANSI(unsigned char* data, unsigned char* text, int count) {
    for (int i = 0; i < count; ++i) {
        // Example: 0x3A gives 'A' and then '3'.
        text[2 * i] = HexDigit(data[i] & 0x0F);
        text[2 * i + 1] = HexDigit(data[i] >> 4);
    }
}

void CDigitalSign::ANSIToHex(unsigned char* text, unsigned char* data, int count) {
    for (int i = 0; i < count; ++i)
        data[i] = static_cast<unsigned char>((DigitValue(text[2 * i]) << 4) | DigitValue(text[2 * i + 1]));
}

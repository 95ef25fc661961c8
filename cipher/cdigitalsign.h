#pragma once
// The signer of image signature blocks: a DES cipher whose key slot 0 holds the stored signing key
// (value "key" of the key store; its first 8 characters are the DES key). Every store access opens
// the current user's store key, works and closes it. Texts read from the store go into buffers of
// CDESKey::kValueCapacity bytes, zeroed first.

#include "cipher/cdes2.h"
#include "cipher/export.h"

class CIPHORA_API CDigitalSign : public CDES2 {
public:
    // Loads the stored key; a missing or empty one gives the all-zero DES key.
    CDigitalSign();

    // Loads key, or the stored key when key is null, into slot 0 (a longer key is cut to 8 in place).
    void Initialize(char* key);

    // Enciphers 40 bytes of text; copies the 40 result bytes to out unless null; returns 40.
    int Encrypt(char* out, unsigned char* text);
    // Enciphers length bytes; copies the padded result to out unless null; returns its length (0 when
    // the request is too long for the cipher).
    int EncryptEx(char* data, unsigned int length, char* out);
    // The length of the signature of a 40-character text: 40.
    int GetEncryptLength();
    // 1 when signature (length bytes, whole blocks) matches the 40-byte text, else 0.
    int Decrypt(char* signature, unsigned int length, unsigned char* text);
    // Deciphers length bytes (whole blocks); copies length bytes to out unless null; returns length
    // (0 when the request is too long for the cipher).
    int DecryptEx(char* data, unsigned int length, char* out);

    // The stored "key" into out (left untouched when missing); the store's result.
    unsigned long ReadKey(unsigned char* out);
    // The stored "key2" into out.
    unsigned long ReadKey2(unsigned char* out);
    // "key2" into key2 and "key" into key, each when not null; returns 0.
    unsigned long ReadKey(char* key, char* key2);
    // Stores key as "key" and key2 as "key2", each when not null; the first failure's result, else 0.
    // The key in use is not changed.
    unsigned long SetKey(unsigned char* key, unsigned char* key2);

    // Makes sure a key is stored: an empty store gets the default key, which is then loaded. True
    // when a key is at hand.
    bool IsValidKey();
    // True when the first 8 bytes of key8 are a built-in key (which is then loaded) or the first 8
    // characters of the stored key. The store is not written.
    bool IsValidKey(unsigned char* key8);

    // count bytes as pairs of upper-case hex digits, the low nibble's digit first; no terminator.
    static void HexToANSI(unsigned char* data, unsigned char* text, int count);
    // count digit pairs into bytes, the first digit the high nibble (upper-case digits only).
    static void ANSIToHex(unsigned char* text, unsigned char* data, int count);

private:
    static unsigned long ReadValue(char* name, unsigned char* out);
};

#pragma once
// DES (FIPS 46) on single 8-byte blocks and on byte strings of any length (ECB, zero padding), with
// two key slots. Bits are held one per byte (0 or 1), most significant bit of each byte first. Every
// result stays in a buffer of the object until the next operation of its kind.

#include "cipher/export.h"

class CIPHORA_API CDES2 {
public:
    // The any-length buffers hold this many bytes (each followed by a terminating zero).
    static constexpr unsigned int kAnyLengthCapacity = 1024;

    CDES2();

    // Clears every field, both key schedules included.
    void Initialize();
    // Sets up key slot 0 or 1 from the first 8 characters of key (shorter texts count as padded with
    // zero bytes). Clears the whole object first, so the other slot is erased too. A text longer than
    // 8 characters is cut in place to 8. Another slot number changes nothing.
    void InitializeKey(char* key, unsigned int slot);

    // One 8-byte block with the slot's schedule; the result goes to the ciphertext (plaintext) bits
    // and bytes.
    void EncryptData(char* block, unsigned int slot);
    void DecryptData(char* block, unsigned int slot);

    // length bytes in 8-byte blocks, the last one padded with zeros (length 0 gives one zero block);
    // *outLength = 8 * ceil(length / 8), at least 8. A result longer than the buffer is refused:
    // nothing is enciphered and *outLength is 0.
    void EncryptAnyLength(char* data, unsigned int length, unsigned int slot, unsigned int* outLength);
    // Deciphers ceil(length / 8) whole blocks of data (at least one; the caller supplies whole
    // blocks) and keeps their first length bytes; *outLength = length. A length above the buffer is
    // refused: nothing is deciphered and *outLength is 0.
    void DecryptAnyLength(char* data, unsigned int length, unsigned int slot, unsigned int* outLength);

    // The last ciphertext as 64 '0'/'1' characters and a zero.
    char* GetCiphertextInBinary();
    // The last ciphertext as 16 upper-case hex digits and a zero.
    char* GetCiphertextInHex();
    // The 8 bytes of the last ciphertext (no terminator).
    char* GetCiphertextInBytes();
    // The 8 bytes of the last plaintext and a zero.
    char* GetPlaintext();
    char* GetCiphertextAnyLength();
    char* GetPlaintextAnyLength();

    // bits[i] = bit i of bytes, for i below bitCount.
    static void Bytes2Bits(char* bytes, char* bits, unsigned int bitCount);
    // Zeroes bitCount / 8 bytes, then sets bit i of bytes from bits[i].
    static void Bits2Bytes(char* bytes, char* bits, unsigned int bitCount);
    // The low 4 bits of value, most significant first, into bits[0..3].
    static void Int2Bits(unsigned int value, char* bits);
    // bitCount / 4 upper-case hex digits from bits (no terminator).
    static void Bits2Hex(char* hex, char* bits, unsigned int bitCount);
    // bitCount bits from the first bitCount / 4 characters of hex; a character up to 0x40 (as a
    // signed byte) counts as c - 0x30, any other as c - 0x37, and the low 4 bits of that value are
    // used. hex is overwritten with the converted values.
    static void Hex2Bits(char* hex, char* bits, unsigned int bitCount);

private:
    static constexpr unsigned int kSlots = 2;
    static constexpr unsigned int kRounds = 16;

    void CreateSubKey(char* bits56, unsigned int slot);
    void FunctionF(char* left, char* right, unsigned int round, unsigned int slot);
    void CipherBlock(char* block, unsigned int slot, bool decipher, char* bitsOut, char* bytesOut);
    static void InitialPermuteData(char* bits64, char* out64);
    static void ExpansionR(char* right32, char* out48);
    static void XOR(char* a, char* b, unsigned int count, char* out);
    static void CompressFuncS(char* in48, char* out32);
    static void PermutationP(char* in32, char* out32);

    char subKeys_[kSlots][kRounds][48];
    char ciphertextBits_[64];
    char plaintextBits_[64];
    char ciphertextBytes_[8];
    char plaintextBytes_[8];
    char ciphertextBinary_[64 + 1];
    char ciphertextHex_[16 + 1];
    char plaintextText_[8 + 1];
    char ciphertextAnyLength_[kAnyLengthCapacity + 1];
    char plaintextAnyLength_[kAnyLengthCapacity + 1];
};

/*
 * Encrypts and decrypts 64-bit blocks with a Feistel cipher that keeps one bit per char, built
 * from the standard's tables. InitializeKey turns a key of up to 8 bytes into one 48-bit subkey
 * per round in a slot. EncryptData and DecryptData run CipherBlock with that slot and leave their
 * results in member buffers, which the Get methods return. The any-length methods split data into
 * zero-padded 8-byte blocks and gather each block's output in their own buffer. Every call
 * overwrites the shared buffers, so a result must be read before the next call.
 */
#include "cipher/cdes2.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// The tables count bits from 1, as the standard prints them.
constexpr unsigned char kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr unsigned char kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};

constexpr unsigned char kExpansion[48] = {
    32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
    12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
    22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

constexpr unsigned char kPermutation[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr unsigned char kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
    10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

constexpr unsigned char kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
    23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
    44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

constexpr unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr unsigned char kSBoxes[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

// Output bit i is input bit table[i] - 1, because the tables count from 1; for example
// kInitialPermutation[0] is 58, so out[0] = in[57]. The input must be at least as long as the
// table's largest entry.
template <size_t N>
void Permute(const unsigned char (&table)[N], const char* in, char* out) {
    for (size_t i = 0; i < N; ++i) out[i] = in[table[i] - 1];
}

// Blocks of an any-length request: ceil(length / 8), at least one.
uint64_t BlockCount(unsigned int length) { return std::max<uint64_t>(1, (uint64_t{length} + 7) / 8); }

}  // namespace

CDES2::CDES2() { Initialize(); }

void CDES2::Initialize() {
    // This clears subKeys_ for every slot, not only one, so keying a slot leaves any slot keyed
    // earlier with all-zero subkeys.
    std::memset(subKeys_, 0, sizeof subKeys_);
    std::memset(ciphertextBits_, 0, sizeof ciphertextBits_);
    std::memset(plaintextBits_, 0, sizeof plaintextBits_);
    std::memset(ciphertextBytes_, 0, sizeof ciphertextBytes_);
    std::memset(plaintextBytes_, 0, sizeof plaintextBytes_);
    std::memset(ciphertextBinary_, 0, sizeof ciphertextBinary_);
    std::memset(ciphertextHex_, 0, sizeof ciphertextHex_);
    std::memset(plaintextText_, 0, sizeof plaintextText_);
    std::memset(ciphertextAnyLength_, 0, sizeof ciphertextAnyLength_);
    std::memset(plaintextAnyLength_, 0, sizeof plaintextAnyLength_);
}

void CDES2::InitializeKey(char* key, unsigned int slot) {
    // An out-of-range slot returns before anything is cleared.
    if (slot >= kSlots) return;
    Initialize();
    char keyBytes[8] = {};
    if (key != nullptr) {
        size_t length = std::strlen(key);
        // A key longer than 8 bytes is cut in the caller's own buffer by zeroing everything past
        // the eighth byte. A shorter or null key is padded with zero bytes.
        if (length > 8) std::memset(key + 8, 0, length - 8);
        std::memcpy(keyBytes, key, std::min<size_t>(length, 8));
    }
    char keyBits[64];
    Bytes2Bits(keyBytes, keyBits, 64);
    char bits56[56];
    Permute(kPermutedChoice1, keyBits, bits56);
    CreateSubKey(bits56, slot);
}

void CDES2::CreateSubKey(char* bits56, unsigned int slot) {
    char halves[56];
    std::memcpy(halves, bits56, 56);
    for (unsigned int round = 0; round < kRounds; ++round) {
        // The two 28-bit halves rotate left separately, and the rotations add up from round to
        // round. The sixteen kShifts entries sum to 28, so after the last round each half is back
        // where it started.
        std::rotate(halves, halves + kShifts[round], halves + 28);
        std::rotate(halves + 28, halves + 28 + kShifts[round], halves + 56);
        Permute(kPermutedChoice2, halves, subKeys_[slot][round]);
    }
}

void CDES2::FunctionF(char* left, char* right, unsigned int round, unsigned int slot) {
    char expanded[48];
    // Right is expanded from 32 to 48 bits and mixed with this round's subkey. The S-boxes reduce
    // it back to 32 bits, and P permutes it before it is XORed into left in place. Right itself is
    // not changed.
    ExpansionR(right, expanded);
    XOR(expanded, subKeys_[slot][round], 48, expanded);
    char reduced[32];
    CompressFuncS(expanded, reduced);
    char permuted[32];
    PermutationP(reduced, permuted);
    XOR(left, permuted, 32, left);
}

void CDES2::CipherBlock(char* block, unsigned int slot, bool decipher, char* bitsOut, char* bytesOut) {
    char bits[64];
    Bytes2Bits(block, bits, 64);
    char permuted[64];
    InitialPermuteData(bits, permuted);
    char left[32];
    char right[32];
    std::memcpy(left, permuted, 32);
    std::memcpy(right, permuted + 32, 32);
    for (unsigned int i = 0; i < kRounds; ++i) {
        // Decryption runs the same rounds but takes the subkeys in reverse order. The swap after
        // each round makes the new left half the next round's right input.
        FunctionF(left, right, decipher ? kRounds - 1 - i : i, slot);
        std::swap(left, right);
    }
    // The last exchange is undone by joining the right half first.
    char joined[64];
    std::memcpy(joined, right, 32);
    std::memcpy(joined + 32, left, 32);
    // bitsOut must hold 64 chars and bytesOut 8 bytes.
    Permute(kFinalPermutation, joined, bitsOut);
    Bits2Bytes(bytesOut, bitsOut, 64);
}

void CDES2::EncryptData(char* block, unsigned int slot) {
    if (slot >= kSlots) return;
    // The result replaces ciphertextBits_ and ciphertextBytes_. With an out-of-range slot, the
    // previous result stays in place.
    CipherBlock(block, slot, false, ciphertextBits_, ciphertextBytes_);
}

void CDES2::DecryptData(char* block, unsigned int slot) {
    if (slot >= kSlots) return;
    CipherBlock(block, slot, true, plaintextBits_, plaintextBytes_);
}

void CDES2::EncryptAnyLength(char* data, unsigned int length, unsigned int slot, unsigned int* outLength) {
    uint64_t blocks = BlockCount(length);
    // Example: a length of 13 gives 2 blocks and 16 output bytes, and the last 3 input bytes are
    // zero padding. A length of 0 still encrypts one all-zero block and reports 8.
    if (slot >= kSlots || blocks * 8 > kAnyLengthCapacity) {
        ciphertextAnyLength_[0] = 0;
        *outLength = 0;
        return;
    }
    for (uint64_t b = 0; b < blocks; ++b) {
        char block[8] = {};
        uint64_t offset = b * 8;
        // Only the bytes that are left are copied into a partial block; the rest of the block
        // stays zero.
        if (offset < length) std::memcpy(block, data + offset, std::min<uint64_t>(8, length - offset));
        EncryptData(block, slot);
        std::memcpy(ciphertextAnyLength_ + offset, ciphertextBytes_, 8);
    }
    ciphertextAnyLength_[blocks * 8] = 0;
    *outLength = static_cast<unsigned int>(blocks * 8);
}

void CDES2::DecryptAnyLength(char* data, unsigned int length, unsigned int slot, unsigned int* outLength) {
    // This checks the length itself against the capacity, not the rounded-up block count.
    if (slot >= kSlots || length > kAnyLengthCapacity) {
        plaintextAnyLength_[0] = 0;
        *outLength = 0;
        return;
    }
    uint64_t blocks = BlockCount(length);
    for (uint64_t b = 0; b < blocks; ++b) {
        uint64_t offset = b * 8;
        // Each block is read as a full 8 bytes at data + offset, so data must hold
        // BlockCount(length) * 8 bytes.
        DecryptData(data + offset, slot);
        // Only the first length bytes are kept. Decrypting 16 ciphertext bytes with length 13
        // therefore drops the padding, while passing 16 keeps it. A length of 0 decrypts one block
        // and returns an empty string.
        if (offset < length)
            std::memcpy(plaintextAnyLength_ + offset, plaintextBytes_, std::min<uint64_t>(8, length - offset));
    }
    plaintextAnyLength_[length] = 0;
    *outLength = length;
}

char* CDES2::GetCiphertextInBinary() {
    // The bits are written as '0' and '1' chars from the last encryption, most significant bit
    // first.
    for (unsigned int i = 0; i < 64; ++i) ciphertextBinary_[i] = static_cast<char>('0' + ciphertextBits_[i]);
    ciphertextBinary_[64] = 0;
    return ciphertextBinary_;
}

char* CDES2::GetCiphertextInHex() {
    // The 64 bits become 16 uppercase hex digits.
    Bits2Hex(ciphertextHex_, ciphertextBits_, 64);
    ciphertextHex_[16] = 0;
    return ciphertextHex_;
}

char* CDES2::GetCiphertextInBytes() { return ciphertextBytes_; }

char* CDES2::GetPlaintext() {
    // A zero byte inside the plaintext ends the returned string early for C string functions.
    std::memcpy(plaintextText_, plaintextBytes_, 8);
    plaintextText_[8] = 0;
    return plaintextText_;
}

char* CDES2::GetCiphertextAnyLength() { return ciphertextAnyLength_; }

char* CDES2::GetPlaintextAnyLength() { return plaintextAnyLength_; }

void CDES2::Bytes2Bits(char* bytes, char* bits, unsigned int bitCount) {
    // Bit i is bit 7 - i % 8 of byte i / 8, so the first byte 0xA0 gives 1, 0, 1, 0, 0, 0, 0, 0.
    for (unsigned int i = 0; i < bitCount; ++i)
        bits[i] = static_cast<char>((static_cast<unsigned char>(bytes[i / 8]) >> (7 - i % 8)) & 1);
}

void CDES2::Bits2Bytes(char* bytes, char* bits, unsigned int bitCount) {
    // The bytes are cleared first, and then only set bits are ORed in. Only the low bit of each
    // char counts.
    std::memset(bytes, 0, bitCount / 8);
    for (unsigned int i = 0; i < bitCount; ++i)
        if (bits[i] & 1) bytes[i / 8] = static_cast<char>(bytes[i / 8] | (0x80 >> (i % 8)));
}

void CDES2::Int2Bits(unsigned int value, char* bits) {
    // The low 4 bits of value are written most significant first, so 11 gives 1, 0, 1, 1.
    for (unsigned int i = 0; i < 4; ++i) bits[i] = static_cast<char>((value >> (3 - i)) & 1);
}

void CDES2::Bits2Hex(char* hex, char* bits, unsigned int bitCount) {
    std::memset(hex, 0, bitCount / 4);
    for (unsigned int i = 0; i < bitCount / 4; ++i) {
        const char* nibble = bits + 4 * i;
        // Each nibble char must be 0 or 1 for the digit to fall in 0 to 15.
        int value = (nibble[0] << 3) | (nibble[1] << 2) | (nibble[2] << 1) | nibble[3];
        hex[i] = static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
    }
}

void CDES2::Hex2Bits(char* hex, char* bits, unsigned int bitCount) {
    // The caller's hex buffer is overwritten in place with digit values. Chars up to 0x40 are
    // treated as digits and the rest as letters. 'A' (0x41) becomes 10, and lowercase 'a' (0x61)
    // becomes 42, which the & 0x0F mask also turns into 10.
    std::memset(bits, 0, bitCount);
    for (unsigned int i = 0; i < bitCount / 4; ++i) {
        signed char c = static_cast<signed char>(hex[i]);
        hex[i] = static_cast<char>(c <= 0x40 ? c - 0x30 : c - 0x37);
        Int2Bits(static_cast<unsigned char>(hex[i]) & 0x0F, bits + 4 * i);
    }
}

void CDES2::InitialPermuteData(char* bits64, char* out64) { Permute(kInitialPermutation, bits64, out64); }

void CDES2::ExpansionR(char* right32, char* out48) { Permute(kExpansion, right32, out48); }

void CDES2::XOR(char* a, char* b, unsigned int count, char* out) {
    // This works element by element, so out may be the same buffer as a, as FunctionF uses it.
    for (unsigned int i = 0; i < count; ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
}

void CDES2::CompressFuncS(char* in48, char* out32) {
    for (unsigned int box = 0; box < 8; ++box) {
        const char* group = in48 + 6 * box;
        // The first and sixth bits pick the row and the middle four pick the column. For example,
        // in box 0, bits 0, 1, 1, 0, 1, 1 give row 1 and column 13, which holds 5 and is written
        // out as 0, 1, 0, 1.
        int row = (group[0] << 1) | group[5];
        int column = (group[1] << 3) | (group[2] << 2) | (group[3] << 1) | group[4];
        Int2Bits(kSBoxes[box][row][column], out32 + 4 * box);
    }
}

void CDES2::PermutationP(char* in32, char* out32) { Permute(kPermutation, in32, out32); }

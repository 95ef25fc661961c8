/*
 * Builds and checks the signature block laid out in the header. PacketDigitallySign loads the
 * stored key into the cipher and calls WriteBlock up to four times. Each try picks a random
 * offset, turns the sampled bytes into hex text, enciphers it, masks the key with the text, adds
 * the CRC-7 and then deciphers its own output to confirm. ParseDigitallySign reverses the steps:
 * it checks the CRC and cipher length, rebuilds the sample text with ReadSample, unmasks the key
 * from it and deciphers with that key.
 */
#include "image/keys/csysds.h"

#include <cstring>

#include "cipher/cdeskey.h"
#include "image/errorline.h"
#include "image/kimgstatus.h"
#include "internal/crc.h"
#include "platform/bounds.h"
#include "platform/debugsink.h"
#include "platform/random.h"

namespace {

constexpr unsigned int kKeyBytes = 8;
constexpr unsigned int kMaskAt = 2;
constexpr unsigned int kOffsetAt = 10;
constexpr unsigned int kCipherAt = 12;
// The CRC byte follows the cipher text at 12 + 40 = 52, the last of the 53 bytes.
constexpr unsigned int kCrcAt = kCipherAt + CsysDs::kCipherLength;
// Type 5 samples 20 bytes as hex text; types 3 and 4 take 40 bytes as they are.
constexpr unsigned int kHexSampleBytes = CsysDs::kCipherLength / 2;
constexpr unsigned int kLowestOffset = 4;
// Each WriteBlock call draws a new random offset, so a retry samples other data.
constexpr int kAttempts = 4;

constexpr const char* kBanner =
    "*************************************** DES *****************************************\n";

void Banner(const char* line) {
    plat::OutputDebugString(kBanner);
    plat::OutputDebugString(line);
    plat::OutputDebugString(kBanner);
}

void HexText(const unsigned char* bytes, unsigned int count, unsigned char* text) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < count; ++i) {
        text[2 * i] = static_cast<unsigned char>(kDigits[bytes[i] >> 4]);
        text[2 * i + 1] = static_cast<unsigned char>(kDigits[bytes[i] & 0x0F]);
    }
    text[2 * count] = 0;
}

int DecryptFailed() {
    plat::OutputDebugString(kBanner);
    KimgErrorLine("ERROR: Decrypt digitally sign is failed.\n");
    plat::OutputDebugString(kBanner);
    return KIMG_SIGN_DECRYPT_ERROR;
}

}  // namespace

CsysDs::CsysDs() : type_(kSignType) { sign_.IsValidKey(); }

unsigned short CsysDs::GetDigitallySignLength() {
    if (type_ != kSignType) return 0;
    // The encrypt length (40) plus the 13 fixed bytes: type, length, 8-byte mask, 2-byte offset
    // and CRC.
    return static_cast<unsigned short>(sign_.GetEncryptLength() + 13);
}

void CsysDs::SetDefaultDS() { sign_.IsValidKey(); }

unsigned int CsysDs::SampleOffset(unsigned int length) {
    // Worked through for length 100: a draw of 2 becomes 6, and a draw of 95 is pulled back to 60
    // so that 40 bytes fit. For length 30 the 40-byte clamp is skipped and the 20-byte one caps
    // the offset at 10. The caller ensures length is at least 20, so length - 20 does not wrap.
    unsigned int offset = static_cast<unsigned int>(plat::Rand()) % length;
    if (offset < kLowestOffset) offset += kLowestOffset;
    if (length >= kCipherLength && offset > length - kCipherLength) offset = length - kCipherLength;
    // Short data: the sample still has to lie inside it.
    if (offset > length - kHexSampleBytes) offset = length - kHexSampleBytes;
    return offset;
}

int CsysDs::PacketDigitallySign(const unsigned char* data, unsigned int length, unsigned char* block) {
    if (type_ != kSignType) return KIMG_OK;
    if (length < kHexSampleBytes) return KIMG_SIGN_ERROR;
    // The mask names the stored key, so the text is enciphered with that key too.
    unsigned char key[CDESKey::kValueCapacity] = {};
    sign_.ReadKey(key);
    sign_.Initialize(reinterpret_cast<char*>(key));
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        if (WriteBlock(data, length, key, block)) return KIMG_OK;
    return KIMG_SIGN_ERROR;
}

bool CsysDs::WriteBlock(const unsigned char* data, unsigned int length, const unsigned char* key,
                        unsigned char* block) {
    unsigned int offset = SampleOffset(length);
    block[kOffsetAt] = static_cast<unsigned char>(offset & 0xFF);
    block[kOffsetAt + 1] = static_cast<unsigned char>(offset >> 8);
    SampleText text;
    HexText(data + offset, kHexSampleBytes, text);
    if (sign_.Encrypt(reinterpret_cast<char*>(block + kCipherAt), text) != static_cast<int>(kCipherLength))
        return false;
    block[0] = static_cast<unsigned char>(kSignType);
    block[1] = static_cast<unsigned char>(kCipherLength);
    // Only the first 8 hex digits mask the key, so a verifier must rebuild the same text from the
    // data to unmask it.
    for (unsigned int i = 0; i < kKeyBytes; ++i) block[kMaskAt + i] = static_cast<unsigned char>(key[i] ^ text[i]);
    char check[kCipherLength];
    sign_.DecryptEx(reinterpret_cast<char*>(block + kCipherAt), kCipherLength, check);
    // The CRC is written even when the check below fails; a retry then overwrites the offset,
    // cipher, mask and CRC.
    block[kCrcAt] = CRC7_CALC(block, kCrcAt);
    return std::memcmp(check, text, kCipherLength) == 0;
}

bool CsysDs::ReadSample(unsigned char type, const unsigned char* data, unsigned int dataLength,
                        unsigned int offset, SampleText text) {
    unsigned int count = type == kSignType ? kHexSampleBytes : kCipherLength;
    // An offset taken from the block is refused when its sample would run past dataLength.
    if (data == nullptr || !plat::Fits(offset, count, dataLength)) return false;
    if (type == kSignType) {
        HexText(data + offset, count, text);
    } else {
        std::memcpy(text, data + offset, count);
        text[count] = 0;
    }
    return true;
}

int CsysDs::ParseDigitallySign(const unsigned char* block, unsigned int blockLength, unsigned int* position,
                               const unsigned char* data, unsigned int dataLength) {
    unsigned char work[kBlockSize];
    if (block == nullptr || blockLength < kBlockSize || block[1] != kCipherLength) {
        Banner("* CRC INVALID.\n");
        return KIMG_OK;
    }
    // Working on a copy leaves the caller's block unchanged.
    std::memcpy(work, block, kBlockSize);
    if (CRC7_CALC(work, kCrcAt) != work[kCrcAt]) {
        Banner("* CRC INVALID.\n");
        return KIMG_OK;
    }
    unsigned char type = work[0];
    if (type != 3 && type != 4 && type != kSignType) return KIMG_OK;
    // The offset is little-endian: bytes 0x34 and 0x12 give 0x1234.
    unsigned int offset = work[kOffsetAt] | (work[kOffsetAt + 1] << 8);
    SampleText text;
    if (!ReadSample(type, data, dataLength, offset, text)) return DecryptFailed();
    unsigned char key[kKeyBytes + 1] = {};
    // The key is rebuilt as mask XOR text, so it equals the signing key only when this data's
    // sample matches the one that was signed.
    for (unsigned int i = 0; i < kKeyBytes; ++i) key[i] = static_cast<unsigned char>(work[kMaskAt + i] ^ text[i]);
    if (sign_.IsValidKey(key)) {
        // Decipher with the key the block names, whatever the cipher held before.
        sign_.Initialize(reinterpret_cast<char*>(key));
        // A return of 1 counts as verified, and the 53-byte block is then consumed.
        if (sign_.Decrypt(reinterpret_cast<char*>(work + kCipherAt), kCipherLength, text) == 1) {
            *position += kBlockSize;
            return KIMG_OK;
        }
    }
    return DecryptFailed();
}

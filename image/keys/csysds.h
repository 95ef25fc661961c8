#pragma once
// The signature block of signed images: 20 data bytes sampled at a random offset, written as 40
// hex digits and enciphered with the signing key, the key masked by that text, and a CRC-7.
//
//   0  type (5 written; 3, 4 and 5 read)      10  sample offset, u16 little-endian
//   1  cipher length L (40)                   12  L cipher bytes
//   2  8-byte key mask                        52  CRC-7 of bytes 0 to 51
//
// The block authenticates little: the mask gives the key away to anyone holding the image, and a
// block made with a built-in key verifies everywhere.

#include "cipher/cdigitalsign.h"
#include "image/export.h"

class FIMBREL_API CsysDs {
public:
    static constexpr unsigned short kSignType = 5;
    static constexpr unsigned int kCipherLength = 40;
    static constexpr unsigned int kBlockSize = kCipherLength + 13;

    // Stores the default signing key when none is stored.
    CsysDs();

    unsigned short GetDigitallySign() const { return type_; }
    void SetDigitallySign(unsigned short type) { type_ = type; }
    bool IsDigitallySign() const { return type_ == kSignType; }
    // The block size for type 5 (53), else 0.
    unsigned short GetDigitallySignLength();
    // Stores the default signing key when none is stored.
    void SetDefaultDS();

    // Writes the block (GetDigitallySignLength() bytes) for length bytes of data, enciphered with the
    // stored key. 0 when written or when the type makes no blocks; KIMG_SIGN_ERROR when no block
    // could be made (data shorter than the 20 sampled bytes).
    int PacketDigitallySign(const unsigned char* data, unsigned int length, unsigned char* block);
    // Checks the block (blockLength bytes available) against dataLength bytes of signed data. 0 and
    // *position advanced past the block when it verifies; 0 with *position unchanged when there is no
    // sound block (CRC, cipher length or size wrong) or its type is not read; KIMG_SIGN_DECRYPT_ERROR
    // when its sample does not lie in the data or its key or cipher text does not match.
    int ParseDigitallySign(const unsigned char* block, unsigned int blockLength, unsigned int* position,
                           const unsigned char* data, unsigned int dataLength);

private:
    // 40 hex digits and a zero.
    using SampleText = unsigned char[kCipherLength + 1];

    bool WriteBlock(const unsigned char* data, unsigned int length, const unsigned char* key,
                    unsigned char* block);
    static unsigned int SampleOffset(unsigned int length);
    static bool ReadSample(unsigned char type, const unsigned char* data, unsigned int dataLength,
                           unsigned int offset, SampleText text);

    CDigitalSign sign_;
    unsigned short type_;
};

// Signature blocks from a file: the first byte gives how many of the following bytes belong to the
// block (0-63); the rest is the signed data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "image/keys/csysds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static CsysDs signer;
    if (size == 0) return 0;
    size_t blockLength = input[0] & 0x3F;
    if (blockLength > size - 1) blockLength = size - 1;
    // Exact-size copies, so any read past either shows.
    std::vector<unsigned char> block(input + 1, input + 1 + blockLength);
    std::vector<unsigned char> data(input + 1 + blockLength, input + size);
    unsigned int position = 0;
    int result = signer.ParseDigitallySign(block.data(), static_cast<unsigned int>(block.size()), &position,
                                           data.data(), static_cast<unsigned int>(data.size()));
    if (result == 0 && position != 0 && position != CsysDs::kBlockSize) __builtin_trap();
    return 0;
}

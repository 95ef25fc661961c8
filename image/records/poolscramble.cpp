/*
 * XORs a buffer with one of three 32-byte pool keys. Applying it twice restores the data.
 */
#include "image/records/poolscramble.h"

#include "fimbrel_keys/imagekeys.h"

namespace {

constexpr unsigned kKeyCount = 3;
constexpr unsigned kKeySize = 32;

constexpr uint8_t kPoolKeys[kKeyCount][kKeySize] = {
    {FIMBREL_POOL_KEY0_BYTES},
    {FIMBREL_POOL_KEY1_BYTES},
    {FIMBREL_POOL_KEY2_BYTES},
};

}  // namespace

int POOL_XOR_SCRAMBLE(unsigned char* buf, unsigned short setting, unsigned int len) {
    if (setting >= kKeyCount || !buf) return 0;
    const uint8_t* key = kPoolKeys[setting];
    // i & 31 repeats the key every 32 bytes. This works only because kKeySize is a power of two.
    for (unsigned int i = 0; i < len; ++i) buf[i] ^= key[i & (kKeySize - 1)];
    return 0;
}

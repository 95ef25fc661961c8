/*
 * Reads a key image file's bytes directly, without the image classes, so tests can check what the
 * writers stored. PlainSS and DSPool cut pools out of an image using addresses held in its global
 * info. ReadPool splits a pool into keys along with their CRC results. AllCrcsValid chains these
 * checks in order: global info, main SS, backup SS, then each DS copy.
 */
#include "tests/image_keys/keyfixture.h"

#include <algorithm>
#include <cstring>

#include "image/keys/fiheader.h"
#include "internal/crc.h"
#include "image/records/poolscramble.h"
#include "tests/support/bytes.h"
#include "tests/support/testfolder.h"

namespace keytest {

using testsupport::Peek16;
using testsupport::Peek32;
using testsupport::Poke16;

// The CRC-16 sits at 54, right after the 30 bytes it covers, so any change to those fields needs
// this call afterwards.
void ResealGlobalInfo(std::vector<uint8_t>& image) { Poke16(image, 54, CRC16_CALC(image.data() + 24, 30)); }

std::vector<StoredKey> ReadPool(const std::vector<uint8_t>& pool, size_t countAt, size_t headersAt) {
    std::vector<StoredKey> keys;
    const uint16_t count = Peek16(pool, countAt);
    for (uint32_t i = 0; i < count; ++i) {
        // Each header is 6 bytes: the first four carry the id (bits 0-10), the stored size (bits
        // 11-21) and the low 10 offset bits (bits 22-31), byte 4 holds the next 8 offset bits, and
        // byte 5 is a CRC-7 of bytes 0-4. For v = 0x4003 and byte 4 = 1 this gives id 3, stored
        // size 8 and offset 1 << 10 = 1024.
        const size_t h = headersAt + 6 * i;
        const uint32_t v = Peek32(pool, h);
        StoredKey k;
        k.id = static_cast<uint16_t>(v & 0x7FF);
        const uint32_t stored = (v >> 11) & 0x7FF;
        k.offset = (v >> 22) | uint32_t{pool.at(h + 4)} << 10;
        k.headerSealed = CRC7_CALC(pool.data() + h, 5) == pool.at(h + 5);
        // The stored size counts the trailing CRC-16, so the data is stored - 2 bytes long and its
        // CRC sits just after it.
        k.data.assign(pool.begin() + k.offset, pool.begin() + k.offset + stored - 2);
        k.dataSealed = CRC16_CALC(k.data.data(), static_cast<uint32_t>(k.data.size())) ==
                       Peek16(pool, k.offset + stored - 2);
        keys.push_back(k);
    }
    return keys;
}

std::vector<uint8_t> PlainSS(const std::vector<uint8_t>& image, bool backup) {
    // The pool runs between the SS and SH offsets (held at 32 and 36), measured from the main or
    // backup base and cut short at the file's end. It is then unscrambled with the 16-bit value at
    // 52.
    const uint32_t base = backup ? Peek32(image, 28) : Peek32(image, 24);
    const uint32_t ss = Peek32(image, 32), sh = Peek32(image, 36);
    const size_t start = base + ss;
    const size_t end = std::min<size_t>(image.size(), base + sh);
    std::vector<uint8_t> pool(image.begin() + start, image.begin() + end);
    POOL_XOR_SCRAMBLE(pool.data(), Peek16(image, 52), static_cast<unsigned>(pool.size()));
    return pool;
}

std::vector<uint8_t> DSPool(const std::vector<uint8_t>& image) {
    const uint32_t main = Peek32(image, 24);
    return std::vector<uint8_t>(image.begin() + main + Peek32(image, 40), image.begin() + main + Peek32(image, 44));
}

::testing::AssertionResult AllCrcsValid(const std::vector<uint8_t>& image) {
    if (CRC16_CALC(image.data() + 24, 30) != Peek16(image, 54)) return ::testing::AssertionFailure() << "global info";
    // Stops at the first key with a broken CRC and reports the pool, the key id and whether the
    // header or the data failed.
    auto checkKeys = [](const std::vector<StoredKey>& keys, const char* pool) -> ::testing::AssertionResult {
        for (const StoredKey& k : keys)
            if (!k.headerSealed || !k.dataSealed)
                return ::testing::AssertionFailure() << pool << " key " << k.id << (k.headerSealed ? " data" : " header");
        return ::testing::AssertionSuccess();
    };
    auto r = checkKeys(ReadPool(PlainSS(image), 0, 4), "SS");
    if (!r) return r;
    // When the backup address equals the main one, the backup SS is the same bytes, so it is
    // checked only when the two differ.
    if (Peek32(image, 28) != Peek32(image, 24)) {
        r = checkKeys(ReadPool(PlainSS(image, true), 0, 4), "backup SS");
        if (!r) return r;
    }
    const std::vector<uint8_t> ds = DSPool(image);
    // Only whole 4096-byte copies are checked, and a copy whose key count at byte 2 is zero is
    // skipped.
    for (size_t copy = 0; copy + 4096 <= ds.size(); copy += 4096) {
        std::vector<uint8_t> c(ds.begin() + copy, ds.begin() + copy + 4096);
        if (Peek16(c, 2) == 0) continue;
        r = checkKeys(ReadPool(c, 2, 6), "DS");
        if (!r) return r;
        // The CRC-16s of the copy's first 12 blocks of 256 bytes follow one after another from
        // byte 3074.
        for (unsigned b = 0; b < 12; ++b)
            if (CRC16_CALC(c.data() + 256 * b, 256) != Peek16(c, 3074 + 2 * b))
                return ::testing::AssertionFailure() << "DS copy " << copy << " block " << b;
    }
    return ::testing::AssertionSuccess();
}

std::string KeyTest::Path(const std::string& name) const { return testsupport::InTest(name); }

std::string KeyTest::WriteImage(const std::string& name, const keyimage::ImageSpec& spec) {
    const std::string path = Path(name);
    EXPECT_TRUE(keyimage::Write(path, spec));
    return path;
}

}  // namespace keytest

/*
 * Checks the key header codecs and the pool writers against fixed bytes and sizes. Each Encode
 * function is paired with its Decode, Find or Parse counterpart. SizePoolKey's counts are compared
 * with what PacketKeyHeader, PacketSHKeyHeader and PacketDHKeyHeader then lay out through a
 * KeyPoolCursor. The refusal cases check that a failed call leaves its buffer untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/keys/keyheader.h"
#include "image/kimgstatus.h"
#include "internal/crc.h"
#include "tests/image_keys/keyfixture.h"
#include "tests/support/bytes.h"

namespace {

using testsupport::Peek16;
using testsupport::Val;

using Bytes = std::vector<uint8_t>;

Bytes Header(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

CKeyMapObj Key(uint16_t id, uint32_t kind, uint32_t size) {
    Bytes data = keyimage::Pattern(id, size);
    return CKeyMapObj(id, kind, data.data(), size);
}

class KeyHeaders : public keytest::KeyTest {};

TEST_F(KeyHeaders, KnownHeaderBytes) {
    uint8_t h[11];
    ASSERT_TRUE(EncodeKeyHeader(h, 3, 8, 0x400));
    EXPECT_EQ(Header(h, 6), (Bytes{0x03, 0x40, 0x00, 0x00, 0x01, 0x35}));
    // The decoded offset field holds 64 here, since SH positions are kept in 64-byte units; the SH
    // writer test below gets the same bytes for position 4096.
    ASSERT_TRUE(EncodeKeyHeader(h, 0x580, 2, 0x1000 / 64));
    EXPECT_EQ(Header(h, 6), (Bytes{0x80, 0x15, 0x00, 0x10, 0x00, 0x37}));
    // Filled with 0xFF first, so the check shows that the DH encoder writes all seven bytes, zeros
    // included.
    std::memset(h, 0xFF, sizeof h);
    ASSERT_TRUE(EncodeDHKeyHeader(h, 0x800, 5000, 0));
    EXPECT_EQ(Header(h, 7), (Bytes{0x00, 0x88, 0x38, 0xE1, 0x00, 0x00, 0x83}));
    EncodePatchHeader(h, 2, 3, 0x1A);
    // Patch headers are 11 bytes: a 16-bit id, a 32-bit size and a 32-bit offset, low byte first,
    // followed by one check byte.
    EXPECT_EQ(Header(h, 11), (Bytes{0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x35}));
    EncodePatchHeader(h, 5, 5, 0x1D);
    EXPECT_EQ(h[10], 0x89);
}

TEST_F(KeyHeaders, DecodeInvertsEncode) {
    uint8_t h[6];
    // These are the largest values that fit: an 11-bit id, an 11-bit size and an 18-bit offset.
    ASSERT_TRUE(EncodeKeyHeader(h, 0x7FF, 0x7FF, 0x3FFFF));
    KeyHeaderFields f = DecodeKeyHeader(h);
    EXPECT_EQ(f.id, 0x7FF);
    EXPECT_EQ(f.size, 0x7FFu);
    EXPECT_EQ(f.offset, 0x3FFFFu);
    EXPECT_TRUE(IsKeyHeaderSealed(h));
    h[2] ^= 1;
    EXPECT_FALSE(IsKeyHeaderSealed(h));
}

TEST_F(KeyHeaders, FieldsThatDoNotFitAreRefused) {
    uint8_t h[7] = {};
    EXPECT_FALSE(EncodeKeyHeader(h, 0x800, 8, 0));
    EXPECT_FALSE(EncodeKeyHeader(h, 1, 0x800, 0));
    EXPECT_FALSE(EncodeKeyHeader(h, 1, 8, 0x40000));
    EXPECT_FALSE(EncodeDHKeyHeader(h, 0x1000, 1, 0));
    EXPECT_FALSE(EncodeDHKeyHeader(h, 1, 0x20000, 0));
    // Every refused call wrote nothing, so the buffer is still all zero.
    EXPECT_EQ(Header(h, 7), Bytes(7, 0));
}

TEST_F(KeyHeaders, PoolSizingPadsAndCounts) {
    struct Case {
        uint16_t id;
        uint32_t kind;
        uint32_t size;
        uint16_t count;
        uint32_t length;
    } cases[] = {
        {2, ECK_KEY_KIND_SS, 6, 1, 128},     // ids 2 and 3 fill 128 bytes
        {3, ECK_KEY_KIND_SS, 200, 1, 404},   // s + 2 >= 128: pad s + 2
        {9, ECK_KEY_KIND_SS, 5, 1, 10},      // 5 + 2 + pad 3
        {9, ECK_KEY_KIND_SS, 5000, 3, 5006},  // three chunks, each with its CRC-16
        {0x580, ECK_KEY_KIND_SH, 64, 0, 0},  // 64 bytes or fewer stay out of SH
        {0x580, ECK_KEY_KIND_SH, 65, 1, 128},
        {0x400, ECK_KEY_KIND_DS, 10, 1, 12},
        {0x800, ECK_KEY_KIND_DH, 5000, 1, 8192},
        {0x800, ECK_KEY_KIND_DH, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CKeyMapObj key = Key(c.id, c.kind, c.size);
        // Zeroed for each case, so the count and length checked come from this one key alone.
        tagConfigPoolStu counts{};
        SizePoolKey(&key, &counts);
        EXPECT_EQ(Val(counts.pool[c.kind].KeyNum), c.count) << c.id << " " << c.size;
        EXPECT_EQ(Val(counts.pool[c.kind].Length), c.length) << c.id << " " << c.size;
    }
}

TEST_F(KeyHeaders, LongSSKeyIsWrittenInChunks) {
    Bytes pool(16384, 0);
    CKeyMapObj key = Key(0x40, ECK_KEY_KIND_SS, 5000);
    // Headers go from byte 4 and data from 1024, as the header and position checks below show.
    KeyPoolCursor at{pool.data(), 4, 1024, 1024, 16384};
    ASSERT_EQ(PacketKeyHeader(&key, at), 0);
    EXPECT_EQ(at.header, 4u + 18);
    EXPECT_EQ(at.position, 1024u + 5006);
    // 2044 + 2044 + 912 = 5000. Each chunk gets the next id (0x40, 0x41, 0x42) and a stored size 2
    // larger for its CRC-16, so the data takes 5000 + 3 * 2 = 5006 bytes.
    const uint32_t pieces[3] = {2044, 2044, 912};
    uint32_t offset = 1024, done = 0;
    for (unsigned k = 0; k < 3; ++k) {
        KeyHeaderFields f = DecodeKeyHeader(pool.data() + 4 + 6 * k);
        EXPECT_EQ(f.id, 0x40 + k);
        EXPECT_EQ(f.size, pieces[k] + 2);
        EXPECT_EQ(f.offset, offset);
        EXPECT_EQ(0, std::memcmp(pool.data() + offset, key.GetData() + done, pieces[k]));
        EXPECT_EQ(Peek16(pool, offset + pieces[k]), CRC16_CALC(key.GetData() + done, pieces[k]));
        offset += pieces[k] + 2;
        done += pieces[k];
    }
}

TEST_F(KeyHeaders, WritersRefuseKeysThatDoNotFit) {
    // Filled with 0xAA, so any partial write of a refused key shows up in the comparison.
    Bytes pool(4096, 0xAA);
    const Bytes before = pool;
    struct Case {
        const char* what;
        CKeyMapObj key;
        KeyPoolCursor at;
        long (*write)(CKeyMapObj*, KeyPoolCursor&);
    } cases[] = {
        {"data past the area", Key(9, 0, 100), {pool.data(), 4, 1024, 1024, 1100}, PacketKeyHeader},
        {"header past the header area", Key(9, 0, 10), {pool.data(), 1020, 1024, 1024, 4096}, PacketKeyHeader},
        {"chunk id past 11 bits", Key(0x7FF, 0, 3000), {pool.data(), 4, 1024, 1024, 4096}, PacketKeyHeader},
        {"size 0", Key(9, 0, 0), {pool.data(), 4, 1024, 1024, 4096}, PacketKeyHeader},
        {"SH data past the area", Key(0x580, 1, 200), {pool.data(), 4, 4096, 4032, 4096}, PacketSHKeyHeader},
        {"DH below 8 KiB", Key(0x800, 3, 100), {pool.data(), 6, 1024, 1024, 4096}, PacketDHKeyHeader},
        {"DH size 0", Key(0x800, 3, 0), {pool.data(), 6, 1024, 1024, 4096}, PacketDHKeyHeader},
    };
    // In the chunk case, 3000 bytes need two chunks, and the second id would be 0x800, one past
    // the 11-bit field.
    for (Case& c : cases) {
        EXPECT_EQ(c.write(&c.key, c.at), KIMG_FAILED) << c.what;
        EXPECT_EQ(pool, before) << c.what;
    }
}

TEST_F(KeyHeaders, SHAndDHKeysInTheirUnits) {
    Bytes pool(32768, 0xFF);
    CKeyMapObj sh = Key(0x580, ECK_KEY_KIND_SH, 100);
    KeyPoolCursor at{pool.data(), 4, 4096, 4096, 32768};
    ASSERT_EQ(PacketSHKeyHeader(&sh, at), 0);
    EXPECT_EQ(Header(pool.data() + 4, 6), (Bytes{0x80, 0x15, 0x00, 0x10, 0x00, 0x37}));
    // The 100-byte SH key is padded with zeros to its 128-byte unit, so the next position is 4096
    // + 128.
    EXPECT_EQ(Bytes(pool.begin() + 4096 + 100, pool.begin() + 4096 + 128), Bytes(28, 0));
    EXPECT_EQ(at.position, 4096u + 128);

    CKeyMapObj dh = Key(0x800, ECK_KEY_KIND_DH, 5000), next = Key(0x801, ECK_KEY_KIND_DH, 10);
    std::fill(pool.begin(), pool.end(), 0xFF);
    // DH data starts at 8192, and, as the sizing case shows, a 5000-byte DH key takes a whole 8
    // KiB.
    KeyPoolCursor d{pool.data(), 6, 4096, 8192, 32768};
    ASSERT_EQ(PacketDHKeyHeader(&dh, d), 0);
    EXPECT_EQ(Header(pool.data() + 6, 7), (Bytes{0x00, 0x88, 0x38, 0xE1, 0x00, 0x00, 0x83}));
    ASSERT_EQ(PacketDHKeyHeader(&next, d), 0);
    // The second header sits at 6 + 7 = 13. Its offset field at bytes 4-5 holds the position in
    // 4096-byte units less 2: (8192 + 8192) / 4096 - 2 = 2, where the first key's 8192 gave 0.
    EXPECT_EQ(Peek16(pool, 13 + 4), 16384 / 4096 - 2);
}

TEST_F(KeyHeaders, ParseKeyHeaderResults) {
    Bytes pool(64, 0);
    CKeyMapObj key;
    ASSERT_TRUE(EncodeKeyHeader(pool.data(), 7, 1, 20));
    EXPECT_EQ(ParseKeyHeader(pool.data(), &key, 0, 64), KIMG_KEY_HEADER_ERROR);
    EXPECT_TRUE(LoggedPart("ERROR: Header list is error."));
    ASSERT_TRUE(EncodeKeyHeader(pool.data(), 7, 50, 20));
    // Size 50 from offset 20 runs to 70, past the 64-byte pool; the log shows the id and offset in
    // hex (0x14 = 20).
    EXPECT_EQ(ParseKeyHeader(pool.data(), &key, 0, 64), KIMG_KEY_OFFSET_ERROR);
    EXPECT_TRUE(LoggedPart("id(007) offset(00000014) calculate is error."));
    lines_.clear();
    pool[5] ^= 0x10;
    // With the CRC-7 byte broken, the call fails without logging anything.
    EXPECT_EQ(ParseKeyHeader(pool.data(), &key, 0, 64), KIMG_FAILED);
    EXPECT_TRUE(lines_.empty());
    EXPECT_EQ(ParseKeyHeader(pool.data(), &key, 60, 64), KIMG_FAILED);  // header past the pool
    ASSERT_TRUE(EncodeKeyHeader(pool.data(), 7, 12, 20));
    std::memcpy(pool.data() + 20, "0123456789", 10);
    ASSERT_EQ(ParseKeyHeader(pool.data(), &key, 0, 64), 0);
    EXPECT_EQ(key.GetId(), 7);
    EXPECT_EQ(key.GetSize(), 10u);
    EXPECT_EQ(key.GetPosition(), 20u);
    EXPECT_EQ(0, std::memcmp(key.GetData(), "0123456789", 10));
}

TEST_F(KeyHeaders, ParsePatchHeaderResults) {
    Bytes file(40, 0);
    EncodePatchHeader(file.data() + 4, 5, 5, 30);
    std::memcpy(file.data() + 30, "abcde", 5);
    CKeyMapObj key;
    uint32_t at = 4;
    ASSERT_EQ(ParseKeyHeaderEx(&key, &at, file.data(), 40), 0);
    // The cursor moves past the 11-byte header, from 4 to 15.
    EXPECT_EQ(at, 15u);
    EXPECT_EQ(0, std::memcmp(key.GetData(), "abcde", 5));
    EncodePatchHeader(file.data() + 15, 6, 0xFFFFFFF0u, 30);  // size past the file, and wrapping
    EXPECT_EQ(ParseKeyHeaderEx(&key, &at, file.data(), 40), KIMG_KEY_HEADER_ERROR);
    // Byte 25 is the check byte of the header at 15 (15 + 10); after a failure the cursor stays
    // where it was.
    file[25] ^= 1;
    EXPECT_EQ(ParseKeyHeaderEx(&key, &at, file.data(), 40), KIMG_FAILED);
    EXPECT_EQ(at, 15u);
    // An 11-byte header starting at 35 would run past the file's end at 40.
    at = 35;
    EXPECT_EQ(ParseKeyHeaderEx(&key, &at, file.data(), 40), KIMG_FAILED);
}

TEST_F(KeyHeaders, FindKeyHeaderStopsAtTheBuffer) {
    Bytes pool(4 + 12, 0);
    ASSERT_TRUE(EncodeKeyHeader(pool.data() + 4, 1, 4, 100));
    ASSERT_TRUE(EncodeKeyHeader(pool.data() + 10, 2, 4, 104));
    KeyHeaderFields f;
    // The 16-byte buffer holds exactly two headers, at 4 and 10.
    ASSERT_TRUE(FindKeyHeader(pool.data(), 16, 4, 0xFFFF, 2, &f));
    EXPECT_EQ(f.offset, 104u);
    EXPECT_FALSE(FindKeyHeader(pool.data(), 16, 4, 0xFFFF, 3, &f));
    // Limiting the search to one header leaves id 2 unfound.
    EXPECT_FALSE(FindKeyHeader(pool.data(), 16, 4, 1, 2, &f));
    // (16 - 4) / 6 = 2 headers fit, while a start past the length fits none.
    EXPECT_EQ(HeadersInside(16, 4, 0xFFFF, 6), 2u);
    EXPECT_EQ(HeadersInside(3, 4, 5, 6), 0u);
}

}  // namespace

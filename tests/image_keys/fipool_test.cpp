/*
 * Tests how CFiPool packs a key list into the SS, SH, DS and DH areas of an image and parses keys
 * back. Add appends a key filled with the id's pattern. Pack then calls InitPool to lay out the
 * areas, sets the encryption, and packs into a 0xFF buffer exactly as long as the main pool end.
 * The SS area is scrambled according to the setting, so the checks unscramble it with
 * POOL_XOR_SCRAMBLE before reading its headers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basalt/shdini.h"
#include "image/keys/fipool.h"
#include "image/keys/keyheader.h"
#include "image/kimgstatus.h"
#include "image/records/poolscramble.h"
#include "internal/crc.h"
#include "platform/random.h"
#include "tests/image_keys/keyfixture.h"
#include "tests/support/bytes.h"

namespace {

using keytest::ReadPool;
using testsupport::Peek16;
using Bytes = std::vector<uint8_t>;

// The key object is given a pointer to the temporary pattern and its size.
void Add(CFiPool& pool, uint16_t id, uint32_t kind, uint32_t size) {
    const Bytes data = keyimage::Pattern(id, size);
    pool.GetKeyList().push_back(std::make_unique<CKeyMapObj>(id, kind, data.data(), size));
}

Bytes Area(const Bytes& image, uint32_t addr, uint32_t size) {
    return Bytes(image.begin() + addr, image.begin() + addr + size);
}

// Fill adds keys of every kind out of order, including one SS key long enough to be split.
class Pools : public keytest::KeyTest {
protected:
    // SS keys 2, 3, 9 and 0x40 (5000 bytes), SH 0x580, DS 0x400 and 0x401, DH 0x800.
    void Fill(CFiPool& pool) {
        Add(pool, 2, ECK_KEY_KIND_SS, 6);
        Add(pool, 0x580, ECK_KEY_KIND_SH, 100);
        Add(pool, 3, ECK_KEY_KIND_SS, 64);
        Add(pool, 0x400, ECK_KEY_KIND_DS, 10);
        Add(pool, 9, ECK_KEY_KIND_SS, 5);
        Add(pool, 0x800, ECK_KEY_KIND_DH, 5000);
        Add(pool, 0x401, ECK_KEY_KIND_DS, 33);
        Add(pool, 0x40, ECK_KEY_KIND_SS, 5000);
    }
    // Packs pool into a fresh 0xFF image of its main pool end.
    Bytes Pack(CFiPool& pool, uint16_t encrypt, long expect = 0) {
        // InitPool must run first, because it sets the addresses and areas that the buffer size
        // and the length check depend on.
        pool.InitPool();
        pool.SetEncrypt(encrypt);
        Bytes image(pool.GetMainPoolEndAddr(), 0xFF);
        unsigned int length = 0;
        EXPECT_EQ(pool.PacketPool(image.data(), &length, static_cast<unsigned>(image.size())), expect);
        EXPECT_EQ(length, pool.GetMainPoolEndAddr());
        return image;
    }
};

TEST_F(Pools, PackedPoolsHoldEveryKeyWithItsCrcs) {
    CFiPool pool;
    Fill(pool);
    const Bytes image = Pack(pool, 1);

    Bytes ss = Area(image, pool.GetSSPoolAddr(), pool.GetSSMallocSize());
    POOL_XOR_SCRAMBLE(ss.data(), 1, static_cast<unsigned>(ss.size()));
    // The count is 6 because the 5000-byte key is split into chunks 0x40, 0x41 and 0x42: 2044,
    // 2044 and 912 bytes, so the last chunk starts at byte 4088.
    EXPECT_EQ(Peek16(ss, 0), 6);  // 2, 3, 9 and three chunks of 0x40
    EXPECT_EQ(Peek16(ss, 2), static_cast<uint16_t>(~6));
    std::map<uint16_t, Bytes> seen;
    uint32_t dataEnd = 0;
    for (const auto& k : ReadPool(ss, 0, 4)) {
        EXPECT_TRUE(k.headerSealed && k.dataSealed) << k.id;
        seen[k.id] = k.data;
        dataEnd = std::max<uint32_t>(dataEnd, k.offset + static_cast<uint32_t>(k.data.size()) + 2);
    }
    EXPECT_EQ(seen[2], keyimage::Pattern(2, 6));
    EXPECT_EQ(seen[3], keyimage::Pattern(3, 64));
    const Bytes longKey = keyimage::Pattern(0x40, 5000);
    EXPECT_EQ(seen[0x42], Bytes(longKey.begin() + 4088, longKey.end()));
    // The packed order drops the pads: the keys follow each other; the rest is fill 1-254.
    EXPECT_EQ(dataEnd, pool.GetSSOffset() + (6 + 2) + (64 + 2) + (5 + 2) + 5006);
    for (size_t i = dataEnd; i < ss.size(); ++i) ASSERT_TRUE(ss[i] >= 1 && ss[i] <= 254) << i;

    // The DS area holds three identical 4096-byte copies. Each starts with the mark 0x0F 0xF0 and,
    // from 3072, another 0x0F followed by twelve CRC-16s, one for each 256-byte block of the first
    // 3072 bytes.
    const Bytes ds = Area(image, pool.GetDSPoolAddr(), pool.GetDSMallocSize());
    EXPECT_EQ(ds[0], 0x0F);
    EXPECT_EQ(ds[1], 0xF0);
    const auto dsKeys = ReadPool(ds, 2, 6);
    ASSERT_EQ(dsKeys.size(), 2u);
    EXPECT_EQ(dsKeys[1].data, keyimage::Pattern(0x401, 33));
    EXPECT_EQ(ds[3072], 0x0F);
    for (unsigned b = 0; b < 12; ++b) EXPECT_EQ(Peek16(ds, 3074 + 2 * b), CRC16_CALC(ds.data() + 256 * b, 256)) << b;
    EXPECT_EQ(Bytes(ds.begin() + 4096, ds.begin() + 8192), Bytes(ds.begin(), ds.begin() + 4096));
    EXPECT_EQ(Bytes(ds.begin() + 8192, ds.end()), Bytes(ds.begin(), ds.begin() + 4096));

    const Bytes dh = Area(image, pool.GetDHPoolAddr(), pool.GetDHMallocSize());
    // DH starts with the mark, the count 1 and its complement, and its data sits at 8192; SH data
    // sits at offset 4096.
    EXPECT_EQ(Bytes(dh.begin(), dh.begin() + 6), (Bytes{0x0F, 0xF0, 1, 0, 0xFE, 0xFF}));
    EXPECT_EQ(Bytes(dh.begin() + 4096, dh.begin() + 4096 + 13), Bytes(dh.begin(), dh.begin() + 13));
    EXPECT_EQ(Bytes(dh.begin() + 8192, dh.begin() + 8192 + 5000), keyimage::Pattern(0x800, 5000));

    const Bytes sh = Area(image, pool.GetSHPoolAddr(), pool.GetSHMallocSize());
    EXPECT_EQ(Bytes(sh.begin() + 4096, sh.begin() + 4196), keyimage::Pattern(0x580, 100));
}

TEST_F(Pools, SSKeysAreWrittenInTheShuffledOrder) {
    // With rand fixed at 0, keys 5, 6, 7 become 6, 5, 7 and then 7, 5, 6. Setting 3 leaves the SS
    // area plain, so it is read without unscrambling.
    plat::SetRandSource([] { return 0; });  // entry k swaps with entry 0
    CFiPool pool;
    Add(pool, 5, ECK_KEY_KIND_SS, 4);
    Add(pool, 6, ECK_KEY_KIND_SS, 4);
    Add(pool, 7, ECK_KEY_KIND_SS, 4);
    const Bytes image = Pack(pool, 3);
    const Bytes ss = Area(image, pool.GetSSPoolAddr(), pool.GetSSMallocSize());
    const auto keys = ReadPool(ss, 0, 4);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].id, 7);
    EXPECT_EQ(keys[1].id, 5);
    EXPECT_EQ(keys[2].id, 6);
}

TEST_F(Pools, ParsedPoolsGiveBackTheKeysAndListDSKeys) {
    CFiPool pool;
    Fill(pool);
    Bytes image = Pack(pool, 0);
    // Packing with setting 0 still scrambles SS in a way the same call undoes, so the image is
    // unscrambled in place before it is parsed.
    POOL_XOR_SCRAMBLE(image.data() + pool.GetSSPoolAddr(), 0, pool.GetSSMallocSize());

    CFiPool parsed;
    parsed.SetSSPoolAddr(pool.GetSSPoolAddr());
    parsed.SetSSMallocSize(pool.GetSSMallocSize());
    parsed.SetDSPoolAddr(pool.GetDSPoolAddr());
    parsed.SetDSMallocSize(pool.GetDSMallocSize());
    // The parser is given only the SS and DS places. The key list ends up with the six SS entries,
    // chunks counted on their own, while DS keys are only recorded in DS.ini and logged.
    ASSERT_EQ(parsed.ParsePool(image.data(), static_cast<unsigned>(image.size())), 0);
    std::map<uint16_t, Bytes> keys;
    for (const auto& k : parsed.GetKeyList()) {
        EXPECT_EQ(k->GetKind(), ECK_KEY_KIND_SS);
        keys[k->GetId()] = Bytes(k->GetData(), k->GetData() + k->GetSize());
    }
    EXPECT_EQ(keys.size(), 6u);
    EXPECT_EQ(keys[9], keyimage::Pattern(9, 5));
    EXPECT_EQ(keys.count(0x400), 0u);

    CShdIni ini;
    ini.SetFileName("DS.ini");
    EXPECT_EQ(ini.GetString(std::to_string(0x400), ""), "1");
    EXPECT_EQ(ini.GetString(std::to_string(0x401), ""), "1");
    EXPECT_EQ(ini.GetString(std::to_string(0x402), "none"), "none");
    char line[64];
    std::snprintf(line, sizeof line, "DS OFFSET = 0x%08X", pool.GetDSPoolAddr());
    EXPECT_TRUE(LoggedPart(line));

    // The second copy serves when the first does not start with 0x0F.
    image[pool.GetDSPoolAddr()] = 0;
    // Clearing the section first makes the later check show that the second DS copy supplied the
    // entry.
    ini.DeleteSection();
    EXPECT_EQ(parsed.ParseDSPool(image.data() + pool.GetDSPoolAddr(), pool.GetDSMallocSize()), 0);
    EXPECT_EQ(ini.GetString(std::to_string(0x401), ""), "1");
}

TEST_F(Pools, KeysThatDoNotFitAreRefused) {
    {
        CFiPool pool;
        Add(pool, 0x400, ECK_KEY_KIND_DS, 2000);
        // 2000 and 1000 bytes plus their headers and CRCs run past 3072, where the block CRCs
        // begin.
        Add(pool, 0x401, ECK_KEY_KIND_DS, 1000);  // would reach the block CRCs at 3072
        Pack(pool, 0, KIMG_FAILED);
        EXPECT_TRUE(LoggedPart("ERROR: Packet DS key item is failed."));
    }
    {
        CFiPool pool;
        Add(pool, 9, ECK_KEY_KIND_SS, 3000);
        pool.InitPool();
        // The SS area starts at 4096, so a 2048-byte area ends at 6144, and the 3000-byte key must
        // fail without writing past that point.
        pool.SetSSMallocSize(2048);  // an area too small for the key
        Bytes image(pool.GetMainPoolEndAddr(), 0xFF);
        unsigned int length = 0;
        EXPECT_EQ(pool.PacketPool(image.data(), &length, static_cast<unsigned>(image.size())), KIMG_FAILED);
        EXPECT_TRUE(LoggedPart("ERROR: Packet SS key item is failed."));
        // Nothing of the key was written past the shrunk area.
        EXPECT_TRUE(std::all_of(image.begin() + 4096 + 2048, image.begin() + pool.GetSHPoolAddr(),
                                [](uint8_t b) { return b == 0xFF; }));
    }
    {
        CFiPool pool;
        Add(pool, 9, ECK_KEY_KIND_SS, 10);
        pool.InitPool();
        // A buffer one byte short of the main pool end is refused before anything is written.
        Bytes image(pool.GetMainPoolEndAddr() - 1, 0xFF);  // the DH area passes the buffer
        const Bytes before = image;
        unsigned int length = 0;
        EXPECT_EQ(pool.PacketPool(image.data(), &length, static_cast<unsigned>(image.size())), KIMG_FAILED);
        EXPECT_EQ(image, before);
    }
}

TEST_F(Pools, DamagedPoolsAreRefusedInsideTheirBuffers) {
    CFiPool pool;
    Bytes ss(64, 0);
    // Only one valid header follows a count of 0xFFFF, so parsing fails, and the list may hold
    // that one key.
    testsupport::Poke16(ss, 0, 0xFFFF);  // a count far beyond the pool
    ASSERT_TRUE(EncodeKeyHeader(ss.data() + 4, 9, 6, 40));
    EXPECT_EQ(pool.ParseSSPool(ss.data(), static_cast<unsigned>(ss.size())), KIMG_FAILED);
    EXPECT_TRUE(LoggedPart("ERROR: Parse SS pool is failed."));
    EXPECT_TRUE(pool.GetKeyList().empty() || pool.GetKeyList().size() == 1);

    Bytes ds(100, 0);
    // A zero pool lacks the 0x0F mark. With the mark present, a count of 1000 cannot fit in 100
    // bytes.
    EXPECT_EQ(pool.ParseDSPool(ds.data(), static_cast<unsigned>(ds.size())), KIMG_FAILED);
    ds[0] = 0x0F;
    testsupport::Poke16(ds, 2, 1000);
    EXPECT_EQ(pool.ParseDSPool(ds.data(), static_cast<unsigned>(ds.size())), KIMG_FAILED);

    CFiPool absent;
    // Parsing fails with no SS area set, and again when the area lies past the 64-byte buffer.
    EXPECT_EQ(absent.ParsePool(ss.data(), static_cast<unsigned>(ss.size())), KIMG_FAILED);
    absent.SetSSPoolAddr(1000);  // past the image
    absent.SetSSMallocSize(4096);
    EXPECT_EQ(absent.ParsePool(ss.data(), static_cast<unsigned>(ss.size())), KIMG_FAILED);
}

TEST_F(Pools, KeyContexts) {
    CFiPool pool;
    Add(pool, 7, ECK_KEY_KIND_SS, 4);
    Add(pool, 7, ECK_KEY_KIND_SS, 8);
    uint8_t out[8];
    std::memset(out, 0xAA, sizeof out);
    // Both keys have id 7, and the first one (4 bytes) answers; the rest of out is zeroed up to
    // the 8 bytes asked for.
    ASSERT_EQ(pool.GetKeyContext(7, out, 8), 0);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{49, 50, 51, 52, 0, 0, 0, 0}));
    const uint8_t value[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(pool.SetKeyContext(7, value, 6), 0);
    unsigned int length = 2, position = 99;
    std::memset(out, 0, sizeof out);
    // Two bytes are copied, as *length asked, and *length then reports the key's size, 4; position
    // is set to 0.
    ASSERT_EQ(pool.GetKeyContextEx(7, out, &length, &position), 0);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(position, 0u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 0);  // only *length bytes were copied
    EXPECT_EQ(pool.GetKeyContext(8, out, 8), KIMG_FAILED);
    EXPECT_EQ(pool.SetKeyContext(8, value, 6), KIMG_FAILED);
}

TEST_F(Pools, SSPoolAlone) {
    CFiPool pool;
    Add(pool, 2, ECK_KEY_KIND_SS, 6);
    Add(pool, 9, ECK_KEY_KIND_SS, 5);
    pool.SetEncrypt(2);
    Bytes buffer(8192, 0);
    unsigned int length = 10;
    // length grows from its starting value rather than being overwritten. Keys are placed from
    // offset 1024, and key 2 keeps a 128-byte slot.
    ASSERT_EQ(pool.PacketSSPool(buffer.data(), &length, static_cast<unsigned>(buffer.size())), 0);
    EXPECT_EQ(length, 10u + 4096 + 4096);
    POOL_XOR_SCRAMBLE(buffer.data(), 2, 4096);
    const auto keys = ReadPool(buffer, 0, 4);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].offset, 1024u);
    EXPECT_EQ(keys[1].offset, 1024u + 128);  // key 2 keeps its pad here
    EXPECT_EQ(keys[1].data, keyimage::Pattern(9, 5));

    Bytes small(1024, 0);
    EXPECT_EQ(pool.PacketSSPool(small.data(), &length, static_cast<unsigned>(small.size())), KIMG_FAILED);
}

TEST_F(Pools, SavePool) {
    CFiPool pool;
    const uint8_t data[3] = {1, 2, 3};
    const std::string path = Path("pool.bin");
    // SavePool writes the bytes as given; a null path, a 520-character path and a missing
    // directory all fail.
    EXPECT_EQ(pool.SavePool(data, 3, path.c_str()), 0);
    EXPECT_EQ(testsupport::ReadExisting(path), (Bytes{1, 2, 3}));
    EXPECT_EQ(pool.SavePool(data, 3, nullptr), KIMG_FAILED);
    EXPECT_EQ(pool.SavePool(data, 3, std::string(520, 'a').c_str()), KIMG_FAILED);
    EXPECT_EQ(pool.SavePool(data, 3, Path("missing/x.bin").c_str()), KIMG_FAILED);
}

}  // namespace

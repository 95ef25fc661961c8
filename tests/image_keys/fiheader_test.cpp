/*
 * Tests CFiHeader, which seals and parses the 56-byte global info at the start of an image, and
 * CCfgPool, which works out pool addresses and areas from key counts and lengths. PacketHeader
 * writes three CRC-16 seals into a copy of the global info. ParseHeader checks only the pool-info
 * CRC, takes pool sizes from the gaps between addresses or from a sealed extended block at 1024,
 * and with its last flag set toggles the SS pool and its backup copy in place. Image builds a
 * sealed fixture, and SealInfoEx adds the extended block.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cipher/cdeskey.h"
#include "cipher/cdigitalsign.h"
#include "image/keys/cfgpool.h"
#include "image/keys/fiheader.h"
#include "image/kimgstatus.h"
#include "internal/crc.h"
#include "tests/image_keys/keyfixture.h"
#include "tests/support/bytes.h"

namespace {

using testsupport::Poke16;
using testsupport::Poke32;
using testsupport::Val;
using Bytes = std::vector<uint8_t>;

// A 32 KiB buffer with a sealed global info: SS at 4096, SH at 8192, DS at 12288, DH at 0x6000.
Bytes Image(uint16_t encryption, uint32_t backup = 0) {
    // Fills from byte 56 onward with i * 31 + 7 so the pools are not zero; the value depends only
    // on i mod 256. It then sets the header words and reseals the header.
    Bytes b(0x8000, 0);
    for (size_t i = 56; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
    Poke16(b, 4, 512);  // ext_total_size
    Poke16(b, 16, 4096);
    Poke32(b, 28, backup);
    Poke32(b, 32, 0x1000);
    Poke32(b, 36, 0x2000);
    Poke32(b, 40, 0x3000);
    Poke32(b, 44, 0x6000);
    Poke16(b, 48, 1);
    Poke16(b, 50, 1234);
    Poke16(b, 52, encryption);
    keytest::ResealGlobalInfo(b);
    return b;
}

// Writes a 232-byte extended block at 1024: byte 1025 is 0x33 and byte 1024 is its complement, the
// SS size goes at +8, and the CRC-16 of the first 230 bytes goes at +230.
void SealInfoEx(Bytes& b, uint32_t ssSize) {
    std::memset(b.data() + 1024, 0, 232);
    b[1025] = 0x33;
    b[1024] = static_cast<uint8_t>(~0x33);
    Poke32(b, 1024 + 8, ssSize);
    Poke16(b, 1024 + 230, CRC16_CALC(b.data() + 1024, 230));
}

class Header : public keytest::KeyTest {};

// ReadKey fails before any CFiHeader exists and succeeds with a non-zero key once one has been
// built and destroyed.
TEST_F(Header, ConstructionStoresTheDefaultSigningKey) {
    unsigned char key[CDESKey::kValueCapacity] = {};
    EXPECT_NE(CDigitalSign().ReadKey(key), 0u);
    { CFiHeader h; }
    EXPECT_EQ(CDigitalSign().ReadKey(key), 0u);
    EXPECT_NE(key[0], 0);
}

// A default header packs as 56 zero bytes, because every CRC-16 over zeros is 0.
TEST_F(Header, PacketHeaderSealsACopy) {
    CFiHeader h;
    Bytes out(56, 0xEE);
    unsigned int n = 0;
    EXPECT_EQ(h.PacketHeader(out.data(), &n), 0);
    EXPECT_EQ(n, 56u);
    EXPECT_EQ(out, Bytes(56, 0));  // the CRC-16 of zeros is 0

    h.GetGlobalPartition()->main_addr = 0x1234;
    h.GetGlobalPartition()->total_size = 7;
    h.PacketHeader(out.data(), &n);
    // The three seals cover [0,10) stored at 10, [12,22) stored at 22 and [24,54) stored at 54.
    EXPECT_EQ(testsupport::Peek16(out, 10), CRC16_CALC(out.data(), 10));
    EXPECT_EQ(testsupport::Peek16(out, 22), CRC16_CALC(out.data() + 12, 10));
    EXPECT_EQ(testsupport::Peek16(out, 54), CRC16_CALC(out.data() + 24, 30));
    // The object's own global_crc16 stays 0, so only the output copy is sealed.
    EXPECT_EQ(Val(h.GetGlobalPartition()->global_crc16), 0);
}

TEST_F(Header, PackedHeaderParsesBack) {
    CFiHeader packed;
    _tagECKGlobalInfo* g = packed.GetGlobalPartition();
    g->ext_total_size = 256;
    g->total_size = 4096;
    g->main_addr = 0;
    g->backup_addr = 0x7000;
    g->ss_addr = 0x1000;
    g->sh_addr = 0x2000;
    g->ds_addr = 0x3000;
    g->dh_addr = 0x6000;
    g->sector_num = 1;
    g->version = 4321;
    g->encryption = 2;
    Bytes image(0x8000, 0xFF);
    unsigned int n = 0;
    packed.PacketHeader(image.data(), &n);
    CFiHeader parsed;
    ASSERT_EQ(parsed.ParseHeader(image.data(), static_cast<unsigned>(image.size()), false), 0);
    Bytes a(56), b(56);
    packed.PacketHeader(a.data(), &n);
    parsed.PacketHeader(b.data(), &n);
    EXPECT_EQ(a, b);
    // The version field 4321 reads back as 432 through GetVersion(true). A non-zero backup address
    // means double mode, and the DH size 0x1000 is backup 0x7000 minus DH 0x6000.
    EXPECT_EQ(parsed.GetVersion(true), 432);
    EXPECT_TRUE(parsed.IsDoubleMode());
    EXPECT_EQ(parsed.GetDHPoolSize(), 0x1000u);
}

// Flipping bytes 3 and 20, inside the first two CRC areas, still parses. Byte 40 lies in the
// pool-info area, so flipping it gives KIMG_CRC_ERROR, and a 40-byte buffer is too short for the
// header.
TEST_F(Header, OnlyThePoolInfoCrcIsChecked) {
    Bytes b = Image(0);
    b[3] ^= 0xFF;
    b[20] ^= 0xFF;
    CFiHeader h;
    EXPECT_EQ(h.ParseHeader(b.data(), static_cast<unsigned>(b.size()), false), 0);
    b[40] ^= 1;
    EXPECT_EQ(h.ParseHeader(b.data(), static_cast<unsigned>(b.size()), false), KIMG_CRC_ERROR);
    EXPECT_TRUE(LoggedPart("ERROR: Parse Global Partition Info is failed!"));
    EXPECT_EQ(h.ParseHeader(b.data(), 40, false), KIMG_FAILED);
}

// For settings 0, 1 and 2, the SS area [0x1000,0x2000) and its backup [0x5000,0x6000) change while
// [0x2000,0x5000) stays the same. A second parse restores the original bytes, so the change is a
// toggle.
TEST_F(Header, DecryptTogglesTheSSPool) {
    for (uint16_t enc : {0, 1, 2}) {
        const Bytes first = Image(enc, 0x4000);  // double mode: backup SS at 0x5000
        Bytes b = first;
        CFiHeader h;
        ASSERT_EQ(h.ParseHeader(b.data(), static_cast<unsigned>(b.size()), true), 0);
        EXPECT_TRUE(LoggedPart("* DECRYPT SUCCESS "));
        EXPECT_NE(Bytes(b.begin() + 0x1000, b.begin() + 0x2000), Bytes(first.begin() + 0x1000, first.begin() + 0x2000));
        EXPECT_NE(Bytes(b.begin() + 0x5000, b.begin() + 0x6000), Bytes(first.begin() + 0x5000, first.begin() + 0x6000));
        EXPECT_EQ(Bytes(b.begin() + 0x2000, b.end() - 0x3000), Bytes(first.begin() + 0x2000, first.end() - 0x3000));
        ASSERT_EQ(h.ParseHeader(b.data(), static_cast<unsigned>(b.size()), true), 0);
        EXPECT_EQ(b, first) << enc;
    }
}

TEST_F(Header, BackupCopyIsToggledAsFarAsTheBufferHoldsIt) {
    const Bytes first = Image(1, 0x4000);  // backup SS at 0x5000-0x5FFF
    // Cuts the buffer at 0x5800, halfway through the backup SS copy.
    Bytes b(first.begin(), first.begin() + 0x5800);
    CFiHeader h;
    ASSERT_EQ(h.ParseHeader(b.data(), static_cast<unsigned>(b.size()), true), 0);
    Bytes main(b.begin() + 0x1000, b.begin() + 0x1800), backup(b.begin() + 0x5000, b.end());
    // The fill repeats every 0x4000 bytes, so both copies toggle alike, the backup up to the end.
    EXPECT_EQ(main, backup);
    EXPECT_NE(backup, Bytes(first.begin() + 0x5000, first.begin() + 0x5800));
}

// None of these cases toggles anything, but the parse still returns 0: setting 3, a buffer one
// byte short of the SH address 0x2000, and an SS address 0x2800 past the SH address 0x2000.
TEST_F(Header, DecryptLeavesWhatItMustNotTouch) {
    struct Case {
        const char* what;
        uint16_t encryption;
        unsigned length;
        uint32_t ssOffset;
    } cases[] = {
        {"setting 3", 3, 0x8000, 0x1000},
        {"buffer shorter than main + sh", 0, 0x1FFF, 0x1000},
        {"offsets that do not rise", 0, 0x8000, 0x2800},
    };
    for (const Case& c : cases) {
        Bytes b = Image(c.encryption);
        Poke32(b, 32, c.ssOffset);
        keytest::ResealGlobalInfo(b);
        const Bytes before = b;
        CFiHeader h;
        EXPECT_EQ(h.ParseHeader(b.data(), c.length, true), 0) << c.what;
        EXPECT_EQ(b, before) << c.what;
    }
}

// The fill at 1024 is not a valid block, so the SS size falls back to SH minus SS, 0x1000. A
// sealed block replaces only the SS size; SH stays computed.
TEST_F(Header, InfoExSizesReplaceComputedOnes) {
    Bytes b = Image(3);
    CFiHeader h;
    ASSERT_EQ(h.ParseHeader(b.data(), static_cast<unsigned>(b.size()), false), 0);
    EXPECT_TRUE(LoggedPart("ERROR: Parse global info ex is failed!"));
    EXPECT_EQ(h.GetPoolSizeEx(ECK_POOL_SS), 0x1000u);

    SealInfoEx(b, 0x800);
    ASSERT_EQ(h.ParseHeader(b.data(), static_cast<unsigned>(b.size()), false), 0);
    EXPECT_EQ(h.GetPoolSizeEx(ECK_POOL_SS), 0x800u);
    EXPECT_EQ(h.GetPoolSizeEx(ECK_POOL_SH), 0x1000u);

    // Byte 1100 lies inside the 230 bytes the block's CRC covers.
    b[1100] ^= 1;  // CRC now wrong: rejected and zeroed
    ASSERT_EQ(h.ParseHeader(b.data(), static_cast<unsigned>(b.size()), false), 0);
    EXPECT_TRUE(LoggedPart("ERROR: global info ex crc is wrong!"));
    EXPECT_EQ(h.GetPoolSizeEx(ECK_POOL_SS), 0x1000u);

    SealInfoEx(b, 0x800);  // a buffer that ends before the block does not read it
    // 1255 bytes is one short of 1024 + 232, so the block is not read and the earlier size stays.
    EXPECT_EQ(h.ParseHeaderEx(b.data(), 1255), KIMG_FAILED);
    EXPECT_EQ(h.GetPoolSizeEx(ECK_POOL_SS), 0x1000u);
}

// Each size is the next address minus this one. DH ends at the backup address in double mode and
// at the buffer end otherwise, so cutting at 0x3800 gives DS 0x800 and DH 0. An area past the end
// gets size 0, which the loop checks for every pool.
TEST_F(Header, PoolSizes) {
    struct Case {
        const char* what;
        uint32_t main;
        uint32_t backup;
        unsigned length;
        uint32_t ss, sh, ds, dh;
    } cases[] = {
        {"single", 0, 0, 0x8000, 0x1000, 0x1000, 0x3000, 0x1000},
        {"single, cut by the buffer", 0, 0, 0x3800, 0x1000, 0x1000, 0x800, 0},
        {"double", 0, 0x6800, 0x8000, 0x1000, 0x1000, 0x3000, 0x800},
        {"main past 0 is held to the buffer", 0x2000, 0x2000, 0x8000, 0x1000, 0x1000, 0x3000, 0},
    };
    for (const Case& c : cases) {
        Bytes b = Image(3, c.backup);
        Poke32(b, 24, c.main);
        keytest::ResealGlobalInfo(b);
        CFiHeader h;
        ASSERT_EQ(h.ParseHeader(b.data(), c.length, false), 0) << c.what;
        EXPECT_EQ(h.GetSSPoolSize(), c.ss) << c.what;
        EXPECT_EQ(h.GetSHPoolSize(), c.sh) << c.what;
        EXPECT_EQ(h.GetDSPoolSize(), c.ds) << c.what;
        EXPECT_EQ(h.GetDHPoolSize(), c.dh) << c.what;
        for (unsigned char i = 0; i < 4; ++i)
            EXPECT_LE(uint64_t{h.GetPoolAddr(i)} + h.GetPoolSize(i), std::max<uint64_t>(c.length, h.GetPoolAddr(i)))
                << c.what;
    }
}

// A parse that fails on the CRC keeps the sizes from the last parse that succeeded.
TEST_F(Header, SizesOfAFailedParseStay) {
    Bytes a = Image(3), bad = Image(3);
    CFiHeader h;
    ASSERT_EQ(h.ParseHeader(a.data(), static_cast<unsigned>(a.size()), false), 0);
    bad[54] ^= 1;
    EXPECT_EQ(h.ParseHeader(bad.data(), static_cast<unsigned>(bad.size()), false), KIMG_CRC_ERROR);
    EXPECT_EQ(h.GetDSPoolSize(), 0x3000u);
}

TEST_F(Header, Accessors) {
    Bytes b = Image(2, 0x4000);
    CFiHeader h;
    ASSERT_EQ(h.ParseHeader(b.data(), static_cast<unsigned>(b.size()), false), 0);
    EXPECT_EQ(h.GetVersion(true), 123);
    EXPECT_EQ(h.GetVersion(false), 1234);
    h.GetGlobalPartition()->version = 999;
    EXPECT_EQ(h.GetVersion(true), 999);
    EXPECT_EQ(h.GetEncrypt(), 2);
    EXPECT_EQ(h.GetDeviceType(), 0);
    // The device size is (ext_total_size + total_size) KiB, here (512 + 4096) * 1024, and the
    // backup SS address is 0x4000 + 0x1000. Index 9 is past the four pools, so GetPoolAddr returns
    // 0.
    EXPECT_EQ(h.GetDeviceSize(), (512u + 4096u) * 1024u);
    EXPECT_TRUE(h.IsDoubleMode());
    EXPECT_EQ(h.GetSSPoolBackupAddr(), 0x5000u);
    EXPECT_EQ(h.GetDHPoolAddr(), 0x6000u);
    EXPECT_EQ(h.GetPoolAddr(9), 0u);
    uint8_t info[12];
    h.GetHeaderInfo(info);
    EXPECT_EQ(info[0], 0x00);
    EXPECT_EQ(info[1], 0x02);  // 512 KiB
    EXPECT_EQ(info[7], 0x10);  // 4096 KiB
    h.SetImageName("a.kfi");
    // A copy keeps the image name and the sizes.
    CFiHeader copy = h;
    EXPECT_EQ(copy.GetImageName(), "a.kfi");
    EXPECT_EQ(copy.GetSSPoolSize(), h.GetSSPoolSize());
}

// A zero config gives the default layout: addresses 4096, 8192, 12288 and 0x6000, a main end of
// 0x7000, and a DS length equal to the DS area minus its 1024 offset.
TEST_F(Header, PoolLayout) {
    CCfgPool pool;
    tagConfigPoolStu zero{};
    pool.SetPool(&zero);
    struct {
        uint32_t addr, offset, area;
    } expect[4] = {{4096, 1024, 4096}, {8192, 4096, 4096}, {12288, 1024, 0x3000}, {0x6000, 1024, 4096}};
    for (unsigned short i = 0; i < 4; ++i) {
        EXPECT_EQ(pool.GetPoolAddr(i), expect[i].addr) << i;
        EXPECT_EQ(pool.GetOffset(i), expect[i].offset) << i;
        EXPECT_EQ(pool.GetMallocSize(i), expect[i].area) << i;
    }
    EXPECT_EQ(pool.GetMainPoolEndAddr(), 0x7000u);
    EXPECT_EQ(pool.GetDSLength(), 0x3000u - 1024);

    tagConfigPoolStu counts{};
    counts.pool[ECK_POOL_SS] = {200, 0, 3000, 0, 0};
    counts.pool[ECK_POOL_SH] = {2, 0, 128, 0, 0};
    counts.pool[ECK_POOL_DS] = {3, 0, 999, 0, 0};
    counts.pool[ECK_POOL_DH] = {1, 0, 5000, 0, 0};
    // SetPool is expected to leave the encryption setting at 0 even though SetEncrypt(2) was
    // called before it.
    pool.SetEncrypt(2);
    pool.SetPool(&counts);
    EXPECT_EQ(pool.GetEncryptSetting(), 0);
    EXPECT_EQ(pool.GetSSOffset(), 2048u);  // 6 * 200 + 4 up to 1 KiB
    // 3000 bytes round up to 3072. The SS area of 8192 is offset 2048 plus 3072, which is 5120,
    // rounded up to a multiple of 4096.
    EXPECT_EQ(pool.GetSSLength(), 3072u);
    EXPECT_EQ(pool.GetSSMallocSize(), 8192u);
    EXPECT_EQ(pool.GetSHPoolAddr(), 4096u + 8192);
    EXPECT_EQ(pool.GetSHOffset(), 4096u);
    EXPECT_EQ(pool.GetSHLength(), 4096u);
    EXPECT_EQ(pool.GetDSOffset(), 1024u);
    EXPECT_EQ(pool.GetDHOffset(), 8192u);
    EXPECT_EQ(pool.GetDHLength(), 8192u);
    EXPECT_EQ(pool.GetDHMallocSize(), 16384u);
    EXPECT_EQ(pool.GetMainPoolEndAddr(), 4096u + 8192 + 8192 + 0x3000 + 16384);

    // After the DS address moves, RecalcMallocSize stretches the SH area to reach it and leaves DH
    // as it was; ResetPool then drops the SS pool, and the main end falls back to 4096.
    pool.SetDSPoolAddr(0x10000);
    pool.RecalcMallocSize();
    EXPECT_EQ(pool.GetSHMallocSize(), 0x10000u - pool.GetSHPoolAddr());
    EXPECT_EQ(pool.GetDHMallocSize(), 16384u);
    pool.ResetPool();
    EXPECT_FALSE(pool.IsSSPool());
    EXPECT_EQ(pool.GetMainPoolEndAddr(), 4096u);
}

}  // namespace

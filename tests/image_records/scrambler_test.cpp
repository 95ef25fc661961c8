/*
 * Checks the three XOR scramblers of the records library: CRawEncrypt's user-code and random-key
 * scramblers, keyed by a KSYS_BOOT_PROTECT_INFO passed in through SetProtectInfo, and
 * POOL_XOR_SCRAMBLE, keyed by a setting number. Protect records get fixed random bytes and a fixed
 * id, so every key byte can be worked out by hand. UpdateCurrentConfig fills a caller's record
 * from the unique id in encrypt.ini and from the platform random source. The fixture resets that
 * source after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "basalt/shdini.h"
#include "image/records/poolscramble.h"
#include "image/records/rawencrypt.h"
#include "platform/random.h"
#include "tests/image_records/recordfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/programfoldertest.h"

namespace {

using testsupport::Val;

// Each byte is i*13+1 wrapped to 8 bits, for example 1, 14, 27, so any nonzero key changes some
// byte and a comparison with the original shows it.
std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(i * 13 + 1);
    return d;
}

// A code longer than userCode is cut to the field. A shorter one leaves the rest of the field
// zero, from the value-initialised record.
KSYS_BOOT_PROTECT_INFO Protect(const char* code) {
    KSYS_BOOT_PROTECT_INFO p{};
    std::memcpy(p.userCode, code, std::min(std::strlen(code), sizeof p.userCode));
    const uint8_t random[4] = {0x11, 0x22, 0x33, 0x44};
    const uint8_t id[8] = {1, 2, 4, 8, 16, 32, 64, 128};
    std::memcpy(p.random, random, 4);
    std::memcpy(p.uniqueId, id, 8);
    return p;
}

// UpdateCurrentConfig and ClearCurrentConfig read and write this unique_id entry of encrypt.ini.
void WriteUniqueId(const std::string& id) {
    CShdIni ini;
    ini.SetFileName("encrypt.ini");
    ini.WriteString("unique_id", id);
}

class Scramblers : public testsupport::ProgramFolderTest {
protected:
    // The fake random source is cleared before the base teardown so it cannot reach a later test.
    void TearDown() override {
        plat::SetRandSource(nullptr);
        ProgramFolderTest::TearDown();
    }
};

// Each scrambler XORs a key into the data, so a second run restores it. The check that the first
// run changes the data proves the key is not all zero for these inputs.
TEST_F(Scramblers, EveryScramblerTwiceRestoresTheData) {
    const std::vector<uint8_t> plain = Data(1000);
    KSYS_BOOT_PROTECT_INFO p = Protect("CODE1234");
    CRawEncrypt enc;
    enc.SetProtectInfo(&p);
    auto twice = [&](const char* what, const std::function<void(uint8_t*, unsigned)>& scramble) {
        std::vector<uint8_t> d(plain);
        scramble(d.data(), static_cast<unsigned>(d.size()));
        EXPECT_NE(d, plain) << what;
        scramble(d.data(), static_cast<unsigned>(d.size()));
        EXPECT_EQ(d, plain) << what;
    };

    twice("user code", [&](uint8_t* d, unsigned n) { enc.PackdataUserCode(d, n); });
    for (unsigned char type : {0, 1, 2, 9}) {
        twice("random", [&](uint8_t* d, unsigned n) { enc.PackdataRandom(d, n, type); });
    }
    for (unsigned short setting : {0, 1, 2}) {
        twice("pool", [&](uint8_t* d, unsigned n) { EXPECT_EQ(POOL_XOR_SCRAMBLE(d, setting, n), 0); });
    }
}

// Only an even number of code bytes is used. With "ABC" byte i is keyed with code[i % 2], so byte
// 3 gets 'B'. A code of zero or one byte leaves the data as it was.
TEST_F(Scramblers, UserCodeIsCutToAnEvenLength) {
    const std::vector<uint8_t> plain = Data(10);
    struct Case {
        const char* code;
        size_t used;
    } cases[] = {{"", 0}, {"A", 0}, {"AB", 2}, {"ABC", 2}, {"ABCD", 4}, {"0123456789ABCDEF", 16}};
    for (const Case& c : cases) {
        KSYS_BOOT_PROTECT_INFO p = Protect(c.code);
        CRawEncrypt enc;
        enc.SetProtectInfo(&p);
        std::vector<uint8_t> d = plain;
        enc.PackdataUserCode(d.data(), static_cast<unsigned>(d.size()));
        for (size_t i = 0; i < d.size(); ++i) {
            uint8_t key = c.used ? static_cast<uint8_t>(c.code[i % c.used]) : 0;
            EXPECT_EQ(d[i], plain[i] ^ key) << c.code << " " << i;
        }
    }
}

TEST_F(Scramblers, RandomKeyFromRandomBytesAndUniqueId) {
    KSYS_BOOT_PROTECT_INFO p = Protect("");
    CRawEncrypt enc;
    enc.SetProtectInfo(&p);
    // The id bytes XOR to 1^4^16^64 = 0x55 (even) and 2^8^32^128 = 0xAA (odd).
    const uint8_t pairs[3][2] = {{0x11 ^ 0x55, 0x22 ^ 0xAA}, {0x22 ^ 0x55, 0x33 ^ 0xAA}, {0x33 ^ 0x55, 0x44 ^ 0xAA}};
    const unsigned char types[4] = {0, 1, 2, 9};
    const int pairOf[4] = {0, 1, 2, 1};
    // The data is zero, so the output is the key itself. Type 0 pairs random bytes 0 and 1, type 1
    // bytes 1 and 2, type 2 bytes 2 and 3, and type 9 gives type 1's pair. Each byte is then XORed
    // with the id parity byte of its own index parity, so byte 0 of type 0 is 0x11^0x55.
    for (int t = 0; t < 4; ++t) {
        std::vector<uint8_t> d(6, 0);
        enc.PackdataRandom(d.data(), 6, types[t]);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(d[i], pairs[pairOf[t]][i & 1]) << int(types[t]) << " " << i;
    }
    std::vector<uint8_t> d = Data(8);
    // Types 3 and 4 leave the data unchanged.
    enc.PackdataRandom(d.data(), 8, 3);
    EXPECT_EQ(d, Data(8));
    enc.PackdataRandom(d.data(), 8, 4);
    EXPECT_EQ(d, Data(8));
}

TEST_F(Scramblers, PoolScrambleRepeatsItsKeyEvery32Bytes) {
    std::vector<uint8_t> zero(70, 0);
    // Scrambling zeros writes out the key stream itself, so equal bytes 32 apart show a 32-byte
    // key.
    POOL_XOR_SCRAMBLE(zero.data(), 1, 70);
    EXPECT_EQ(zero[32], zero[0]);
    EXPECT_EQ(zero[64], zero[0]);
    EXPECT_EQ(zero[33], zero[1]);

    std::vector<uint8_t> k0(32, 0), k2(32, 0);
    POOL_XOR_SCRAMBLE(k0.data(), 0, 32);
    POOL_XOR_SCRAMBLE(k2.data(), 2, 32);
    EXPECT_NE(k0, k2);

    const std::vector<uint8_t> plain = Data(64);
    // These settings have no key: the call still returns 0 but changes nothing.
    for (unsigned short setting : {3, 100, 0xFFFF}) {
        std::vector<uint8_t> d = plain;
        EXPECT_EQ(POOL_XOR_SCRAMBLE(d.data(), setting, 64), 0);
        EXPECT_EQ(d, plain);
    }
}

TEST_F(Scramblers, UniqueIdAndRandomBytesGoIntoTheCallersRecord) {
    // The first eight characters are passed over. The next sixteen are read as eight hex bytes,
    // and the rest is ignored.
    WriteUniqueId("ABCDEF01" "0102030405060708" "1122334455667788");
    int next = 0;
    const int values[4] = {254, 255, 0x7FFF, 3};
    plat::SetRandSource([&] { return values[next++ % 4]; });

    KSYS_BOOT_PROTECT_INFO target;
    std::memset(&target, 0xEE, sizeof target);
    CRawEncrypt enc;
    enc.UpdateCurrentConfig(&target);
    // Each random byte is the source value modulo 255, so 255 gives 0 and 0x7FFF gives 127. Magic
    // and CRC keep the 0xEE fill, so the call does not seal the target.
    const uint8_t random[4] = {254, 0, 0x7FFF % 255, 3};
    EXPECT_EQ(0, std::memcmp(target.random, random, 4));
    const uint8_t id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(target.uniqueId, id, 8));
    EXPECT_EQ(Val(target.crc16), 0xEEEE);
    EXPECT_EQ(Val(target.magic), 0xEEEE);

    // The object's own copy is untouched: its random key is still all zero.
    std::vector<uint8_t> d(4, 0x5A);
    enc.PackdataRandom(d.data(), 4, 0);
    EXPECT_EQ(d, std::vector<uint8_t>(4, 0x5A));
}

TEST_F(Scramblers, ShortLongAndOddUniqueIds) {
    struct Case {
        std::string stored;
        std::vector<uint8_t> id;
    } cases[] = {
        {"", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"12345678", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"12345678AABB", {0xAA, 0xBB, 0, 0, 0, 0, 0, 0}},
        {"12345678" + std::string(200, 'F'), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"12345678A1B2C3x4", {0xA1, 0xB2, 0xC3, 0, 0, 0, 0, 0}},
    };
    // A pair that is not hex, like "x4", ends the id there with zeros after it. A long string
    // still fills only eight bytes. With the real random source each byte stays below 255.
    for (const Case& c : cases) {
        WriteUniqueId(c.stored);
        KSYS_BOOT_PROTECT_INFO target{};
        CRawEncrypt enc;
        enc.UpdateCurrentConfig(&target);
        EXPECT_EQ(std::vector<uint8_t>(target.uniqueId, target.uniqueId + 8), c.id) << c.stored;
        for (uint8_t r : target.random) EXPECT_LT(r, 255) << c.stored;
    }
}

TEST_F(Scramblers, ClearCurrentConfigEmptiesTheStoredId) {
    WriteUniqueId("1234567800112233");
    CRawEncrypt enc;
    enc.ClearCurrentConfig();
    CShdIni ini;
    ini.SetFileName("encrypt.ini");
    // The key is still present with an empty value, since the default "unset" is not returned.
    EXPECT_EQ(ini.GetString("unique_id", "unset"), "");
}

}  // namespace

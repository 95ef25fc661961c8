#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cipher/builtinkeys.h"
#include "cipher/ciphora.h"
#include "image/fimbrel.h"
#include "internal/crc.h"
#include "platform/debugsink.h"
#include "platform/random.h"
#include "tests/support/bytes.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;

namespace {

using Block = std::vector<unsigned char>;

std::vector<unsigned char> Data(size_t n) {
    std::vector<unsigned char> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(i * 37 + 11);
    return d;
}

// The sample offset, little-endian at bytes 10 and 11.
unsigned Offset(const Block& b) { return testsupport::Peek16(b, 10); }

void Reseal(Block& b) { b[52] = CRC7_CALC(b.data(), 52); }

// Moves the key store elsewhere, as another machine would have it.
void UseMachine(const std::string& name) {
    ::setenv("STATION_KEYSTORE_DIR", InTest(name).c_str(), 1);
}

void StoreKey(std::string key) {
    CDigitalSign sign;
    ASSERT_EQ(sign.SetKey(reinterpret_cast<unsigned char*>(key.data()), nullptr), 0u);
}

struct Capture {
    Capture() { plat::SetDebugCapture([this](const std::string& l) { text += l; }); }
    ~Capture() { plat::SetDebugCapture({}); }
    std::string text;
};

const std::string kBanner =
    "*************************************** DES *****************************************\n";

Block Pack(CsysDs& ds, const std::vector<unsigned char>& data, int expected = KIMG_OK) {
    Block b(CsysDs::kBlockSize, 0xEE);
    EXPECT_EQ(ds.PacketDigitallySign(data.data(), static_cast<unsigned>(data.size()), b.data()), expected);
    return b;
}

int Parse(CsysDs& ds, const Block& b, const std::vector<unsigned char>& data, unsigned* position) {
    return ds.ParseDigitallySign(b.data(), static_cast<unsigned>(b.size()), position, data.data(),
                                 static_cast<unsigned>(data.size()));
}

// A block of type 3 or 4: 40 data bytes enciphered as they are.
Block RawBlock(unsigned char type, const std::vector<unsigned char>& data, unsigned offset, const char* key) {
    Block b(CsysDs::kBlockSize, 0);
    b[0] = type;
    b[1] = 40;
    testsupport::Poke16(b, 10, static_cast<uint16_t>(offset));
    std::string k(key, 8);
    CDES2 des;
    des.InitializeKey(k.data(), 0);
    std::vector<unsigned char> text(data.begin() + offset, data.begin() + offset + 40);
    unsigned n = 0;
    des.EncryptAnyLength(reinterpret_cast<char*>(text.data()), 40, 0, &n);
    std::memcpy(b.data() + 12, des.GetCiphertextAnyLength(), 40);
    for (int i = 0; i < 8; ++i) b[2 + i] = static_cast<unsigned char>(key[i] ^ text[i]);
    Reseal(b);
    return b;
}

}  // namespace

TEST(SignatureBlock, FreshObjectAndOtherTypes) {
    CsysDs ds;
    EXPECT_EQ(ds.GetDigitallySign(), 5);
    EXPECT_TRUE(ds.IsDigitallySign());
    EXPECT_EQ(ds.GetDigitallySignLength(), 53);
    CDigitalSign sign;
    unsigned char stored[CDESKey::kValueCapacity] = {};
    EXPECT_EQ(sign.ReadKey(stored), 0u);
    EXPECT_STREQ(reinterpret_cast<char*>(stored), ciphora::kDefaultKey);

    ds.SetDigitallySign(0);
    EXPECT_FALSE(ds.IsDigitallySign());
    EXPECT_EQ(ds.GetDigitallySignLength(), 0);
    Block b = Pack(ds, Data(100));
    EXPECT_EQ(b, Block(53, 0xEE));
}

TEST(SignatureBlock, PackThenParse) {
    CsysDs ds;
    std::vector<unsigned char> data = Data(100);
    Capture lines;
    Block b = Pack(ds, data);
    EXPECT_EQ(b[0], 5);
    EXPECT_EQ(b[1], 40);
    EXPECT_GE(Offset(b), 4u);
    EXPECT_LE(Offset(b), 60u);
    EXPECT_EQ(b[52], CRC7_CALC(b.data(), 52));
    unsigned position = 22;
    EXPECT_EQ(Parse(ds, b, data, &position), KIMG_OK);
    EXPECT_EQ(position, 22u + 53u);
    EXPECT_EQ(lines.text, "");
    EXPECT_EQ(lines.text.find(ciphora::kDefaultKey), std::string::npos);
}

TEST(SignatureBlock, DamagedBlocks) {
    CsysDs ds;
    std::vector<unsigned char> data = Data(100);
    Block good = Pack(ds, data);

    // A flipped cipher byte (CRC made good again) does not verify.
    Block cipher = good;
    cipher[30] ^= 0x40;
    Reseal(cipher);
    Capture lines;
    unsigned position = 7;
    EXPECT_EQ(Parse(ds, cipher, data, &position), KIMG_SIGN_DECRYPT_ERROR);
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(lines.text, kBanner + "ERROR: Decrypt digitally sign is failed.\n" + kBanner);

    // A wrong CRC is no block: 0, position unchanged.
    Block crc = good;
    crc[52] ^= 0x02;
    lines.text.clear();
    EXPECT_EQ(Parse(ds, crc, data, &position), KIMG_OK);
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(lines.text, kBanner + "* CRC INVALID.\n" + kBanner);

    // Another cipher length, or a block cut short, is no block either.
    Block length = good;
    length[1] = 20;
    Reseal(length);
    lines.text.clear();
    EXPECT_EQ(Parse(ds, length, data, &position), KIMG_OK);
    EXPECT_EQ(lines.text, kBanner + "* CRC INVALID.\n" + kBanner);
    Block shortBlock(good.begin(), good.begin() + 52);
    EXPECT_EQ(Parse(ds, shortBlock, data, &position), KIMG_OK);
    EXPECT_EQ(position, 7u);

    // A type that is not read is passed over unchecked.
    Block type = good;
    type[0] = 7;
    Reseal(type);
    lines.text.clear();
    EXPECT_EQ(Parse(ds, type, data, &position), KIMG_OK);
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(lines.text, "");
}

TEST(SignatureBlock, SampleOffsetsOutsideTheData) {
    CsysDs ds;
    std::vector<unsigned char> data = Data(100);
    Block good = Pack(ds, data);
    // Offsets whose sample reaches past the data (the last one that fits is 80 for type 5 and 60
    // for types 3 and 4).
    struct Case {
        unsigned offset;
        unsigned char type;
    } cases[] = {{81, 5}, {99, 5}, {0xFFFF, 5}, {61, 3}, {0xFFFF, 4}};
    for (const Case& c : cases) {
        Block b = good;
        b[0] = c.type;
        testsupport::Poke16(b, 10, static_cast<uint16_t>(c.offset));
        Reseal(b);
        unsigned position = 0;
        // The data lies on the heap with nothing after it, so a read past it shows.
        EXPECT_EQ(Parse(ds, b, data, &position), KIMG_SIGN_DECRYPT_ERROR) << c.offset;
        EXPECT_EQ(position, 0u) << c.offset;
    }
    unsigned position = 0;
    EXPECT_EQ(ds.ParseDigitallySign(good.data(), 53, &position, nullptr, 0), KIMG_SIGN_DECRYPT_ERROR);
}

TEST(SignatureBlock, RawTypesAreRead) {
    CsysDs ds;
    std::vector<unsigned char> data = Data(120);
    for (unsigned char type : {3, 4}) {
        Block b = RawBlock(type, data, 80, ciphora::kSecondKey);
        unsigned position = 0;
        EXPECT_EQ(Parse(ds, b, data, &position), KIMG_OK) << int(type);
        EXPECT_EQ(position, 53u);
    }
    Block foreign = RawBlock(3, data, 10, "notakey!");
    unsigned position = 0;
    EXPECT_EQ(Parse(ds, foreign, data, &position), KIMG_SIGN_DECRYPT_ERROR);
}

TEST(SignatureBlock, Offsets) {
    CsysDs ds;
    std::vector<unsigned char> data = Data(100);
    for (int r : {0, 1, 3, 4, 5, 59, 60, 61, 99, 100, 32767}) {
        plat::SetRandSource([r] { return r; });
        Block b = Pack(ds, data);
        unsigned expected = r % 100 < 4 ? r % 100 + 4 : std::min(r % 100, 60);
        EXPECT_EQ(Offset(b), expected) << r;
    }
    plat::SetRandSource({});
    for (int i = 0; i < 200; ++i) {
        unsigned off = Offset(Pack(ds, data));
        ASSERT_GE(off, 4u);
        ASSERT_LE(off, 60u);
    }

    // The text is the sample in hex, high nibble first: the mask gives it back with the key.
    data[30] = 0x0A;
    data[31] = 0xFF;
    plat::SetRandSource([] { return 30; });
    Block b = Pack(ds, data);
    std::string text;
    for (int i = 0; i < 8; ++i) text += static_cast<char>(b[2 + i] ^ ciphora::kDefaultKey[i]);
    EXPECT_EQ(text.substr(0, 4), "0AFF");

    // Data past 64 KiB keeps its offset in 16 bits.
    std::vector<unsigned char> large = Data(100000);
    plat::SetRandSource([] { return 32767; });
    Block far = Pack(ds, large);
    EXPECT_EQ(Offset(far), 32767u);
    unsigned position = 0;
    EXPECT_EQ(Parse(ds, far, large, &position), KIMG_OK);
    EXPECT_EQ(position, 53u);
}

TEST(SignatureBlock, ShortData) {
    CsysDs ds;
    for (unsigned n : {20u, 21u, 24u, 39u, 40u, 43u}) {
        std::vector<unsigned char> data = Data(n);
        for (int r : {0, 3, 30, 32767}) {
            plat::SetRandSource([r] { return r; });
            Block b = Pack(ds, data);
            EXPECT_LE(Offset(b) + 20, n) << n << " " << r;
            unsigned position = 0;
            EXPECT_EQ(Parse(ds, b, data, &position), KIMG_OK) << n << " " << r;
            EXPECT_EQ(position, 53u);
        }
    }
    Block none = Pack(ds, Data(19), KIMG_SIGN_ERROR);
    Pack(ds, {}, KIMG_SIGN_ERROR);
}

TEST(SignatureBlock, AcrossMachines) {
    std::vector<unsigned char> data = Data(200);
    // Writer A keeps the default key; writer B has a key of its own.
    UseMachine("machineA");
    CsysDs writerA;
    Block byDefault = Pack(writerA, data);
    UseMachine("machineB");
    StoreKey("bownkey1");
    CsysDs writerB;
    Block byOwn = Pack(writerB, data);

    // Reader C has yet another key: only the built-in key's block verifies there.
    UseMachine("machineC");
    StoreKey("cownkey2");
    CsysDs readerC;
    unsigned position = 0;
    EXPECT_EQ(Parse(readerC, byDefault, data, &position), KIMG_OK);
    EXPECT_EQ(Parse(readerC, byOwn, data, &position), KIMG_SIGN_DECRYPT_ERROR);
    EXPECT_EQ(position, 53u);

    // Reader D shares B's key.
    UseMachine("machineD");
    StoreKey("bownkey1");
    CsysDs readerD;
    position = 0;
    EXPECT_EQ(Parse(readerD, byOwn, data, &position), KIMG_OK);
    EXPECT_EQ(Parse(readerD, byDefault, data, &position), KIMG_OK);
    // After a built-in key's block the same object still reads and writes with its own key.
    EXPECT_EQ(Parse(readerD, byOwn, data, &position), KIMG_OK);
    Block again = Pack(readerD, data);
    EXPECT_EQ(position, 3u * 53u);
    UseMachine("machineB");
    CsysDs readerB;
    position = 0;
    EXPECT_EQ(Parse(readerB, again, data, &position), KIMG_OK);

    // A key stored after construction is the one the block carries and is enciphered with.
    StoreKey("laterkey");
    Block later = Pack(readerB, data);
    CsysDs fresh;
    position = 0;
    EXPECT_EQ(Parse(fresh, later, data, &position), KIMG_OK);
    EXPECT_EQ(Parse(readerB, later, data, &position), KIMG_OK);
    EXPECT_EQ(position, 106u);
}

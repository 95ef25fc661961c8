/*
 * Packs keys into an EEPROM image with CImgeepROM and parses images back into keys. It checks the
 * byte layout, the bounds the packer and parser keep, scrambling, signing and the key-pool file
 * form. An image starts with a header that stores geometry, pool addresses, version and setting as
 * value and complement, sealed by a CRC-16. A key pool follows at pool1, and again at pool2 when
 * pool2 differs, and the whole image is rounded up to whole pages. Prepare sets the geometry and
 * key list, Pack runs PacketEEPROM into a buffer the size of the EEPROM, and ParseEEPROM refills
 * the key list that ExpectKeys compares.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/keys/csysds.h"
#include "image/keys/fiuam.h"
#include "image/keys/imgeeprom.h"
#include "image/keys/keyheader.h"
#include "image/kimgstatus.h"
#include "image/records/poolscramble.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/support/bytes.h"
#include "tests/image_keys/keyfixture.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Peek16;
using Bytes = std::vector<uint8_t>;

// Widens the protected packer and parsers.
class OpenEeprom : public CImgeepROM {
public:
    using CImgeepROM::PacketEEPROM;
    using CImgeepROM::ParseEEPROM;
    using CImgeepROM::ParseEEPROMHeader;
};

struct Key {
    uint16_t id;
    Bytes data;
};

// The defaults give a 256-byte EEPROM (8 address bits), 16-byte pages, one pool at 30 right after
// the one-address-byte header, version 5000 and setting 1.
struct Layout {
    uint8_t width = 8;
    uint16_t page = 16;
    uint32_t pool1 = 30;
    uint32_t pool2 = 30;
    uint16_t version = 5000;
    uint16_t setting = 1;
};

std::vector<Key> SomeKeys() {
    return {{0x002, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}}, {0x120, keyimage::Pattern(0x120, 10)}, {0x7F0, {0x42}}};
}

void Prepare(CImgeepROM& e, const Layout& l, const std::vector<Key>& keys) {
    // The 5 and the 0x0A reappear in the header's first and third guarded fields.
    e.SetGeometry(l.width, 5, l.page, 0x0A);
    e.SetPools(l.pool1, l.pool2);
    e.SeteepROMVersion(l.version);
    e.SetScrambling(l.setting);
    // Clears the key list so that a repeated Prepare on one object starts over.
    e.GetKeyItem().clear();
    for (const Key& k : keys)
        e.GetKeyItem().push_back(
            std::make_unique<CKeyMapObj>(k.id, ECK_KEY_KIND_SS, k.data.data(), static_cast<uint32_t>(k.data.size())));
}

// The image of keys in layout l; *result the packer's result (the buffer is the whole EEPROM).
Bytes Pack(const Layout& l, const std::vector<Key>& keys, long* result = nullptr) {
    OpenEeprom e;
    Prepare(e, l, keys);
    // The buffer is 2^width bytes, e.g. 256 for width 8. A width past 24 gives an empty buffer,
    // and that layout is then refused.
    const unsigned int size = l.width <= 24 ? 1u << l.width : 0;
    Bytes buffer(size, 0xFF);
    unsigned int length = size;
    const long r = e.PacketEEPROM(buffer.data(), &length);
    if (result != nullptr) *result = r;
    // On refusal the buffer comes back whole, so callers can see that it is still all 0xFF.
    if (r != 0) return buffer;
    EXPECT_EQ(e.GetImageLength(), length);
    // On success the reported length is the image length, and the rest of the EEPROM is dropped.
    buffer.resize(length);
    return buffer;
}

void ExpectKeys(CImgeepROM& e, const std::vector<Key>& keys) {
    const CFiPool::KeyList& list = e.GetKeyItem();
    ASSERT_EQ(list.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(list[i]->GetId(), keys[i].id);
        EXPECT_EQ(Bytes(list[i]->GetData(), list[i]->GetData() + list[i]->GetSize()), keys[i].data) << keys[i].id;
    }
}

class Eeprom : public keytest::KeyTest {};

struct WidthCase {
    uint8_t width;
    unsigned addressBytes;
};

class EepromWidths : public keytest::KeyTest, public testing::WithParamInterface<WidthCase> {};

TEST_P(EepromWidths, HeaderAndPoolRoundTripKeyByKey) {
    const WidthCase c = GetParam();
    const unsigned n = c.addressBytes;
    // Address fields take one byte per started 8 bits of width (8 gives 1, 9 gives 2, 17 gives 3).
    // With eight address copies plus 22 fixed bytes, width 9 gives 22 + 16 = 38.
    const unsigned header = 22 + 8 * n;
    Layout l;
    l.width = c.width;
    l.pool1 = l.pool2 = header;
    const Bytes image = Pack(l, SomeKeys());
    ASSERT_GT(image.size(), header);
    // The guarded fields: value, NOT, copy, NOT; each address byte the same way.
    const uint8_t b0 = static_cast<uint8_t>(c.width << 3 | 5);
    // Byte 0 is width << 3 | 5, e.g. 0x45 for width 8, and the page size of 16 is stored as its
    // exponent 4.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 12),
              (Bytes{b0, uint8_t(~b0), b0, uint8_t(~b0), 4, 0xFB, 4, 0xFB, 0x0A, 0xF5, 0x0A, 0xF5}));
    // Pool1's address copies sit at 12, 12 + n, 12 + 2n and 12 + 3n. The copy at 12 + 4n is the
    // start of pool2's, which is equal here.
    for (unsigned i = 0; i < n; ++i) {
        const uint8_t b = static_cast<uint8_t>(header >> (8 * i));
        EXPECT_EQ(image[12 + i], b);
        EXPECT_EQ(image[12 + n + i], uint8_t(~b));
        EXPECT_EQ(image[12 + 2 * n + i], b);
        EXPECT_EQ(image[12 + 3 * n + i], uint8_t(~b));
        EXPECT_EQ(image[12 + 4 * n + i], b);
    }
    // After the addresses come the version, its complement, the setting and its complement, then a
    // CRC-16 over everything before it.
    EXPECT_EQ(Peek16(image, 12 + 8 * n), 5000);
    EXPECT_EQ(Peek16(image, 14 + 8 * n), 0xFFFF - 5000);
    EXPECT_EQ(Peek16(image, 16 + 8 * n), 1);
    EXPECT_EQ(Peek16(image, 20 + 8 * n), CRC16_CALC(image.data(), 20 + 8 * n));

    OpenEeprom e;
    Bytes copy = image;
    ASSERT_EQ(e.ParseEEPROM(copy.data(), static_cast<unsigned>(copy.size())), 0);
    ExpectKeys(e, SomeKeys());
    uint8_t info[5];
    e.GetEepromInfo(info);
    // The page size comes back as two bytes, low byte first: 16, 0.
    EXPECT_EQ(Bytes(info, info + 5), (Bytes{c.width, 5, 16, 0, 0x0A}));
    EXPECT_EQ(e.GetEepromSize(), 1u << c.width);
    // pool1 equal to pool2 means one pool.
    EXPECT_FALSE(e.IsTwoPools());
    EXPECT_TRUE(LoggedPart("Addr Width = 0x"));
}

INSTANTIATE_TEST_SUITE_P(AddressBytes, EepromWidths,
                         testing::Values(WidthCase{8, 1}, WidthCase{9, 2}, WidthCase{16, 2}, WidthCase{17, 3}));

TEST_F(Eeprom, OldVersionsEndAfterTheVersionWords) {
    // 4990 and 499 are read as old versions; 5000 and 500 as new.
    for (uint16_t version : {uint16_t{4990}, uint16_t{499}, uint16_t{5000}, uint16_t{500}}) {
        Layout l;
        l.version = version;
        Bytes image = Pack(l, SomeKeys());
        ASSERT_FALSE(image.empty());
        const bool old = version == 4990 || version == 499;
        {
            OpenEeprom e;
            Bytes copy = image;
            ASSERT_EQ(e.ParseEEPROM(copy.data(), static_cast<unsigned>(copy.size())), 0) << version;
            // An old image's pool is written plain, since its reader takes it as it stands.
            ExpectKeys(e, SomeKeys());
            EXPECT_EQ(e.GeteepROMVersion(false), version);
            EXPECT_EQ(e.GetScrambling(), old ? 0 : 1) << version;
        }
        // The setting and the CRC are read only from version' 500 on.
        image[28] ^= 0xFF;
        OpenEeprom e;
        // With one address byte the CRC sits at offset 28, so damage there fails only the new
        // versions.
        EXPECT_EQ(e.ParseEEPROM(image.data(), static_cast<unsigned>(image.size())), old ? 0 : 1) << version;
    }
}

TEST_F(Eeprom, HeaderChecksRefuseWrongFields) {
    const Bytes image = Pack(Layout{}, SomeKeys());
    struct Case {
        size_t at;
        const char* line;
    } cases[] = {{20, "ERROR: Parse eepROM header version is error!\n"},
                 {24, "ERROR: Parse eepROM header encrypt is error!\n"},
                 {28, "ERROR: Parse eepROM header crc is error!\n"},
                 {12, "ERROR: Parse eepROM header crc is error!\n"}};
    // With one address byte, offset 20 is the version, 24 the setting, 28 the CRC and 12 the first
    // pool1 address byte. A changed address byte is caught by the CRC check.
    for (const Case& c : cases) {
        Bytes copy = image;
        copy[c.at] ^= 0x01;
        // Clears the log so each case is judged only on its own lines.
        lines_.clear();
        OpenEeprom e;
        EXPECT_EQ(e.ParseEEPROM(copy.data(), static_cast<unsigned>(copy.size())), 1) << c.at;
        EXPECT_TRUE(LoggedPart(c.line)) << c.at;
        EXPECT_TRUE(LoggedPart("Parse the image header is error!\n"));
        // The header that cannot be parsed fails the header parse as well.
        EXPECT_EQ(e.ParseEEPROMHeader(copy.data(), static_cast<unsigned>(copy.size())), 1) << c.at;
    }
}

// Rewrites pool1 and pool2 (N = 1) and reseals the header.
Bytes WithPools(Bytes image, uint8_t pool1, uint8_t pool2) {
    // With n = 1, pool1 fills bytes 12..15 and pool2 bytes 16..19, alternating value and
    // complement. The CRC at 28 is resealed so that only the pool checks can refuse.
    for (int g = 0; g < 4; ++g) {
        image[12 + g] = g % 2 ? uint8_t(~pool1) : pool1;
        image[16 + g] = g % 2 ? uint8_t(~pool2) : pool2;
    }
    testsupport::Poke16(image, 28, CRC16_CALC(image.data(), 28));
    return image;
}

TEST_F(Eeprom, PoolsOutsideTheImageOrInsideTheHeaderAreRefusedBeforeAnyByteChanges) {
    const Bytes image = Pack(Layout{}, SomeKeys());
    // 30 header bytes + 49 pool bytes = 79, rounded up to five 16-byte pages.
    ASSERT_EQ(image.size(), 80u);
    struct Case {
        uint8_t pool1, pool2;
        long result;
    } cases[] = {{30, 30, 0},   {40, 40, 1},  // the pool does not start with its count
                 {29, 29, 1},   {0, 0, 1},    // inside the header
                 {80, 80, 1},   {200, 200, 1},  // beyond the image
                 {30, 20, 1},   {30, 85, 1},    // the copy before the pool, or beyond the image
                 {30, 79, 0}};
    for (const Case& c : cases) {
        Bytes copy = WithPools(image, c.pool1, c.pool2);
        const Bytes before = copy;
        OpenEeprom e;
        EXPECT_EQ(e.ParseEEPROM(copy.data(), static_cast<unsigned>(copy.size())), c.result)
            << int{c.pool1} << "/" << int{c.pool2};
        // For 40/40 the buffer is not required to stay unchanged; every other refusal must leave
        // it byte for byte as it was.
        if (c.result != 0 && c.pool1 != 40) {
            EXPECT_EQ(copy, before) << int{c.pool1} << "/" << int{c.pool2};
        }
    }
    // A header cut short, and a page size past 16 bits.
    for (size_t n : {0u, 11u, 19u, 29u}) {
        // 0, 11, 19 and 29 bytes all end before the 30-byte header does.
        Bytes copy(image.begin(), image.begin() + n);
        OpenEeprom e;
        EXPECT_EQ(e.ParseEEPROM(copy.data(), static_cast<unsigned>(copy.size())), 1) << n;
    }
    Bytes copy = image;
    // Byte 4 holds the page exponent, and 16 would give a 65536-byte page.
    copy[4] = 16;
    OpenEeprom e;
    EXPECT_EQ(e.ParseEEPROM(copy.data(), static_cast<unsigned>(copy.size())), 1);
}

TEST_F(Eeprom, APoolWithoutKeysIsRefused) {
    Bytes image = Pack(Layout{}, SomeKeys());
    // The pool plain (setting 3), count 0.
    testsupport::Poke16(image, 24, 3);
    testsupport::Poke16(image, 26, 0xFFFC);
    // Count 0 and its complement sit at the pool start, and the CRC is resealed so that only the
    // empty pool fails.
    image[30] = image[31] = 0;
    image[32] = image[33] = 0xFF;
    testsupport::Poke16(image, 28, CRC16_CALC(image.data(), 28));
    OpenEeprom e;
    EXPECT_EQ(e.ParseEEPROM(image.data(), static_cast<unsigned>(image.size())), 1);
    EXPECT_TRUE(LoggedPart("Parse the image body is error!\n"));
}

TEST_F(Eeprom, TwoPoolsRepeatThePoolAtTheCopy) {
    Layout l;
    l.width = 9;
    l.pool1 = 40;
    l.pool2 = 200;
    l.page = 32;
    const Bytes image = Pack(l, SomeKeys());
    // The pool has 4 bytes of count and complement, 6 bytes per key, each key's data plus 2, and 4
    // closing bytes: 49 for SomeKeys.
    const size_t poolLength = 4 + 6 * 3 + (6 + 2) + (10 + 2) + (1 + 2) + 4;
    ASSERT_EQ(image.size(), 256u);  // 200 + 49 rounded up to whole pages
    EXPECT_EQ(Bytes(image.begin() + 40, image.begin() + 40 + poolLength),
              Bytes(image.begin() + 200, image.begin() + 200 + poolLength));
    // Between the pool and its copy the EEPROM stays erased.
    EXPECT_EQ(Bytes(image.begin() + 40 + poolLength, image.begin() + 200), Bytes(160 - poolLength, 0xFF));
    OpenEeprom e;
    Bytes copy = image;
    ASSERT_EQ(e.ParseEEPROM(copy.data(), static_cast<unsigned>(copy.size())), 0);
    EXPECT_TRUE(e.IsTwoPools());
    EXPECT_EQ(e.GetPool2(), 200u);
    ExpectKeys(e, SomeKeys());
}

TEST_F(Eeprom, ImageLengthIsRoundedToWholePages) {
    Layout l;
    l.page = 32;
    // 30 + (4 + 6 + 54 + 2) + 4 = 100 bytes.
    const Bytes image = Pack(l, {{0x100, keyimage::Pattern(1, 54)}});
    EXPECT_EQ(image.size(), 128u);
    l.page = 4;
    // With 4-byte pages, 100 bytes needs no rounding.
    EXPECT_EQ(Pack(l, {{0x100, keyimage::Pattern(1, 54)}}).size(), 100u);
}

TEST_F(Eeprom, LayoutsThatDoNotFitAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        Layout layout;
    } cases[] = {
        {"copy past the EEPROM", {8, 16, 30, 240, 5000, 1}},
        {"copy overlaps the pool", {8, 16, 30, 60, 5000, 1}},
        {"copy before the pool", {8, 16, 100, 30, 5000, 1}},
        {"pool overlaps the header", {8, 16, 29, 29, 5000, 1}},
        {"two-pool header overlap", {9, 16, 37, 100, 5000, 1}},
        {"pool past the EEPROM", {8, 16, 220, 220, 5000, 1}},
        {"no width", {0, 16, 30, 30, 5000, 1}},
        {"width past 24 bits", {25, 16, 46, 46, 5000, 1}},
        {"no page size", {8, 0, 30, 30, 5000, 1}},
        {"page size not a power of two", {8, 24, 30, 30, 5000, 1}},
        {"page larger than the EEPROM", {8, 512, 30, 30, 5000, 1}},
    };
    // Each layout is refused with result 1 and leaves the buffer all 0xFF. For example, with width
    // 9 the header is 38 bytes, which pool1 at 37 would overlap, and 24 is not a power of two.
    for (const Case& c : cases) {
        long result = 0;
        const Bytes buffer = Pack(c.layout, SomeKeys(), &result);
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(buffer, Bytes(buffer.size(), 0xFF)) << c.what;
    }
    // The file form writes no file for a refused layout.
    OpenEeprom e;
    Prepare(e, Layout{8, 16, 30, 240, 5000, 1}, SomeKeys());
    const std::string path = Path("refused.kei");
    // The file form refuses the same layout and creates no file.
    EXPECT_EQ(e.PacketEEPROM(path.c_str()), 1);
    EXPECT_FALSE(plat::FileExists(path));
    // A buffer smaller than the EEPROM is refused too.
    Prepare(e, Layout{}, SomeKeys());
    Bytes small(100, 0xFF);
    unsigned int length = 100;
    // 100 bytes is less than the 256-byte EEPROM.
    EXPECT_EQ(e.PacketEEPROM(small.data(), &length), 1);
}

TEST_F(Eeprom, AKeyLongerThanAChunkIsStoredInChunks) {
    Layout l;
    l.width = 13;
    // Width 13 takes two address bytes, so the header is 38 bytes.
    l.pool1 = l.pool2 = 38;
    const Bytes big = keyimage::Pattern(7, 3000);
    const Bytes image = Pack(l, {{0x300, big}, {0x010, {1, 2}}});
    OpenEeprom e;
    Bytes copy = image;
    ASSERT_EQ(e.ParseEEPROM(copy.data(), static_cast<unsigned>(copy.size())), 0);
    // A key is split into 2044-byte chunks, each later chunk under the next id, so 3000 bytes
    // become 2044 under 0x300 and 956 under 0x301.
    ExpectKeys(e, {{0x300, Bytes(big.begin(), big.begin() + 2044)}, {0x301, Bytes(big.begin() + 2044, big.end())},
                   {0x010, {1, 2}}});
}

TEST_F(Eeprom, FileRoundTrip) {
    OpenEeprom e;
    Prepare(e, Layout{}, SomeKeys());
    const std::string path = Path("image.kei");
    ASSERT_EQ(e.PacketEEPROM(path.c_str()), 0);
    // The file holds exactly the bytes that the buffer form gives.
    EXPECT_EQ(ReadBytes(path), Pack(Layout{}, SomeKeys()));
    OpenEeprom back;
    ASSERT_EQ(back.ParseEEPROM(path.c_str()), 0);
    ExpectKeys(back, SomeKeys());
    EXPECT_EQ(back.GetImageLength(), 80u);
    EXPECT_EQ(back.ParseEEPROMHeader(path.c_str()), 0);
    EXPECT_EQ(back.ParseEEPROM(Path("missing.kei").c_str()), 1);
    EXPECT_TRUE(LoggedPart("ERROR: Load EEPROM file is failed.\n"));
}

// Signs the plain pool of a one-pool image whose pool starts past room for the block.
Bytes SignedImage() {
    Layout l;
    // Leaves room for the signature block between the 30-byte header and the pool.
    l.pool1 = l.pool2 = 30 + CsysDs::kBlockSize;
    Bytes image = Pack(l, SomeKeys());
    const size_t poolLength = image.size() - l.pool1;
    Bytes plain(image.begin() + l.pool1, image.end());
    // Running POOL_XOR_SCRAMBLE with setting 1 over the stored pool yields the plain pool that is
    // signed.
    POOL_XOR_SCRAMBLE(plain.data(), 1, static_cast<unsigned>(poolLength));
    CsysDs signer;
    // The block is written at offset 30, into the room left before the pool.
    EXPECT_EQ(signer.PacketDigitallySign(plain.data(), static_cast<unsigned>(poolLength), image.data() + 30), 0);
    return image;
}

TEST_F(Eeprom, ASignedImageVerifiesAndAChangedByteIsRefused) {
    const Bytes image = SignedImage();
    {
        OpenEeprom e;
        Bytes copy = image;
        ASSERT_EQ(e.ParseEEPROM(copy.data(), static_cast<unsigned>(copy.size())), 0);
        ExpectKeys(e, SomeKeys());
    }
    // A byte of the signed sample changed (the pool is scrambled bytewise, so one byte stays one).
    Bytes changed = image;
    // The block holds a 16-bit sample offset at its byte 10. The flipped byte lies inside the pool
    // at that offset plus 3.
    const unsigned sample = Peek16(image, 30 + 10);
    changed[30 + CsysDs::kBlockSize + sample + 3] ^= 0x01;
    lines_.clear();
    OpenEeprom e;
    EXPECT_EQ(e.ParseEEPROM(changed.data(), static_cast<unsigned>(changed.size())), KIMG_SIGN_DECRYPT_ERROR);
    EXPECT_TRUE(LoggedPart("ERROR: Parse Digitally Sign is failed.\n"));
    // A block changed past its CRC-7 is no block: the image reads as unsigned.
    Bytes block = image;
    // Changes byte 12 of the block.
    block[30 + 12] ^= 0x01;
    OpenEeprom unsignedImage;
    EXPECT_EQ(unsignedImage.ParseEEPROM(block.data(), static_cast<unsigned>(block.size())), 0);
}

TEST_F(Eeprom, KeyPoolImagesReadTheirElevenByteHeaders) {
    Bytes a = {1, 2, 3}, b = keyimage::Pattern(3, 20);
    std::vector<UAM_KEY_ITEM> items = {{0x100, a.data(), 3, nullptr, 0}, {0x222, b.data(), 20, nullptr, 0}};
    CFiUAM builder;
    builder.SetECKVersion(5010);
    // Builds a pool file with two keys from the items, at ECK version 5010.
    ASSERT_EQ(builder.NewUAMFile(80, 2, items.data()), 0);
    std::string path = Path("pool.kip");
    ASSERT_EQ(builder.Save(path.data()), 0);
    OpenEeprom e;
    ASSERT_EQ(e.ParseIPFile(path.c_str()), 0);
    ExpectKeys(e, {{0x100, a}, {0x222, b}});
    EXPECT_TRUE(LoggedPart("KIP POOL FILE"));

    Bytes file = ReadBytes(path);
    file[4 + 11 + 10] ^= 0x02;  // the second header's CRC-7
    testsupport::WriteBytes(path, file);
    EXPECT_EQ(e.ParseIPFile(path.c_str()), 1);
    EXPECT_TRUE(LoggedPart("ERROR: Parse patch is failed.\n"));
    // A zeroed start makes the file unreadable as a pool file.
    file[0] = file[1] = 0;
    testsupport::WriteBytes(path, file);
    EXPECT_EQ(e.ParseIPFile(path.c_str()), 1);
}

TEST_F(Eeprom, IsMustUpdateKeepsThreeDigits) {
    struct Case {
        uint16_t version, kept;
        bool must;
    } cases[] = {{3059, 305, true}, {500, 500, false}, {306, 306, false}, {1234, 123, true}, {30600, 306, false}};
    for (const Case& c : cases) {
        CImgeepROM e;
        e.SeteepROMVersion(c.version);
        EXPECT_EQ(e.IsMustUpdate(), c.must) << c.version;
        EXPECT_EQ(e.GeteepROMVersion(false), c.kept) << c.version;
    }
}

TEST_F(Eeprom, ValidToCopyCutsAFileToTheEeprom) {
    const std::string path = Path("copy.kei");
    Bytes image = Pack(Layout{}, SomeKeys());
    OpenEeprom e;
    // No header held yet: nothing to measure the file against.
    testsupport::WriteBytes(path, Bytes(300, 0x5A));
    EXPECT_EQ(e.ValidToCopy(path.c_str()), 1);
    EXPECT_EQ(ReadBytes(path).size(), 300u);
    ASSERT_EQ(e.ParseEEPROM(image.data(), static_cast<unsigned>(image.size())), 0);
    // Once a header is parsed, the 300-byte file is cut to the 256-byte EEPROM and the image
    // length becomes 256.
    EXPECT_EQ(e.ValidToCopy(path.c_str()), 0);
    EXPECT_EQ(ReadBytes(path), Bytes(256, 0x5A));
    EXPECT_EQ(e.GetImageLength(), 256u);
    testsupport::WriteBytes(path, Bytes(100, 0x33));
    // A file no longer than the EEPROM is left as it is.
    EXPECT_EQ(e.ValidToCopy(path.c_str()), 0);
    EXPECT_EQ(ReadBytes(path), Bytes(100, 0x33));
    // A missing file gives 1.
    EXPECT_EQ(e.ValidToCopy(Path("missing.kei").c_str()), 1);
}

}  // namespace

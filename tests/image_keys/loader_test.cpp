/*
 * Tests CFimbrel, which tells a key file's kind from its content, renames the file so its
 * extension matches (.kfi for a flash key image, .kei for an EEPROM image) and parses it for the
 * getters. Inputs come from three builders in this file: a key image with the named keys plus a
 * codec key, an EEPROM image packed by CImgeepROM, and a key pool built by CFiUAM with a chosen
 * version. LoadToParse renames the same way before parsing, so a blocked rename also fails the
 * load.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cipher/cdeskey.h"
#include "cipher/cdigitalsign.h"
#include "image/keys/fimbrelloader.h"
#include "image/keys/fiuam.h"
#include "image/keys/imgeeprom.h"
#include "image/keys/keyids.h"
#include "image/kimgstatus.h"
#include "platform/fileutil.h"
#include "tests/support/bytes.h"
#include "tests/image_keys/keyfixture.h"
#include "tests/support/testfolder.h"

namespace {

using testsupport::ReadBytes;
using Bytes = std::vector<uint8_t>;

// The named keys and a 4-byte codec configuration.
keyimage::ImageSpec KeyImage() {
    // The codec key supplies the first 4 bytes that GetCodecParam returns below.
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    spec.keys.push_back({ECK_KEY_CODEC_CONFIG, ECK_KEY_KIND_SS, {0xC1, 0xC2, 0xC3, 0xC4}});
    spec.encryption = 1;
    return spec;
}

// The three-byte device name key of the EEPROM image, compared after loading.
const Bytes kEepromName = {'E', 'E', 'P'};

// An EEPROM image of 256 bytes holding keys 3 and 0x120.
Bytes EepromImage() {
    CImgeepROM e;
    // These geometry values come back as the EEPROM's initial parameter: 8, 5, 16, 0, 3.
    e.SetGeometry(8, 5, 16, 3);
    e.SetPools(30, 30);
    e.SeteepROMVersion(5000);
    e.SetScrambling(2);
    e.GetKeyItem().push_back(std::make_unique<CKeyMapObj>(ECK_KEY_DEVICE_NAME, 0, kEepromName.data(), 3));
    const Bytes other = keyimage::Pattern(0x120, 12);
    e.GetKeyItem().push_back(std::make_unique<CKeyMapObj>(0x120, 0, other.data(), 12));
    // Packed into a temporary file, read back and removed, so only the bytes remain.
    const std::string path = testsupport::InTest("built.kei");
    EXPECT_EQ(e.PacketEEPROM(path.c_str()), 0);
    Bytes image = ReadBytes(path);
    plat::RemoveFile(path);
    return image;
}

// A key-pool image of one key 0x120 with version and count.
Bytes KeyPoolImage(uint16_t version, bool empty = false) {
    Bytes data = keyimage::Pattern(0x120, 8);
    std::vector<UAM_KEY_ITEM> items = {{0x120, data.data(), 8, nullptr, 0}};
    CFiUAM builder;
    builder.SetECKVersion(version);
    // A 40-byte set with one 8-byte key 0x120, or with count 0 when empty.
    EXPECT_EQ(builder.NewUAMFile(40, empty ? 0 : 1, items.data()), 0);
    return Bytes(builder.GetFileBuffer(), builder.GetFileBuffer() + builder.GetFileLength());
}

class Loader : public keytest::KeyTest {};

TEST_F(Loader, RetrieveImageTypeTellsTheKindAndFixesTheExtension) {
    struct Case {
        const char* name;
        enum { kKey, kEeprom, kPool, kPoolOld, kPoolOlder, kPoolEmpty, kText } content;
        long result;
        unsigned char kind;
        unsigned char type;
        const char* endsAs;
    } cases[] = {
        {"a.kei", Case::kKey, 0, CFimbrel::kKindIntFlash, 0, "a.kfi"},
        {"b.kfi", Case::kEeprom, 0, CFimbrel::kKindEeprom, CFimbrel::kTypeKeyImage, "b.kei"},
        {"c.KFI", Case::kKey, 0, CFimbrel::kKindIntFlash, CFimbrel::kTypeKeyImage, "c.KFI"},
        {"d.Kei", Case::kEeprom, 0, CFimbrel::kKindEeprom, 0, "d.Kei"},
        {"e.kip", Case::kPool, 0, CFimbrel::kKindKeyPool, 0, "e.kip"},
        {"f.kip", Case::kPoolOld, 1, CFimbrel::kKindKeyPool, 0, "f.kip"},
        {"g.KIP", Case::kPoolOlder, 1, CFimbrel::kKindKeyPool, 0, "g.KIP"},
        {"h.kip", Case::kPoolEmpty, 1, CFimbrel::kKindKeyPool, 0, "h.kip"},
        {"i.kfi", Case::kText, 1, CFimbrel::kKindExtFlash, CFimbrel::kTypeKeyImage, "i.kfi"},
        {"j.txt", Case::kKey, 1, CFimbrel::kKindExtFlash, 0, "j.txt"},
    };
    // The type is kTypeKeyImage exactly for the names given with a .kfi extension in any case,
    // whatever the content. A mismatched extension is renamed, while a matching one is kept with
    // its case.
    for (const Case& c : cases) {
        Bytes content;
        switch (c.content) {
        case Case::kKey: content = keyimage::Build(KeyImage()); break;
        case Case::kEeprom: content = EepromImage(); break;
        // Pools of version 5010 load; the older versions and an empty pool are refused with 1 but
        // are still classed as key pools.
        case Case::kPool: content = KeyPoolImage(5010); break;
        case Case::kPoolOld: content = KeyPoolImage(4990); break;
        case Case::kPoolOlder: content = KeyPoolImage(499); break;
        case Case::kPoolEmpty: content = KeyPoolImage(5010, true); break;
        // 300 bytes of text fit none of the formats and fall to the external flash kind.
        case Case::kText: content = Bytes(300, 'x'); break;
        }
        const std::string original = Path(c.name);
        testsupport::WriteBytes(original, content);
        CFimbrel loader;
        std::string path = original;
        // path is rewritten in place to the name the file ends up under.
        EXPECT_EQ(loader.RetrieveImageType(path), c.result) << c.name;
        EXPECT_EQ(loader.GetImageMask(), c.kind) << c.name;
        EXPECT_EQ(loader.GetImageType(), c.type) << c.name;
        EXPECT_EQ(path, Path(c.endsAs)) << c.name;
        // A rename moves the bytes unchanged.
        EXPECT_EQ(ReadBytes(Path(c.endsAs)), content) << c.name;
        if (std::string(c.name) != c.endsAs) {
            EXPECT_FALSE(plat::FileExists(original)) << c.name;
        }
        EXPECT_FALSE(loader.IsUnkown());
    }
    CFimbrel loader;
    std::string missing = Path("missing.kfi");
    EXPECT_EQ(loader.RetrieveImageType(missing), 1);
    EXPECT_TRUE(LoggedPart("ERROR: Load import file is failed.\n"));
}

TEST_F(Loader, ARenameNeverReplacesAnotherFile) {
    const Bytes image = keyimage::Build(KeyImage());
    testsupport::WriteBytes(Path("taken.kei"), image);
    testsupport::WriteBytes(Path("taken.kfi"), {1, 2, 3});
    CFimbrel loader;
    std::string path = Path("taken.kei");
    // The key image wants the .kfi name, which another file holds, so the rename is refused and
    // neither file changes.
    EXPECT_EQ(loader.RetrieveImageType(path), 1);
    EXPECT_TRUE(LoggedPart("ERROR: Rename file is failed.\n"));
    EXPECT_EQ(ReadBytes(Path("taken.kfi")), (Bytes{1, 2, 3}));
    EXPECT_EQ(ReadBytes(Path("taken.kei")), image);
    // LoadToParse renames the same way, so it fails the same way.
    EXPECT_EQ(loader.LoadToParse(Path("taken.kei").c_str()), 1);
}

TEST_F(Loader, BackslashesOfThePathBecomeDoubleSlashes) {
    // Relative to the working directory.
    ASSERT_TRUE(plat::MakeDirs("sub"));
    testsupport::WriteBytes("sub/x.kfi", keyimage::Build(KeyImage()));
    testsupport::WriteBytes("sub/y.kei", keyimage::Build(KeyImage()));
    CFimbrel loader;
    std::string path = "sub\\x.kfi";
    ASSERT_EQ(loader.RetrieveImageType(path), 0);
    EXPECT_EQ(path, "sub//x.kfi");
    path = "sub\\y.kei";
    ASSERT_EQ(loader.RetrieveImageType(path), 0);
    // After a rename the new path uses a single slash.
    EXPECT_EQ(path, "sub/y.kfi");
    EXPECT_TRUE(plat::FileExists("sub/y.kfi"));
}

TEST_F(Loader, AKeyImageNamedKeiIsParsedAsAFlashKeyImage) {
    const std::string path = Path("keys.kei");
    testsupport::WriteBytes(path, keyimage::Build(KeyImage()));
    CFimbrel loader;
    ASSERT_EQ(loader.LoadToParse(path.c_str()), 0);
    // Loading also renamed the file to keys.kfi.
    EXPECT_TRUE(plat::FileExists(Path("keys.kfi")));
    EXPECT_TRUE(loader.IsIntFlash() && loader.IsFlash() && loader.IsImage());
    EXPECT_EQ(loader.GetDeviceType(), 1);
    EXPECT_EQ(loader.GetDeviceSize(), 4096u * 1024);
    EXPECT_EQ(loader.GetImageVersion(), 1234);
    EXPECT_EQ(loader.GetChipType(), 1);
    // The image size is the length of the whole file.
    EXPECT_EQ(loader.GetImageSize(), ReadBytes(Path("keys.kfi")).size());

    uint8_t name[70];
    std::memset(name, 0xEE, sizeof name);
    ASSERT_EQ(loader.GetDeviceName(name), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "Station Sample");
    // At most 64 bytes are written, so byte 64 keeps the 0xEE fill.
    EXPECT_EQ(name[64], 0xEE);
    uint8_t address[8];
    std::memset(address, 0xEE, sizeof address);
    ASSERT_EQ(loader.GetDeviceAddress(address), 0);
    // The address is 6 bytes; the last two bytes of out stay untouched.
    EXPECT_EQ(Bytes(address, address + 8), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xEE, 0xEE}));
    uint8_t version[2];
    ASSERT_EQ(loader.GetECKVersion(version), 0);
    EXPECT_EQ(Bytes(version, version + 2), (Bytes{0x0C, 0x22}));

    uint8_t codec[60];
    unsigned int length = 0;
    ASSERT_EQ(loader.GetCodecParam(codec, &length), 0);
    // 60 bytes: the 4-byte codec key followed by 56 bytes of the ECK_KEY_CODEC_DEBUG key.
    EXPECT_EQ(length, 60u);
    EXPECT_EQ(Bytes(codec, codec + 4), (Bytes{0xC1, 0xC2, 0xC3, 0xC4}));
    EXPECT_EQ(Bytes(codec + 4, codec + 60), keyimage::Pattern(ECK_KEY_CODEC_DEBUG, 56));

    uint8_t init[12];
    unsigned short initLength = 0;
    ASSERT_EQ(loader.GetInitialParameter(init, &initLength), 0);
    // The key image's initial parameter is 12 bytes.
    EXPECT_EQ(initLength, 12);
}

TEST_F(Loader, GetKeyContextNeverReadsPastAKey) {
    const std::string path = Path("keys.kfi");
    testsupport::WriteBytes(path, keyimage::Build(KeyImage()));
    CFimbrel loader;
    ASSERT_EQ(loader.LoadToParse(path.c_str()), 0);
    uint8_t out[10];
    std::memset(out, 0xEE, sizeof out);
    unsigned int length = 0;
    // A length of 0 on entry is replaced by the key's size, 4, and only those bytes are written.
    ASSERT_EQ(loader.GetKeyContext(ECK_KEY_CRYSTAL_OFFSET, out, &length), 0);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(out[4], 0xEE);
    length = 8;
    ASSERT_EQ(loader.GetKeyContext(ECK_KEY_CRYSTAL_OFFSET, out, &length), 0);
    // Asking for 8 gives the 4 key bytes and 4 zeros, while byte 8 stays 0xEE.
    EXPECT_EQ(Bytes(out, out + 9), (Bytes{0x10, 0x20, 0x30, 0x40, 0, 0, 0, 0, 0xEE}));
    length = 2;
    ASSERT_EQ(loader.GetKeyContext(ECK_KEY_CRYSTAL_OFFSET, out, &length), 0);
    // Only the bytes asked for are written.
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{0x10, 0x20, 0x30}));
    std::memset(out, 0xEE, sizeof out);
    length = 4;
    // An unknown id fails without touching out; a null length is refused too.
    EXPECT_EQ(loader.GetKeyContext(0x7AA, out, &length), 1);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(loader.GetKeyContext(ECK_KEY_CRYSTAL_OFFSET, out, nullptr), 1);
}

TEST_F(Loader, DeviceNamesAreCutToTheirRoomAndConverted) {
    keyimage::ImageSpec spec = KeyImage();
    for (auto& k : spec.keys)
        if (k.id == ECK_KEY_DEVICE_NAME) k.data = Bytes(100, 'n');
    const std::string path = Path("long.kfi");
    testsupport::WriteBytes(path, keyimage::Build(spec));
    CFimbrel loader;
    ASSERT_EQ(loader.LoadToParse(path.c_str()), 0);
    uint8_t name[80];
    std::memset(name, 0xEE, sizeof name);
    ASSERT_EQ(loader.GetDeviceName(name), 0);
    // The 100-byte name is cut to 64 bytes, with no terminator written after them.
    EXPECT_EQ(Bytes(name, name + 65), [] {
        Bytes b(64, 'n');
        b.push_back(0xEE);
        return b;
    }());
    unsigned char length = 0;
    std::memset(name, 0xEE, sizeof name);
    // With conversion the reported length is 64 too, and byte 64 is still untouched.
    ASSERT_EQ(loader.GetDeviceNameEx(name, &length, true), 0);
    EXPECT_EQ(length, 64);
    EXPECT_EQ(name[64], 0xEE);

    // A 64-byte name converts to its text in 64 zeroed bytes; the length stays 64.
    const std::string named = Path("named.kfi");
    testsupport::WriteBytes(named, keyimage::Build(KeyImage()));
    CFimbrel second;
    ASSERT_EQ(second.LoadToParse(named.c_str()), 0);
    std::memset(name, 0xEE, sizeof name);
    ASSERT_EQ(second.GetDeviceNameEx(name, &length, true), 0);
    EXPECT_EQ(length, 64);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "Station Sample");
    EXPECT_EQ(Bytes(name + 14, name + 64), Bytes(50, 0));
    // Without conversion the length is the key's size.
    ASSERT_EQ(second.GetDeviceNameEx(name, &length, false), 0);
    EXPECT_EQ(length, 64);
}

TEST_F(Loader, AnEepromImageNamedKfiIsParsedAsOne) {
    const std::string path = Path("eeprom.kfi");
    testsupport::WriteBytes(path, EepromImage());
    CFimbrel loader;
    ASSERT_EQ(loader.LoadToParse(path.c_str()), 0);
    // The EEPROM image named .kfi was renamed to .kei, and the old name is gone.
    EXPECT_TRUE(plat::FileExists(Path("eeprom.kei")));
    EXPECT_FALSE(plat::FileExists(path));
    EXPECT_TRUE(loader.IseepROM() && loader.IsImage() && !loader.IsFlash());
    EXPECT_EQ(loader.GetDeviceType(), CFimbrel::kKindEeprom);
    EXPECT_EQ(loader.GetDeviceSize(), 256u);
    EXPECT_EQ(loader.GetImageVersion(), 5000);
    EXPECT_EQ(loader.GetChipType(), 5);
    // The device size is 256 while the image uses 80, and the two are reported separately.
    EXPECT_EQ(loader.GetImageSize(), 80u);
    uint8_t name[64];
    ASSERT_EQ(loader.GetDeviceName(name), 0);
    EXPECT_EQ(Bytes(name, name + 3), kEepromName);
    uint8_t info[12];
    unsigned short length = 0;
    ASSERT_EQ(loader.GetInitialParameter(info, &length), 0);
    EXPECT_EQ(length, 5);
    // The 5-byte initial parameter holds the SetGeometry values 8, 5, 16 and 3, with a zero byte
    // after the 16.
    EXPECT_EQ(Bytes(info, info + 5), (Bytes{8, 5, 16, 0, 3}));
    const uint8_t changed[5] = {9, 1, 32, 0, 4};
    ASSERT_EQ(loader.SetInitialParameter(const_cast<uint8_t*>(changed), 5), 0);
    // A null length pointer is accepted when reading the parameter back.
    ASSERT_EQ(loader.GetInitialParameter(info, nullptr), 0);
    EXPECT_EQ(Bytes(info, info + 5), Bytes(changed, changed + 5));
}

TEST_F(Loader, KeyPoolImagesHandOutTheirKeys) {
    const std::string path = Path("pool.kip");
    testsupport::WriteBytes(path, KeyPoolImage(5010));
    CFimbrel loader;
    ASSERT_EQ(loader.LoadToParse(path.c_str()), 0);
    EXPECT_TRUE(loader.IsKey());
    // A key pool counts as a key, not as an image.
    EXPECT_FALSE(loader.IsImage());
    uint8_t out[8];
    unsigned int length = 0;
    ASSERT_EQ(loader.GetKeyContext(0x120, out, &length), 0);
    EXPECT_EQ(Bytes(out, out + 8), keyimage::Pattern(0x120, 8));
}

TEST_F(Loader, SetLocalEncryptStoresTheSigningKeyExceptForEeproms) {
    const std::string path = Path("keys.kfi");
    testsupport::WriteBytes(path, keyimage::Build(KeyImage()));
    CFimbrel loader;
    ASSERT_EQ(loader.LoadToParse(path.c_str()), 0);
    char key[] = "abcdefgh";
    loader.SetLocalEncrypt(key);
    // The signing key is read through a separate CDigitalSign, so it is kept outside the loader
    // object.
    CDigitalSign sign;
    unsigned char stored[CDESKey::kValueCapacity] = {};
    sign.ReadKey(stored);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(stored)), "abcdefgh");

    const std::string eeprom = Path("eeprom.kei");
    testsupport::WriteBytes(eeprom, EepromImage());
    CFimbrel second;
    ASSERT_EQ(second.LoadToParse(eeprom.c_str()), 0);
    char other[] = "zyxwvuts";
    second.SetLocalEncrypt(other);
    unsigned char again[CDESKey::kValueCapacity] = {};
    sign.ReadKey(again);
    // The EEPROM loader left the stored key as the flash loader had set it.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again)), "abcdefgh");
}

TEST_F(Loader, KindTestsFollowTheKind) {
    CFimbrel loader;
    // A default-constructed loader reports external flash until a file is loaded.
    EXPECT_TRUE(loader.IsExtFlash() && loader.IsFlash() && loader.IsImage());
    EXPECT_FALSE(loader.IsUnkown());
    // Calls with null pointers fail with 1.
    EXPECT_EQ(loader.BackupKeyContext(3, nullptr), 1);
    EXPECT_EQ(loader.LoadToParse(nullptr), 1);
    loader.SetChipType(0x1234);
    // Setting the chip type leaves the image mask at 0.
    EXPECT_EQ(loader.GetImageMask(), 0);
}

TEST_F(Loader, TheDestructorSaysSo) {
    { CFimbrel loader; }
    // Destroying a loader logs its own line and a CImgeepROM line.
    EXPECT_TRUE(LoggedPart("~CFimbrel.\n"));
    EXPECT_TRUE(LoggedPart("<<---- ~CImgeepROM\n"));
}

}  // namespace

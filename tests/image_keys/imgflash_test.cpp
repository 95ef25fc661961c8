/*
 * Checks CImgFlash on key images built from keyimage specs: ParseFlash and its header fields, the
 * SS key pool, and a plain SS working copy reached through GetWrite. Other tests cover header-only
 * parsing, refusal of broken or missing files, and PacketFlash writing the edited SS pool back
 * out. The remaining two cover splitting an image into one file per pool and finding the key image
 * inside a whole-flash firmware file through its ECK partition entry. OpenFlash makes the
 * protected ParseFlashImage2 callable from these tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/keys/imgflash.h"
#include "image/keys/keyids.h"
#include "image/kimgstatus.h"
#include "image/rawinfo.h"
#include "image/records/poolscramble.h"
#include "platform/fileutil.h"
#include "tests/support/bytes.h"
#include "tests/image_keys/keyfixture.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Peek16;
using testsupport::Peek32;
using Bytes = std::vector<uint8_t>;

// The using-declaration re-exposes the protected ParseFlashImage2 as public; nothing else differs
// from CImgFlash.
class OpenFlash : public CImgFlash {
public:
    using CImgFlash::ParseFlashImage2;
};

keyimage::ImageSpec Named(bool doubleMode, uint16_t encryption) {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    spec.doubleMode = doubleMode;
    spec.encryption = encryption;
    return spec;
}

// Returns the data of the first key in the pool with this id, or an empty vector, so a missing key
// compares as empty.
Bytes KeyData(CFiPool& pool, uint16_t id) {
    for (const auto& key : pool.GetKeyList())
        if (key->GetId() == id) return Bytes(key->GetData(), key->GetData() + key->GetSize());
    return {};
}

class ImgFlash : public keytest::KeyTest {};

TEST_F(ImgFlash, ParseFlashHoldsHeaderKeysAndThePoolCopy) {
    // Both the single and the double layout are parsed, with encryption 1.
    for (bool doubleMode : {false, true}) {
        const std::string path = WriteImage("image.kfi", Named(doubleMode, 1));
        const Bytes file = ReadBytes(path);
        CImgFlash flash;
        ASSERT_EQ(flash.ParseFlash(path.c_str()), 0) << doubleMode;
        EXPECT_EQ(flash.GetImageSize(), file.size());
        uint8_t init[12];
        // The 12 header bytes are file bytes 4 to 9 followed by file bytes 16 to 21.
        EXPECT_EQ(flash.GetFlashHeader(init), 12);
        EXPECT_EQ(Bytes(init, init + 6), Bytes(file.begin() + 4, file.begin() + 10));
        EXPECT_EQ(Bytes(init + 6, init + 12), Bytes(file.begin() + 16, file.begin() + 22));
        EXPECT_EQ(flash.GetFlashVersion(false), 1234);
        EXPECT_EQ(flash.GetFlashVersion(true), 123);
        // Every SS key read back key by key.
        for (const keyimage::KeySpec& k : keyimage::NamedKeys()) {
            // Only keys of SS kind are expected in the parsed pool.
            if (k.kind == ECK_KEY_KIND_SS) {
                EXPECT_EQ(KeyData(flash.GetPool(), k.id), k.data) << k.id;
            }
        }
        uint8_t name[64];
        ASSERT_EQ(flash.GetDeviceName(name), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "Station Sample");
        uint8_t address[64];
        ASSERT_EQ(flash.GetDeviceAddress(address), 0);
        EXPECT_EQ(Bytes(address, address + 6), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
        uint8_t version[2];
        ASSERT_EQ(flash.GetECKVersion(version), 0);
        EXPECT_EQ(Bytes(version, version + 2), (Bytes{0x0C, 0x22}));
        // length goes in as the room and comes back as the name's stored size, 64.
        unsigned int length = 64, position = 0;
        ASSERT_EQ(flash.GetDeviceNameEx(name, &length, &position), 0);
        EXPECT_EQ(length, 64u);
        // The SS pool copy is plain and its keys are readable by name.
        EXPECT_EQ(flash.GetWrite().GetECKVersion(), 123);
        uint8_t offset[4];
        ASSERT_EQ(flash.GetWrite().GetOffset(offset), 0);
        EXPECT_EQ(Bytes(offset, offset + 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
        // ManualRelease empties both the key list and the working copy.
        EXPECT_EQ(flash.ManualRelease(), 0);
        EXPECT_TRUE(flash.GetPool().GetKeyList().empty());
        EXPECT_EQ(flash.GetWrite().GetFileLength(), 0u);
    }
}

// ParseHeader fills the header fields but leaves the key pool empty.
TEST_F(ImgFlash, ParseHeaderLeavesThePools) {
    const std::string path = WriteImage("image.kfi", Named(false, 0));
    CImgFlash flash;
    ASSERT_EQ(flash.ParseHeader(path.c_str()), 0);
    EXPECT_TRUE(flash.GetPool().GetKeyList().empty());
    EXPECT_EQ(flash.GetFlsHeader().GetVersion(false), 1234);
}

// Each case must make ParseFlash return nonzero rather than read past the bytes given. A missing
// file returns exactly 1 and logs the load error.
TEST_F(ImgFlash, BrokenImagesFailWithoutReadingPastThem) {
    const Bytes image = keyimage::Build(Named(false, 1));
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"global info only", Bytes(image.begin(), image.begin() + 56)},
        {"cut in the SS pool", Bytes(image.begin(), image.begin() + 4096 + 10)},
        {"header CRC", [&] {
             Bytes b = image;
             // One bit inside the 32-bit field at offset 28 is flipped without resealing, so the
             // global info's stored CRC no longer matches.
             b[30] ^= 1;
             return b;
         }()},
        {"SS pool past the file", [&] {
             Bytes b = image;
             // The SS pool start at offset 32 is pointed past the file end and the CRC is
             // resealed, so only the range check can refuse it.
             testsupport::Poke32(b, 32, 0x7FFFFFF0);
             keytest::ResealGlobalInfo(b);
             return b;
         }()},
        {"offsets falling", [&] {
             Bytes b = image;
             // The pool start at offset 36 is set to 16, below the SS pool start, and the CRC is
             // resealed, so the offsets no longer rise.
             testsupport::Poke32(b, 36, 16);
             keytest::ResealGlobalInfo(b);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        const std::string path = Path("broken.kfi");
        testsupport::WriteBytes(path, c.bytes);
        CImgFlash flash;
        EXPECT_NE(flash.ParseFlash(path.c_str()), 0) << c.what;
    }
    CImgFlash flash;
    EXPECT_EQ(flash.ParseFlash(Path("missing.kfi").c_str()), 1);
    EXPECT_TRUE(LoggedPart("ERROR: Load FLASH file is failed.\n"));
}

TEST_F(ImgFlash, PacketFlashWritesTheEditedSSPool) {
    // Encryption 2 means the written pool has to be turned back into readable form before its keys
    // can be parsed.
    const std::string path = WriteImage("image.kfi", Named(false, 2));
    CImgFlash flash;
    ASSERT_EQ(flash.ParseFlash(path.c_str()), 0);
    uint8_t name[5] = {'N', 'e', 'w', 'N', 'm'};
    ASSERT_EQ(flash.SetDeviceName(name, 5), 0);
    uint8_t address[6] = {6, 5, 4, 3, 2, 1};
    ASSERT_EQ(flash.SetDeviceAddress(address), 0);
    // A key added to the list: the file follows the grown layout.
    const Bytes extra = keyimage::Pattern(0x55, 1500);
    // A 1500-byte key with id 0x55 is pushed straight onto the key list; the output must follow
    // the grown layout.
    flash.GetPool().GetKeyList().push_back(std::make_unique<CKeyMapObj>(0x55, ECK_KEY_KIND_SS, extra.data(), 1500));

    const std::string out = Path("ss.kfi");
    ASSERT_EQ(flash.PacketFlash(out.c_str()), 0);
    Bytes pool = ReadBytes(out);
    EXPECT_EQ(flash.GetImageSize(), pool.size());
    // The file is exactly the SS allocation size the pool reports, and GetImageSize reports the
    // same number.
    EXPECT_EQ(pool.size(), flash.GetPool().GetSSMallocSize());
    // Passing the image's encryption value 2 turns the written pool back into readable form, after
    // which the first 16-bit word must be the complement of the second.
    POOL_XOR_SCRAMBLE(pool.data(), 2, static_cast<unsigned>(pool.size()));
    EXPECT_EQ(Peek16(pool, 0), static_cast<uint16_t>(~Peek16(pool, 2)));
    size_t found = 0;
    for (const keytest::StoredKey& k : keytest::ReadPool(pool, 0, 4)) {
        EXPECT_TRUE(k.headerSealed && k.dataSealed) << k.id;
        Bytes want = KeyData(flash.GetPool(), k.id);
        EXPECT_EQ(k.data, want) << k.id;
        if (k.id == ECK_KEY_DEVICE_NAME) {
            EXPECT_EQ(std::string(k.data.begin(), k.data.begin() + 5), "NewNm");
            EXPECT_EQ(k.data[5], 0);
        }
        if (k.id == ECK_KEY_ADDRESS) {
            EXPECT_EQ(k.data, Bytes(address, address + 6));
        }
        ++found;
    }
    // Counting the stored keys shows that every key in the list, the added one included, was
    // written.
    EXPECT_EQ(found, flash.GetPool().GetKeyList().size());
}

TEST_F(ImgFlash, SplitWritesOneFileBesideTheSourcePerPool) {
    // The source name's upper-case extension does not carry over: the outputs are named
    // Split_ss.kfi and so on, beside the source.
    const std::string source = WriteImage("Split.KFI", Named(false, 1));
    Bytes image = ReadBytes(source);
    const Bytes original = image;
    OpenFlash flash;
    ASSERT_EQ(flash.ParseFlashImage2(image.data(), static_cast<unsigned>(image.size()), source.c_str()), 0);
    // The four pool start offsets read from the global info at offsets 32, 36, 40 and 44.
    const uint32_t ss = Peek32(original, 32), sh = Peek32(original, 36), ds = Peek32(original, 40), dh = Peek32(original, 44);
    // The SS output is the plain SS pool, while the SH, DS and DH outputs are raw slices running
    // from one pool start to the next. The last of them, DH, runs to the end of the file.
    EXPECT_EQ(ReadBytes(Path("Split_ss.kfi")), keytest::PlainSS(original));
    EXPECT_EQ(ReadBytes(Path("Split_sh.kfi")), Bytes(original.begin() + sh, original.begin() + ds));
    EXPECT_EQ(ReadBytes(Path("Split_ds.kfi")), Bytes(original.begin() + ds, original.begin() + dh));
    EXPECT_EQ(ReadBytes(Path("Split_dh.kfi")), Bytes(original.begin() + dh, original.end()));
    EXPECT_EQ(ReadBytes(source), original);
    EXPECT_GT(sh, ss);
    EXPECT_FALSE(flash.GetPool().GetKeyList().empty());
}

// A whole-flash image: the two global records, and the key image at the ECK entry's address.
Bytes WholeFlash(const Bytes& keys, uint32_t address, const std::string& sectorPath) {
    // The ECK entry's address and length are set before the global partition record is packed into
    // sectorPath.
    CRawInfo info;
    KSYS_PARTITION_RAW& eck = info.GetPartitionData()->raw[KSYS_PARTITION_ECK];
    eck.address = address;
    eck.length = static_cast<uint32_t>(keys.size());
    EXPECT_EQ(info.rawPackGlobalPartition(sectorPath.c_str()), 0);
    Bytes sector = ReadBytes(sectorPath);
    // The image is filled with 0xFF up to the end of the keys. The same record is copied to offset
    // 0 and offset 4096, so the address must lie past the second copy.
    Bytes image(address + keys.size(), 0xFF);
    std::memcpy(image.data(), sector.data(), sector.size());
    std::memcpy(image.data() + 4096, sector.data(), sector.size());
    std::memcpy(image.data() + address, keys.data(), keys.size());
    return image;
}

TEST_F(ImgFlash, ParseFirmwareTakesTheKeysOfTheImageItself) {
    // The key image as the ECK partition holds it: its SS pool plain.
    const Bytes keys = keyimage::Build(Named(false, 3));
    const std::string path = Path("image.nfi");
    // 0x2000 places the key image just past the two 4096-byte global record slots.
    testsupport::WriteBytes(path, WholeFlash(keys, 0x2000, Path("global.bin")));
    // A stale working copy of another image must not be what is read.
    CRawInfo fresh;
    keyimage::ImageSpec other = Named(false, 3);
    // The first stock key is changed so that reading from this working copy could not give the
    // expected address.
    other.keys[0].data = {9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(keyimage::Write(fresh.getPartitionPath(KSYS_PARTITION_ECK), other));

    CImgFlash flash;
    ASSERT_EQ(flash.ParseFirmware(path.c_str()), 0);
    uint8_t address[64];
    ASSERT_EQ(flash.GetDeviceAddress(address), 0);
    EXPECT_EQ(Bytes(address, address + 6), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));

    // An ECK entry that passes the file is refused.
    Bytes cut = ReadBytes(path);
    // The file is cut to 100 bytes past the ECK address while the entry still claims the full key
    // length, so ParseFirmware returns 1 and logs the SS load error.
    cut.resize(0x2000 + 100);
    testsupport::WriteBytes(path, cut);
    EXPECT_EQ(flash.ParseFirmware(path.c_str()), 1);
    EXPECT_TRUE(LoggedPart("ERROR: Load SS file is failed.\n"));
    // 8192 bytes of 0xFF hold no valid global records, and parsing must fail.
    testsupport::WriteBytes(path, Bytes(8192, 0xFF));
    EXPECT_NE(flash.ParseFirmware(path.c_str()), 0);
}

}  // namespace

/*
 * Tests loading a key image through CLodFlash::LoadFile with LOAD_TYPE_ECK, and converting its SS
 * pool through CRawInfo. Spec picks the named keys with a chosen version key, KeyImage builds and
 * writes such an image, and Converted gives the bytes the header parse leaves. The partition, the
 * pool file and the results of the pack and parse calls are all compared against those bytes. The
 * cases cover the partition entry and files, the pack undoing itself, version keys of various
 * lengths, refused pools and headers, the version texts, and a zero-room partition sharing ECK's
 * address.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/flash/lodflash.h"
#include "image/keys/fiheader.h"
#include "image/keys/keyids.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/testfolder.h"

namespace {

using namespace testsupport;

// The named keys with the version key replaced by data.
keyimage::ImageSpec Spec(bool doubleMode, std::vector<uint8_t> version = keyimage::VersionKey()) {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    for (keyimage::KeySpec& k : spec.keys) {
        // Only the key with the version id takes the given bytes; every other named key keeps its
        // data.
        if (k.id == ECK_KEY_VERSION) k.data = version;
    }
    spec.doubleMode = doubleMode;
    return spec;
}

// The image with its SS pool copies converted, as the header parse leaves them.
std::vector<uint8_t> Converted(std::vector<uint8_t> image, uint32_t* ssAt = nullptr, uint32_t* ssSize = nullptr) {
    // The image arrives by value, so the parse rewrites only this copy and the caller's bytes stay
    // scrambled; EXPECT rather than ASSERT lets a failed parse still return the bytes for the
    // later comparison.
    CFiHeader header;
    EXPECT_EQ(header.ParseHeader(image.data(), static_cast<unsigned>(image.size()), true), 0);
    if (ssAt) *ssAt = header.GetSSPoolAddr();
    if (ssSize) *ssSize = header.GetSSPoolSize();
    return image;
}

class EckPartition : public flashtest::FlashTest {
protected:
    std::string KeyImage(const keyimage::ImageSpec& spec, const std::string& name = "keys.kfi") {
        std::vector<uint8_t> image = keyimage::Build(spec);
        EXPECT_FALSE(image.empty());
        return testsupport::WriteSource(name, image);
    }
    // Returns a reference into the loader's partition table, so a test sees the fields each
    // LoadFile leaves.
    static KSYS_PARTITION_RAW& Entry(CLodFlash& lod, unsigned i) { return lod.GetPartitionData()->raw[i]; }
};

TEST_F(EckPartition, KeyImageGoesIntoThePartitionWithItsSSPoolConverted) {
    std::string src = KeyImage(Spec(false));
    std::vector<uint8_t> file = ReadBytes(src);
    uint32_t ssAt = 0;
    uint32_t ssSize = 0;
    std::vector<uint8_t> plain = Converted(file, &ssAt, &ssSize);
    ASSERT_NE(plain, file);  // the SS pool is scrambled in the file

    CLodFlash lod;
    ASSERT_EQ(lod.LoadFile(src.c_str(), LOAD_TYPE_ECK), 0);
    const KSYS_PARTITION_RAW& e = Entry(lod, KSYS_PARTITION_ECK);
    std::vector<uint8_t> padded = plain;
    // The partition holds the converted image rounded up to a 1 KiB multiple with 0xFF, and its
    // length and CRC-32 cover that padding.
    padded.resize((plain.size() + 1023) / 1024 * 1024, 0xFF);
    EXPECT_EQ(Val(e.length), padded.size());
    EXPECT_EQ(Val(e.crc32), CRC32_CALC(padded.data(), static_cast<uint32_t>(padded.size())));
    EXPECT_EQ(Val(e.version), 0x01020304u);
    EXPECT_EQ(Val(e.id), 0x1A2B3C4Du);
    EXPECT_EQ(std::vector<uint8_t>(e.time, e.time + 6), (std::vector<uint8_t>{26, 12, 16, 4, 30, 0}));
    EXPECT_EQ(ReadBytes(lod.getPartitionPath(KSYS_PARTITION_ECK)), padded);
    // The SS pool also goes to its own file, holding exactly the ssSize bytes at ssAt of the
    // converted image.
    EXPECT_EQ(ReadBytes(lod.getECKPoolPath(0)), Slice(plain, ssAt, ssSize));
    EXPECT_EQ(std::string(lod.getECKPoolPath(0)), TempPath("ECK/0.kss"));
    std::vector<uint8_t> image = ReadBytes(TempPath("Firmware.nfi"));
    EXPECT_EQ(Slice(image, e.address, padded.size()), padded);
    // Capacity counts 4096-byte sectors; the partition's room after the padded data stays erased.
    EXPECT_TRUE(testsupport::AllBytes(image, e.address + padded.size(), e.capacity * 4096u - padded.size(), 0xFF));
    EXPECT_EQ(std::string(lod.GetFileName(KSYS_PARTITION_ECK)->name), "keys.kfi");
}

TEST_F(EckPartition, PackingTheConvertedFormTwiceGivesTheFileBack) {
    std::string src = KeyImage(Spec(true));
    std::vector<uint8_t> file = ReadBytes(src);
    CRawInfo info;
    std::string once = testsupport::InTest("once.kfi");
    std::string twice = testsupport::InTest("twice.kfi");
    // Packing the file gives the converted form and packing that gives the file back, so the
    // conversion undoes itself.
    ASSERT_EQ(info.rawECKPack(src.c_str(), once.c_str()), 0);
    EXPECT_EQ(ReadBytes(once), Converted(file));
    ASSERT_EQ(info.rawECKPack(once.c_str(), twice.c_str()), 0);
    EXPECT_EQ(ReadBytes(twice), file);
}

TEST_F(EckPartition, InPlaceConversionTouchesEachSSCopyOfItsMode) {
    for (bool doubleMode : {false, true}) {
        std::string src = KeyImage(Spec(doubleMode));
        std::vector<uint8_t> file = ReadBytes(src);
        CRawInfo info;
        // rawECKParse converts the file in place and rawECKPack converts it back, in single and
        // double mode alike.
        ASSERT_EQ(info.rawECKParse(src.c_str()), 0) << doubleMode;
        EXPECT_EQ(ReadBytes(src), Converted(file)) << doubleMode;
        ASSERT_EQ(info.rawECKPack(src.c_str()), 0) << doubleMode;
        EXPECT_EQ(ReadBytes(src), file) << doubleMode;
    }
}

TEST_F(EckPartition, VersionKeyOfTwoBytesGivesOnlyTheVersion) {
    std::string src = KeyImage(Spec(false, {0x0C, 0x22}));
    CLodFlash lod;
    ASSERT_EQ(lod.LoadFile(src.c_str(), LOAD_TYPE_ECK), 0);
    const KSYS_PARTITION_RAW& e = Entry(lod, KSYS_PARTITION_ECK);
    EXPECT_EQ(Val(e.version), 0x01020304u);
    // A two-byte version key still loads with version 0x01020304, but id and the six time bytes
    // stay zero.
    EXPECT_EQ(Val(e.id), 0u);
    EXPECT_EQ(std::vector<uint8_t>(e.time, e.time + 6), std::vector<uint8_t>(6, 0));
}

TEST_F(EckPartition, VersionKeyLargerThanItsRoomOrMissingIsRefused) {
    std::vector<uint8_t> fits = keyimage::VersionKey();
    // A version key of exactly ECK_VERSION_BUFFER_SIZE bytes loads; one byte more returns 1, logs
    // the error and leaves the entry as the fitting load set it.
    fits.resize(ECK_VERSION_BUFFER_SIZE, 'x');
    std::vector<uint8_t> tooLong = fits;
    tooLong.push_back('y');
    CLodFlash lod;
    ASSERT_EQ(lod.LoadFile(KeyImage(Spec(false, fits), "fits.kfi").c_str(), LOAD_TYPE_ECK), 0);
    std::vector<uint8_t> entry = BytesOf(Entry(lod, KSYS_PARTITION_ECK));
    EXPECT_EQ(lod.LoadFile(KeyImage(Spec(false, tooLong), "long.kfi").c_str(), LOAD_TYPE_ECK), 1);
    EXPECT_TRUE(Logged("ERROR: get ECK version is failed.\n"));
    EXPECT_EQ(BytesOf(Entry(lod, KSYS_PARTITION_ECK)), entry);

    keyimage::ImageSpec none = Spec(false);
    std::erase_if(none.keys, [](const keyimage::KeySpec& k) { return k.id == ECK_KEY_VERSION; });
    // Without any version key the load is refused the same way.
    EXPECT_EQ(lod.LoadFile(KeyImage(none, "none.kfi").c_str(), LOAD_TYPE_ECK), 1);
}

TEST_F(EckPartition, SSPoolShorterThanASectorOrOutsideTheFileIsRefused) {
    CRawInfo info;
    std::vector<uint8_t> pool(4095, 0);
    // A pool of 4095 bytes, one short of a 4096-byte sector, is refused.
    EXPECT_EQ(info.rawECKLoadPool(pool.data(), static_cast<unsigned>(pool.size())), 1);
    EXPECT_TRUE(Logged("ERROR: load FLASH file is failed.\n"));

    // A sealed header whose main pool area lies past the end of the file.
    std::vector<uint8_t> file = keyimage::Build(Spec(false));
    _tagECKGlobalInfo g;
    std::memcpy(&g, file.data(), sizeof g);
    g.main_addr = static_cast<uint32_t>(file.size()) + 4096;
    // The CRC-16 over the 30 bytes from offset 24 is recomputed after moving main_addr, so the
    // header stays consistent and only the pool position fails.
    g.global_crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&g) + 24, 30);
    std::memcpy(file.data(), &g, sizeof g);
    std::string src = testsupport::WriteSource("outside.kfi", file);
    CLodFlash lod;
    EXPECT_EQ(lod.LoadFile(src.c_str(), LOAD_TYPE_ECK), 1);
    EXPECT_TRUE(Logged("ERROR: Parse ECK SS is failed.\n"));
    // rawECKParse refuses the same file and leaves its bytes unchanged.
    EXPECT_EQ(info.rawECKParse(src.c_str()), 1);
    EXPECT_EQ(ReadBytes(src), file);
}

TEST_F(EckPartition, VersionTextsOfAKeyImage) {
    std::string src = KeyImage(Spec(false));
    std::vector<uint8_t> file = ReadBytes(src);
    CRawInfo info;
    char out[60];
    std::memset(out, 'z', sizeof out);
    // GetFileVersion writes three zero-terminated texts into 20-byte slots at 0, 20 and 40, over a
    // 'z' fill that would expose a missing terminator; it changes neither the file nor the ECK
    // entry.
    ASSERT_EQ(info.GetFileVersion(src.c_str(), LOAD_TYPE_ECK, out), 0);
    EXPECT_STREQ(out, "1,2,3,4");
    EXPECT_STREQ(out + 20, "1A2B3C4D");
    EXPECT_STREQ(out + 40, "2026-12-16 04:30:00");
    EXPECT_EQ(ReadBytes(src), file);
    EXPECT_EQ(Val(info.GetPartitionData()->raw[KSYS_PARTITION_ECK].length), 0u);
}

TEST_F(EckPartition, PartitionWithoutRoomIsNotTakenForTheKeyImageAtItsAddress) {
    // Without DSP room, ECK starts at DSP's address and DSP's backup slot at TUD's.
    flashtest::WriteSetting("flashMap.ini", "", "DSP", "0");
    CLodFlash lod;
    std::vector<uint8_t> tud = testsupport::PartitionFile(6000, {"TUD"}, 3);
    ASSERT_EQ(lod.LoadFile(testsupport::WriteSource("tud.bin", tud).c_str(), LOAD_TYPE_TUD), 0);
    ASSERT_EQ(lod.LoadFile(KeyImage(Spec(false)).c_str(), LOAD_TYPE_ECK), 0);
    std::vector<uint8_t> image = ReadBytes(TempPath("Firmware.nfi"));
    // 6000 bytes pad to 6144, the next 1 KiB multiple; after ECK loads, those bytes must still sit
    // at TUD's entry address.
    tud.resize(6144, 0xFF);
    EXPECT_EQ(Slice(image, Entry(lod, 7).address, tud.size()), tud);
}

}  // namespace

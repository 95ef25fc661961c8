/*
 * Tests how CLodFlash rewrites a built, sealed image. WriteFileEncryptRandom scrambles partition
 * areas of the working image in place with the protect record's random key.
 * WriteFileEncryptUserCode writes a copy scrambled with the user code to FirmwareUser.nfi. Each
 * rewrite updates the object's partition CRC-32s and writes the global partition record into the
 * output at offsets 0 and 0x1000. The fixture rebuilds the expected bytes with its own CRawEncrypt
 * on the object's protect record and compares them area by area. Because the scrambles are XORs, a
 * second run or a second Scrambled call undoes them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/flash/lodflash.h"
#include "image/records/rawencrypt.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/image_split/splitimage.h"
#include "tests/support/bytes.h"
#include "tests/support/testfolder.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Slice;
using testsupport::TempPath;
using testsupport::Val;

class Rewrite : public flashtest::FlashTest {
protected:
    std::string WorkingImage() { return TempPath("Firmware.nfi"); }
    std::string UserImage() { return TempPath("FirmwareUser.nfi"); }

    // A built and sealed image whose protect record asks for flags; the working image's bytes.
    std::vector<uint8_t> BuildImage(uint8_t flags, const std::vector<splittest::SourceFile>& files) {
        splittest::WriteBootFiles(flags, "K3y", false);
        splittest::Build(lod_, files, testsupport::InTest("out/image.nfi"));
        // AddFileCRC seals the working image before its bytes are taken as the plain reference.
        EXPECT_EQ(lod_.AddFileCRC(nullptr), 0);
        return ReadBytes(WorkingImage());
    }
    // The entry is read from the object each time, so after a rewrite it gives the updated CRCs.
    KSYS_PARTITION_RAW Entry(unsigned i) { return lod_.GetPartitionData()->raw[i]; }
    std::vector<uint8_t> Area(const std::vector<uint8_t>& image, unsigned i) {
        return Slice(image, Entry(i).address, Entry(i).length);
    }
    // The area as the scrambler of the object's protect record leaves it.
    std::vector<uint8_t> Scrambled(std::vector<uint8_t> area, bool random, unsigned char type) {
        CRawEncrypt encrypt;
        encrypt.SetProtectInfo(lod_.GetProtectInfo());
        if (random) {
            encrypt.PackdataRandom(area.data(), static_cast<unsigned>(area.size()), type);
        } else {
            encrypt.PackdataUserCode(area.data(), static_cast<unsigned>(area.size()));
        }
        return area;
    }
    void ExpectRecordsInImage(const std::vector<uint8_t>& image) {
        std::vector<uint8_t> record = testsupport::BytesOf(*lod_.GetGlobalPartition());
        EXPECT_EQ(Slice(image, 0, record.size()), record);
        // Both copies of the record must equal the object's record, and the whole image must
        // parse.
        EXPECT_EQ(Slice(image, 0x1000, record.size()), record);
        CRawInfo parsed;
        EXPECT_EQ(parsed.rawParseGlobalPartitionEx(image.data(), static_cast<unsigned>(image.size())), 0);
    }

    CLodFlash lod_;
};

TEST_F(Rewrite, RandomScrambleCoversAllSixAreasAndASecondRunUndoesIt) {
    std::vector<uint8_t> plain = BuildImage(0x70, splittest::StandardFiles());
    std::vector<KSYS_PARTITION_RAW> entries;
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) entries.push_back(Entry(i));

    char out[260] = {};
    ASSERT_EQ(lod_.WriteFileEncryptRandom(out), 0);
    EXPECT_EQ(std::string(out), WorkingImage());
    std::vector<uint8_t> image = ReadBytes(WorkingImage());
    ASSERT_EQ(image.size(), plain.size());
    // Areas 0-2 and 4-6 are scrambled with type i % 4, so area 4 uses type 0 like area 0, area 5
    // type 1 and area 6 type 2. Each entry's CRC-32 is recomputed over the scrambled bytes.
    for (unsigned i : {0u, 1u, 2u, 4u, 5u, 6u}) {
        unsigned char type = static_cast<unsigned char>(i % 4);
        std::vector<uint8_t> area = Area(image, i);
        EXPECT_EQ(area, Scrambled(Area(plain, i), true, type)) << i;
        EXPECT_NE(area, Area(plain, i)) << i;
        EXPECT_EQ(Val(Entry(i).crc32), CRC32_CALC(area.data(), static_cast<uint32_t>(area.size()))) << i;
    }
    // Areas 3 and 7-9 keep their bytes and their CRCs.
    for (unsigned i : {3u, 7u, 8u, 9u}) {
        EXPECT_EQ(Area(image, i), Area(plain, i)) << i;
        EXPECT_EQ(Val(Entry(i).crc32), Val(entries[i].crc32)) << i;
    }
    ExpectRecordsInImage(image);
    EXPECT_FALSE(plat::FileExists(UserImage()));

    // The scramble is its own inverse: the data and the CRCs come back.
    ASSERT_EQ(lod_.WriteFileEncryptRandom(nullptr), 0);
    std::vector<uint8_t> again = ReadBytes(WorkingImage());
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        EXPECT_EQ(Area(again, i), Area(plain, i)) << i;
        EXPECT_EQ(Val(Entry(i).crc32), Val(entries[i].crc32)) << i;
    }
    ExpectRecordsInImage(again);
}

TEST_F(Rewrite, UserCodeScrambleGoesToTheUserImageAndLeavesTheWorkingImage) {
    std::vector<uint8_t> plain = BuildImage(0x05, splittest::StandardFiles());
    char out[260] = {};
    ASSERT_EQ(lod_.WriteFileEncryptUserCode(out), 0);
    EXPECT_EQ(std::string(out), UserImage());
    // The working image stays byte for byte as built.
    EXPECT_EQ(ReadBytes(WorkingImage()), plain);

    std::vector<uint8_t> user = ReadBytes(UserImage());
    ASSERT_EQ(user.size(), plain.size());
    // Areas 0, 2, 4 and 6 are scrambled with the user code, and the object's CRC-32s now describe
    // the user image rather than the working one.
    for (unsigned i : {0u, 2u, 4u, 6u}) {
        EXPECT_EQ(Area(user, i), Scrambled(Area(plain, i), false, 0)) << i;
        // Undone with the same code, the area is the plain one again.
        EXPECT_EQ(Scrambled(Area(user, i), false, 0), Area(plain, i)) << i;
        std::vector<uint8_t> area = Area(user, i);
        EXPECT_EQ(Val(Entry(i).crc32), CRC32_CALC(area.data(), static_cast<uint32_t>(area.size()))) << i;
    }
    // Areas 1, 5 and 7 are copied unchanged.
    for (unsigned i : {1u, 5u, 7u}) EXPECT_EQ(Area(user, i), Area(plain, i)) << i;
    ExpectRecordsInImage(user);
}

TEST_F(Rewrite, NoRequestTouchesNothingAndAnEmptyPartitionIsSkipped) {
    std::vector<uint8_t> plain = BuildImage(0x00, splittest::StandardFiles());
    std::vector<uint8_t> record = testsupport::BytesOf(*lod_.GetGlobalPartition());
    char out[260] = "untouched";
    // With no scramble asked for, both calls return 0 without touching out, either image or the
    // object's record.
    EXPECT_EQ(lod_.WriteFileEncryptRandom(out), 0);
    EXPECT_EQ(lod_.WriteFileEncryptUserCode(out), 0);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(ReadBytes(WorkingImage()), plain);
    EXPECT_FALSE(plat::FileExists(UserImage()));
    EXPECT_EQ(testsupport::BytesOf(*lod_.GetGlobalPartition()), record);

    // BT asked for but not loaded: nothing scrambled, the records still go into the image.
    CLodFlash other;
    splittest::WriteBootFiles(0x20, "K3y", false);
    std::vector<splittest::SourceFile> files = splittest::StandardFiles();
    // Index 1 of the standard list is dropped, so the build has no BT data.
    files.erase(files.begin() + 1);
    splittest::Build(other, files, testsupport::InTest("out/nobt.nfi"));
    std::vector<uint8_t> before = ReadBytes(WorkingImage());
    ASSERT_EQ(other.WriteFileEncryptRandom(out), 0);
    EXPECT_EQ(std::string(out), WorkingImage());
    std::vector<uint8_t> after = ReadBytes(WorkingImage());
    std::vector<uint8_t> otherRecord = testsupport::BytesOf(*other.GetGlobalPartition());
    EXPECT_EQ(Slice(after, 0, otherRecord.size()), otherRecord);
    // Only the first 0x2000 bytes, which hold the two record copies, may differ.
    EXPECT_EQ(Slice(after, 0x2000, after.size() - 0x2000), Slice(before, 0x2000, before.size() - 0x2000));
}

TEST_F(Rewrite, FailedWriteIsReportedAndKeepsTheRecords) {
    BuildImage(0x07, splittest::StandardFiles());
    std::vector<uint8_t> record = testsupport::BytesOf(*lod_.GetGlobalPartition());
    // A folder where the user image would go.
    plat::MakeDirs(UserImage());
    char out[260] = "untouched";
    // This failure returns 14. Out stays unwritten, and the object's record is not left changed.
    EXPECT_EQ(lod_.WriteFileEncryptUserCode(out), 14);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(testsupport::BytesOf(*lod_.GetGlobalPartition()), record);
    EXPECT_TRUE(Logged("ERROR: Write " + UserImage() + " file is failed.\n"));

    // A working image that is gone: the load fails and nothing changes.
    plat::RemoveFile(WorkingImage());
    EXPECT_NE(lod_.WriteFileEncryptUserCode(out), 0);
    EXPECT_TRUE(Logged("ERROR: Load FLASH file is failed.\n"));
    EXPECT_EQ(testsupport::BytesOf(*lod_.GetGlobalPartition()), record);
}

TEST_F(Rewrite, AreaPastTheImageIsRefusedBeforeAnythingIsScrambled) {
    BuildImage(0x70, splittest::StandardFiles());
    std::vector<uint8_t> record = testsupport::BytesOf(*lod_.GetGlobalPartition());
    // The working image cut short under the object: BT's second copy no longer fits.
    std::vector<uint8_t> image = ReadBytes(WorkingImage());
    // Entry 5's area starts before the cut but ends past it.
    image.resize(Entry(5).address + 100);
    testsupport::WriteBytes(WorkingImage(), image);
    // The bounds check comes before any write: the file keeps every byte and the record keeps its
    // CRCs.
    EXPECT_EQ(lod_.WriteFileEncryptRandom(nullptr), 1);
    EXPECT_EQ(ReadBytes(WorkingImage()), image);
    EXPECT_EQ(testsupport::BytesOf(*lod_.GetGlobalPartition()), record);
}

}  // namespace

/*
 * Tests CLodFlash building its working image, a 4 MiB Firmware.nfi in the temp folder, from
 * partition files. The cases cover the byte layout of the records and partitions, second copies,
 * erasing on reload or empty path, partitions without room or past the image, storing, packing,
 * sealing with a CRC-32, and the file CRC and size helpers. WholeFlash reads the working image and
 * its partition entries and writes partition sources, and ExpectPartition checks one partition's
 * bytes against its file. A load changes both the image and the entry table, so tests check both
 * after their loads.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/flash/lodflash.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/testfolder.h"

namespace {

using namespace testsupport;

// Length of the working image; every stored or sealed image must keep it.
constexpr uint32_t kImage = 0x400000;
// The code a TOP load returns when the file does not fit: TOP's capacity of 64 sectors times 65536
// plus 11, the same 11 that comes back alone for a partition with no room.
constexpr long kTopNoRoom = 64 * 65536 + 11;

// Rounds up to a 1 KiB multiple with 0xFF, as partitions are stored: 5000 bytes become 5120 and
// 3000 become 3072.
std::vector<uint8_t> Padded(std::vector<uint8_t> data) {
    data.resize((data.size() + 1023) / 1024 * 1024, 0xFF);
    return data;
}

// Bytes 4-27 of an entry.
std::vector<uint8_t> Block(const KSYS_PARTITION_RAW& e) { return Slice(BytesOf(e), 4, 24); }

class WholeFlash : public flashtest::FlashTest {
protected:
    std::string ImagePath() { return TempPath("Firmware.nfi"); }
    std::vector<uint8_t> Image() { return ReadBytes(ImagePath()); }
    static KSYS_PARTITION_RAW& Entry(CLodFlash& lod, unsigned i) { return lod.GetPartitionData()->raw[i]; }

    // Writes name.bin holding a partition file whose trailer names the partition; the seed varies
    // its contents.
    std::string Part(const char* name, uint32_t size, uint32_t seed) {
        return testsupport::WriteSource(std::string(name) + ".bin",
                                      testsupport::PartitionFile(size, testsupport::TrailerInfo{name}, seed));
    }
    // The data of a partition in the image: its bytes padded to 1 KiB, then 0xFF to its capacity.
    void ExpectPartition(const std::vector<uint8_t>& image, const KSYS_PARTITION_RAW& e,
                         const std::vector<uint8_t>& file, const char* what) {
        std::vector<uint8_t> padded = Padded(file);
        EXPECT_EQ(Slice(image, e.address, padded.size()), padded) << what;
        // Capacity is counted in 4096-byte sectors, so everything after the padded data up to the
        // partition's end must be erased.
        EXPECT_TRUE(testsupport::AllBytes(image, e.address + padded.size(), e.capacity * 4096u - padded.size(), 0xFF))
            << what;
    }
};

TEST_F(WholeFlash, BuiltImageFollowsTheLayoutByteForByte) {
    // The unique id setting ends in byte 08, which the protect record check below reads back from
    // uniqueId[7].
    flashtest::WriteSetting("encrypt.ini", "", "unique_id", "000000000102030405060708");
    WriteBytes(TempPath("BootCfg/protect.bin"), testsupport::ProtectFile(testsupport::ProtectRecord(0, "CODE")));
    KSYS_BOOT_REGISTER_INFO reg = testsupport::RegisterRecord(9);
    KSYS_BOOT_REMAP_INFO remap = testsupport::RemapRecord(4);
    WriteBytes(TempPath("BootCfg/register.bin"), testsupport::RegisterFile(reg));
    WriteBytes(TempPath("BootCfg/remap.bin"), testsupport::RemapFile(remap));
    std::vector<uint8_t> widget = testsupport::Pattern(7, 40000);
    WriteBytes(TempPath("BootCfg/widget.bin"), widget);

    const uint8_t time[6] = {24, 1, 2, 3, 4, 5};
    struct Load {
        unsigned char type;
        unsigned index;
        std::vector<uint8_t> file;
    };
    // Each load type with the entry index it fills and the file loaded into it.
    std::vector<Load> loads = {
        {LOAD_TYPE_TOP, 0, testsupport::PartitionFile(5000, {"TOP"}, 1)},
        {LOAD_TYPE_BT, 1, testsupport::PartitionFile(100000, {"BT"}, 2)},
        {LOAD_TYPE_DSP, 2, testsupport::DspFile(30000, 0x01020304, time, 3)},
        {LOAD_TYPE_TUD, 7, testsupport::PartitionFile(2000, {"TUD"}, 4)},
        {LOAD_TYPE_BOOT, 8, testsupport::PartitionFile(3000, {"BOOT"}, 5)},
        {LOAD_TYPE_MBT, 9, testsupport::PartitionFile(7000, {"MBT"}, 6)},
    };
    CLodFlash lod;
    for (const Load& l : loads) {
        std::string path = testsupport::WriteSource("part" + std::to_string(l.type) + ".bin", l.file);
        ASSERT_EQ(lod.LoadFile(path.c_str(), l.type), 0) << int(l.type);
    }
    keyimage::ImageSpec keys;
    keys.keys = keyimage::NamedKeys();
    std::string eck = testsupport::WriteSource("keys.kfi", keyimage::Build(keys));
    // The key image loads after the others, and its partition file holds the bytes expected at
    // ECK's address.
    ASSERT_EQ(lod.LoadFile(eck.c_str(), LOAD_TYPE_ECK), 0);
    std::vector<uint8_t> eckPartition = ReadBytes(lod.getPartitionPath(KSYS_PARTITION_ECK));
    std::string stored = testsupport::InTest("out/image.nfi");
    // StoreFile must make the missing out folder and write exactly the working image.
    ASSERT_EQ(lod.StoreFile(stored.c_str()), 0);
    std::vector<uint8_t> image = ReadBytes(stored);
    ASSERT_EQ(image.size(), kImage);
    EXPECT_EQ(image, Image());

    // Every byte, built from the layout.
    std::vector<uint8_t> expect(kImage, 0xFF);
    auto put = [&expect](uint32_t at, const std::vector<uint8_t>& bytes) {
        std::memcpy(expect.data() + at, bytes.data(), bytes.size());
    };
    std::vector<uint8_t> record = BytesOf(*lod.GetGlobalPartition());
    put(0, record);
    put(0x1000, record);
    put(0x2000, BytesOf(*lod.GetProtectInfo()));
    KSYS_BOOT_RECORD_INFO bootRecord{};
    // The boot record is all zero apart from its magic, and its CRC-16 covers its first 8 bytes,
    // so it is computed after the magic is set.
    bootRecord.magic = 0x5AA5;
    bootRecord.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&bootRecord), 8);
    put(0x3000, BytesOf(bootRecord));
    put(0x4000, BytesOf(reg));
    put(0x5000, BytesOf(remap));
    // Only the first 0x9000 bytes of the 40000-byte widget fit: its area runs from 0x7000 to
    // 0x10000, where the sealed CRC region begins.
    put(0x7000, Slice(widget, 0, 0x9000));
    for (const Load& l : loads) {
        put(Entry(lod, l.index).address, Padded(l.file));
        // Entries 0 to 2 also get a second copy at index + 4; TUD, BOOT and MBT have none.
        if (l.index <= 2) put(Entry(lod, l.index + 4).address, Padded(l.file));
    }
    put(Entry(lod, KSYS_PARTITION_ECK).address, eckPartition);
    EXPECT_EQ(image, expect);

    // The protect record took the boot configuration's with the unique id.
    const KSYS_BOOT_PROTECT_INFO& p = *lod.GetProtectInfo();
    EXPECT_EQ(std::string(p.userCode), "CODE");
    EXPECT_EQ(Val(p.uniqueId[7]), 8);
    // Entries, second copies and the stored record.
    for (const Load& l : loads) {
        const KSYS_PARTITION_RAW& e = Entry(lod, l.index);
        std::vector<uint8_t> padded = Padded(l.file);
        EXPECT_EQ(Val(e.length), padded.size()) << l.index;
        EXPECT_EQ(Val(e.crc32), CRC32_CALC(padded.data(), static_cast<uint32_t>(padded.size()))) << l.index;
        ExpectPartition(image, e, l.file, "partition");
        if (l.index <= 2) {
            // A second copy's entry repeats bytes 4 to 27 of its first.
            EXPECT_EQ(Block(Entry(lod, l.index + 4)), Block(e)) << l.index;
            ExpectPartition(image, Entry(lod, l.index + 4), l.file, "second copy");
        }
        // The file name record keeps the unpadded source length.
        EXPECT_EQ(Val(lod.GetFileName(static_cast<int>(l.index))->length), l.file.size()) << l.index;
    }
    CRawInfo parsed;
    // Parsing the stored image's global record must give the loader's record byte for byte.
    EXPECT_EQ(parsed.rawParseGlobalPartitionEx(image.data(), static_cast<unsigned>(image.size())), 0);
    EXPECT_EQ(BytesOf(*parsed.GetGlobalPartition()), record);

    // Sealing touches only the firmware info and its CRC-16 in both copies.
    char sealed[260] = {};
    // AddFileCRC seals the working image in place and writes its path.
    ASSERT_EQ(lod.AddFileCRC(sealed), 0);
    EXPECT_EQ(std::string(sealed), ImagePath());
    std::vector<uint8_t> after = Image();
    ASSERT_EQ(after.size(), kImage);
    // The image CRC-32 covers everything from 0x10000 to the end, that is all but the boot records
    // and the widget area.
    uint32_t crc = CRC32_CALC(after.data() + 0x10000, kImage - 0x10000);
    EXPECT_EQ(Val(lod.GetFirmwareInfo()->imageCrc), crc);
    // Only bytes 12 to 63 of each record copy change when sealing; zeroing them in both images
    // lets the rest be compared whole.
    for (uint32_t at : {0u, 0x1000u}) {
        EXPECT_EQ(Slice(after, at + 12, 52), Slice(BytesOf(*lod.GetGlobalPartition()), 12, 52));
        std::fill(after.begin() + at + 12, after.begin() + at + 64, 0);
        std::fill(image.begin() + at + 12, image.begin() + at + 64, 0);
    }
    EXPECT_EQ(after, image);
    CRawInfo check;
    // Reading the sealed file back gives the same image CRC.
    EXPECT_EQ(check.rawParseGlobalPartition(ImagePath().c_str()), 0);
    EXPECT_EQ(Val(check.GetFirmwareInfo()->imageCrc), crc);
}

TEST_F(WholeFlash, TopGoesToBothCopiesAndEachLoadErasesItsPartitionFirst) {
    CLodFlash lod;
    // A 200000-byte TOP fits in 64 sectors (262144 bytes); reloading a 5000-byte file erases it
    // first, so nothing of the larger file remains past 5120 bytes.
    ASSERT_EQ(lod.LoadFile(Part("TOP", 200000, 1).c_str(), LOAD_TYPE_TOP), 0);
    std::string small = testsupport::WriteSource("small.bin", testsupport::PartitionFile(5000, {"TOP"}, 2));
    ASSERT_EQ(lod.LoadFile(small.c_str(), LOAD_TYPE_TOP), 0);
    std::vector<uint8_t> image = Image();
    std::vector<uint8_t> file = ReadBytes(small);
    EXPECT_EQ(Val(Entry(lod, 0).length), 5120u);
    ExpectPartition(image, Entry(lod, 0), file, "TOP");
    ExpectPartition(image, Entry(lod, 4), file, "second TOP");
    EXPECT_EQ(Block(Entry(lod, 4)), Block(Entry(lod, 0)));
    EXPECT_EQ(Val(Entry(lod, 4).capacity), 64);
}

TEST_F(WholeFlash, MbtWithoutRoomGoesIntoTheDspBackupSlotWithoutASecondCopy) {
    // With MBT's room set to 0, MBT goes into entry 6, DSP's backup slot, at 3072 bytes, while
    // entry 9 stays empty and DSP's own entry is unchanged.
    flashtest::WriteSetting("flashMap.ini", "", "MBT", "0");
    CLodFlash lod;
    const uint8_t time[6] = {24, 1, 2, 3, 4, 5};
    std::string dsp = testsupport::WriteSource("dsp.bin", testsupport::DspFile(9000, 7, time));
    ASSERT_EQ(lod.LoadFile(dsp.c_str(), LOAD_TYPE_DSP), 0);
    std::vector<uint8_t> dspEntry = Block(Entry(lod, 2));
    std::string mbt = Part("MBT", 3000, 4);
    ASSERT_EQ(lod.LoadFile(mbt.c_str(), LOAD_TYPE_MBT), 0);
    std::vector<uint8_t> image = Image();
    ExpectPartition(image, Entry(lod, 2), ReadBytes(dsp), "DSP");
    ExpectPartition(image, Entry(lod, 6), ReadBytes(mbt), "MBT in the DSP backup slot");
    EXPECT_EQ(Block(Entry(lod, 2)), dspEntry);
    EXPECT_EQ(Val(Entry(lod, 6).length), 3072u);
    EXPECT_EQ(Val(Entry(lod, 9).length), 0u);
    EXPECT_EQ(Val(lod.GetFileName(6)->length), 3000u);
}

TEST_F(WholeFlash, PartitionWithoutRoomAndLoadTypesOutsideTheTableChangeNothing) {
    flashtest::WriteSetting("flashMap.ini", "", "TUD", "0");
    CLodFlash lod;
    std::string tud = Part("TUD", 2000, 1);
    std::vector<uint8_t> before = Image();
    std::vector<uint8_t> record = BytesOf(*lod.GetGlobalPartition());
    // With no room, loading a file or an empty path returns 11.
    EXPECT_EQ(lod.LoadFile(tud.c_str(), LOAD_TYPE_TUD), 11);
    EXPECT_EQ(lod.LoadFile("", LOAD_TYPE_TUD), 11);
    // These type values return 1; none of the refused calls touches the image or the record.
    for (unsigned char type : {8, 9, 200, 255}) EXPECT_EQ(lod.LoadFile(tud.c_str(), type), 1) << int(type);
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(BytesOf(*lod.GetGlobalPartition()), record);
}

TEST_F(WholeFlash, EmptyPathErasesThePartitionAndBothEntries) {
    CLodFlash lod;
    ASSERT_EQ(lod.LoadFile(Part("BT", 9000, 1).c_str(), LOAD_TYPE_BT), 0);
    ASSERT_NE(Val(Entry(lod, 5).length), 0u);
    // An empty path erases the partition, clears both the entry and its second copy, and zeroes
    // the file name record.
    ASSERT_EQ(lod.LoadFile("", LOAD_TYPE_BT), 0);
    std::vector<uint8_t> image = Image();
    EXPECT_TRUE(testsupport::AllBytes(image, 0, kImage, 0xFF));
    EXPECT_EQ(Block(Entry(lod, 1)), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(Block(Entry(lod, 5)), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(BytesOf(*lod.GetFileName(1)), std::vector<uint8_t>(sizeof(KSYS_FILE_NAME), 0));
}

TEST_F(WholeFlash, FileLargerThanItsPartitionLeavesItErasedAndItsEntryCleared) {
    CLodFlash lod;
    ASSERT_EQ(lod.LoadFile(Part("TOP", 5000, 1).c_str(), LOAD_TYPE_TOP), 0);
    std::vector<uint8_t> second = Block(Entry(lod, 4));
    // 300 KiB exceeds TOP's 256 KiB, so the load fails and the whole image reads erased
    // afterwards, while entry 4 keeps its earlier bytes.
    EXPECT_EQ(lod.LoadFile(Part("TOP", 300 * 1024, 2).c_str(), LOAD_TYPE_TOP), kTopNoRoom);
    std::vector<uint8_t> image = Image();
    EXPECT_TRUE(testsupport::AllBytes(image, 0, kImage, 0xFF));
    EXPECT_EQ(Block(Entry(lod, 0)), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(Block(Entry(lod, 4)), second);
}

TEST_F(WholeFlash, SecondCopyPastTheImageIsRefusedWithoutGrowingTheImage) {
    // The second copies of TOP and BT would start past the end of the image.
    flashtest::WriteSetting("flashMap.ini", "", "BT", "3072");
    CLodFlash lod;
    ASSERT_GT(Val(Entry(lod, 5).address), kImage);
    // BT's code is its capacity, 768 sectors for the 3072 setting, times 65536 plus 11; both
    // refused loads clear their first entry and leave the image at its fixed length.
    EXPECT_EQ(lod.LoadFile(Part("BT", 10000, 1).c_str(), LOAD_TYPE_BT), 768 * 65536 + 11);
    EXPECT_EQ(lod.LoadFile(Part("TOP", 3000, 2).c_str(), LOAD_TYPE_TOP), kTopNoRoom);
    std::vector<uint8_t> image = Image();
    EXPECT_EQ(image.size(), kImage);
    EXPECT_TRUE(testsupport::AllBytes(image, 0, kImage, 0xFF));
    EXPECT_EQ(Block(Entry(lod, 1)), std::vector<uint8_t>(24, 0));
    EXPECT_EQ(Block(Entry(lod, 0)), std::vector<uint8_t>(24, 0));
}

TEST_F(WholeFlash, PartitionWithoutRoomIsNotTakenForTheOneAtItsAddress) {
    // Without DSP room, ECK starts at DSP's address and DSP's backup slot at TUD's.
    flashtest::WriteSetting("flashMap.ini", "", "DSP", "0");
    CLodFlash lod;
    // Erasing ECK by an empty path must not erase TUD's data, though the zero-room DSP shares both
    // of their addresses.
    ASSERT_EQ(Val(Entry(lod, 3).address), Val(Entry(lod, 2).address));
    ASSERT_EQ(Val(Entry(lod, 7).address), Val(Entry(lod, 6).address));
    std::string tud = Part("TUD", 6000, 3);
    ASSERT_EQ(lod.LoadFile(tud.c_str(), LOAD_TYPE_TUD), 0);
    ASSERT_EQ(lod.LoadFile("", LOAD_TYPE_ECK), 0);
    ExpectPartition(Image(), Entry(lod, 7), ReadBytes(tud), "TUD");
}

TEST_F(WholeFlash, PackingWithoutWidgetLeavesTheWidgetAreaErased) {
    CLodFlash lod;
    char out[260] = {};
    // GetFile packs the working image and writes its path; a null buffer still packs and returns
    // 0.
    ASSERT_EQ(lod.GetFile(out), 0);
    EXPECT_EQ(std::string(out), ImagePath());
    std::vector<uint8_t> image = Image();
    // No widget.bin means the whole widget area, 0x7000 to 0x10000, stays 0xFF.
    EXPECT_TRUE(testsupport::AllBytes(image, 0x7000, 0x9000, 0xFF));
    EXPECT_TRUE(testsupport::AllBytes(image, 0x2000, 81, 0xFF));  // no protect source: erased record
    EXPECT_EQ(Slice(image, 0, sizeof(KSYS_GLOBAL_PARTITION_INFO)), BytesOf(*lod.GetGlobalPartition()));
    EXPECT_EQ(lod.GetFile(nullptr), 0);
}

TEST_F(WholeFlash, StoreMakesOneMissingFolderAndNeverDestroysTheWorkingImage) {
    CLodFlash lod;
    std::string one = testsupport::InTest("new/image.nfi");
    EXPECT_EQ(lod.StoreFile(one.c_str()), 0);
    EXPECT_EQ(ReadBytes(one).size(), kImage);
    std::string two = testsupport::InTest("a/b/image.nfi");
    // Only one missing folder level is made; two levels fail with 1 and leave no file.
    EXPECT_EQ(lod.StoreFile(two.c_str()), 1);
    EXPECT_FALSE(plat::FileExists(two));

    // Storing onto the working image's own path must keep it whole, record included.
    EXPECT_EQ(lod.StoreFile(ImagePath().c_str()), 0);
    std::vector<uint8_t> image = Image();
    ASSERT_EQ(image.size(), kImage);
    EXPECT_EQ(Slice(image, 0, sizeof(KSYS_GLOBAL_PARTITION_INFO)), BytesOf(*lod.GetGlobalPartition()));
}

TEST_F(WholeFlash, StoreWithoutAPathPacksTheWorkingImageAndFails) {
    CLodFlash lod;
    // Without a path StoreFile still packs the working image, writing the record with its flash
    // magic into both copies, then returns 1.
    EXPECT_EQ(lod.StoreFile(""), 1);
    std::vector<uint8_t> image = Image();
    ASSERT_EQ(image.size(), kImage);
    std::vector<uint8_t> record = BytesOf(*lod.GetGlobalPartition());
    EXPECT_EQ(Val(lod.GetGlobalPartition()->flash.magic), 0xA55A5AA5u);
    EXPECT_EQ(Slice(image, 0, sizeof(KSYS_GLOBAL_PARTITION_INFO)), record);
    EXPECT_EQ(Slice(image, 0x1000, sizeof(KSYS_GLOBAL_PARTITION_INFO)), record);
    EXPECT_EQ(lod.StoreFile(nullptr), 1);
}

TEST_F(WholeFlash, StoreReportsAPackingFailure) {
    std::vector<uint8_t> bad = testsupport::ProtectFile(testsupport::ProtectRecord(0, "X"));
    // A protect file with its first byte zeroed makes packing fail, so StoreFile writes no file
    // and GetFile also returns 1.
    bad[0] = 0;
    WriteBytes(TempPath("BootCfg/protect.bin"), bad);
    CLodFlash lod;
    std::string out = testsupport::InTest("image.nfi");
    EXPECT_EQ(lod.StoreFile(out.c_str()), 1);
    EXPECT_TRUE(Logged("ERROR: pack global boot config.\n"));
    EXPECT_FALSE(plat::FileExists(out));
    char path[260] = {};
    EXPECT_EQ(lod.GetFile(path), 1);
}

TEST_F(WholeFlash, InitialAndSealReportTheirFailures) {
    CLodFlash lod;
    // An image of another length is refused and left as it is.
    plat::CreateFilledFile(ImagePath(), 1000);
    char out[260] = {};
    // A working image of another length fails to seal, leaves the path buffer empty and the file
    // as it was; a missing one fails and logs.
    EXPECT_EQ(lod.AddFileCRC(out), 1);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(ReadBytes(ImagePath()), std::vector<uint8_t>(1000, 0xFF));
    plat::RemoveFile(ImagePath());
    EXPECT_EQ(lod.AddFileCRC(out), 1);
    EXPECT_TRUE(Logged("ERROR: Load FLASH file is failed.\n"));

    // A working image that cannot be made.
    std::filesystem::create_directory(ImagePath());
    EXPECT_EQ(lod.Initial(), 1);
    std::filesystem::remove(ImagePath());
    EXPECT_EQ(lod.Initial(), 0);
    EXPECT_EQ(ReadBytes(ImagePath()), std::vector<uint8_t>(kImage, 0xFF));
}

TEST_F(WholeFlash, FileCrcAndSizeAreBoundedByTheFile) {
    CLodFlash lod;
    std::vector<uint8_t> data = testsupport::Pattern(3, 5000);
    std::string path = testsupport::WriteSource("data.bin", data);
    // A length of 0 means the whole file, and a length past its end is cut to the file's size; a
    // missing file gives CRC 0 and size 0.
    EXPECT_EQ(lod.CalcFileCRC(path.c_str(), 0), CRC32_CALC(data.data(), 5000));
    EXPECT_EQ(lod.CalcFileCRC(path.c_str(), 100), CRC32_CALC(data.data(), 100));
    EXPECT_EQ(lod.CalcFileCRC(path.c_str(), 6000), CRC32_CALC(data.data(), 5000));
    EXPECT_EQ(lod.CalcFileCRC(testsupport::InTest("missing").c_str(), 0), 0u);
    EXPECT_TRUE(Logged("ERROR: Load file is failed.\n"));
    EXPECT_EQ(lod.GetFileSize(path.c_str()), 5000u);
    EXPECT_EQ(lod.GetFileSize(testsupport::InTest("missing").c_str()), 0u);
}

TEST_F(WholeFlash, ObjectLifetimeKeepsTheWorkingImage) {
    {
        // Constructing the loader creates an erased working image, and destroying it removes the
        // file.
        CLodFlash lod;
        EXPECT_EQ(ReadBytes(ImagePath()), std::vector<uint8_t>(kImage, 0xFF));
    }
    EXPECT_FALSE(plat::FileExists(ImagePath()));
}

}  // namespace

/*
 * Tests the global partition record of CRawInfo: defaults read from misc.ini and flashMap.ini,
 * packing with CRC seals, parsing one or two stored copies, file-name entries, the DSP/MBT slot
 * choice and launch flags. Most tests build a sealed record with SealedRecord, change bytes, and
 * check the status parsing returns and the bytes it keeps. The record is 1244 bytes: a 12-byte
 * flash block, firmware info at 12 sealed by a CRC16 over its 50 bytes, ten 32-byte partition
 * entries from 64, and ten 86-byte file-name entries from 384. An image holds two copies, at 0 and
 * 4096, laid out as TwoCopies does.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basalt/shdini.h"
#include "internal/crc.h"
#include "platform/ini.h"
#include "tests/image_records/recordfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/programfoldertest.h"
#include "tests/support/testfolder.h"

namespace {

using testsupport::Val;

using testsupport::BytesOf;
using testsupport::ConfigPath;
using recordtest::OpenRawInfo;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

class GlobalPartition : public testsupport::ProgramFolderTest {
protected:
    // A sealed record with some entries and names filled.
    static std::vector<uint8_t> SealedRecord(const char* project = "RK70P") {
        CRawInfo info;
        Fill(info, project);
        // Packing computes every seal, so the returned bytes parse with status 0 and form the
        // whole 1244-byte record.
        info.rawPackGlobalPartition();
        return BytesOf(*info.GetGlobalPartition());
    }
    static void Fill(CRawInfo& info, const char* project) {
        KSYS_FIRMWARE_INFO* fw = info.GetFirmwareInfo();
        // Zeroing first leaves a terminator after short names, since memcpy copies none.
        std::memset(fw->projectName, 0, sizeof fw->projectName);
        std::memcpy(fw->projectName, project, std::strlen(project));
        KSYS_PARTITION_RAW& top = info.GetPartitionData()->raw[0];
        // Entry 0 and file-name slot 0 get values so that their parts of the packed record differ
        // from the defaults.
        top.length = 5120;
        top.crc32 = 0x12345678;
        std::memcpy(info.GetFileName(0)->name, "top.bin", 7);
        info.GetFileName(0)->length = 5000;
    }
    // Two stored copies in an 8192-byte area of 0xFF.
    static std::vector<uint8_t> TwoCopies(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        // The 0xFF fill surrounds the copies, and copy b always starts at 4096 whatever the size
        // of a.
        std::vector<uint8_t> flash(8192, 0xFF);
        std::memcpy(flash.data(), a.data(), a.size());
        std::memcpy(flash.data() + 4096, b.data(), b.size());
        return flash;
    }
};

TEST_F(GlobalPartition, NewObjectHoldsSettingsLayoutAndErasedBootRecords) {
    OpenRawInfo info;
    const KSYS_GLOBAL_PARTITION_INFO* g = info.GetGlobalPartition();
    EXPECT_EQ(std::string(g->firmware.projectName), "RK70P");
    EXPECT_EQ(Val(g->firmware.projectVersion), 0x08000102u);
    EXPECT_EQ(Val(g->firmware.toolVersion), 0x03000102u);
    // A fresh object has not been packed, so the flash magic and the firmware CRC16 are still 0.
    EXPECT_EQ(Val(g->flash.magic), 0u);
    EXPECT_EQ(Val(g->firmwareCrc16), 0u);

    // Capacities count 4096-byte units: 0x10000 + 64 * 4096 = 0x50000 is the next address, and the
    // last partition ends at 0x3A0000 + 64 * 4096 = 0x3E0000.
    const uint32_t addresses[10] = {0x10000,  0x50000,  0x110000, 0x170000, 0x1F0000,
                                    0x230000, 0x2F0000, 0x350000, 0x390000, 0x3A0000};
    const uint16_t capacities[10] = {64, 192, 96, 128, 64, 192, 96, 64, 16, 64};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(Val(g->partition.raw[i].address), addresses[i]) << i;
        EXPECT_EQ(Val(g->partition.raw[i].capacity), capacities[i]) << i;
        EXPECT_EQ(Val(g->partition.raw[i].length), 0u);
        EXPECT_EQ(Val(g->fileName.file[i].length), 0u);
    }
    EXPECT_EQ(addresses[9] + capacities[9] * 4096u, 0x3E0000u);

    // Each boot record other than the global partition starts erased, with every byte 0xFF.
    for (const std::vector<uint8_t>& rec : {BytesOf(*info.GetProtectInfo()), BytesOf(info.m_recordInfo),
                                            BytesOf(*info.GetRegisterInfo()), BytesOf(info.m_remapInfo),
                                            BytesOf(info.m_flashmapInfo)}) {
        EXPECT_EQ(std::vector<uint8_t>(rec.size(), 0xFF), rec);
    }
    // No working copy has been made yet, so each partition path is empty.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(info.m_partitionPath[i][0], 0) << i;

    // The layout is written back.
    EXPECT_EQ(plat::IniGetString(ConfigPath("flashMap.ini"), "Settings", "BT", ""), "768");
    // Addresses are written as zero-padded 8-digit hex.
    EXPECT_EQ(plat::IniGetString(ConfigPath("flashMap.ini"), "partition", "9", ""), "0x003A0000");
    EXPECT_EQ(plat::IniGetString(ConfigPath("flashMap.ini"), "partition", "4", ""), "0x001F0000");
}

TEST_F(GlobalPartition, SettingsComeFromMiscAndFlashMap) {
    // Both ini files are written before the CRawInfo is built, because its constructor reads them.
    CShdIni misc;
    misc.SetFileName("misc.ini");
    // A name over 16 characters is cut to 16 with no terminator, hence the 16-byte compare below.
    misc.WriteString("VERSION", "project_name", "A_PROJECT_NAME_LONGER_THAN_16");
    misc.WriteString("VERSION", "fw_version", "1.2.3.4");
    misc.WriteString("VERSION", "tool_version", "4,3,2,1");
    CShdIni map;
    map.SetFileName("flashMap.ini");
    // TOP 254 gives capacity 63 and is written back as 252, that is 63 * 4; MBT 0 leaves slot 9
    // with capacity 0.
    map.WriteString("TOP", "254");
    map.WriteString("MBT", "0");

    CRawInfo info;
    const KSYS_FIRMWARE_INFO* fw = info.GetFirmwareInfo();
    EXPECT_EQ(std::string(fw->projectName, 16), "A_PROJECT_NAME_L");
    EXPECT_EQ(Val(fw->projectVersion), 0u);  // a dotted text does not scan with commas
    EXPECT_EQ(Val(fw->toolVersion), 0x04030201u);
    const KSYS_PARTITION_RAW* raw = info.GetPartitionData()->raw;
    // Slot 4 follows slot 0's capacity, and slot 1 starts right after the shrunk slot 0.
    EXPECT_EQ(Val(raw[0].capacity), 63);
    EXPECT_EQ(Val(raw[4].capacity), 63);
    EXPECT_EQ(Val(raw[1].address), 0x10000u + 63 * 4096);
    EXPECT_EQ(Val(raw[9].capacity), 0);
    EXPECT_EQ(map.GetString("TOP", ""), "252");
    EXPECT_EQ(map.GetString("MBT", ""), "0");
}

TEST_F(GlobalPartition, PackedRecordParsesAndSealsEveryPart) {
    std::vector<uint8_t> rec = SealedRecord();
    KSYS_GLOBAL_PARTITION_INFO g;
    std::memcpy(&g, rec.data(), sizeof g);
    // Packing sets the magic and fixed geometry values of the flash block.
    EXPECT_EQ(Val(g.flash.magic), KSYS_GLOBAL_MAGIC);
    EXPECT_EQ(Val(g.flash.totalSize), 4096);
    EXPECT_EQ(Val(g.flash.sectorSize), 4);
    EXPECT_EQ(Val(g.flash.pageSize), 8);
    EXPECT_EQ(Val(g.flash.spiMode), 0);
    EXPECT_EQ(Val(g.flash.dualMode), 2);
    // The pack stamps the local time as year-2000, month, day, hour, minute and second bytes, so
    // these fixed bytes need a fixed clock.
    const uint8_t when[6] = {24, 1, 12, 10, 30, 5};
    EXPECT_EQ(0, std::memcmp(g.firmware.modifyTime, when, 6));
    // Each seal covers its part minus its own two bytes: firmware info 12..61, the first 30 bytes
    // of each 32-byte entry, and the first 84 of each 86-byte name entry.
    EXPECT_EQ(Val(g.firmwareCrc16), CRC16_CALC(rec.data() + 12, 50));
    EXPECT_EQ(Val(g.partition.raw[3].crc16), CRC16_CALC(rec.data() + 64 + 3 * 32, 30));
    EXPECT_EQ(Val(g.fileName.file[0].crc16), CRC16_CALC(rec.data() + 384, 84));

    CRawInfo info;
    // Parsing a sealed record returns 0 and keeps exactly its bytes, so pack and parse round-trip.
    EXPECT_EQ(info.rawParseGlobalPartition(rec.data(), static_cast<unsigned>(rec.size())), 0);
    EXPECT_EQ(BytesOf(*info.GetGlobalPartition()), rec);
}

TEST_F(GlobalPartition, OneChangedByteGivesTheStatusOfItsRegion) {
    const std::vector<uint8_t> rec = SealedRecord();
    // A one-bit change anywhere in 0..383 (flash block, firmware info, partition entries) gives
    // status 1; anywhere in the file-name entries 384..1243 it gives 12.
    struct Case {
        size_t offset;
        long status;
    } cases[] = {{0, 1},   {5, 1},   {10, 1},  {11, 1},  {12, 1},  {40, 1},   {61, 1},    {62, 1},
                 {63, 1},  {64, 1},  {100, 1}, {383, 1}, {384, 12}, {470, 12}, {1000, 12}, {1243, 12}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = rec;
        bad[c.offset] ^= 0x01;
        CRawInfo info;
        EXPECT_EQ(info.rawParseGlobalPartition(bad.data(), static_cast<unsigned>(bad.size())), c.status) << c.offset;
        // The copied bytes stay held whatever the result.
        EXPECT_EQ(BytesOf(*info.GetGlobalPartition()), bad) << c.offset;
    }
}

TEST_F(GlobalPartition, FailuresNameTheirStep) {
    std::vector<uint8_t> rec = SealedRecord();
    // Byte 70 lies in partition entry 0 (64..95), so the failure is logged as the partition data
    // step.
    rec[70] ^= 0xFF;
    CRawInfo info;
    EXPECT_EQ(info.rawParseGlobalPartition(rec.data(), static_cast<unsigned>(rec.size())), 1);
    EXPECT_TRUE(Logged("ERROR: parse partition data.\n"));
}

TEST_F(GlobalPartition, TwoCopiesFallBackToTheSecond) {
    const std::vector<uint8_t> good = SealedRecord("SECOND");
    std::vector<uint8_t> badEntry = SealedRecord("FIRST");
    // Entry 2 starts at 64 + 64 = 128; changing byte 133 breaks only that entry's seal.
    badEntry[64 + 32 * 2 + 5] ^= 0x10;
    std::vector<uint8_t> badNameA = SealedRecord("FIRST");
    // First byte of file-name entry 7, 384 + 602 = 986, so only the names part fails.
    badNameA[384 + 86 * 7] ^= 0x01;
    std::vector<uint8_t> badNameB = SealedRecord("SECOND");
    badNameB[384 + 86 * 7] ^= 0x01;
    std::vector<uint8_t> badFlash = SealedRecord("SECOND");
    // Zeroing byte 0 breaks this copy's flash block.
    badFlash[0] = 0;

    // held is the project name left in memory: the second copy is parsed after any failure of the
    // first, its bytes stay even when it fails, and names-only failures in both copies still
    // return 0.
    struct Case {
        const char* what;
        std::vector<uint8_t> a, b;
        long status;
        const char* held;
    } cases[] = {
        {"first good", good, badFlash, 0, "SECOND"},
        {"first entry bad", badEntry, good, 0, "SECOND"},
        {"both names bad", badNameA, badNameB, 0, "SECOND"},
        {"first names bad, second bad", badNameA, badFlash, 1, "SECOND"},
        {"both bad", badEntry, badFlash, 1, "SECOND"},
    };
    for (const Case& c : cases) {
        CRawInfo info;
        std::vector<uint8_t> flash = TwoCopies(c.a, c.b);
        EXPECT_EQ(info.rawParseGlobalPartitionEx(flash.data(), static_cast<unsigned>(flash.size())), c.status)
            << c.what;
        EXPECT_EQ(std::string(info.GetFirmwareInfo()->projectName), c.held) << c.what;
    }
}

TEST_F(GlobalPartition, ShortInputsAreNotReadPastTheirEnd) {
    std::vector<uint8_t> good = SealedRecord();
    std::vector<uint8_t> bad = good;
    bad[3] ^= 1;
    CRawInfo info;
    // Only the first copy is there: accepted when it parses, a failure otherwise.
    EXPECT_EQ(info.rawParseGlobalPartitionEx(good.data(), static_cast<unsigned>(good.size())), 0);
    EXPECT_EQ(info.rawParseGlobalPartitionEx(bad.data(), static_cast<unsigned>(bad.size())), 1);
    // 450 bytes end inside the file-name entries, so even the first copy is incomplete.
    std::vector<uint8_t> half(good.begin(), good.begin() + 450);
    EXPECT_EQ(info.rawParseGlobalPartitionEx(half.data(), static_cast<unsigned>(half.size())), 1);
    // A null buffer fails with 1 even when the length claims two full copies.
    EXPECT_EQ(info.rawParseGlobalPartitionEx(nullptr, 8192), 1);

    // A file shorter than both copies.
    std::string path = testsupport::InTest("short.nfi");
    // The first copy is bad, and the second needs bytes up to 4096 + 1244 = 5340 but the file
    // stops at 5000, so parsing fails.
    std::vector<uint8_t> flash = TwoCopies(bad, good);
    WriteBytes(path, std::vector<uint8_t>(flash.begin(), flash.begin() + 5000));
    EXPECT_EQ(info.rawParseGlobalPartition(path.c_str()), 1);
    EXPECT_EQ(info.rawParseGlobalPartition(testsupport::InTest("missing.nfi").c_str()), 1);
    EXPECT_TRUE(Logged("ERROR: Load FLASH file is failed.\n"));
}

TEST_F(GlobalPartition, PackToFileWritesOneSectorAndParsesBack) {
    CRawInfo info;
    std::string path = testsupport::InTest("partition.bin");
    // Packing to a path writes one 4096-byte sector: the 1244-byte record, then 2852 bytes of
    // 0xFF.
    ASSERT_EQ(info.rawPackGlobalPartition(path.c_str()), 0);
    std::vector<uint8_t> file = ReadBytes(path);
    ASSERT_EQ(file.size(), 4096u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 1244), BytesOf(*info.GetGlobalPartition()));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 1244, file.end()), std::vector<uint8_t>(4096 - 1244, 0xFF));

    // The image form: two copies.
    std::vector<uint8_t> flash = TwoCopies(file, file);
    std::string image = testsupport::InTest("image.nfi");
    WriteBytes(image, flash);
    CRawInfo other;
    // Parsing from a file reads the two-copy image layout and matches the packed record byte for
    // byte.
    EXPECT_EQ(other.rawParseGlobalPartition(image.c_str()), 0);
    EXPECT_EQ(BytesOf(*other.GetGlobalPartition()), BytesOf(*info.GetGlobalPartition()));
}

TEST_F(GlobalPartition, PackToUnwritablePathFails) {
    CRawInfo info;
    EXPECT_EQ(info.rawPackGlobalPartition(testsupport::InTest("no/such/folder/partition.bin").c_str()), 1);
    // A null path returns 0, not a failure.
    EXPECT_EQ(info.rawPackGlobalPartition(nullptr), 0);
}

TEST_F(GlobalPartition, FileNameRecordsFromPaths) {
    CRawInfo info;
    std::string shortName = testsupport::InTest("src/top.bin");
    testsupport::WriteText(shortName, std::string(5000, 'a'));
    // The name is the last component of the path and the length is the file size.
    EXPECT_EQ(info.GetFileNameInfo(shortName.c_str(), 0), 0);
    EXPECT_EQ(std::string(info.GetFileName(0)->name), "top.bin");
    EXPECT_EQ(Val(info.GetFileName(0)->length), 5000u);
    // Filling slot 0 also copies its first 84 bytes into slot 4, but slot 4's crc16 stays 0.
    EXPECT_EQ(0, std::memcmp(info.GetFileName(0), info.GetFileName(4), 84));
    EXPECT_EQ(Val(info.GetFileName(4)->crc16), 0);

    // 86 'n' plus ".bin" is 90 characters; the stored name keeps 75 of them, then '.', then the
    // extension, 80 in all.
    std::string longName = std::string(86, 'n') + ".bin";
    std::string longPath = testsupport::InTest(longName);
    testsupport::WriteText(longPath, "x");
    EXPECT_EQ(info.GetFileNameInfo(longPath.c_str(), 7), 0);
    EXPECT_EQ(std::string(info.GetFileName(7)->name, 80), std::string(75, 'n') + "..bin");
    EXPECT_EQ(info.GetFileNameInfo(longPath.c_str(), 3), 0);
    // In slot 3 the extension becomes ".kfi", and slot 7 keeps the name it was given before.
    EXPECT_EQ(std::string(info.GetFileName(3)->name, 80), std::string(75, 'n') + "..kfi");
    EXPECT_EQ(std::string(info.GetFileName(7)->name, 80), std::string(75, 'n') + "..bin");

    // Missing file: the name is filled, the length stays 0.
    EXPECT_EQ(info.GetFileNameInfo(testsupport::InTest("gone.bin").c_str(), 8), 1);
    EXPECT_EQ(std::string(info.GetFileName(8)->name), "gone.bin");
    // An empty path returns 0 and clears slot 0's name.
    EXPECT_EQ(info.GetFileNameInfo("", 0), 0);
    EXPECT_EQ(info.GetFileName(0)->name[0], 0);
    // Index 10 is out of range: GetFileNameInfo returns 1, and GetFileName gives null for 10 and
    // -1, so slots run 0..9.
    EXPECT_EQ(info.GetFileNameInfo(shortName.c_str(), 10), 1);
    EXPECT_EQ(info.GetFileName(10), nullptr);
    EXPECT_EQ(info.GetFileName(-1), nullptr);
}

TEST_F(GlobalPartition, MbtFallsBackToTheDspBackupSlot) {
    CRawInfo info;
    // CHECK_DSP_MBT(9) gives 6 only when slot 9 has no capacity and slot 6 has some; otherwise it
    // gives 9.
    KSYS_PARTITION_RAW* raw = info.GetPartitionData()->raw;
    raw[9].capacity = 0;
    raw[6].capacity = 96;
    EXPECT_EQ(info.CHECK_DSP_MBT(9), 6);
    raw[6].capacity = 0;
    EXPECT_EQ(info.CHECK_DSP_MBT(9), 9);
    raw[9].capacity = 64;
    raw[6].capacity = 96;
    EXPECT_EQ(info.CHECK_DSP_MBT(9), 9);
    // Any other index comes back unchanged.
    for (unsigned char i : {0, 2, 6, 8, 10}) EXPECT_EQ(info.CHECK_DSP_MBT(i), i);
}

TEST_F(GlobalPartition, LaunchFlagRules) {
    auto makeInfo = [](const char* version, const char* time) {
        // The info block is 40 zero-filled bytes, with the version text at 0 and the build time
        // text at 20.
        std::string info(40, '\0');
        std::memcpy(info.data(), version, std::strlen(version));
        std::memcpy(info.data() + 20, time, std::strlen(time));
        return info;
    };
    // "after" and "hour zero" are one minute apart and fall on either side of the build-time
    // cutoff.
    const std::string after = makeInfo("9.9.9.9", "2022-8-1 1:0:0");
    const std::string hourZero = makeInfo("1.0.2.37", "2022-8-1 0:59:0");
    const std::string release = makeInfo("1.0.2.37", "2022-5-25 8:30:0");
    const std::string otherRelease = makeInfo("1.0.2.36", "2022-5-25 8:30:0");
    const std::string garbage = makeInfo("x", "y");
    // The day is not cut to a byte: 2048 << 8 runs into the month and makes the time late enough.
    const std::string wideDay = makeInfo("1.0.0.0", "2022-7-2048 0:0:0");

    // Only target 1 can set a flag; 0 and 2 return 0 and 3 returns 1. A nonzero MBT length sets
    // flag 9. Otherwise slot 6 needs a length and a CRC other than slot 2's, and then the info
    // block decides on flag 6; a missing block counts as a pass.
    struct Case {
        const char* what;
        unsigned char target;
        uint32_t mbtLength, slotLength, slotCrc;
        const std::string* info;
        long status;
        uint16_t flag6, flag9;
    } cases[] = {
        {"target 0", 0, 1024, 1024, 2, nullptr, 0, 0, 0},
        {"target 2", 2, 1024, 1024, 2, nullptr, 0, 0, 0},
        {"target 3", 3, 1024, 1024, 2, nullptr, 1, 0, 0},
        {"MBT present", 1, 1024, 1024, 2, nullptr, 0, 0, 1},
        {"slot empty", 1, 0, 0, 2, nullptr, 1, 0, 0},
        {"slot equals DSP", 1, 0, 1024, 1, nullptr, 1, 0, 0},
        {"no info", 1, 0, 1024, 2, nullptr, 0, 1, 0},
        {"built after", 1, 0, 1024, 2, &after, 0, 1, 0},
        {"hour zero", 1, 0, 1024, 2, &hourZero, 1, 0, 0},
        {"the one release", 1, 0, 1024, 2, &release, 0, 1, 0},
        {"another release", 1, 0, 1024, 2, &otherRelease, 1, 0, 0},
        {"texts that do not scan", 1, 0, 1024, 2, &garbage, 1, 0, 0},
        {"day past a byte", 1, 0, 1024, 2, &wideDay, 0, 1, 0},
    };
    for (const Case& c : cases) {
        CRawInfo info;
        KSYS_PARTITION_RAW* raw = info.GetPartitionData()->raw;
        // Slot 2's crc32 is 1, so slotCrc 1 means slot 6 matches the DSP slot; the flags start at
        // 7, and every case ends with slot 8's at 0.
        raw[2].crc32 = 1;
        raw[6].length = c.slotLength;
        raw[6].crc32 = c.slotCrc;
        raw[9].length = c.mbtLength;
        raw[6].launchFlag = raw[8].launchFlag = raw[9].launchFlag = 7;
        EXPECT_EQ(info.SetLaunchFlag(c.target, c.info ? c.info->data() : nullptr), c.status) << c.what;
        EXPECT_EQ(Val(raw[6].launchFlag), c.flag6) << c.what;
        EXPECT_EQ(Val(raw[8].launchFlag), 0) << c.what;
        EXPECT_EQ(Val(raw[9].launchFlag), c.flag9) << c.what;
    }
}

TEST_F(GlobalPartition, CopiesAreIndependent) {
    CRawInfo first;
    first.GetPartitionData()->raw[1].length = 4096;
    first.getPartitionPath(1);
    // Copying duplicates the record and the partition path text.
    CRawInfo copy(first);
    EXPECT_EQ(BytesOf(*copy.GetGlobalPartition()), BytesOf(*first.GetGlobalPartition()));
    EXPECT_STREQ(copy.getPartitionPath(1), first.getPartitionPath(1));
    // Changing the copy leaves the original's entry and its erased protect magic 0xFFFF as they
    // were.
    copy.GetPartitionData()->raw[1].length = 8192;
    copy.GetProtectInfo()->magic = 0;
    EXPECT_EQ(Val(first.GetPartitionData()->raw[1].length), 4096u);
    EXPECT_EQ(Val(first.GetProtectInfo()->magic), 0xFFFF);

    CRawInfo assigned;
    // Assignment copies the record too.
    assigned = copy;
    EXPECT_EQ(BytesOf(*assigned.GetGlobalPartition()), BytesOf(*copy.GetGlobalPartition()));
}

}  // namespace

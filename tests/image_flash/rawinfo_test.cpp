/*
 * Checks CRawInfo, which holds an image's global partition record, boot records and part paths. It
 * covers the object's initial state, copying, building the boot records from files in the working
 * folder, and reading version texts from part files. OpenInfo exposes protected members so their
 * bytes can be compared, and BytesOf turns a record into its bytes. The boot cases place protect,
 * register and remap files under BootCfg, and a device protect file beside that folder, before
 * calling rawPackGlobalBootConfig. Its result, the logged lines and whether the device file
 * remains show which file was taken.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/rawinfo.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tests/support/testfolder.h"

namespace {

using testsupport::BytesOf;
using testsupport::ReadBytes;
using testsupport::TempPath;
using testsupport::Val;
using testsupport::WriteBytes;

// Widens protected members so records and path tables can be compared byte for byte.
class OpenInfo : public CRawInfo {
public:
    using CRawInfo::m_bootFileName;
    using CRawInfo::m_bootHeader;
    using CRawInfo::m_bootPartPath;
    using CRawInfo::m_eckInfo;
    using CRawInfo::m_eckPoolPath;
    using CRawInfo::m_otaHeaderLength;
    using CRawInfo::m_otaPartPath;
    using CRawInfo::m_partitionPath;
    using CRawInfo::m_recordInfo;
    using CRawInfo::m_remapInfo;
};

// True when every byte of the object's storage is zero, padding included.
template <typename T>
bool AllZero(const T& block) {
    std::vector<uint8_t> bytes = BytesOf(block);
    return testsupport::AllBytes(bytes, 0, bytes.size(), 0);
}

class ImageInfo : public flashtest::FlashTest {};

TEST_F(ImageInfo, NewObjectHoldsZeroedRecordsErasedBootRecordsAndTheLayout) {
    OpenInfo info;
    const KSYS_GLOBAL_PARTITION_INFO& g = *info.GetGlobalPartition();
    EXPECT_TRUE(AllZero(g.flash));
    EXPECT_EQ(std::string(g.firmware.projectName), "RK70P");
    EXPECT_EQ(Val(g.firmware.projectVersion), 0x08000102u);
    EXPECT_EQ(Val(g.firmware.toolVersion), 0x03000102u);
    EXPECT_TRUE(AllZero(g.fileName));
    // Capacities are counted in 4096-byte sectors, one per partition.
    const uint16_t capacity[] = {64, 192, 96, 128, 64, 192, 96, 64, 16, 64};
    uint32_t address = 0x10000;
    for (unsigned i = 0; i < KSYS_PARTITION_COUNT; ++i) {
        const KSYS_PARTITION_RAW& e = g.partition.raw[i];
        EXPECT_EQ(Val(e.address), address) << i;
        EXPECT_EQ(Val(e.capacity), capacity[i]) << i;
        EXPECT_EQ(Val(e.length) | Val(e.crc32) | Val(e.version) | Val(e.crc16), 0u) << i;
        // Partitions sit back to back from 0x10000: the second starts at 0x10000 + 64 × 4096 =
        // 0x50000, and the third at 0x50000 + 192 × 4096 = 0x110000.
        address += capacity[i] * 4096u;
    }
    // Boot records start erased, with every byte 0xFF, while the path tables and the ECK and
    // boot-file records start zeroed.
    auto erased = [](const auto& r) {
        std::vector<uint8_t> b = BytesOf(r);
        return testsupport::AllBytes(b, 0, b.size(), 0xFF);
    };
    EXPECT_TRUE(erased(*info.GetProtectInfo()));
    EXPECT_TRUE(erased(info.m_recordInfo));
    EXPECT_TRUE(erased(*info.GetRegisterInfo()));
    EXPECT_TRUE(erased(info.m_remapInfo));
    EXPECT_TRUE(AllZero(info.m_partitionPath));
    EXPECT_TRUE(AllZero(info.m_otaPartPath));
    EXPECT_EQ(Val(info.m_otaHeaderLength), 0u);
    EXPECT_TRUE(AllZero(info.m_eckInfo));
    EXPECT_TRUE(AllZero(info.m_eckPoolPath));
    EXPECT_TRUE(AllZero(info.m_bootHeader));
    EXPECT_TRUE(AllZero(info.m_bootFileName));
    EXPECT_TRUE(AllZero(info.m_bootPartPath));
}

TEST_F(ImageInfo, CopiesHoldEqualRecordsAndPathsAndChangeApart) {
    OpenInfo first;
    // These calls fill path tables that would otherwise stay zero, so the copies below compare
    // real content.
    first.getPartitionPath(2);
    first.getECKPoolPath(0);
    first.GetPartitionData()->raw[1].length = 0x1234;
    std::strcpy(first.m_otaPartPath[7], "tud.bin");

    OpenInfo copy(first);
    OpenInfo assigned;
    assigned = first;
    // Both the copy constructor and assignment are checked. A change to the copy must leave first
    // untouched, so the two objects must not share record storage.
    for (OpenInfo* other : {&copy, &assigned}) {
        EXPECT_EQ(BytesOf(*other->GetGlobalPartition()), BytesOf(*first.GetGlobalPartition()));
        EXPECT_EQ(BytesOf(other->m_partitionPath), BytesOf(first.m_partitionPath));
        EXPECT_EQ(BytesOf(other->m_otaPartPath), BytesOf(first.m_otaPartPath));
        EXPECT_EQ(BytesOf(other->m_eckPoolPath), BytesOf(first.m_eckPoolPath));
        other->GetPartitionData()->raw[1].length = 7;
        other->GetProtectInfo()->scrambleFlags = 0x70;
        EXPECT_EQ(Val(first.GetPartitionData()->raw[1].length), 0x1234u);
        // 0xFF is the erased protect record's byte, which the copy's change must not reach.
        EXPECT_EQ(Val(first.GetProtectInfo()->scrambleFlags), 0xFF);
    }
}

// The boot records a new image takes from the working folder.
class NewImageBootRecords : public flashtest::FlashTest {
protected:
    // The device protect record sits in the working folder, and BootPath files sit under its
    // BootCfg folder.
    std::string DevicePath() { return TempPath("protect.bin"); }
    std::string BootPath(const char* name) { return TempPath(std::string("BootCfg/") + name); }
};

TEST_F(NewImageBootRecords, DeviceProtectRecordWinsAndIsConsumed) {
    KSYS_BOOT_PROTECT_INFO device = testsupport::ProtectRecord(0x10, "DEVICE");
    // Both files hold valid records. The device record wins and its file is deleted after a
    // successful pack.
    WriteBytes(DevicePath(), testsupport::ProtectFile(device));
    WriteBytes(BootPath("protect.bin"), testsupport::ProtectFile(testsupport::ProtectRecord(0, "BOOT")));
    CRawInfo info;
    ASSERT_EQ(info.rawPackGlobalBootConfig(), 0);
    EXPECT_EQ(BytesOf(*info.GetProtectInfo()), BytesOf(device));
    EXPECT_FALSE(plat::FileExists(DevicePath()));
}

TEST_F(NewImageBootRecords, BootProtectRecordGetsFreshRandomBytesAndTheUniqueId) {
    // unique_id holds twelve hex bytes, of which only the last eight end up in uniqueId.
    flashtest::WriteSetting("encrypt.ini", "", "unique_id", "AABBCCDD0102030405060708");
    KSYS_BOOT_PROTECT_INFO boot = testsupport::ProtectRecord(0x01, "CODE");
    WriteBytes(BootPath("protect.bin"), testsupport::ProtectFile(boot));
    // 81 zero bytes are not a valid device record, so the BootCfg record is used, yet the device
    // file is still removed.
    WriteBytes(DevicePath(), std::vector<uint8_t>(81, 0x00));  // does not parse
    CRawInfo info;
    ASSERT_EQ(info.rawPackGlobalBootConfig(), 0);
    const KSYS_BOOT_PROTECT_INFO& p = *info.GetProtectInfo();
    EXPECT_EQ(std::vector<uint8_t>(p.uniqueId, p.uniqueId + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The fixed random source gives 0, 37, 74, 111 (each taken modulo 255).
    EXPECT_EQ(std::vector<uint8_t>(p.random, p.random + 4), (std::vector<uint8_t>{0, 37, 74, 111}));
    // The settings are copied unchanged from the BootCfg record, and the CRC-16 is recomputed over
    // the first 79 bytes after the new random bytes and unique id are in.
    EXPECT_EQ(std::memcmp(p.settings, boot.settings, sizeof p.settings), 0);
    EXPECT_EQ(Val(p.crc16), CRC16_CALC(reinterpret_cast<const uint8_t*>(&p), 79));
    EXPECT_FALSE(plat::FileExists(DevicePath()));
}

TEST_F(NewImageBootRecords, WithoutFilesTheRecordsAreDefaults) {
    CRawInfo info;
    ASSERT_EQ(info.rawPackGlobalBootConfig(), 0);
    std::vector<uint8_t> protect = BytesOf(*info.GetProtectInfo());
    // Without files, the protect record stays erased and the register record gets defaults: magic
    // 0x5AA5, count 0 with its complement 0xFFFF, and a CRC-16 over its first 10 bytes.
    EXPECT_TRUE(testsupport::AllBytes(protect, 0, protect.size(), 0xFF));
    const KSYS_BOOT_REGISTER_INFO& r = *info.GetRegisterInfo();
    EXPECT_EQ(Val(r.magic), 0x5AA5);
    EXPECT_EQ(Val(r.count), 0);
    EXPECT_EQ(Val(r.notCount), 0xFFFF);
    EXPECT_EQ(Val(r.crc32), 0u);
    EXPECT_EQ(Val(r.crc16), CRC16_CALC(reinterpret_cast<const uint8_t*>(&r), 10));
}

TEST_F(NewImageBootRecords, BadBootProtectFileFailsAndKeepsTheDeviceFile) {
    std::vector<uint8_t> bad = testsupport::ProtectFile(testsupport::ProtectRecord(0, "X"));
    // Flipping one bit at offset 79 makes the BootCfg file fail its check. The error is logged at
    // both levels and the result is 1.
    bad[79] ^= 1;
    WriteBytes(BootPath("protect.bin"), bad);
    WriteBytes(DevicePath(), std::vector<uint8_t>(81, 0x00));
    CRawInfo info;
    EXPECT_EQ(info.rawPackGlobalBootConfig(), 1);
    EXPECT_TRUE(Logged("ERROR: pack boot protect info.\n"));
    EXPECT_TRUE(Logged("ERROR: pack protect info.\n"));
    // After a failed pack, the device file stays in place.
    EXPECT_TRUE(plat::FileExists(DevicePath()));
}

TEST_F(NewImageBootRecords, RegisterAndRemapFilesAreTakenAndBadOnesFail) {
    KSYS_BOOT_REGISTER_INFO reg = testsupport::RegisterRecord(5);
    KSYS_BOOT_REMAP_INFO remap = testsupport::RemapRecord(6);
    WriteBytes(BootPath("register.bin"), testsupport::RegisterFile(reg));
    WriteBytes(BootPath("remap.bin"), testsupport::RemapFile(remap));
    {
        OpenInfo info;
        ASSERT_EQ(info.rawPackGlobalBootConfig(), 0);
        EXPECT_EQ(BytesOf(*info.GetRegisterInfo()), BytesOf(reg));
        EXPECT_EQ(BytesOf(info.m_remapInfo), BytesOf(remap));
    }
    std::vector<uint8_t> badRemap = testsupport::RemapFile(remap);
    // A zeroed first byte makes remap.bin fail to parse, which fails the whole pack.
    badRemap[0] = 0;
    WriteBytes(BootPath("remap.bin"), badRemap);
    CRawInfo info;
    EXPECT_EQ(info.rawPackGlobalBootConfig(), 1);
    EXPECT_TRUE(Logged("ERROR: pack remap info.\n"));
}

TEST_F(NewImageBootRecords, RecordFileHoldsTheGlobalRecordTwice) {
    CRawInfo info;
    std::string path = testsupport::InTest("global.bin");
    ASSERT_EQ(info.rawPackGlobalBootConfig(path.c_str()), 0);
    std::vector<uint8_t> file = ReadBytes(path);
    // The file has two 4096-byte halves, each holding the global record followed by 0xFF up to the
    // sector end.
    ASSERT_EQ(file.size(), 8192u);
    std::vector<uint8_t> record = BytesOf(*info.GetGlobalPartition());
    constexpr size_t kRecord = sizeof(KSYS_GLOBAL_PARTITION_INFO);
    EXPECT_EQ(testsupport::Slice(file, 0, kRecord), record);
    EXPECT_EQ(testsupport::Slice(file, 4096, kRecord), record);
    EXPECT_TRUE(testsupport::AllBytes(file, kRecord, 4096 - kRecord, 0xFF));
    EXPECT_TRUE(testsupport::AllBytes(file, 4096 + kRecord, 4096 - kRecord, 0xFF));

    std::string unwritable = testsupport::InTest("no/such/folder/global.bin");
    // A path in a folder that does not exist cannot be written, so the result is 1.
    EXPECT_EQ(info.rawPackGlobalBootConfig(unwritable.c_str()), 1);
}

class FileVersions : public flashtest::FlashTest {};

TEST_F(FileVersions, TextsComeFromTheTrailerOrTheDspHeader) {
    CRawInfo info;
    // The output holds three 20-byte texts: the version at 0, a second text at 20 and the time at
    // 40.
    char out[60];
    testsupport::TrailerInfo trailer{"BT", "9,8,7,6", "cafe", "2023-4-5 6:7:8"};
    std::string bt = testsupport::WriteSource("bt.bin", testsupport::PartitionFile(300, trailer));
    std::memset(out, 'z', sizeof out);
    // For BT, the texts come from the trailer that PartitionFile appends, copied as written.
    ASSERT_EQ(info.GetFileVersion(bt.c_str(), LOAD_TYPE_BT, out), 0);
    EXPECT_STREQ(out, "9,8,7,6");
    EXPECT_STREQ(out + 20, "cafe");
    EXPECT_STREQ(out + 40, "2023-4-5 6:7:8");

    const uint8_t time[6] = {24, 1, 12, 10, 30, 5};
    // For DSP, the version comes from the header value 0x01020304, printed high byte first as
    // "1,2,3,4". The middle text is left untouched, as the 'z' at 20 shows.
    std::string dsp = testsupport::WriteSource("dsp.bin", testsupport::DspFile(100, 0x01020304, time));
    std::memset(out, 'z', sizeof out);
    ASSERT_EQ(info.GetFileVersion(dsp.c_str(), LOAD_TYPE_DSP, out), 0);
    EXPECT_STREQ(out, "1,2,3,4");
    EXPECT_EQ(out[20], 'z');
    // The time bytes 24, 1, 12, 10, 30, 5 become the year 2000 + 24 with zero-padded fields.
    EXPECT_STREQ(out + 40, "2024-01-12 10:30:05");
}

TEST_F(FileVersions, ShortFilesAndFilesWithoutATrailerGiveEmptyTextsOrFail) {
    CRawInfo info;
    char out[60];
    std::vector<uint8_t> plain = testsupport::Pattern(9, 200);
    std::string noTrailer = testsupport::WriteSource("plain.bin", plain);
    std::memset(out, 'z', sizeof out);
    // A 200-byte file without a trailer succeeds with three empty texts.
    ASSERT_EQ(info.GetFileVersion(noTrailer.c_str(), LOAD_TYPE_TOP, out), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[20], '\0');
    EXPECT_EQ(out[40], '\0');

    std::string tiny = testsupport::WriteSource("tiny.bin", testsupport::Pattern(9, 51));
    // 51 bytes is too short, so the call fails, while 200 bytes was enough.
    EXPECT_EQ(info.GetFileVersion(tiny.c_str(), LOAD_TYPE_TOP, out), 1);
    std::string shortDsp = testsupport::WriteSource("dsp.bin", testsupport::Pattern(9, 13));
    std::memset(out, 'z', sizeof out);
    // A 13-byte DSP file still returns 0 with empty texts, unlike the short file of another type.
    ASSERT_EQ(info.GetFileVersion(shortDsp.c_str(), LOAD_TYPE_DSP, out), 0);
    EXPECT_EQ(out[0], '\0');
    EXPECT_EQ(out[40], '\0');
    EXPECT_EQ(info.GetFileVersion(testsupport::InTest("missing.bin").c_str(), LOAD_TYPE_TOP, out), 1);
    // The missing file fails with the load error logged.
    EXPECT_TRUE(Logged("ERROR: Load FLASH file is failed.\n"));
}

}  // namespace

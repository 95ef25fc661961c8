/*
 * Tests CFlashEngine's offline image building with no device. Settings and boot-config files under
 * the temp folder feed InitFile, and partition files are loaded into a working image. SaveFile,
 * SaveFileCRC and SaveFileEncryptRandom then write successive forms of Firmware.nfi. Other tests
 * cover the table lookups, version texts from the image, partition trailers and key images,
 * packing and parsing boot records through their BootCfg files, and the text each failure leaves
 * for KIMG_GetLastError.
 */
#include "engine/flashengine.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "image/fimbrel.h"
#include "internal/crc.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/testfolder.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Slice;
using testsupport::TempPath;
using Bytes = std::vector<uint8_t>;

// Copies the engine's last error text into a zeroed buffer of kKimgLastErrorSize and returns it as
// a string.
std::string LastError() {
    char text[kKimgLastErrorSize] = {};
    KIMG_GetLastError(text);
    return text;
}

class FlashEngine : public flashtest::FlashTest {
protected:
    void SetUp() override {
        flashtest::FlashTest::SetUp();
        LastError();  // start without a text
    }
    // Writes NAME.bin holding a partition file whose trailer carries that name, and returns its
    // path.
    std::string Part(const char* name, uint32_t size, uint32_t seed) {
        return testsupport::WriteSource(std::string(name) + ".bin",
                                      testsupport::PartitionFile(size, testsupport::TrailerInfo{name}, seed));
    }
    CFlashEngine engine_;
};

// The station's build: settings written, the working image restarted, partition files loaded, the
// image stored, sealed with its CRC and scrambled with the device's random key.
TEST_F(FlashEngine, StationBuildWritesSealedScrambledImageAndHandsBackItsPath) {
    flashtest::WriteSetting("encrypt.ini", "", "unique_id", "000000000102030405060708");
    testsupport::WriteBytes(TempPath("BootCfg/protect.bin"),
                          testsupport::ProtectFile(testsupport::ProtectRecord(0x20, "CODE")));  // BT random key
    flashtest::WriteSetting("flashMap.ini", "", "BT", "512");
    const std::string top = Part("TOP", 5000, 1);
    const std::string bt = Part("BT", 70000, 2);
    ASSERT_EQ(engine_.InitFile(), 0);
    EXPECT_EQ(engine_.GetFileSectorNum(static_cast<char>(KSYS_PARTITION_BT)), 128);  // 512 KiB from the settings
    // TOP goes in through LoadFile and BT through parseFile; both must succeed.
    ASSERT_EQ(engine_.LoadFile(const_cast<char*>(top.c_str()), LOAD_TYPE_TOP), 0);
    ASSERT_EQ(engine_.parseFile(const_cast<char*>(bt.c_str()), LOAD_TYPE_BT), 0);

    std::string stored = testsupport::SourcePath("out/image.nfi");
    char buffer[260] = {};
    std::strcpy(buffer, stored.c_str());
    // SaveFile writes the requested path and also refreshes the working Firmware.nfi with the same
    // bytes.
    ASSERT_EQ(engine_.SaveFile(buffer), 0);
    EXPECT_EQ(ReadBytes(stored), ReadBytes(TempPath("Firmware.nfi")));
    // SaveFileCRC replaces the caller's text with the working image's path, so later calls read
    // from buffer.
    ASSERT_EQ(engine_.SaveFileCRC(buffer), 0);
    EXPECT_EQ(std::string(buffer), TempPath("Firmware.nfi"));

    const Bytes sealed = ReadBytes(buffer);
    ASSERT_EQ(sealed.size(), CLodFlash::kImageSize);
    const auto* fw = static_cast<KSYS_FIRMWARE_INFO*>(engine_.GetFirmwareInfo());
    // The image CRC covers kImageCrcStart up to kImageSize.
    EXPECT_EQ(testsupport::Val(fw->imageCrc), CRC32_CALC(sealed.data() + CLodFlash::kImageCrcStart,
                                                       CLodFlash::kImageSize - CLodFlash::kImageCrcStart));
    const auto* parts = static_cast<KSYS_PARTITION_INFO*>(engine_.GetPartitionData());
    const KSYS_PARTITION_RAW& btEntry = parts->raw[KSYS_PARTITION_BT];
    EXPECT_EQ(engine_.GetFileSize(static_cast<char>(KSYS_PARTITION_BT)), testsupport::Val(btEntry.length));
    EXPECT_EQ(testsupport::Val(btEntry.length), 70656u);  // padded to whole KiB
    // 70000 bytes padded to whole KiB give 69 * 1024 = 70656. The first 70000 are the file, and
    // the rest is padding.
    const Bytes plainBt = Slice(sealed, btEntry.address, btEntry.length);
    EXPECT_EQ(Slice(plainBt, 0, 70000), ReadBytes(bt));

    ASSERT_EQ(engine_.SaveFileEncryptRandom(buffer), 0);
    EXPECT_EQ(std::string(buffer), TempPath("Firmware.nfi"));
    EXPECT_EQ(engine_.GetFileSize(buffer), CLodFlash::kImageSize);
    const Bytes scrambled = ReadBytes(buffer);
    // BT scrambled with the random key of the protect record the image carries; TOP left plain.
    KSYS_BOOT_PROTECT_INFO protect;
    // The key is rebuilt from the protect record stored inside the image at kProtectAddress, not
    // from the BootCfg file.
    std::memcpy(&protect, scrambled.data() + CLodFlash::kProtectAddress, sizeof protect);
    CRawEncrypt encrypt;
    encrypt.SetProtectInfo(&protect);
    Bytes expect = plainBt;
    encrypt.PackdataRandom(expect.data(), static_cast<unsigned>(expect.size()), LOAD_TYPE_BT);
    EXPECT_NE(expect, plainBt);
    EXPECT_EQ(Slice(scrambled, btEntry.address, btEntry.length), expect);
    const KSYS_PARTITION_RAW& topEntry = parts->raw[KSYS_PARTITION_TOP];
    EXPECT_EQ(Slice(scrambled, topEntry.address, topEntry.length), Slice(sealed, topEntry.address, topEntry.length));
}

// An empty text makes SaveFile write the working image and hand back its path. Both global
// records, at 0 and at kSecondRecordAddress, start with KSYS_GLOBAL_MAGIC.
TEST_F(FlashEngine, SaveFileWithEmptyTextGivesTheWorkingImagePath) {
    char buffer[260] = {};
    ASSERT_EQ(engine_.SaveFile(buffer), 0);
    EXPECT_EQ(std::string(buffer), TempPath("Firmware.nfi"));
    const Bytes image = ReadBytes(buffer);
    ASSERT_EQ(image.size(), CLodFlash::kImageSize);
    // Sealed: both global records lead with their magic.
    uint32_t magic = 0;
    std::memcpy(&magic, image.data(), sizeof magic);
    EXPECT_EQ(magic, KSYS_GLOBAL_MAGIC);
    std::memcpy(&magic, image.data() + CLodFlash::kSecondRecordAddress, sizeof magic);
    EXPECT_EQ(magic, KSYS_GLOBAL_MAGIC);
}

TEST_F(FlashEngine, TableLookupsRefuseIndexesOutsideTheTable) {
    // With no flashMap setting BT has 192 sectors. The DSP temp path is Firmware/2.pfi.
    EXPECT_EQ(engine_.GetFileSectorNum(static_cast<char>(KSYS_PARTITION_BT)), 192);
    char path[260] = {};
    ASSERT_EQ(engine_.GetTempFilePath(static_cast<char>(KSYS_PARTITION_DSP), path), 0);
    EXPECT_EQ(std::string(path), TempPath("Firmware/2.pfi"));
    // An index equal to KSYS_PARTITION_COUNT, a negative char, or 200 gives 0 sectors and 0 bytes.
    // GetTempFilePath returns 1 for them and leaves out as "kept".
    for (char index : {static_cast<char>(KSYS_PARTITION_COUNT), static_cast<char>(-1), static_cast<char>(200)}) {
        EXPECT_EQ(engine_.GetFileSectorNum(index), 0) << int{index};
        EXPECT_EQ(engine_.GetFileSize(index), 0u) << int{index};
        char out[260] = "kept";
        EXPECT_EQ(engine_.GetTempFilePath(index, out), 1) << int{index};
        EXPECT_STREQ(out, "kept");
    }
    char missing[] = "no such file";
    EXPECT_EQ(engine_.GetFileSize(missing), 0u);
}

// With no path and LOAD_TYPE_FLASH, the image's project version goes at 0, a '0' at 20 and the
// modify time at 40, yet the call still returns 1.
TEST_F(FlashEngine, FirmwareVersionWithoutPathFillsThreeFieldsAndGivesOne) {
    char out[60];
    std::memset(out, 0x55, sizeof out);
    EXPECT_EQ(engine_.GetFileVersion(nullptr, LOAD_TYPE_FLASH, out, 3), 1);
    const auto* fw = static_cast<KSYS_FIRMWARE_INFO*>(engine_.GetFirmwareInfo());
    char version[12] = {};
    char time[20] = {};
    fw->getProjectVersion(version, false);
    fw->getModifyTime(time);
    EXPECT_STREQ(out, version);
    EXPECT_EQ(out[20], '0');
    EXPECT_STREQ(out + 40, time);

    // Type 8, or a path together with LOAD_TYPE_FLASH, also returns 1 and leaves the buffer
    // untouched.
    char kept[60] = "kept";
    EXPECT_EQ(engine_.GetFileVersion(nullptr, 8, kept, 3), 1);
    EXPECT_STREQ(kept, "kept");
    char path[] = "whatever.bin";
    EXPECT_EQ(engine_.GetFileVersion(path, LOAD_TYPE_FLASH, kept, 3), 1);
    EXPECT_STREQ(kept, "kept");
}

// The version, id and time from the partition trailer land in 20-byte fields at 0, 20 and 40.
TEST_F(FlashEngine, PartitionFileVersionThroughItsTrailer) {
    const std::string bt = Part("BT", 8000, 4);
    char out[60] = {};
    ASSERT_EQ(engine_.GetFileVersion(const_cast<char*>(bt.c_str()), LOAD_TYPE_BT, out, 3), 0);
    testsupport::TrailerInfo info{"BT"};
    EXPECT_EQ(std::string(out), info.version);
    EXPECT_EQ(std::string(out + 20), info.id);
    EXPECT_EQ(std::string(out + 40), info.time);
}

// The version key's id and time go where the partition version layout has them.
TEST_F(FlashEngine, EckVersionPutsIdAndTimeInTheirFields) {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    const std::string path = testsupport::SourcePath("eck.kfi");
    testsupport::WriteBytes(path, keyimage::Build(spec));
    char out[64];
    std::memset(out, 0x55, sizeof out);
    ASSERT_EQ(engine_.GetECKVersion(const_cast<char*>(path.c_str()), out), 0);
    EXPECT_STREQ(out, "1,2,3,4");
    EXPECT_STREQ(out + 20, "1A2B3C4D");
    // Filling with 0x55 beforehand shows the three fields are written as strings.
    EXPECT_STREQ(out + 40, "2026-12-16 04:30:00");
    EXPECT_EQ(static_cast<unsigned char>(out[60]), 0x55);  // nothing past the 60 bytes

    std::string missing = testsupport::SourcePath("missing.kfi");
    EXPECT_NE(engine_.GetECKVersion(missing.data(), out), 0);
    // The failure text carries the full path that failed to load.
    EXPECT_EQ(LastError(), "Load " + missing + " is failed.");

    spec.keys.erase(spec.keys.begin() + 2);  // the version key
    testsupport::WriteBytes(path, keyimage::Build(spec));
    EXPECT_NE(engine_.GetECKVersion(const_cast<char*>(path.c_str()), out), 0);
    EXPECT_EQ(LastError(), "Get Version failed.");
}

// Each pack takes a two-sector buffer and writes its BootCfg file, whose leading bytes must be the
// record. The matching parse reads the file back into the record's exact size.
TEST_F(FlashEngine, BootRecordsPackedAndParsedThroughTheirFiles) {
    KSYS_BOOT_REGISTER_INFO reg = testsupport::RegisterRecord(3);
    KSYS_BOOT_REMAP_INFO remap = testsupport::RemapRecord(5);
    KSYS_BOOT_PROTECT_INFO protect = testsupport::ProtectRecord(0x20, "CODE");
    struct Case {
        const char* file;
        int (CFlashEngine::*pack)(unsigned char*);
        int (CFlashEngine::*parse)(unsigned char*);
        Bytes record;
    } cases[] = {
        {"BootCfg/register.bin", &CFlashEngine::PackRegisterInfo, &CFlashEngine::ParseRegisterInfo,
         testsupport::BytesOf(reg)},
        {"BootCfg/remap.bin", &CFlashEngine::PackRemapInfo, &CFlashEngine::ParseRemapInfo, testsupport::BytesOf(remap)},
        {"BootCfg/protect.bin", &CFlashEngine::PackProtectInfo, &CFlashEngine::ParseProtectInfo,
         testsupport::BytesOf(protect)},
    };
    for (Case& c : cases) {
        Bytes source = c.record;
        source.resize(KSYS_SECTOR_SIZE * 2, 0);  // the room the pack length may name
        ASSERT_EQ((engine_.*c.pack)(source.data()), 0) << c.file;
        EXPECT_EQ(Slice(ReadBytes(TempPath(c.file)), 0, c.record.size()), c.record) << c.file;
        Bytes out(c.record.size(), 0);
        ASSERT_EQ((engine_.*c.parse)(out.data()), 0) << c.file;
        EXPECT_EQ(out, c.record) << c.file;
    }
}

// With no record files, every parse fails, and each pack fails when handed nullptr. Each leaves
// its own text for LastError.
TEST_F(FlashEngine, BootRecordFailuresSendTheirTexts) {
    unsigned char out[KSYS_SECTOR_SIZE * 2] = {};
    struct Case {
        int (CFlashEngine::*call)(unsigned char*);
        const char* text;
    } cases[] = {
        {&CFlashEngine::ParseFlashmapInfo, "Parse boot flashmap info failed."},
        {&CFlashEngine::ParseRegisterInfo, "Parse boot register info failed."},
        {&CFlashEngine::ParseRemapInfo, "Parse boot remap info failed."},
        {&CFlashEngine::ParseProtectInfo, "Parse boot protect info failed."},
        {&CFlashEngine::PackRegisterInfo, "Pack boot register info failed."},
        {&CFlashEngine::PackProtectInfo, "Pack boot protect info failed."},
    };
    for (const Case& c : cases) {
        // No record files; the packs get no record.
        const bool pack = std::string(c.text).rfind("Pack", 0) == 0;
        EXPECT_NE((engine_.*c.call)(pack ? nullptr : out), 0) << c.text;
        EXPECT_EQ(LastError(), c.text);
    }
}

// A 100-byte bootcfg.bin of 0x12 bytes must fail to parse, with its text.
TEST_F(FlashEngine, FailedBootConfigParseDoesNotParseTheProtectRecord) {
    testsupport::WriteBytes(TempPath("BootCfg/bootcfg.bin"), Bytes(100, 0x12));
    EXPECT_NE(engine_.ParseBootConfig(), 0);
    EXPECT_EQ(LastError(), "Parse boot config failed.");
}

TEST_F(FlashEngine, BootConfigPackedFromItsPartsParsesBack) {
    const KSYS_BOOT_PROTECT_INFO protect = testsupport::ProtectRecord(0, "CODE");
    testsupport::WriteBytes(TempPath("BootCfg/protect.bin"), testsupport::ProtectFile(protect));
    testsupport::WriteBytes(TempPath("BootCfg/register.bin"), testsupport::RegisterFile(testsupport::RegisterRecord(1)));
    testsupport::WriteBytes(TempPath("BootCfg/remap.bin"), testsupport::RemapFile(testsupport::RemapRecord(2)));
    ASSERT_EQ(engine_.PackBootConfig(), 0);
    const Bytes packed = ReadBytes(TempPath("BootCfg/bootcfg.bin"));
    ASSERT_FALSE(packed.empty());
    // protect.bin is deleted after packing. ParseBootConfig must recreate it from bootcfg.bin for
    // ParseProtectInfo to return the original record.
    std::remove(TempPath("BootCfg/protect.bin").c_str());
    ASSERT_EQ(engine_.ParseBootConfig(), 0);
    unsigned char out[sizeof protect] = {};
    ASSERT_EQ(engine_.ParseProtectInfo(out), 0);
    EXPECT_EQ(Bytes(out, out + sizeof out), testsupport::BytesOf(protect));
    // Index 4 has no boot-config file name.
    EXPECT_EQ(engine_.GetBootCfgFileName(4), nullptr);
}

// The 12-byte setting ends in 01 to 08, and those last eight bytes must land in uniqueId. crc16
// must be recomputed over every byte before it, replacing the 10-byte file that was there.
TEST_F(FlashEngine, UpdatedProtectRecordCarriesTheStoredUniqueId) {
    flashtest::WriteSetting("encrypt.ini", "", "unique_id", "000000000102030405060708");
    testsupport::WriteBytes(TempPath("protect.bin"), Bytes(10, 0));
    KSYS_BOOT_PROTECT_INFO record = testsupport::ProtectRecord(0, "CODE");
    ASSERT_EQ(engine_.UpdateProtectInfo(reinterpret_cast<unsigned char*>(&record)), 0);
    const Bytes file = ReadBytes(TempPath("protect.bin"));
    ASSERT_GE(file.size(), sizeof record);
    EXPECT_EQ(Slice(file, offsetof(KSYS_BOOT_PROTECT_INFO, uniqueId), 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    uint16_t crc = 0;
    std::memcpy(&crc, file.data() + offsetof(KSYS_BOOT_PROTECT_INFO, crc16), sizeof crc);
    EXPECT_EQ(crc, CRC16_CALC(file.data(), offsetof(KSYS_BOOT_PROTECT_INFO, crc16)));
}

// These calls return 1 whatever their arguments, including null pointers.
TEST_F(FlashEngine, UnsupportedOperationsGiveOne) {
    char text[260] = "x";
    EXPECT_EQ(engine_.CreateEncryptData(), 1);
    EXPECT_EQ(engine_.SplitFile(text, 1, text), 1);
    EXPECT_EQ(engine_.SplitFile(nullptr, 7, nullptr), 1);
    EXPECT_EQ(engine_.parseDSPFile(text, text), 1);
    EXPECT_EQ(engine_.parseECKFile(nullptr, nullptr), 1);
}

// Destory can be repeated and still return 0. After it, int calls return 1, pointer calls return
// nullptr and the sector count is 0.
TEST_F(FlashEngine, AfterDestoryEveryCallFails) {
    ASSERT_EQ(engine_.Destory(), 0);
    EXPECT_EQ(engine_.Destory(), 0);
    char buffer[260] = {};
    unsigned char record[KSYS_SECTOR_SIZE] = {};
    EXPECT_EQ(engine_.InitFile(), 1);
    EXPECT_EQ(engine_.SaveFile(buffer), 1);
    EXPECT_EQ(engine_.SaveRestoreKey(record), 1);
    EXPECT_EQ(engine_.ParseBootConfig(), 1);
    EXPECT_EQ(engine_.GetFirmwareInfo(), nullptr);
    EXPECT_EQ(engine_.GetBootCfgFileName(0), nullptr);
    EXPECT_EQ(engine_.GetFileSectorNum(1), 0);
}

}  // namespace

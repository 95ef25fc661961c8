/*
 * Tests samplefw::WriteSampleFirmware by feeding the set it writes to the flash engine and by
 * reading its files back. WriteSampleFirmware returns an empty string on success and a message on
 * failure, and each test checks that first. The tests show that the engine parses the boot
 * configuration and flash map and loads the slots into a 0x400000-byte image. They also check that
 * both file lists name the source files, that a partition file ends with a trailer pointing at its
 * name, and that writing elsewhere leaves the program folder alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/vantric.h"
#include "image/fimbrel.h"
#include "platform/fileutil.h"
#include "platform/ini.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"
#include "tools/samplefw/samplefirmware.h"

namespace {

// Joins rel onto plat::ProgramDir, the folder most of these tests write the sample set into.
std::string InProgram(const std::string& rel) { return plat::JoinPath(plat::ProgramDir(), rel); }

std::vector<uint8_t> Read(const std::string& path) {
    std::vector<uint8_t> data;
    plat::ReadWholeFile(path, data);
    return data;
}

// The engine takes every file of the set: the boot configuration parses with its flash map, and
// each slot loads into a whole-flash image that stores, seals and scrambles.
TEST(SampleFirmware, EveryFileLoadsIntoAnImage) {
    ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
    ASSERT_TRUE(plat::MakeDirs(InProgram("temp/BootCfg")));
    // The boot configuration is copied into temp/BootCfg before ParseBootConfig, which takes no
    // path; another test shows WriteSampleFirmware itself leaves temp/BootCfg absent.
    ASSERT_TRUE(plat::CopyFileOver(InProgram("src/bootcfg.bin"), InProgram("temp/BootCfg/bootcfg.bin")));

    CFlashEngine engine;
    ASSERT_EQ(engine.ParseBootConfig(), 0);
    KSYS_BOOT_FLASHMAP_INFO map{};
    ASSERT_EQ(engine.ParseFlashmapInfo(reinterpret_cast<unsigned char*>(&map)), 0);
    // Each of the ten flash map sizes must equal the matching kFlashMapKiB entry.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(map.size[i], samplefw::kFlashMapKiB[i]) << i;
    EXPECT_EQ(std::string(engine.GetBootCfgFileName(0)), "protect.bin");

    engine.InitFile();
    // Only the first seven slots are loaded, each with its slot number passed as a char; a failure
    // names the slot's key.
    for (int slot = 0; slot < 7; ++slot) {
        std::string path = InProgram(std::string("src/") + samplefw::kSourceFiles[slot]);
        EXPECT_EQ(engine.LoadFile(path.data(), static_cast<char>(slot)), 0) << samplefw::kSlotKeys[slot];
    }
    char nfi[260] = {};
    // SaveFile, SaveFileCRC and SaveFileEncryptRandom run in that order on the same nfi buffer,
    // and nfi is then used as the image's path. The final file must be 0x400000 bytes, and
    // value_or(0) makes a file that cannot be sized fail the check.
    ASSERT_EQ(engine.SaveFile(nfi), 0);
    ASSERT_EQ(engine.SaveFileCRC(nfi), 0);
    ASSERT_EQ(engine.SaveFileEncryptRandom(nfi), 0);
    EXPECT_EQ(plat::FileSize(nfi).value_or(0), 0x400000u);
}

TEST(SampleFirmware, FileListsNameTheSourceFiles) {
    ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
    for (int slot = 0; slot < 9; ++slot) {
        const std::string name = samplefw::kSourceFiles[slot];
        const char* key = samplefw::kSlotKeys[slot];
        EXPECT_EQ(plat::IniGetString(InProgram("src/filelist.ini"), "option_image_path", key, "?"), name);
        // src/filelist.ini holds bare file names, while Config/filelist.ini holds full paths into
        // src, and an empty name stays empty in both; the default "?" makes an absent key fail the
        // comparison.
        const std::string imported = name.empty() ? "" : InProgram("src/" + name);
        EXPECT_EQ(plat::IniGetString(InProgram("Config/filelist.ini"), "option_image_path", key, "?"), imported);
        if (!name.empty()) {
            EXPECT_TRUE(plat::FileExists(InProgram("src/" + name))) << name;
        }
    }
    // The working folder holds nothing left over from the packing.
    EXPECT_TRUE(plat::DirExists(InProgram("temp")));
    EXPECT_FALSE(plat::DirExists(InProgram("temp/BootCfg")));
}

TEST(SampleFirmware, PartitionFilesCarryTheirTrailer) {
    ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
    const std::vector<uint8_t> top = Read(InProgram("src/top.bin"));
    ASSERT_EQ(top.size(), samplefw::SampleSizes{}.top);
    uint32_t at = 0;
    // The trailer keeps a 4-byte offset 6 bytes before the end, and that offset must equal size -
    // 52, where a NUL-terminated "TOP" begins. For a 1000-byte file, the offset comes from bytes
    // 994 to 997 and must be 948.
    std::memcpy(&at, top.data() + top.size() - 6, 4);
    ASSERT_EQ(at, top.size() - 52);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(top.data() + at)), "TOP");
    // Byte 100 must follow the sample pattern of slot 0.
    EXPECT_EQ(top[100], samplefw::SampleByte(0, 100));
}

TEST(SampleFirmware, AnotherFolderLeavesTheProgramFolderAlone) {
    const std::string before = plat::ProgramDir();
    const std::string other = InProgram("other");
    // Writing into another folder must neither change ProgramDir nor create src in the program
    // folder.
    ASSERT_EQ(samplefw::WriteSampleFirmware(other), "");
    EXPECT_EQ(plat::ProgramDir(), before);
    EXPECT_TRUE(plat::FileExists(plat::JoinPath(other, "src/bootcfg.bin")));
    EXPECT_FALSE(plat::DirExists(InProgram("src")));
}

TEST(SampleFirmware, UnwritableFolderIsReported) {
    // A plain file named blocked stands where the folder would go, so writing there must fail with
    // a message.
    ASSERT_TRUE(plat::WriteWholeFile(InProgram("blocked"), "x", 1));
    EXPECT_NE(samplefw::WriteSampleFirmware(InProgram("blocked")), "");
}

}  // namespace

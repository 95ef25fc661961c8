/*
 * Tests how the main dialog prepares firmware files: importing a file list into the program's own,
 * copying and parsing the boot configuration into a working folder and flash map, checking the key
 * file, and building the working image. Each test starts from the sample firmware set written into
 * the program folder, with slots that LoadSettings fills from the list. InitBootFile sets the
 * flash map and CheckFileEck makes the key copy before BuildImage places files. Outcomes are read
 * back from files and from the colours of log lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/crc.h"
#include "platform/fileutil.h"
#include "platform/ini.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "tests/station/logprobe.h"
#include "tests/support/testfolder.h"
#include "tools/samplefw/samplefirmware.h"

namespace fs = std::filesystem;
using stationtest::ColourOfLogLine;
using stationtest::FindLogLine;

namespace {

std::string InProgram(const std::string& rel) { return plat::ProgramDir() + "/" + rel; }
std::string FileList() { return InProgram("Config/filelist.ini"); }

std::vector<uint8_t> Read(const std::string& path) {
    std::vector<uint8_t> data;
    plat::ReadWholeFile(path, data);
    return data;
}

void SetSlot(char* slot, const std::string& text) {
    // Zero-fills the slot and copies at most kFileSlotSize - 1 bytes, so the text always ends in a
    // zero and longer paths are cut.
    std::memset(slot, 0, corvel::kFileSlotSize);
    std::memcpy(slot, text.data(), std::min(text.size(), corvel::kFileSlotSize - 1));
}

// A dialog over the sample firmware set in its program folder, its slots loaded from the list.
class FilePreparation : public testing::Test {
protected:
    void SetUp() override {
        // An empty string means the sample set was written.
        ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
        dlg = std::make_unique<CCorvelDlg>();
        dlg->LoadSettings();
    }
    // Points into the dialog's own slot row, so writes through it change what the dialog uses.
    char* Slot(int i) { return dlg->m_filePaths[i]; }
    bool Logged(const std::string& text) const {
        // A line counts as logged only when it is shown in red.
        return ColourOfLogLine(*dlg, text) == corvel::kLogRed;
    }

    std::unique_ptr<CCorvelDlg> dlg;
};

TEST_F(FilePreparation, ImportMakesBareNamesAbsoluteInTheSourceFolder) {
    const std::string src = InProgram("src/filelist.ini");
    struct Case {
        const char* key;
        const char* value;
        std::string imported;
    } cases[] = {
        {"TOP", "top.bin", InProgram("src/top.bin")},
        {"BT", "/abs/bt.bin", "/abs/bt.bin"},
        {"DSP", "D:\\fw\\dsp.bin", "D:\\fw\\dsp.bin"},
        {"ECK", "", ""},
        {"TUD", "a/../../x", "a/../../x"},  // kept as the list holds it; never used (see below)
        {"NFI", "out.nfi", ""},
    };
    // The cases' values go into the source list. ECK_NEW is written only to the program's list, so
    // its clearing can be seen.
    for (const Case& c : cases) plat::IniWriteString(src, "option_image_path", c.key, c.value);
    plat::IniWriteString(FileList(), "option_image_path", "ECK_NEW", "old");
    dlg->ImportFileList(src);
    // Bare names are joined to the source's folder, absolute Unix and drive paths are kept, empty
    // stays empty, the NFI entry is emptied, and a path holding ".." is kept as text.
    for (const Case& c : cases) {
        EXPECT_EQ(plat::IniGetString(FileList(), "option_image_path", c.key, "?"), c.imported) << c.key;
    }
    // A key absent from the source is cleared rather than left with its old value.
    EXPECT_EQ(plat::IniGetString(FileList(), "option_image_path", "ECK_NEW", "?"), "");
    // The source file is read, not moved or emptied.
    EXPECT_EQ(Read(src).empty(), false);
}

TEST_F(FilePreparation, ImportFromARelativeSourceGivesAbsolutePaths) {
    // fs::relative works from the current working directory, yet the import still yields the
    // absolute top.bin path.
    const std::string relative = fs::relative(InProgram("src/filelist.ini")).string();
    ASSERT_FALSE(fs::path(relative).is_absolute());
    dlg->ImportFileList(relative);
    EXPECT_EQ(plat::IniGetString(FileList(), "option_image_path", "TOP", "?"), InProgram("src/top.bin"));
}

TEST_F(FilePreparation, ImportWithoutASourceChangesNothing) {
    plat::IniWriteString(FileList(), "option_image_path", "NFI", "/fw/keep.nfi");
    const std::string before = testsupport::ReadText(FileList());
    dlg->ImportFileList(InProgram("src/missing.ini"));
    // The program's list stays byte-for-byte the same.
    EXPECT_EQ(testsupport::ReadText(FileList()), before);
}

TEST_F(FilePreparation, InitBootFileCopiesParsesExportsAndSetsTheFlashMap) {
    ASSERT_EQ(dlg->InitBootFile(Slot(corvel::SLOT_CFG)), 0);
    EXPECT_EQ(Read(InProgram("temp/BootCfg/bootcfg.bin")), Read(InProgram("src/bootcfg.bin")));
    // Each exported part lands in src/BootCfg next to the source configuration and matches its
    // copy in temp/BootCfg.
    for (const char* part : {"protect.bin", "register.bin", "remap.bin"}) {
        EXPECT_FALSE(Read(InProgram(std::string("src/BootCfg/") + part)).empty()) << part;
        EXPECT_EQ(Read(InProgram(std::string("src/BootCfg/") + part)), Read(InProgram(std::string("temp/BootCfg/") + part)));
    }
    // The ten flash map sizes come from the sample's configuration.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(dlg->m_flashMap.size[i], samplefw::kFlashMapKiB[i]) << i;
    EXPECT_EQ(plat::IniGetString(InProgram("Config/flashMap.ini"), "Settings", "MBT", "?"), "256");
    EXPECT_EQ(plat::IniGetString(InProgram("Config/flashMap.ini"), "Settings", "SPACE", "?"), "128");
    // -1 means no such line; on success the handle line is not logged.
    EXPECT_EQ(FindLogLine(*dlg, "[Handle] Init Boot File"), -1);
}

TEST_F(FilePreparation, InitBootFileRefusals) {
    const std::string good = Slot(corvel::SLOT_CFG);
    std::vector<uint8_t> damaged = Read(good);
    // Flipping one bit of byte 10 keeps the file's size. It gives its own result, 10, instead of
    // the 1 used when the file cannot be taken at all.
    damaged[10] ^= 0x01;
    plat::WriteWholeFile(InProgram("src/damaged.bin"), damaged.data(), damaged.size());
    struct Case {
        std::string slot;
        int result;
    } cases[] = {
        {"", 1},
        {InProgram("src/missing.bin"), 1},
        {"src/bootcfg.bin", 1},  // relative: never resolved against the working directory
        {InProgram("src/../src/bootcfg.bin"), 1},
        {InProgram("src/damaged.bin"), 10},
    };
    for (const Case& c : cases) {
        // Every refusal logs the red result line and leaves the handle line black. The slot is a
        // local buffer, so the dialog's own slots stay intact.
        SCOPED_TRACE(c.slot);
        dlg->m_listLog.ResetContent();
        char slot[corvel::kFileSlotSize];
        SetSlot(slot, c.slot);
        EXPECT_EQ(dlg->InitBootFile(slot), c.result);
        EXPECT_TRUE(Logged("[Result] Boot File is unuseable"));
        EXPECT_EQ(ColourOfLogLine(*dlg, "[Handle] Init Boot File"), corvel::kLogBlack);
    }
}

TEST_F(FilePreparation, FlashMapThatDoesNotFitFailsInitBootFile) {
    ASSERT_EQ(dlg->InitBootFile(Slot(corvel::SLOT_CFG)), 0);
    // A 2048 KiB flash cannot hold the sample's layout, so the same configuration now fails.
    dlg->m_nFlashSizeKB = 2048;
    EXPECT_EQ(dlg->InitBootFile(Slot(corvel::SLOT_CFG)), 1);
    EXPECT_TRUE(Logged("[Result] Flash Map is unuseable"));

    // A layout that cannot be stored for the image library is not used either.
    dlg->m_nFlashSizeKB = 4096;
    dlg->m_listLog.ResetContent();
    fs::remove(InProgram("Config/flashMap.ini"));
    // A folder in place of flashMap.ini makes the layout impossible to store.
    fs::create_directory(InProgram("Config/flashMap.ini"));
    EXPECT_EQ(dlg->InitBootFile(Slot(corvel::SLOT_CFG)), 1);
    EXPECT_TRUE(Logged("[Result] Flash Map is unuseable"));
}

// Stored part names lead nowhere but into the export folder, and a link there is removed as a link.
TEST_F(FilePreparation, ExportKeepsStoredNamesInsideItsFolder) {
    // The first stored part entry after the header is replaced by a name that climbs two folders.
    // The entry gets a matching CRC16 over the bytes before its crc16 field.
    std::vector<uint8_t> cfg = Read(Slot(corvel::SLOT_CFG));
    KSYS_FILE_NAME name{};
    const char evil[] = "../../evil.bin";
    std::memcpy(name.name, evil, sizeof evil);
    name.length = 4096;
    name.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&name), offsetof(KSYS_FILE_NAME, crc16));
    std::memcpy(cfg.data() + sizeof(KSYS_BOOT_CFG_HEADER), &name, sizeof name);
    plat::WriteWholeFile(Slot(corvel::SLOT_CFG), cfg.data(), cfg.size());
    testsupport::WriteText(testsupport::InTest("outside/keep.bin"), "keep");
    fs::create_directories(InProgram("src/BootCfg"));
    // This link inside the export folder points outside it.
    fs::create_directory_symlink(testsupport::InTest("outside"), InProgram("src/BootCfg/link"));

    ASSERT_EQ(dlg->InitBootFile(Slot(corvel::SLOT_CFG)), 0);
    // Only the last component of the stored name is used, and the data is what protect.bin holds.
    EXPECT_EQ(Read(InProgram("src/BootCfg/evil.bin")), Read(InProgram("temp/BootCfg/protect.bin")));
    EXPECT_FALSE(fs::exists(testsupport::InTest("evil.bin")));
    EXPECT_FALSE(fs::exists(InProgram("evil.bin")));
    // symlink_status looks at the link itself, so this shows the link was removed rather than
    // followed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(InProgram("src/BootCfg/link"))));
    // The file behind the link survives.
    EXPECT_EQ(testsupport::ReadText(testsupport::InTest("outside/keep.bin")), "keep");
}

TEST_F(FilePreparation, CheckFileEckCases) {
    const std::vector<uint8_t> image = Read(Slot(corvel::SLOT_ECK));
    plat::WriteWholeFile(InProgram("src/key.KFI"), image.data(), image.size());
    plat::WriteWholeFile(InProgram("src/key.bin"), image.data(), image.size());
    const std::string copy = InProgram("temp/ECK/key.kfi");
    struct Case {
        std::string slot;
        int result;
        std::string after;  // the slot afterwards
        bool copyExists;
    } cases[] = {
        {InProgram("src/key.KFI"), 0, copy, true},
        {InProgram("src/key.bin"), 1, InProgram("src/key.bin"), false},  // the older copy is gone
        {InProgram("src/gone.kfi"), 1, InProgram("src/gone.kfi"), false},
        {copy, 0, copy, true},  // the working copy itself is kept, not deleted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        // The case before deleted the working copy, so it is made again from key.KFI before the
        // copy itself is checked.
        if (c.slot == copy) {
            char first[corvel::kFileSlotSize];
            SetSlot(first, InProgram("src/key.KFI"));
            ASSERT_EQ(dlg->CheckFileEck(first), 0);
        }
        dlg->m_listLog.ResetContent();
        char slot[corvel::kFileSlotSize];
        SetSlot(slot, c.slot);
        // Cases run in order and build on each other. The upper-case .KFI extension is accepted
        // and copied, a .bin is refused and removes the earlier copy, a missing file is refused,
        // and the copy itself passes without being deleted.
        EXPECT_EQ(dlg->CheckFileEck(slot), c.result);
        // On success the slot is rewritten to the working copy; on refusal it keeps its text.
        EXPECT_EQ(std::string(slot), c.after);
        EXPECT_EQ(plat::FileExists(copy), c.copyExists);
        if (c.copyExists) {
            EXPECT_EQ(Read(copy), image);
        }
        EXPECT_EQ(Logged("[Result] ECK File is unuseable"), c.result != 0);
    }
}

TEST_F(FilePreparation, BuildImageWritesTheSampleIntoTheWorkingImage) {
    ASSERT_EQ(dlg->InitBootFile(Slot(corvel::SLOT_CFG)), 0);
    ASSERT_EQ(dlg->CheckFileEck(Slot(corvel::SLOT_ECK)), 0);
    // BuildImage reads the slot array passed in and writes the image path into the NFI slot.
    ASSERT_EQ(dlg->BuildImage(dlg->m_filePaths), 0);
    const std::string nfi = Slot(corvel::SLOT_NFI);
    EXPECT_EQ(nfi, InProgram("temp/Firmware.nfi"));
    const std::vector<uint8_t> image = Read(nfi);
    // 0x400000 bytes is 4 MiB, and TOP starts at 0x10000, its flash map address.
    ASSERT_EQ(image.size(), 0x400000u);
    const std::vector<uint8_t> top = Read(InProgram("src/top.bin"));
    EXPECT_EQ(std::vector<uint8_t>(image.begin() + 0x10000, image.begin() + 0x10000 + static_cast<long>(top.size())), top);
    EXPECT_TRUE(Logged("TOP: " + InProgram("src/top.bin") + ". "));
    // ECK is logged under the working copy's name, not the path from the list.
    EXPECT_TRUE(Logged("ECK: " + InProgram("temp/ECK/eck.kfi") + ". "));
}

TEST_F(FilePreparation, BuildImageSkipsSlotsWithoutRoomAndStopsAtTheFirstBadFile) {
    ASSERT_EQ(dlg->InitBootFile(Slot(corvel::SLOT_CFG)), 0);
    ASSERT_EQ(dlg->CheckFileEck(Slot(corvel::SLOT_ECK)), 0);
    // No room for TUD: its slot is logged and skipped, even naming a missing file.
    plat::IniWriteString(InProgram("Config/flashMap.ini"), "Settings", "TUD", "0");
    SetSlot(Slot(corvel::SLOT_TUD), InProgram("src/missing.bin"));
    EXPECT_EQ(dlg->BuildImage(dlg->m_filePaths), 0);
    EXPECT_TRUE(Logged("TUD: " + InProgram("src/missing.bin") + ". "));

    const std::vector<uint8_t> big(800 * 1024, 0x5A);
    plat::WriteWholeFile(InProgram("src/big.bin"), big.data(), big.size());
    struct Case {
        int slot;
        std::string path;
        const char* error;
    } cases[] = {
        {corvel::SLOT_BT, InProgram("src/missing.bin"), "ERROR: BT, Can't find file. "},
        {corvel::SLOT_BT, "src/bt.bin", "ERROR: BT, Can't find file. "},
        {corvel::SLOT_BT, InProgram("src/../src/bt.bin"), "ERROR: BT, Can't find file. "},
        {corvel::SLOT_BT, InProgram("src/big.bin"), "ERROR: BT, Load file failed. "},  // past its 768 KiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        dlg->m_listLog.ResetContent();
        // Each case edits a copy of the slots, so one bad path never carries into the next case.
        char paths[corvel::kFileSlotCount][corvel::kFileSlotSize];
        std::memcpy(paths, dlg->m_filePaths, sizeof paths);
        SetSlot(paths[c.slot], c.path);
        // Missing, relative and dot-dot paths all count as not found. An 800 KiB file is past BT's
        // 768 KiB and fails to load. Each case returns 1.
        EXPECT_EQ(dlg->BuildImage(paths), 1);
        EXPECT_TRUE(Logged(c.error));
    }

    char empty[corvel::kFileSlotCount][corvel::kFileSlotSize] = {};
    dlg->m_listLog.ResetContent();
    // With every slot empty, TUD is still logged before the build stops with no input files.
    EXPECT_EQ(dlg->BuildImage(empty), 1);
    EXPECT_TRUE(Logged("TUD: . "));
    EXPECT_TRUE(Logged("ERROR: No input files. "));
}

TEST_F(FilePreparation, UnwritableWorkingFolderFailsCleanly) {
    // "temp" is a file: no working copy can be made, and nothing is parsed in its place.
    fs::remove_all(InProgram("temp"));
    // With "temp" as a plain file, no working copy can be made.
    testsupport::WriteText(InProgram("temp"), "not a folder");
    EXPECT_NE(dlg->InitBootFile(Slot(corvel::SLOT_CFG)), 0);
    EXPECT_TRUE(Logged("[Result] Boot File is unuseable"));
    EXPECT_EQ(dlg->CheckFileEck(Slot(corvel::SLOT_ECK)), 1);
    EXPECT_TRUE(Logged("[Result] ECK File is unuseable"));
}

}  // namespace

/*
 * Tests InitFlashMap, which derives partition sizes and addresses from flashMap.ini or from a
 * flash map record of the boot configuration and writes them back to the ini. Each case starts
 * from an ini holding only its own keys, plus an optional record. It then compares the written
 * sizes and the ten partition addresses, reading "-" for anything absent. A layout that does not
 * fit returns 0 and must leave the ini as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/vantric.h"
#include "platform/fileutil.h"
#include "platform/ini.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "tests/support/testfolder.h"

namespace {

std::string FlashMapIni() { return plat::ProgramDir() + "/Config/flashMap.ini"; }
std::string RecordFile() { return plat::ProgramDir() + "/temp/BootCfg/flashmap.bin"; }

struct Case {
    const char* name;
    std::map<std::string, std::string> ini;  // flashMap.ini [Settings] before
    int record;                                // 0 none, 1 a valid record, 2 a damaged one
    int result;
    const char* sizes;  // TOP BT DSP ECK TUD BOOT MBT SPACE afterwards, as written
    const char* addresses;  // [partition] 0-9 afterwards
};

// Partitions start at 0x10000, each at the end of the one before. SPACE takes the rest of 4 MiB:
// 4096 - 64 - 3584 = 448 KiB.
const char* const kDefaultAddresses =
    "0x00010000 0x00050000 0x00110000 0x00170000 0x001F0000 0x00230000 0x002F0000 0x00350000 0x00390000 0x00390000";

// TUD 696 ends at 0x350000 + 0xAE000 = 0x3FE000, leaving exactly 8 KiB, while 704 ends at 0x400000
// and fails. 65792 is 0x10100, whose low 16 bits are 256, the default. A valid record overrides
// the ini's TOP, and 4096 - 64 - 956 leaves 3076 KiB.
const Case kCases[] = {
    {"defaults", {}, 0, 1, "256 768 384 512 256 0 0 448", kDefaultAddresses},
    {"too large", {{"TOP", "1000"}}, 0, 0, "1000 - - - - - - -", "- - - - - - - - - -"},
    // The last 8 KiB hold the restore key, which the image write never sends.
    {"up to the restore key", {{"TUD", "696"}}, 0, 1, "256 768 384 512 696 0 0 8",
     "0x00010000 0x00050000 0x00110000 0x00170000 0x001F0000 0x00230000 0x002F0000 0x00350000 0x003FE000 0x003FE000"},
    {"whole flash", {{"TUD", "704"}}, 0, 0, "- - - - 704 - - -", "- - - - - - - - - -"},
    {"low 16 bits", {{"TUD", "65792"}}, 0, 1, "256 768 384 512 256 0 0 448", kDefaultAddresses},
    {"record", {{"TOP", "1000"}}, 1, 1, "128 256 64 32 16 8 4 3076",
     "0x00010000 0x00030000 0x00070000 0x00080000 0x00088000 0x000A8000 0x000E8000 0x000F8000 0x000FC000 0x000FE000"},
    {"damaged record", {}, 2, 0, "- - - - - - - -", "- - - - - - - - - -"},
};

std::string Read(const char* section, const char* key) {
    return plat::IniGetString(FlashMapIni(), section, key, "-");
}

std::string Sizes() {
    std::string text;
    for (const char* key : {"TOP", "BT", "DSP", "ECK", "TUD", "BOOT", "MBT", "SPACE"}) {
        text += text.empty() ? "" : " ";
        text += Read("Settings", key);
    }
    return text;
}

std::string Addresses() {
    std::string text;
    for (int i = 0; i < 10; ++i) {
        text += text.empty() ? "" : " ";
        text += Read("partition", std::to_string(i).c_str());
    }
    return text;
}

// The boot configuration's flash map record, its backups unlike their primaries.
void WriteRecord(CCorvelDlg& dlg, bool damaged) {
    KSYS_BOOT_FLASHMAP_INFO record{};
    // Indices 4 to 6 get 1, 2 and 3, so their replacement by the primaries' sizes can be seen.
    const uint16_t sizes[10] = {128, 256, 64, 32, 1, 2, 3, 16, 8, 4};
    std::memcpy(record.size, sizes, sizeof sizes);
    ASSERT_TRUE(plat::MakeParentDirs(RecordFile()));
    // The record is packed into the file at RecordFile, whose parent folders were made first.
    ASSERT_EQ(dlg.m_pFlashEngine->PackFlashmapInfo(reinterpret_cast<unsigned char*>(&record)), 0);
    if (damaged) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(plat::ReadWholeFile(RecordFile(), bytes));
        // With one bit of byte 5 flipped, the record is refused and InitFlashMap returns 0.
        bytes[5] ^= 0x40;
        ASSERT_TRUE(plat::WriteWholeFile(RecordFile(), bytes.data(), bytes.size()));
    }
}

TEST(FlashMap, LayoutsAsWrittenToFlashMapIni) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        CCorvelDlg dlg;
        // The engines write the library's own layout first; each case starts from its own file.
        plat::RemoveFile(FlashMapIni());
        plat::RemoveFile(RecordFile());
        for (const auto& [key, value] : c.ini) plat::IniWriteString(FlashMapIni(), "Settings", key, value);
        if (c.record != 0) WriteRecord(dlg, c.record == 2);
        const std::string before = testsupport::ReadText(FlashMapIni());

        EXPECT_EQ(dlg.InitFlashMap(), c.result);
        EXPECT_EQ(Sizes(), c.sizes);
        EXPECT_EQ(Addresses(), c.addresses);
        if (c.result == 0) {
            EXPECT_EQ(testsupport::ReadText(FlashMapIni()), before) << "nothing is written for a layout that does not fit";
        }
        // The backups always take their primaries' sizes.
        if (c.result == 1) {
            // Indices 4 to 6 mirror 0 to 2.
            for (int i = 0; i < 3; ++i) EXPECT_EQ(dlg.m_flashMap.size[i + 4], dlg.m_flashMap.size[i]) << i;
        }
    }
}

}  // namespace

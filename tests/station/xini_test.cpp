/*
 * Tests how the station dialog loads and saves its settings files, together with the CxIni
 * wrapper, the number parsers and the folder and file helpers. The table test deletes both files,
 * writes each case's text, runs LoadSettings on a fresh dialog and checks every parsed member plus
 * the Run button. Other tests cover creating Config and its files on first start, reloading after
 * the files change, the SavePort round trip, and the defaults a dialog gets when a plain file
 * blocks the Config path.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fileutil.h"
#include "platform/ini.h"
#include "station/corveldlg.h"
#include "station/stationfiles.h"
#include "station/xini.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;
using testsupport::WriteText;

namespace {

// Path of a settings file under the test's program/Config folder, where CxIni places relative
// names.
std::string Config(const std::string& name) { return InTest("program/Config/" + name); }

struct SettingsCase {
    const char* what;
    std::string quillonIni;
    std::string fileListIni;
    // Expected port number, where 0 means no port was read.
    int port;
    uint32_t rate;
    unsigned writeKeyBits;  // bit i: m_bWriteKey[i]
    unsigned fixKeyBits;    // bit i: m_bFixKey[i]
    std::string addr;
    std::string name;
    std::string slotTop;
    std::string slotCfg;
};

// Packs a flag array into a mask with flag i at bit i, checking that each flag is 0 or 1. For
// example, {1,0,1} gives 5.
unsigned Bits(const int* flags, int count) {
    unsigned bits = 0;
    for (int i = 0; i < count; ++i) {
        EXPECT_TRUE(flags[i] == 0 || flags[i] == 1);
        bits |= static_cast<unsigned>(flags[i]) << i;
    }
    return bits;
}

}  // namespace

TEST(StationSettings, LoadSettingsTable) {
    const std::string longValue(600, 'x');
    std::string path259(259, 'p');
    std::string path260(260, 'p');
    // The leading '/' makes both long strings absolute paths.
    path259[0] = path260[0] = '/';
    // Only the low bits of the key masks count: write 6 (binary 110) leaves only bit 1, giving 2.
    // Fix 64 becomes 0, and fix -1 becomes 63. The port needs a COM prefix in either case, 9600
    // falls back to 115200 while 3000000 is kept, and a 259-character slot path is kept while one
    // of 260 leaves the slot empty.
    const SettingsCase cases[] = {
        {"no files", "", "", 0, 115200, 0, 0, "", "", "", ""},
        {"port COM12", "[PORT]\nport=COM12\n", "", 12, 115200, 0, 0, "", "", "", ""},
        {"port COM", "[PORT]\nport=COM\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"port without COM", "[PORT]\nport=12\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"port not a number", "[PORT]\nport=COMabc\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"negative port", "[PORT]\nport=COM-3\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"key of other case", "[port]\nPort=COM9\n", "", 9, 115200, 0, 0, "", "", "", ""},
        {"lower-case com", "[PORT]\nport=com7\n", "", 7, 115200, 0, 0, "", "", "", ""},
        {"rate 921600 bps", "[PORT]\nCBR=921600 bps\n", "", 0, 921600, 0, 0, "", "", "", ""},
        {"rate 3000000", "[PORT]\nCBR=3000000\n", "", 0, 3000000, 0, 0, "", "", "", ""},
        {"rate 9600", "[PORT]\nCBR=9600\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"rate not a number", "[PORT]\nCBR=fast\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"rate too long", "[PORT]\nCBR=99999999999999999999\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"fix 63", "[option_ui]\nitem_fix_key=63\n", "", 0, 115200, 0, 63, "", "", "", ""},
        {"fix 64", "[option_ui]\nitem_fix_key=64\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"fix no digits", "[option_ui]\nitem_fix_key=abc\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"fix empty", "[option_ui]\nitem_fix_key=\n", "", 0, 115200, 0, 0, "", "", "", ""},
        {"fix -1", "[option_ui]\nitem_fix_key=-1\n", "", 0, 115200, 0, 63, "", "", "", ""},
        {"fix leading digits", "[option_ui]\nitem_fix_key= 5x\n", "", 0, 115200, 0, 5, "", "", "", ""},
        {"write 3", "[option_ui]\nitem_write_key=3\n", "", 0, 115200, 3, 0, "", "", "", ""},
        {"write 6", "[option_ui]\nitem_write_key=6\n", "", 0, 115200, 2, 0, "", "", "", ""},
        {"CR LF lines", "[PORT]\r\nport=COM5\r\nCBR=512000 bps\r\n[option_key]\r\naddr=11:22\r\nname=Dev\r\n", "",
         5, 512000, 0, 0, "11:22", "Dev", "", ""},
        {"600-character value", "[option_key]\naddr=" + longValue + "\n", "", 0, 115200, 0, 0, longValue, "", "", ""},
        {"slots", "", "[option_image_path]\nTOP=/fw/top.pfi\nCFG=/fw/boot.cfg\n", 0, 115200, 0, 0, "", "",
         "/fw/top.pfi", "/fw/boot.cfg"},
        {"slot of 259 characters", "", "[option_image_path]\nTOP=" + path259 + "\n", 0, 115200, 0, 0, "", "",
         path259, ""},
        {"slot of 260 characters", "", "[option_image_path]\nTOP=" + path260 + "\n", 0, 115200, 0, 0, "", "",
         "", ""},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are removed first and only written when the case has text, so an empty field
        // means the file is absent.
        plat::RemoveFile(Config("Quillon.ini"));
        plat::RemoveFile(Config("filelist.ini"));
        if (!c.quillonIni.empty()) WriteText(Config("Quillon.ini"), c.quillonIni);
        if (!c.fileListIni.empty()) WriteText(Config("filelist.ini"), c.fileListIni);
        // A fresh dialog for each case keeps values from an earlier case from showing through.
        CCorvelDlg dlg;
        dlg.LoadSettings();
        EXPECT_EQ(dlg.m_nPort, c.port);
        EXPECT_EQ(dlg.m_nBaudrate, c.rate);
        EXPECT_EQ(Bits(dlg.m_bWriteKey, 2), c.writeKeyBits);
        EXPECT_EQ(Bits(dlg.m_bFixKey, 6), c.fixKeyBits);
        EXPECT_EQ(dlg.m_strKeyAddr, c.addr);
        EXPECT_EQ(dlg.m_strKeyName, c.name);
        EXPECT_EQ(std::string(dlg.m_filePaths[corvel::SLOT_TOP]), c.slotTop);
        EXPECT_EQ(std::string(dlg.m_filePaths[corvel::SLOT_CFG]), c.slotCfg);
        for (int slot : {corvel::SLOT_BT, corvel::SLOT_DSP, corvel::SLOT_ECK, corvel::SLOT_NFI})
            EXPECT_EQ(dlg.m_filePaths[slot][0], '\0');
        dlg.UpdateRunButton();
        // The Run button is enabled exactly when a port was read.
        EXPECT_EQ(dlg.m_btnRun.isEnabled(), c.port != 0);
    }
}

// The test starts with no Config folder; constructing the dialog alone creates it and three files.
TEST(StationSettings, FirstStartCreatesConfigAndItsFiles) {
    ASSERT_FALSE(plat::DirExists(InTest("program/Config")));
    CCorvelDlg dlg;
    for (const char* name : {"Quillon.ini", "filelist.ini", "flashMap.ini"})
        EXPECT_TRUE(plat::FileExists(Config(name))) << name;
    EXPECT_EQ(ReadText(Config("Quillon.ini")), "");
    EXPECT_EQ(ReadText(Config("filelist.ini")), "");
    // The engines come after the settings files: the image library lays out flashMap.ini.
    EXPECT_NE(ReadText(Config("flashMap.ini")).find("[partition]"), std::string::npos);
    EXPECT_NE(dlg.m_pFlashEngine, nullptr);
    EXPECT_NE(dlg.m_pEckEngine, nullptr);
    EXPECT_NE(dlg.m_pFbtEngine, nullptr);
    // The main settings path is resolved under Config, and the program folder prefix ends with
    // '/'.
    EXPECT_EQ(dlg.m_iniMain.GetPath(), Config("Quillon.ini"));
    EXPECT_EQ(dlg.m_strAppDir, InTest("program") + "/");
}

// A second load must reset members that the files no longer name, not keep the old values.
TEST(StationSettings, LoadReplacesEveryMemberAndClearsTheSlots) {
    WriteText(Config("Quillon.ini"), "[PORT]\nport=COM4\n[option_ui]\nitem_fix_key=7\n");
    WriteText(Config("filelist.ini"), "[option_image_path]\nBT=/fw/bt.pfi\n");
    CCorvelDlg dlg;
    dlg.LoadSettings();
    EXPECT_EQ(dlg.m_nPort, 4);
    EXPECT_STREQ(dlg.m_filePaths[corvel::SLOT_BT], "/fw/bt.pfi");
    WriteText(Config("Quillon.ini"), "");
    WriteText(Config("filelist.ini"), "");
    dlg.LoadSettings();
    EXPECT_EQ(dlg.m_nPort, 0);
    EXPECT_EQ(dlg.m_bFixKey[0], 0);
    EXPECT_STREQ(dlg.m_filePaths[corvel::SLOT_BT], "");
}

TEST(StationSettings, SavePortWritesTheChosenPort) {
    CCorvelDlg dlg;
    // Port 0 is still written, as COM0, and loads back as 0.
    for (int port : {7, 0}) {
        dlg.m_nPort = port;
        dlg.SavePort();
        EXPECT_EQ(plat::IniGetString(Config("Quillon.ini"), "PORT", "port", "none"), "COM" + std::to_string(port));
        dlg.LoadSettings();
        EXPECT_EQ(dlg.m_nPort, port);
    }
    // SavePort writes only the port key, so the file holds nothing else.
    EXPECT_EQ(ReadText(Config("Quillon.ini")), "[PORT]\nport=COM0\n");
}

// When a plain file sits where Config belongs, the ini has an empty path, reads return their
// defaults and writes return 0.
TEST(StationSettings, UnwritableConfigGivesDefaultsAndWritesNothing) {
    // A file where the Config folder belongs: nothing can be created below it.
    WriteText(InTest("program/Config"), "not a folder");
    CCorvelDlg dlg;
    EXPECT_EQ(dlg.m_iniMain.GetPath(), "");
    EXPECT_EQ(dlg.m_iniMain.GetString("PORT", "port", "COM0"), "COM0");
    EXPECT_EQ(dlg.m_iniMain.GetUInt("item_fix_key", "option_ui", 9), 9u);
    EXPECT_EQ(dlg.m_iniMain.WriteUInt("TOP", 1), 0);
    dlg.m_nPort = 7;
    dlg.SavePort();
    dlg.LoadSettings();
    EXPECT_EQ(dlg.m_nPort, 0);
    // A port saved while Config is blocked must not end up in the work folder either.
    EXPECT_FALSE(plat::FileExists(InTest("work/Quillon.ini")));
    EXPECT_EQ(ReadText(InTest("program/Config")), "not a folder");
}

// A null section returns the default, while a null key with a null default gives "". Sections and
// keys match regardless of case, as "settings" and "e" show. GetUInt takes the key before the
// section: 70 ones give UINT32_MAX, and " +42z" gives 42.
TEST(CxIni, NullArgumentsAndNumbers) {
    CxIni ini;
    ini.SetPath("test.ini");
    ASSERT_EQ(ini.GetPath(), Config("test.ini"));
    WriteText(ini.GetPath(), "[Settings]\nA=12\nB=\nC=" + std::string(70, '1') + "\n[S]\nD= +42z\n");
    EXPECT_EQ(ini.GetString(nullptr, "A", "d"), "d");
    EXPECT_EQ(ini.GetString("Settings", nullptr, nullptr), "");
    EXPECT_EQ(ini.GetString("Settings", "A", nullptr), "12");
    EXPECT_EQ(ini.GetUInt("A", "Settings", 5), 12u);
    EXPECT_EQ(ini.GetUInt("B", "Settings", 5), 5u);
    EXPECT_EQ(ini.GetUInt("missing", "Settings", 5), 5u);
    EXPECT_EQ(ini.GetUInt("C", "Settings", 5), UINT32_MAX);
    EXPECT_EQ(ini.GetUInt("D", "S", 5), 42u);
    EXPECT_EQ(ini.WriteUInt(nullptr, 1), 0);
    EXPECT_EQ(ini.WriteUInt("E", 4294967295u), 1);
    EXPECT_EQ(ini.GetString("settings", "e", ""), "4294967295");
}

// The rows show the pattern: "-1" reads as 4294967295 unsigned and -1 signed, values too large
// give the type's maximum, and text without digits gives 0.
TEST(CxIni, NumberReadersFollowTheCLibrary) {
    struct Case {
        const char* text;
        uint32_t asUnsigned;
        int asInt;
    } cases[] = {
        {"0", 0, 0},
        {"  17abc", 17, 17},
        {"-1", 4294967295u, -1},
        {"+8", 8, 8},
        {"abc", 0, 0},
        {"", 0, 0},
        {"4294967296", 4294967295u, 2147483647},
        {"-2147483649", 2147483647u, -2147483647 - 1},
        {"-4294967296", 4294967295u, -2147483647 - 1},
        {"2147483648", 2147483648u, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvel::StrToUInt32(c.text), c.asUnsigned) << c.text;
        EXPECT_EQ(corvel::AToI(c.text), c.asInt) << c.text;
    }
}

// Both helpers return 1 on success, including when the folder or file already exists or the path
// ends with '/', and an existing file keeps its contents. They return 0 when a path part is a
// file, for a 300-character name, and for a bare file name.
TEST(StationFiles, FolderTreeAndFileIfMissing) {
    EXPECT_EQ(corvel::CreateFolderTree(InTest("a/b/c")), 1);
    EXPECT_TRUE(plat::DirExists(InTest("a/b/c")));
    EXPECT_EQ(corvel::CreateFolderTree(InTest("a/b/c/")), 1);
    EXPECT_EQ(corvel::CreateFileIfMissing(InTest("x/y/f.ini")), 1);
    WriteText(InTest("x/y/f.ini"), "kept");
    EXPECT_EQ(corvel::CreateFileIfMissing(InTest("x/y/f.ini")), 1);
    EXPECT_EQ(ReadText(InTest("x/y/f.ini")), "kept");
    WriteText(InTest("file"), "");
    EXPECT_EQ(corvel::CreateFolderTree(InTest("file/sub")), 0);
    EXPECT_EQ(corvel::CreateFileIfMissing(InTest("file/sub/f.ini")), 0);
    EXPECT_EQ(corvel::CreateFolderTree(InTest(std::string(300, 'l'))), 0);
    EXPECT_EQ(corvel::CreateFileIfMissing("nofolder.ini"), 0);
    // The program folder is returned without a trailing slash, and the prefix adds one.
    EXPECT_EQ(corvel::GetProgramFolder(), InTest("program"));
    EXPECT_EQ(corvel::GetAppFolderPrefix(), InTest("program") + "/");
}

/*
 * Tests the INI helpers on CRLF and LF files: lookups ignore the case of sections and keys, values
 * are trimmed and unquoted, ';' lines are comments, writes edit the file in place, and deletes
 * remove keys or whole sections.
 */
#include <gtest/gtest.h>

#include "platform/ini.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;
using testsupport::WriteText;

TEST(Ini, ReadsWithoutRegardToCaseAndGivesDefaults) {
    std::string f = InTest("a.ini");
    // TOP has spaces around both its key and its value, and Name is quoted; the cases expect the
    // bare values.
    WriteText(f, "[Settings]\r\nTOP = 512 \r\nName=\"quoted value\"\r\n; KEY=comment\r\n[Other]\r\nTOP=1\r\n");
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"Settings", "TOP", "512"}, {"settings", "top", "512"}, {"SETTINGS", "name", "quoted value"},
        {"Other", "Top", "1"},      {"Settings", "KEY", "dflt"}, {"Missing", "TOP", "dflt"},
        {"Settings", "BT", "dflt"},
    };
    // KEY appears only inside a comment, so it gets the default, just like the missing section and
    // the missing BT key.
    for (const Case& c : cases)
        EXPECT_EQ(plat::IniGetString(f, c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(plat::IniGetString(InTest("none.ini"), "Settings", "TOP", "x"), "x");
}

TEST(Ini, WriteKeepsOtherLinesAndLineEnds) {
    std::string f = InTest("b.ini");
    WriteText(f, "; header comment\r\n[Settings]\r\nTOP=512\r\nBT=1024\r\n\r\n[partition]\r\nTOP=0x10000\r\n");
    // The expected text shows the key kept in place but written with this call's casing, while DSP
    // is added after the section's last key, ahead of the blank line.
    ASSERT_TRUE(plat::IniWriteString(f, "settings", "bt", "2048"));
    ASSERT_TRUE(plat::IniWriteString(f, "Settings", "DSP", "64"));
    ASSERT_TRUE(plat::IniWriteString(f, "New", "K", "v"));
    EXPECT_EQ(ReadText(f),
              "; header comment\r\n[Settings]\r\nTOP=512\r\nbt=2048\r\nDSP=64\r\n\r\n[partition]\r\nTOP=0x10000\r\n"
              "\r\n[New]\r\nK=v\r\n");
    EXPECT_EQ(plat::IniGetString(f, "partition", "TOP", ""), "0x10000");
}

TEST(Ini, WriteCreatesFileAndFolderAndIsSeenAtOnce) {
    std::string f = InTest("Config/new.ini");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(plat::IniWriteString(f, "Settings", "n", std::to_string(i)));
        EXPECT_EQ(plat::IniGetString(f, "Settings", "N", ""), std::to_string(i));
    }
}

TEST(Ini, DeletesKeysAndSections) {
    std::string f = InTest("c.ini");
    WriteText(f, "[A]\nx=1\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(plat::IniDeleteKey(f, "a", "X"));
    EXPECT_EQ(plat::IniGetKeys(f, "A"), std::vector<std::string>{"y"});
    ASSERT_TRUE(plat::IniDeleteSection(f, "A"));
    EXPECT_EQ(ReadText(f), "[B]\nz=3\n");
    EXPECT_TRUE(plat::IniDeleteSection(f, "Nothing"));
}

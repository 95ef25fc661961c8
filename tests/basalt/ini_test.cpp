/*
 * Exercises CShdIni and CExtIni against a settings file written into the Config folder before each
 * test. Bare names resolve to that folder, and reads without a section use Settings. Section and
 * key names match regardless of case, unsigned reads honour a base, and writes leave other
 * sections in place.
 */
#include <gtest/gtest.h>

#include "basalt/basalt.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;
using testsupport::WriteText;

namespace {

class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        path_ = InTest("program/Config/misc.ini");
        // The keys cover decimal, hex, negative, too-large-for-32-bit, word, zero and empty
        // values, spread over three sections.
        WriteText(path_,
                  "[Settings]\r\nTOP=254\r\nHEXV=1F\r\nNEG=-1\r\nBIG=4294967296\r\nFLAG=yes\r\nOFF=0\r\n"
                  "WORD=maybe\r\nEMPTY=\r\n[VERSION]\r\nproject_name=RK70P\r\nfw_version=8,0,1,2\r\n"
                  "[LAUNCH_FLAG]\r\nlaunch=0x12\r\n");
        // A bare name, so it must land on path_.
        ini_.SetFileName("misc.ini");
    }
    std::string path_;
    CShdIni ini_;
};

}  // namespace

TEST_F(SettingsFile, BareNameLandsInTheConfigFolder) {
    EXPECT_EQ(ini_.GetFileName(), path_);
    CShdIni other;
    other.SetFileName(InTest("elsewhere/x.ini"));
    EXPECT_EQ(other.GetFileName(), InTest("elsewhere/x.ini"));
}

// project_name exists only in VERSION, so the call without a section, which reads Settings, gets
// the default.
TEST_F(SettingsFile, ReadsWithAndWithoutSection) {
    struct Case {
        const char* section;  // null: the call without a section
        const char* key;
        const char* expected;
    } cases[] = {
        {nullptr, "TOP", "254"},           {"Settings", "top", "254"},   {"version", "FW_VERSION", "8,0,1,2"},
        {nullptr, "project_name", "dflt"}, {"VERSION", "missing", "dflt"}, {"Nowhere", "TOP", "dflt"},
    };
    for (const Case& c : cases) {
        std::string got = c.section ? ini_.GetString(c.section, c.key, "dflt") : ini_.GetString(c.key, "dflt");
        EXPECT_EQ(got, c.expected) << (c.section ? c.section : "-") << "/" << c.key;
    }
}

// Negative, over-32-bit, empty and non-numeric values give the default 77; base 0 honours the 0x
// prefix.
TEST_F(SettingsFile, UnsignedValuesInTheirBase) {
    struct Case {
        const char* key;
        int base;
        unsigned expected;
    } cases[] = {
        {"TOP", 10, 254},  {"HEXV", 16, 0x1F}, {"HEXV", 10, 1},  // digits up to the first that is not one
        {"NEG", 10, 77},   {"BIG", 10, 77},    {"EMPTY", 10, 77}, {"WORD", 10, 77}, {"missing", 10, 77},
    };
    for (const Case& c : cases) EXPECT_EQ(ini_.GetUInt(c.key, 77u, c.base), c.expected) << c.key << "/" << c.base;
    EXPECT_EQ(ini_.GetUInt("LAUNCH_FLAG", "launch", 0u, 0), 0x12u);
    EXPECT_EQ(ini_.GetUInt("LAUNCH_FLAG", "launch", 5u), 0u);  // "0x12" in base 10 reads the 0
}

// Any number other than 0 reads true, "yes" reads true, and a word that is neither gives back the
// default.
TEST_F(SettingsFile, Flags) {
    EXPECT_TRUE(ini_.GetBool("FLAG", false));
    EXPECT_FALSE(ini_.GetBool("OFF", true));
    EXPECT_TRUE(ini_.GetBool("TOP", false));
    EXPECT_TRUE(ini_.GetBool("WORD", true));
    EXPECT_FALSE(ini_.GetBool("WORD", false));
    EXPECT_TRUE(ini_.GetBool("missing", true));
    EXPECT_FALSE(ini_.GetBool("VERSION", "missing", false));
}

TEST_F(SettingsFile, WritesGoToSettingsUnlessASectionIsGiven) {
    ASSERT_TRUE(ini_.WriteString("unique_id", "00112233aabbccdd"));
    ASSERT_TRUE(ini_.WriteString("VERSION", "tool_version", "3,0,1,2"));
    EXPECT_EQ(ini_.GetString("Settings", "unique_id", ""), "00112233aabbccdd");
    EXPECT_EQ(ini_.GetString("VERSION", "tool_version", ""), "3,0,1,2");
    // The raw file still holds the untouched section after both writes.
    EXPECT_NE(ReadText(path_).find("[LAUNCH_FLAG]\r\nlaunch=0x12"), std::string::npos);
}

// Flags are written under decimal key names, so 0x123 reads back as "291"; after DeleteSection, an
// earlier key gives the default.
TEST(ExtIni, DeletedSectionThenOneTrueEntryPerKeyId) {
    CExtIni ds;
    ds.SetFileName("DS.ini");
    ASSERT_TRUE(ds.WriteBool(5, 1));
    ASSERT_TRUE(ds.DeleteSection());
    EXPECT_EQ(ds.GetString("5", "none"), "none");
    ASSERT_TRUE(ds.WriteBool(0x123, 1));
    ASSERT_TRUE(ds.WriteBool(7, 0));
    EXPECT_TRUE(ds.GetBool("291", false));
    EXPECT_FALSE(ds.GetBool("7", true));
    EXPECT_TRUE(plat::FileExists(InTest("program/Config/DS.ini")));
}

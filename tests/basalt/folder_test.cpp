/*
 * Checks the temp-folder helpers of CShdFolder and the file helpers of CShdFile against files
 * under the test folder. Backslash names map to subfolders that get created. A name too long for
 * kMaxPath fails with an empty buffer and an ERROR line, and creating an existing file keeps its
 * content.
 */
#include <gtest/gtest.h>

#include <string>

#include "basalt/basalt.h"
#include "platform/debugsink.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;

TEST(TempFolder, PathJoinsAndCreatesTheFolders) {
    char out[CShdFolder::kMaxPath] = {};
    ASSERT_EQ(CShdFolder::KShd_GetTempFilePath("ECK\\3.DH", out), 1);
    EXPECT_EQ(std::string(out), InTest("program/temp/ECK/3.DH"));
    EXPECT_TRUE(plat::DirExists(InTest("program/temp/ECK")));
    EXPECT_TRUE(plat::WriteWholeFile(out, "x", 1));

    EXPECT_EQ(CShdFolder::KShd_GetTempFilePath("BootCfg\\widget.bin"), InTest("program/temp/BootCfg/widget.bin"));
    EXPECT_TRUE(plat::DirExists(InTest("program/temp/BootCfg")));
}

TEST(TempFolder, PathThatDoesNotFitFailsInsteadOfBeingCut) {
    std::string lines;
    plat::SetDebugCapture([&](const std::string& s) { lines += s; });
    char out[CShdFolder::kMaxPath];
    // A sentinel, so the test can see that the failed call empties the buffer.
    out[0] = 'x';
    std::string longName(300, 'a');
    EXPECT_EQ(CShdFolder::KShd_GetTempFilePath(longName.c_str(), out), 0);
    EXPECT_EQ(out[0], '\0');
    // rfind at position 0 checks that the captured debug text starts with "ERROR: ".
    EXPECT_EQ(lines.rfind("ERROR: ", 0), 0u);

    // One character short of the buffer still fits.
    std::string base = InTest("program/temp/");
    // Sized so base plus name is exactly kMaxPath - 1 characters, the longest that leaves room for
    // the terminator.
    std::string fits(CShdFolder::kMaxPath - 1 - base.size(), 'b');
    EXPECT_EQ(CShdFolder::KShd_GetTempFilePath(fits.c_str(), out), 1);
    EXPECT_EQ(std::string(out).size(), CShdFolder::kMaxPath - 1);
}

TEST(TempFolder, CreateFileMakesItWithoutCuttingAnExistingOne) {
    std::string path = CShdFolder::KShd_CreateFile("Firmware\\top.bin", true);
    ASSERT_EQ(path, InTest("program/temp/Firmware/top.bin"));
    EXPECT_TRUE(plat::FileExists(path));
    ASSERT_TRUE(plat::WriteWholeFile(path, "abc", 3));
    EXPECT_EQ(CShdFolder::KShd_CreateFile(path, false), path);
    EXPECT_EQ(ReadText(path), "abc");
    // A path beneath an existing file cannot be created, so the result is empty.
    EXPECT_EQ(CShdFolder::KShd_CreateFile(InTest("program/temp/Firmware/top.bin/inside"), false), "");
}

TEST(Files, ExistenceAndWholeWrites) {
    std::string path = InTest("work/update.npi");
    EXPECT_EQ(CShdFile::IsFileExist(path), 0);
    ASSERT_TRUE(CShdFile::StaticWriteFile(path, "12345", 5));
    EXPECT_NE(CShdFile::IsFileExist(path), 0);
    EXPECT_EQ(ReadText(path), "12345");
    // A folder does not count as an existing file.
    EXPECT_EQ(CShdFile::IsFileExist(InTest("work")), 0);
    EXPECT_FALSE(CShdFile::StaticWriteFile(InTest("no/such/folder/x.bin"), "1", 1));
    // Writing to a full device must fail; this relies on a system that has /dev/full.
    EXPECT_FALSE(CShdFile::StaticWriteFile("/dev/full", "1", 1));
}

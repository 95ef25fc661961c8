/*
 * Exercises the file helpers in the per-test folder from InTest: patching a filled file, replacing
 * a file whole, copying over a read-only target, and reading sizes and contents.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/fileutil.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;
using testsupport::WriteText;

TEST(Files, FilledFileAndWriteAtKeepTheRest) {
    std::string f = InTest("img.bin");
    ASSERT_TRUE(plat::CreateFilledFile(f, 16));
    ASSERT_TRUE(plat::WriteAt(f, 4, "AB", 2));
    // CreateFilledFile wrote sixteen 0xFF bytes, and WriteAt at offset 4 changes only bytes 4 and
    // 5, leaving four 0xFF bytes before and ten after.
    EXPECT_EQ(ReadText(f), std::string("\xFF\xFF\xFF\xFF" "AB") + std::string(10, '\xFF'));
    // WriteAt does not create a file that is missing.
    EXPECT_FALSE(plat::WriteAt(InTest("missing.bin"), 0, "A", 1));
}

TEST(Files, ReplaceKeepsTheOldFileWhenItCannotWrite) {
    std::string dir = InTest("ro");
    ASSERT_TRUE(plat::MakeDirs(dir));
    std::string f = dir + "/key.bin";
    ASSERT_TRUE(plat::ReplaceFile(f, "old", 3));
    ASSERT_TRUE(plat::ReplaceFile(f, "newer", 5));
    EXPECT_EQ(ReadText(f), "newer");
    if (::geteuid() != 0) {  // root writes into read-only folders
        ::chmod(dir.c_str(), 0555);
        // In a read-only folder the replace must fail and the earlier content must remain.
        EXPECT_FALSE(plat::ReplaceFile(f, "x", 1));
        ::chmod(dir.c_str(), 0755);
        EXPECT_EQ(ReadText(f), "newer");
    }
    EXPECT_FALSE(plat::ReplaceFile(InTest("nofolder/x.bin"), "x", 1));
}

TEST(Files, CopyOverReadOnlyTargetAndReadWhole) {
    std::string a = InTest("a.txt"), b = InTest("b.txt");
    WriteText(a, "data");
    WriteText(b, "old");
    ASSERT_TRUE(plat::SetReadOnly(b));
    ASSERT_TRUE(plat::CopyFileOver(a, b));
    std::vector<uint8_t> got;
    ASSERT_TRUE(plat::ReadWholeFile(b, got));
    EXPECT_EQ(std::string(got.begin(), got.end()), "data");
    EXPECT_EQ(plat::FileSize(b), 4u);
    EXPECT_FALSE(plat::FileSize(InTest("none")).has_value());
    EXPECT_FALSE(plat::ReadWholeFile(InTest("none"), got));
    // The failed read leaves the buffer as the last good read filled it.
    EXPECT_EQ(got.size(), 4u);
}

/*
 * Tests the folder helpers on trees built in the test folder. ResetFolder leaves a folder present
 * and empty, removing links without touching their targets. DeleteFolderTree and
 * DeleteFolderContents return 1 on success, and DeleteFolderTree returns 0 for a missing folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fileutil.h"
#include "station/foldertree.h"
#include "tests/support/testfolder.h"

namespace fs = std::filesystem;
using testsupport::InTest;
using testsupport::WriteText;

namespace {

TEST(FolderTree, ResetEmptiesTheTreeButNeverFollowsLinks) {
    const std::string tree = InTest("tree");
    WriteText(tree + "/a.bin", "a");
    WriteText(tree + "/sub/deep/b.bin", "b");
    WriteText(InTest("outside/keep.bin"), "keep");
    fs::create_directory_symlink(InTest("outside"), tree + "/link");
    fs::create_symlink(InTest("outside/keep.bin"), tree + "/filelink");
    // The read-only file inside the tree must still be removed. The read-only file reached through
    // both links must keep its content and its mode.
    ASSERT_TRUE(plat::SetReadOnly(tree + "/a.bin"));
    ASSERT_TRUE(plat::SetReadOnly(InTest("outside/keep.bin")));

    corvel::ResetFolder(tree);
    EXPECT_TRUE(fs::is_directory(tree));
    EXPECT_TRUE(fs::is_empty(tree));
    EXPECT_EQ(testsupport::ReadText(InTest("outside/keep.bin")), "keep");
    // The link's target keeps its own mode.
    EXPECT_EQ(fs::status(InTest("outside/keep.bin")).permissions() & fs::perms::owner_write, fs::perms::none);
}

TEST(FolderTree, FolderThatIsALinkLosesOnlyTheLink) {
    WriteText(InTest("outside/keep.bin"), "keep");
    // BootCfg itself is a link to a folder. The reset replaces it with a real empty folder, and
    // the target keeps its file.
    fs::create_directory_symlink(InTest("outside"), InTest("BootCfg"));
    corvel::ResetFolder(InTest("BootCfg"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(InTest("BootCfg"))));
    EXPECT_TRUE(fs::is_directory(InTest("BootCfg")));
    EXPECT_TRUE(plat::FileExists(InTest("outside/keep.bin")));
}

TEST(FolderTree, Results) {
    EXPECT_EQ(corvel::DeleteFolderTree(InTest("missing")), 0);
    WriteText(InTest("t/x"), "x");
    EXPECT_EQ(corvel::DeleteFolderTree(InTest("t")), 1);
    EXPECT_FALSE(fs::exists(InTest("t")));
    // Entries beginning with "." stay, and so does their folder.
    WriteText(InTest("h/.hidden"), "h");
    WriteText(InTest("h/shown"), "s");
    // Dot entries are skipped, yet the call still returns 1.
    EXPECT_EQ(corvel::DeleteFolderContents(InTest("h")), 1);
    EXPECT_TRUE(plat::FileExists(InTest("h/.hidden")));
    EXPECT_FALSE(plat::FileExists(InTest("h/shown")));
}

}  // namespace

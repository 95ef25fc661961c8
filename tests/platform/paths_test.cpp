/*
 * Checks path splitting and joining, plain-name validation, and the program folder that
 * STATION_PROGRAM_DIR overrides.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/pathutil.h"
#include "platform/programdir.h"

TEST(Paths, SplitAcceptsBothSeparators) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"/a/b/TOP.bin", "/a/b/", "TOP", ".bin"},
        {"C:\\fw\\ECK.kfi", "C:\\fw\\", "ECK", ".kfi"},
        {"mixed/dir\\file.tar.gz", "mixed/dir\\", "file.tar", ".gz"},
        {"noext", "", "noext", ""},
        {"dir/", "dir/", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        plat::PathParts p = plat::SplitPath(c.path);
        // drive stays empty in every case, so for "C:\\fw\\ECK.kfi" the "C:" remains part of dir.
        EXPECT_EQ(p.drive, "") << c.path;
        EXPECT_EQ(p.dir, c.dir) << c.path;
        // The last dot separates name from ext, so "file.tar.gz" gives "file.tar" and ".gz".
        EXPECT_EQ(p.name, c.name) << c.path;
        EXPECT_EQ(p.ext, c.ext) << c.path;
    }
}

TEST(Paths, JoinTurnsBackslashesIntoSeparators) {
    // Every backslash becomes '/', and no doubled separator appears when the base ends in '/' and
    // the tail starts with a backslash.
    EXPECT_EQ(plat::JoinPath("/p/temp", "BootCfg\\bootcfg.bin"), "/p/temp/BootCfg/bootcfg.bin");
    EXPECT_EQ(plat::JoinPath("/p/temp/", "\\ECK\\1.kfi"), "/p/temp/ECK/1.kfi");
    EXPECT_EQ(plat::JoinPath("", "a\\b"), "a/b");
}

TEST(Paths, PlainFileNames) {
    EXPECT_TRUE(plat::IsPlainFileName("TOP.bin"));
    // Rejected are the empty name, the dot entries and anything holding either separator.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/etc"}) EXPECT_FALSE(plat::IsPlainFileName(bad)) << bad;
}

TEST(Paths, ProgramFolderFollowsTheEnvironment) {
    ::setenv("STATION_PROGRAM_DIR", "/some/where", 1);
    EXPECT_EQ(plat::ProgramDir(), "/some/where");
    EXPECT_EQ(plat::ProgramSubDir("Config"), "/some/where/Config");
    ::unsetenv("STATION_PROGRAM_DIR");
    EXPECT_FALSE(plat::ProgramDir().empty());
}

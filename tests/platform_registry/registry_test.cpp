/*
 * Tests the registry layer that is backed by files. Each key is a folder under a per-root store
 * folder, and each value is a file that holds a type line followed by the raw bytes. The tests
 * cover that layout and its permissions, querying by a size probe followed by a fetch, and
 * refusing key paths and value names that could step outside the store. They also check that the
 * roots are kept apart and that the store folder follows STATION_KEYSTORE_DIR and XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/fileutil.h"
#include "platform/registry.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;
using testsupport::WriteText;

namespace {

// Where a key or value of the store is expected on disk; an empty rel names the store folder
// itself.
std::string Store(const std::string& rel) { return InTest("keystore/station-keystore/" + rel); }

// Only the permission bits (07777) are kept, so they compare directly with 0600 and 0700; a failed
// stat is reported with its path and gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

plat::RegKey Created(const std::string& path, plat::RegRoot root = plat::RegRoot::CurrentUser) {
    plat::RegKey key;
    EXPECT_EQ(plat::RegCreateKey(plat::RegRootKey(root), path, &key), plat::kRegSuccess) << path;
    return key;
}

// Makes two calls: the first, with a null buffer, learns the size, and the second fetches into a
// string of exactly that size, so no terminator is added. An empty value gives size 0 and an empty
// string.
std::string Query(const plat::RegKey& key, const std::string& name, unsigned long* type = nullptr) {
    uint32_t size = 0;
    EXPECT_EQ(plat::RegQueryValue(key, name, type, nullptr, &size), plat::kRegSuccess);
    std::string out(size, '\0');
    EXPECT_EQ(plat::RegQueryValue(key, name, type, out.data(), &size), plat::kRegSuccess);
    return out;
}

}  // namespace

TEST(Registry, ValuesAreFilesWithTheirType) {
    // The trailing backslash is accepted, and the backslash-separated parts become nested folders
    // under current-user.
    plat::RegKey key = Created("Software\\Maker\\Tool\\");
    EXPECT_EQ(key.Folder(), Store("current-user/Software/Maker/Tool"));
    std::string bytes("a\0b", 3);
    ASSERT_EQ(plat::RegSetValue(key, "blob", plat::REG_BINARY, bytes.data(), bytes.size()), plat::kRegSuccess);
    EXPECT_EQ(ReadText(Store("current-user/Software/Maker/Tool/blob")), std::string("3\na\0b", 5));
    unsigned long type = 0;
    EXPECT_EQ(Query(key, "blob", &type), bytes);
    EXPECT_EQ(type, plat::REG_BINARY);
    ASSERT_EQ(plat::RegSetValue(key, "empty", plat::REG_SZ, nullptr, 0), plat::kRegSuccess);
    EXPECT_EQ(Query(key, "empty"), "");

    // The value file is 0600, and the store, the root folder and the key folders listed below are
    // 0700.
    EXPECT_EQ(ModeOf(Store("current-user/Software/Maker/Tool/blob")), 0600u);
    for (const char* dir : {"", "current-user", "current-user/Software", "current-user/Software/Maker/Tool"})
        EXPECT_EQ(ModeOf(Store(dir)), 0700u) << dir;

    // A replaced value ends 0600 whatever the old file had.
    ::chmod(Store("current-user/Software/Maker/Tool/blob").c_str(), 0644);
    ASSERT_EQ(plat::RegSetValue(key, "blob", plat::REG_SZ, "new", 3), plat::kRegSuccess);
    EXPECT_EQ(ModeOf(Store("current-user/Software/Maker/Tool/blob")), 0600u);
    EXPECT_EQ(Query(key, "blob", &type), "new");
    EXPECT_EQ(type, plat::REG_SZ);
}

TEST(Registry, QueryResults) {
    plat::RegKey key = Created("K");
    ASSERT_EQ(plat::RegSetValue(key, "v", plat::REG_SZ, "hello", 5), plat::kRegSuccess);
    // A 3-byte buffer for the 5-byte "hello" gives kRegMoreData and writes the needed size, 5,
    // back; a buffer passed without a size pointer is an invalid parameter.
    char small[3];
    uint32_t size = sizeof small;
    EXPECT_EQ(plat::RegQueryValue(key, "v", nullptr, small, &size), plat::kRegMoreData);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(plat::RegQueryValue(key, "v", nullptr, small, nullptr), plat::kRegInvalidParameter);
    EXPECT_EQ(plat::RegQueryValue(key, "none", nullptr, nullptr, &size), plat::kRegNotFound);

    // Files written straight into the key folder exercise the value parser: a file with no type
    // line, one whose first line is out of range, and a folder in a value's place all give
    // kRegInvalidData.
    WriteText(key.Folder() + "/broken", "no type line");
    EXPECT_EQ(plat::RegQueryValue(key, "broken", nullptr, nullptr, &size), plat::kRegInvalidData);
    WriteText(key.Folder() + "/huge", "99999999999\nx");
    EXPECT_EQ(plat::RegQueryValue(key, "huge", nullptr, nullptr, &size), plat::kRegInvalidData);
    plat::MakeDirs(key.Folder() + "/sub");
    EXPECT_EQ(plat::RegQueryValue(key, "sub", nullptr, nullptr, &size), plat::kRegInvalidData);

    // One byte over kRegMaxValueSize is refused before anything is written, so no file named big
    // appears.
    std::vector<char> tooBig(plat::kRegMaxValueSize + 1, 'x');
    EXPECT_EQ(plat::RegSetValue(key, "big", plat::REG_BINARY, tooBig.data(), tooBig.size()),
              plat::kRegInvalidParameter);
    EXPECT_FALSE(plat::FileExists(key.Folder() + "/big"));

    // Only the copy is closed: it refuses a set with kRegInvalidHandle, while the original key
    // still reads its value.
    plat::RegKey closed = key;
    plat::RegCloseKey(closed);
    EXPECT_FALSE(closed.IsOpen());
    EXPECT_EQ(plat::RegSetValue(closed, "v", plat::REG_SZ, "x", 1), plat::kRegInvalidHandle);
    EXPECT_EQ(Query(key, "v"), "hello");
}

TEST(Registry, PathsNeverLeaveTheStore) {
    plat::RegKey root = plat::RegRootKey(plat::RegRoot::CurrentUser);
    plat::RegKey key;
    // Each bad path climbs out with "..", starts at a root with either slash, uses a forward slash
    // inside a name, or contains a lone "." part. Both create and open must refuse it and leave
    // key closed.
    for (const char* bad : {"..", "..\\outside", "a\\..\\..\\b", "\\abs", "/abs", "a/b", ".", "a\\.\\b"}) {
        EXPECT_EQ(plat::RegCreateKey(root, bad, &key), plat::kRegInvalidParameter) << bad;
        EXPECT_EQ(plat::RegOpenKey(root, bad, &key), plat::kRegInvalidParameter) << bad;
    }
    EXPECT_FALSE(key.IsOpen());
    // The refused calls made no folder inside the store or beside it.
    EXPECT_FALSE(plat::DirExists(InTest("keystore/station-keystore/outside")));
    EXPECT_FALSE(plat::DirExists(InTest("keystore/outside")));

    key = Created("Inside");
    // Value names get the same treatment: an empty name, "." or "..", and any slash are refused,
    // and no file lands in the folder above.
    for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b"})
        EXPECT_EQ(plat::RegSetValue(key, bad, plat::REG_SZ, "x", 1), plat::kRegInvalidParameter) << bad;
    EXPECT_FALSE(plat::FileExists(Store("current-user/x")));
}

TEST(Registry, OpenAndRoots) {
    plat::RegKey root = plat::RegRootKey(plat::RegRoot::CurrentUser);
    plat::RegKey key;
    // Opening a key that does not exist creates nothing and leaves the out key closed.
    EXPECT_EQ(plat::RegOpenKey(root, "Missing\\Key", &key), plat::kRegNotFound);
    EXPECT_FALSE(key.IsOpen());

    plat::RegKey user = Created("Same\\Path");
    // The same path under LocalMachine is a separate folder, so a value set there is not found
    // under CurrentUser.
    plat::RegKey machine = Created("Same\\Path", plat::RegRoot::LocalMachine);
    EXPECT_NE(user.Folder(), machine.Folder());
    ASSERT_EQ(plat::RegSetValue(machine, "v", plat::REG_SZ, "m", 1), plat::kRegSuccess);
    uint32_t size = 0;
    EXPECT_EQ(plat::RegQueryValue(user, "v", nullptr, nullptr, &size), plat::kRegNotFound);
    // Open accepts the trailing backslash and reaches the folder that Create made, and a child
    // created from the opened key nests beneath it.
    EXPECT_EQ(plat::RegOpenKey(root, "Same\\Path\\", &key), plat::kRegSuccess);
    EXPECT_EQ(key.Folder(), user.Folder());
    plat::RegKey child;
    EXPECT_EQ(plat::RegCreateKey(key, "Child", &child), plat::kRegSuccess);
    EXPECT_EQ(child.Folder(), Store("current-user/Same/Path/Child"));
}

TEST(Registry, StoreFolderFollowsTheEnvironment) {
    ::unsetenv("STATION_KEYSTORE_DIR");
    // With STATION_KEYSTORE_DIR unset, the store falls back to .config under the home folder,
    // which this test expects inside the test folder.
    EXPECT_EQ(plat::RegRootKey(plat::RegRoot::CurrentUser).Folder(),
              InTest("home/.config/station-keystore/current-user"));
    ::setenv("XDG_CONFIG_HOME", InTest("xdg").c_str(), 1);
    // An absolute XDG_CONFIG_HOME takes the place of .config; a relative one is ignored, and the
    // home fallback returns.
    EXPECT_EQ(plat::RegRootKey(plat::RegRoot::LocalMachine).Folder(), InTest("xdg/station-keystore/local-machine"));
    ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(plat::RegRootKey(plat::RegRoot::CurrentUser).Folder(),
              InTest("home/.config/station-keystore/current-user"));
    ::unsetenv("XDG_CONFIG_HOME");
    // Creating a key under the fallback store makes its folders on disk.
    plat::RegKey key = Created("Software");
    EXPECT_TRUE(plat::DirExists(InTest("home/.config/station-keystore/current-user/Software")));
}

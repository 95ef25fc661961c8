/*
 * Gives each test its own folder tree under the system temp folder. It points the program folder,
 * key store, ports, home and working directory into that tree through environment variables and
 * chdir. EnterFreshFolder must run before a test and LeaveFolder after it. g_root holds the test
 * folder in between and is empty otherwise, and InTest and SourcePath build on it.
 */
#include "tests/support/testfolder.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/clock.h"
#include "platform/debugsink.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"
#include "platform/random.h"
#include "tests/support/bytes.h"

namespace fs = std::filesystem;

namespace testsupport {
namespace {

std::string g_root;

// Keeps letters and digits and turns everything else into '_', so "CXListBox.Save" becomes
// "CXListBox_Save".
std::string SafeName(const std::string& name) {
    std::string out;
    for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '_');
    return out;
}

}  // namespace

const std::string& TestRoot() { return g_root; }

std::string InTest(const std::string& rel) { return (fs::path(g_root) / rel).string(); }

std::string ConfigPath(const std::string& name) { return plat::JoinPath(plat::ProgramSubDir("Config"), name); }

std::string TempPath(const std::string& rel) { return plat::JoinPath(plat::ProgramSubDir("temp"), rel); }

std::string SourcePath(const std::string& name) { return InTest("src/" + name); }

std::string WriteSource(const std::string& name, const std::vector<uint8_t>& data) {
    std::string path = SourcePath(name);
    WriteBytes(path, data);
    return path;
}

void WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps CR LF and every other byte as written; ReadText reads the same way.
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void EnterFreshFolder(const std::string& testName) {
    std::string base = fs::temp_directory_path().string() + "/station-test-XXXXXX";
    std::string tmpl = base;
    // mkdtemp replaces the XXXXXX in tmpl in place with a unique name and creates that folder.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // The test folder is a child of the unique folder, named after the test.
    g_root = (fs::path(tmpl) / SafeName(testName)).string();
    fs::create_directories(g_root + "/program");
    fs::create_directories(g_root + "/keystore");
    fs::create_directories(g_root + "/work");
    ::setenv("STATION_PROGRAM_DIR", (g_root + "/program").c_str(), 1);
    ::setenv("STATION_KEYSTORE_DIR", (g_root + "/keystore").c_str(), 1);
    ::setenv("STATION_PORTS_DIR", (g_root + "/program/ports").c_str(), 1);
    ::setenv("HOME", (g_root + "/home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (g_root + "/home/.config").c_str(), 1);
    ::unsetenv("STATION_DEBUG_OUTPUT");
    ::unsetenv("STATION_ANSI_CODEPAGE");
    if (::chdir((g_root + "/work").c_str()) != 0) throw std::runtime_error("chdir failed");
    // Reseeds the platform random generator, so every test starts from the same sequence.
    plat::SRand(1);
}

void LeaveFolder() {
    plat::SetDebugCapture({});
    plat::SetRandSource({});
    plat::SetLocalTimeSource({});
    plat::UseRealTime();
    // Leaves the folder before deleting it. If chdir fails, nothing is removed and g_root stays
    // set.
    if (::chdir("/") != 0) return;
    if (!g_root.empty() && std::getenv("STATION_KEEP_TEST_DIRS") == nullptr) {
        std::error_code ec;
        // Removes the whole unique mkdtemp folder, not only the test's child folder. Errors are
        // ignored through ec, and setting STATION_KEEP_TEST_DIRS keeps everything.
        fs::remove_all(fs::path(g_root).parent_path(), ec);
    }
    g_root.clear();
}

}  // namespace testsupport

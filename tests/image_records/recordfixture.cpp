/*
 * Helpers for the record tests: paths under the program folder's Config and temp subfolders,
 * whole-file byte reads and writes, and a fixture that fixes the local clock and captures debug
 * output lines during each test.
 */
#include "tests/image_records/recordfixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/clock.h"
#include "platform/debugsink.h"
#include "platform/pathutil.h"
#include "platform/programdir.h"
#include "tests/support/testfolder.h"

namespace recordtest {

std::string ConfigPath(const std::string& name) { return plat::JoinPath(plat::ProgramSubDir("Config"), name); }

std::string TempPath(const std::string& rel) { return plat::JoinPath(plat::ProgramSubDir("temp"), rel); }

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& data) {
    // Missing parent folders are created first, so writes into nested paths succeed.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void RecordTest::SetUp() {
    plat::SetLocalTimeSource([] { return testsupport::kFixedLocalTime; });
    plat::SetDebugCapture([this](const std::string& line) { lines_.push_back(line); });
}

void RecordTest::TearDown() {
    // Both hooks are removed, so no capture lambda holding this outlives the test object.
    plat::SetDebugCapture(nullptr);
    plat::SetLocalTimeSource(nullptr);
}

// Only whole lines match, so the text must include any trailing newline.
bool RecordTest::SawLine(const std::string& text) const {
    for (const std::string& line : lines_) {
        if (line == text) return true;
    }
    return false;
}

}  // namespace recordtest

#pragma once
// A fresh folder per test: program folder, key store and working directory all live inside it.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace testsupport {

// A fixed date and time for tests whose output carries the local time: 2024-01-12 10:30:05.
inline constexpr plat::LocalTime kFixedLocalTime{2024, 1, 12, 10, 30, 5, 0, 4};

// The folder of the running test (created before the test starts).
const std::string& TestRoot();
// TestRoot()/rel.
std::string InTest(const std::string& rel);
// The program folder's Config and temp paths, and the test's source folder (src below it).
std::string ConfigPath(const std::string& name);
std::string TempPath(const std::string& rel);
std::string SourcePath(const std::string& name);
// Writes data as a source file below the test folder, creating its folders; its path.
std::string WriteSource(const std::string& name, const std::vector<uint8_t>& data);
// Writes text to a file below the test folder, creating its folders.
void WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);

// Used by the test main.
void EnterFreshFolder(const std::string& testName);
void LeaveFolder();

}  // namespace testsupport

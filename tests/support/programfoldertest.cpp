/*
 * The fixture's SetUp fixes the local time and appends every debug line to lines_, and its
 * TearDown unhooks both. Logged and LoggedPart search lines_ through Seen.
 */
#include "tests/support/programfoldertest.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/debugsink.h"
#include "tests/support/testfolder.h"

namespace testsupport {

void ProgramFolderTest::SetUp() {
    plat::SetLocalTimeSource([] { return kFixedLocalTime; });
    // The capture holds this, so TearDown must remove it before the fixture and its lines_ are
    // destroyed.
    plat::SetDebugCapture([this](const std::string& line) { lines_.push_back(line); });
}

void ProgramFolderTest::TearDown() {
    plat::SetDebugCapture(nullptr);
    plat::SetLocalTimeSource(nullptr);
}

testing::AssertionResult ProgramFolderTest::Logged(const std::string& line) const { return Seen(line, true); }

testing::AssertionResult ProgramFolderTest::LoggedPart(const std::string& text) const { return Seen(text, false); }

testing::AssertionResult ProgramFolderTest::Seen(const std::string& text, bool whole) const {
    // When whole is set, the full line must match; otherwise any line containing text matches, so
    // "ok" finds "port ok".
    auto match = [&](const std::string& line) { return whole ? line == text : line.find(text) != std::string::npos; };
    auto found = std::find_if(lines_.begin(), lines_.end(), match);
    testing::AssertionResult result =
        found != lines_.end() ? testing::AssertionSuccess() : testing::AssertionFailure();
    // The message is built on success too, so a negated check also shows every captured line.
    result << (whole ? "the line \"" : "a line holding \"") << text << "\" was "
           << (found != lines_.end() ? "" : "not ") << "logged; the " << lines_.size() << " lines logged:";
    for (const std::string& line : lines_) result << "\n  \"" << line << "\"";
    return result;
}

}  // namespace testsupport

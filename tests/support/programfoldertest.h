#pragma once
// The fixture of tests that run the libraries in the test's program folder: the local time fixed
// at kFixedLocalTime and every debug line captured, with matchers that list the captured lines
// when they fail.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport {

class ProgramFolderTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A debug line equal to line was logged.
    testing::AssertionResult Logged(const std::string& line) const;
    // A debug line holding text was logged.
    testing::AssertionResult LoggedPart(const std::string& text) const;

    std::vector<std::string> lines_;

private:
    testing::AssertionResult Seen(const std::string& text, bool whole) const;
};

}  // namespace testsupport

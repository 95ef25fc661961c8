#pragma once
// The fixture of the whole-flash image tests: the program-folder fixture with a fixed random
// source, and settings of the program's Config files.

#include <string>

#include "tests/support/programfoldertest.h"

namespace flashtest {

// A settings value of a Config file (section "Settings" when section is empty).
void WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value);

// Fixes the local time and the random source, captures debugger lines.
class FlashTest : public testsupport::ProgramFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace flashtest

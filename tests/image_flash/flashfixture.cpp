/*
 * Helpers for the whole-flash tests: WriteSetting stores one key through CShdIni, using its
 * default section when none is given, and FlashTest puts a repeatable random source around the
 * program-folder fixture.
 */
#include "tests/image_flash/flashfixture.h"

#include "basalt/shdini.h"
#include "platform/random.h"

namespace flashtest {

void WriteSetting(const std::string& file, const std::string& section, const std::string& key,
                  const std::string& value) {
    CShdIni ini;
    ini.SetFileName(file);
    if (section.empty()) {
        ini.WriteString(key, value);
    } else {
        ini.WriteString(section, key, value);
    }
}

void FlashTest::SetUp() {
    ProgramFolderTest::SetUp();
    int next = 0;
    // The counter lives in the mutable lambda, giving 0, 37, 74 and so on modulo kRandMax + 1, so
    // every run builds the same bytes.
    plat::SetRandSource([next]() mutable { return next++ * 37 % (plat::kRandMax + 1); });
}

void FlashTest::TearDown() {
    // The repeatable source is cleared before the base fixture's teardown, the reverse of SetUp's
    // order.
    plat::SetRandSource(nullptr);
    ProgramFolderTest::TearDown();
}

}  // namespace flashtest

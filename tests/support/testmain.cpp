/*
 * Test main that wraps every test in a fresh folder: gtest calls OnTestStart before the fixture's
 * SetUp and OnTestEnd after its TearDown.
 */
#include <gtest/gtest.h>

#include "tests/support/testfolder.h"

namespace {

class FolderPerTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo& info) override {
        testsupport::EnterFreshFolder(std::string(info.test_suite_name()) + "." + info.name());
    }
    void OnTestEnd(const testing::TestInfo&) override { testsupport::LeaveFolder(); }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // gtest takes ownership of the appended listener.
    testing::UnitTest::GetInstance()->listeners().Append(new FolderPerTest);
    return RUN_ALL_TESTS();
}

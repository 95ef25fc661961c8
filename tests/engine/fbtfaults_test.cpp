/*
 * Parameterised cases each inject one device fault into a whole-flash write and check how the
 * engine reports the failure. Each case boots, fills all flash with a pattern, clears the capture
 * and sets the fault. It then expects the write to return 1, a given last error-level text and,
 * when a code is given, a first error report paired with the COM number. Unless the case concerns
 * the tables, the first 0x2000 bytes must still hold the old pattern. After Reboot a second write
 * must return 0 and leave flash equal to the old pattern overlaid with the image's tables and
 * partition area.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/engine/fbtdevicefixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tests/support/testfolder.h"
#include "tolvane/wire/commands.h"

namespace fbttest {
namespace {

using devsim::FaultOptions;
using testsupport::Slice;

struct FaultCase {
    const char* name;
    FaultOptions faults;
    const char* text;  // the engine's last level-1 text
    int errorCode;     // sent to the error routine, 0 for none
    bool overPty = false;
};

// The device link drops after the given number of frames.
FaultOptions Cut(uint32_t frames) {
    FaultOptions f;
    f.cutAfterFrames = frames;
    return f;
}
// Only the occurrence-th arrival of the given command is answered with the Failed status.
FaultOptions Refuse(wire::Command command, uint32_t occurrence) {
    FaultOptions f;
    f.refuseCommand = static_cast<int>(command);
    f.refuseOccurrence = occurrence;
    f.refuseStatus = static_cast<uint8_t>(wire::Status::Failed);
    return f;
}
FaultOptions BadCheck(uint32_t at) {
    FaultOptions f;
    f.failCheckAt = at;
    return f;
}
FaultOptions ResetAtWrite(uint32_t address) {
    FaultOptions f;
    f.resetAtWrite = address;
    return f;
}
FaultOptions Stall(uint32_t frame) {
    FaultOptions f;
    f.stallAtFrame = frame;
    f.stallMs = 3600000;  // an hour: past every deadline
    return f;
}

// Frame counts, occurrences and check numbers choose where in the write each fault lands. An
// errorCode of 0 means the error routine must not be called at all.
const FaultCase kCases[] = {
    {"link cut during the partitions", Cut(40), "Write flash error.", TOLVANE_ERROR_PORT_FAILED},
    {"link cut during the erase", Cut(3), "Erase flash error.", TOLVANE_ERROR_PORT_FAILED},
    {"refused write", Refuse(wire::Command::WriteFlash, 5), "Write flash error.", 0},
    {"refused erase", Refuse(wire::Command::EraseFlash, 2), "Erase flash error.", 0},
    {"failing check of the partitions", BadCheck(1), "Check flash error.", 0},
    {"failing check of the tables", BadCheck(2), "Check flash error.", 0},
    {"stall past every retry", Stall(30), "Write flash error.", TOLVANE_ERROR_NO_REPLY},
    {"device reset in the middle of the write", ResetAtWrite(0x20000), "Write flash error.", TOLVANE_ERROR_NO_REPLY},
    {"link cut over a pseudo-terminal", Cut(40), "Write flash error.", TOLVANE_ERROR_PORT_FAILED, true},
};

// Generous: the longest reply deadline of a whole write with its retries, in the platform's time.
constexpr uint32_t kBoundMs = 120000;

// Gives each parameter its case name in gtest output.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FbtFaults : public FbtDeviceTest, public testing::WithParamInterface<FaultCase> {
protected:
    // overPty is set in the constructor because SetUp, which runs later, reads it to choose the
    // clock.
    FbtFaults() { overPty = GetParam().overPty; }
};

TEST_P(FbtFaults, WholeWriteFailsCleanlyAndASecondWriteOnAHealthyDeviceSucceeds) {
    const FaultCase& c = GetParam();
    Boot();
    BuiltImage built = BuildImage(3);
    const std::vector<uint8_t> old = testsupport::Pattern(90, kFlash);
    ASSERT_TRUE(sim->LoadFlash(0, old));
    seen = {};
    SetFaults(c.faults);

    // Elapsed time is read from the platform clock. The bound is checked only for the linked
    // device, whose clock is virtual.
    const uint32_t start = plat::TimeGetTime();
    EXPECT_EQ(engine->WriteImage(built.path.data(), LOAD_TYPE_FLASH, false), 1) << seen.AllTexts();
    if (!c.overPty) {
        EXPECT_LT(plat::TimeGetTime() - start, kBoundMs);
    }
    // Walks back to the last error-level entry; last ends one past its index, or 0 if there is
    // none.
    size_t last = seen.levels.size();
    while (last > 0 && seen.levels[last - 1] != TRACE_LEVEL_ERROR) --last;
    ASSERT_GT(last, 0u) << seen.AllTexts();
    EXPECT_EQ(seen.texts[last - 1], c.text) << seen.AllTexts();
    if (c.errorCode == 0) {
        EXPECT_TRUE(seen.errors.empty()) << seen.AllTexts();
    } else {
        ASSERT_FALSE(seen.errors.empty()) << seen.AllTexts();
        // Only the first error report is compared, paired with the port the engine opened.
        EXPECT_EQ(seen.errors[0], std::make_pair(c.errorCode, com)) << seen.AllTexts();
    }
    // The tables go last: a failure among the partitions leaves the old ones.
    if (std::string(c.name).find("tables") == std::string::npos) {
        EXPECT_EQ(sim->ReadFlash(0, 0x2000), Slice(old, 0, 0x2000));
    }

    Reboot();
    ASSERT_EQ(engine->WriteImage(built.path.data(), LOAD_TYPE_FLASH, false), 0) << seen.AllTexts();
    std::vector<uint8_t> once = old;
    // Expected flash: image bytes replace 0 to 0x2000 and 0x10000 to 0x3FE000. The old pattern
    // stays in 0x2000 to 0x10000 and in the restore key area. The built image must be at least
    // kRestoreKeyAt bytes long for this copy.
    std::copy(built.bytes.begin(), built.bytes.begin() + 0x2000, once.begin());
    std::copy(built.bytes.begin() + 0x10000, built.bytes.begin() + kRestoreKeyAt, once.begin() + 0x10000);
    EXPECT_TRUE(sim->FlashDump() == once) << "byte-identical to a device written once";
}

// Test names keep only the letters and digits of each case name, because gtest test names cannot
// contain spaces.
INSTANTIATE_TEST_SUITE_P(Faults, FbtFaults, testing::ValuesIn(kCases), [](const auto& info) {
    std::string name;
    for (const char* p = info.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

}  // namespace
}  // namespace fbttest

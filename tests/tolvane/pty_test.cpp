// The boot-loader object against the simulated device over a real pseudo-terminal, in real time:
// the integration cases of what the in-memory link covers in detail.

#include <gtest/gtest.h>

#include <vector>

#include "internal/crc.h"
#include "tests/tolvane/devicefixture.h"

namespace tolvanetest {
namespace {

using devsim::DeviceOptions;
using devsim::OpKind;

// PtyDeviceTest reaches the device over a pseudo-terminal in real time, so these tests also pay
// real serial delays.
class PtyTest : public PtyDeviceTest {};

TEST_F(PtyTest, ErasesWritesChecksAndReadsBackAtAFastRate) {
    Boot();
    ASSERT_EQ(fbt.FBT_SwitchBaudrate(921600), 0) << seen.AllTexts();
    const auto data = Random(0x30000, 31);
    const uint32_t n = static_cast<uint32_t>(data.size());
    // The erase length is exactly the 0x30000 bytes written; the data is checked both by the
    // object's read and in the simulator's flash.
    ASSERT_EQ(fbt.FBT_EraseFlash(0x40000, n), 0) << seen.AllTexts();
    ASSERT_EQ(fbt.FBT_WriteFlash(0x40000, data.data(), n), 0) << seen.AllTexts();
    EXPECT_EQ(fbt.FBT_FlashCheck(0x40000, n, CRC32_CALC(data.data(), n)), 0) << seen.AllTexts();
    std::vector<uint8_t> back(n);
    ASSERT_EQ(fbt.FBT_ReadFlash(0x40000, back.data(), n), 0) << seen.AllTexts();
    EXPECT_EQ(back, data);
    EXPECT_EQ(sim->ReadFlash(0x40000, n), data);
}

TEST_F(PtyTest, TheLineStaysUsableAcrossACloseAndReopen) {
    Boot();
    unsigned char version[32];
    ASSERT_EQ(fbt.FBT_GetBootVersion(version), 0);
    // Three rounds of close, open, connect and version request on the same COM number; none of
    // them may call the error routine.
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(fbt.FBT_ClosePort(), 0);
        ASSERT_EQ(fbt.FBT_OpenPort(com, 115200), 0) << round << "\n" << seen.AllTexts();
        EXPECT_EQ(fbt.FBT_CheckConnect(), 0) << round;
        EXPECT_EQ(fbt.FBT_GetBootVersion(version), 0) << round;
    }
    EXPECT_TRUE(seen.errors.empty()) << seen.AllTexts();
}

TEST_F(PtyTest, ACutLineIsReportedAsAPortFailure) {
    DeviceOptions o;
    // The cut is set through DeviceOptions at boot, so the frame count covers the boot's connect.
    o.faults.cutAfterFrames = 2;  // the connect and one more
    Boot(o);
    unsigned char version[32];
    EXPECT_EQ(fbt.FBT_GetBootVersion(version), 0);
    // The second request fails with exactly one PORT_FAILED report for the fixture's COM number,
    // and the simulator confirms the line was cut.
    EXPECT_EQ(fbt.FBT_GetBootVersion(version), 1);
    ASSERT_EQ(seen.errors.size(), 1u) << seen.AllTexts();
    EXPECT_EQ(seen.errors[0], std::make_pair(TOLVANE_ERROR_PORT_FAILED, com));
    EXPECT_TRUE(sim->LinkCut());
}

}  // namespace
}  // namespace tolvanetest

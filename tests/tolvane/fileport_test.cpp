/*
 * Tests the file and serial-port helpers on their own. CPtlFile is checked for loading, writing,
 * replacing, range CRCs and truncating a file in the test folder. CPtlUart opens a simulated
 * device's port by name, exchanges one frame and runs a read to its time-out. CPtlUart's calls
 * return nonzero on success, the opposite of the FBT_ calls in the other tests.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "internal/crc.h"
#include "platform/clock.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"
#include "tests/tolvane/devicefixture.h"

namespace tolvanetest {
namespace {

TEST(PtlFile, LoadsWritesChecksAndCuts) {
    const std::string path = testsupport::InTest("image.bin");
    CPtlFile missing;
    // Loading a missing file returns 1 and leaves no buffer.
    EXPECT_EQ(missing.LoadFlashFile(path.c_str(), false), 1);
    EXPECT_EQ(missing.GetFileBuffer(), nullptr);

    CPtlFile out;
    unsigned char* buffer = out.MallocFileBuffer(5000);
    ASSERT_NE(buffer, nullptr);
    // The new buffer reads 0 at its last byte before any data is copied in.
    EXPECT_EQ(buffer[4999], 0);
    const auto data = Random(5000, 2);
    std::copy(data.begin(), data.end(), buffer);
    ASSERT_EQ(out.WriteFlashFile(path.c_str(), buffer, 5000), 0);
    // The second, shorter write replaces the file, so it loads back at 4000 bytes, not 5000.
    ASSERT_EQ(out.WriteFlashFile(path.c_str(), buffer, 4000), 0);  // replaces

    CPtlFile in;
    ASSERT_EQ(in.LoadFlashFile(path.c_str(), false), 0);
    ASSERT_EQ(in.GetFileLength(), 4000u);
    EXPECT_EQ(in.GetFileCRC32(100, 3000), CRC32_CALC(data.data() + 100, 3000));
    EXPECT_EQ(in.GetFileCRC32(0, 4000), CRC32_CALC(data.data(), 4000));
    // Any range running past the file's end gives 0: 3999 plus 2 passes 4000, and 0xFFFFFFFF plus
    // 2 would wrap to 1 in 32 bits.
    EXPECT_EQ(in.GetFileCRC32(3999, 2), 0u);           // past the end
    EXPECT_EQ(in.GetFileCRC32(0xFFFFFFFF, 2), 0u);     // no wrap-around

    ASSERT_EQ(in.CutOffFile(path.c_str(), 1000), 0);
    EXPECT_EQ(plat::FileSize(path).value_or(0), 1000u);
    // Truncating in a folder that does not exist and writing to a null path both return 1.
    EXPECT_EQ(in.CutOffFile(testsupport::InTest("none/x.bin").c_str(), 10), 1);
    EXPECT_EQ(in.WriteFlashFile(nullptr, buffer, 1), 1);
}

class PtlUartTest : public VirtualTimeTest {};

TEST_F(PtlUartTest, AnswersTheDirectPortFrameInApplicationMode) {
    devsim::DeviceOptions o;
    o.applicationMode = true;
    devsim::LinkedDevice sim(o);
    ASSERT_EQ(sim.Start(), "");
    CPtlUart uart;
    EXPECT_EQ(uart.PortIsOpen(), 0);
    // COM0 and a name with trailing characters are both refused before the real port is opened.
    EXPECT_EQ(uart.PortOpen("\\\\.\\COM0", 115200), 0);
    EXPECT_EQ(uart.PortOpen("\\\\.\\COM7x", 115200), 0);
    const std::string name = "\\\\.\\COM" + std::to_string(sim.ComNumber());
    ASSERT_NE(uart.PortOpen(name.c_str(), 115200), 0);
    EXPECT_NE(uart.PortIsOpen(), 0);

    // The 13 bytes are sent as they are; the device, in application mode, answers them with the
    // four bytes "OK\n\r".
    std::array<unsigned char, 13> dfu = {0xEB, 0xAE, 0x01, 0x02, 0x04, 0x01, 0, 0, 0, 0, 0, 0, 0x08};
    unsigned long written = 0;
    ASSERT_NE(uart.Uart_Write(dfu.data(), 13, &written), 0);
    EXPECT_EQ(written, 13u);
    unsigned char reply[4] = {};
    unsigned long got = 0;
    ASSERT_NE(uart.Uart_Read(reply, 4, &got, 1000), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), "OK\n\r");

    // Nothing more comes: the read ends at its time-out with what it has.
    const uint32_t start = plat::TimeGetTime();
    // With no more bytes coming, the read returns 0 and zero bytes after at least its 100 ms
    // time-out, and well before 1000 ms.
    EXPECT_EQ(uart.Uart_Read(reply, 4, &got, 100), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(ElapsedMs(start), 100u);
    EXPECT_LT(ElapsedMs(start), 1000u);
    EXPECT_NE(uart.PortClose(), 0);
    EXPECT_EQ(uart.PortIsOpen(), 0);
    // A write after the port is closed returns 0.
    EXPECT_EQ(uart.Uart_Write(dfu.data(), 13, &written), 0);
    sim.Stop();
}

}  // namespace
}  // namespace tolvanetest

/*
 * Tests plat::SerialPort on the slave side of a pseudo-terminal that the fixture holds, while the
 * test itself reads and writes the master. Each test opens the slave by its path or through a
 * registered COM link. The tests then check raw byte exchange, read and write deadlines, loss of
 * the far end, rate changes as the kernel records them, exclusive opening, and the result codes
 * for paths that cannot be used.
 */
#include "platform/serialport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/comports.h"
#include "tests/platform_ports/linerate.h"
#include "tests/platform_ports/pty.h"
#include "tests/support/testfolder.h"

namespace {

using Clock = std::chrono::steady_clock;

class SerialPortTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.ok()); }

    // Reads until want bytes arrived or the port reports time-out or loss.
    std::string ReadAll(plat::SerialPort& port, size_t want, uint32_t timeoutMs) {
        std::string got;
        // A Read result of 0 (time-out) or below 0 (lost port) stops the loop, so the caller
        // compares only the bytes gathered so far, even when they came over several reads.
        while (got.size() < want) {
            uint8_t buf[256];
            long n = port.Read(buf, sizeof buf, timeoutMs);
            if (n <= 0) break;
            got.append(reinterpret_cast<char*>(buf), static_cast<size_t>(n));
        }
        return got;
    }

    porttest::Pty pty;
    plat::SerialPort port;
};

TEST_F(SerialPortTest, OpensClosesAndReopens) {
    ASSERT_EQ(port.Open(pty.slavePath(), 115200), plat::kSerialOk);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.BaudRate(), 115200u);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Open(pty.slavePath(), 921600), plat::kSerialOk);
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(SerialPortTest, ExchangesRawBytesBothWays) {
    ASSERT_EQ(port.Open(pty.slavePath(), 115200), plat::kSerialOk);
    // Bytes a cooked terminal would change or swallow.
    const std::string sent("\x03\r\n\x11\x13\x7f\x00\xff", 8);
    ASSERT_TRUE(pty.Send(sent));
    EXPECT_EQ(ReadAll(port, sent.size(), 10000), sent);

    const std::string reply("\xeb\xae\x01\r\n\x00", 6);
    // Write must report all six bytes within its 1000 ms, and Drain must succeed before the master
    // is read back.
    EXPECT_EQ(port.Write(reinterpret_cast<const uint8_t*>(reply.data()), reply.size(), 1000), reply.size());
    EXPECT_TRUE(port.Drain());
    EXPECT_EQ(pty.Receive(reply.size(), 1000), reply);
}

TEST_F(SerialPortTest, ReadTimesOutWithZero) {
    ASSERT_EQ(port.Open(pty.slavePath(), 115200), plat::kSerialOk);
    uint8_t buf[16];
    const auto start = Clock::now();
    EXPECT_EQ(port.Read(buf, sizeof buf, 60), 0);
    // A 60 ms read is checked against 50 ms; the check only needs the read to have waited most of
    // its time rather than returning at once.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

TEST_F(SerialPortTest, ReadReportsLostPort) {
    ASSERT_EQ(port.Open(pty.slavePath(), 115200), plat::kSerialOk);
    ASSERT_TRUE(pty.Send("ab"));
    EXPECT_EQ(ReadAll(port, 2, 10000), "ab");
    // Closing the master hangs up the slave; after that the port must report itself Gone, and a
    // write must move 0 bytes.
    pty.CloseMaster();
    uint8_t buf[16];
    // A read that waited its time out instead would give 0.
    EXPECT_EQ(port.Read(buf, sizeof buf, 5000), -1);
    EXPECT_TRUE(port.Gone());
    EXPECT_EQ(port.Write(buf, sizeof buf, 5000), 0u);
}

TEST_F(SerialPortTest, WriteStopsAtDeadlineWhenNobodyReads) {
    ASSERT_EQ(port.Open(pty.slavePath(), 115200), plat::kSerialOk);
    // 4 << 20 is 4 MiB of 0x55, far more than a pseudo-terminal buffers. With nobody reading, the
    // write must stop at its 100 ms deadline, short of the full size.
    std::vector<uint8_t> big(4u << 20, 0x55);
    // Nobody reads: without its deadline the write would never return.
    size_t written = port.Write(big.data(), big.size(), 100);
    EXPECT_LT(written, big.size());
}

// Each rate is opened fresh and must be reported back unchanged; 1234567, opened afterwards, shows
// that a rate outside this list is accepted too.
constexpr uint32_t kStationRates[] = {115200, 256000, 512000, 921600, 2000000, 3000000};

TEST_F(SerialPortTest, AcceptsEveryStationRate) {
    for (uint32_t rate : kStationRates) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(port.Open(pty.slavePath(), rate), plat::kSerialOk);
        EXPECT_EQ(port.BaudRate(), rate);
        port.Close();
    }
    EXPECT_EQ(port.Open(pty.slavePath(), 1234567), plat::kSerialOk);
    EXPECT_EQ(port.BaudRate(), 1234567u);
}

// Switching between rates with and without a B constant, in both directions, leaves input and
// output at the rate asked for.
TEST_F(SerialPortTest, RecordsEveryRateSwitchForInputAndOutput) {
    ASSERT_EQ(port.Open(pty.slavePath(), 115200), plat::kSerialOk);
    // Each switch is checked twice: by BaudRate, and by the input and output speeds the kernel
    // returns for the slave through TCGETS2. The order also switches between neighbouring rates,
    // such as 2000000 to 512000.
    for (uint32_t rate : {256000u, 2000000u, 512000u, 3000000u, 921600u, 256000u, 115200u}) {
        SCOPED_TRACE(rate);
        EXPECT_TRUE(port.SetBaudRate(rate));
        EXPECT_EQ(port.BaudRate(), rate);
        porttest::LineRates recorded = porttest::RecordedRates(pty.slavePath());
        EXPECT_EQ(recorded.input, rate);
        EXPECT_EQ(recorded.output, rate);
    }
    // A rate of 0 is refused and leaves the last good rate, 115200, in place; once the port is
    // closed, even a valid rate is refused.
    EXPECT_FALSE(port.SetBaudRate(0));
    EXPECT_EQ(port.BaudRate(), 115200u);
    port.Close();
    EXPECT_FALSE(port.SetBaudRate(115200));
}

TEST_F(SerialPortTest, SecondOpenerIsDeniedWhileTheFirstHoldsIt) {
    ASSERT_EQ(port.Open(pty.slavePath(), 115200), plat::kSerialOk);
    plat::SerialPort second;
    // kSerialAccessDenied shows that the first open holds the device for itself; after Close, the
    // second object can open it.
    EXPECT_EQ(second.Open(pty.slavePath(), 115200), plat::kSerialAccessDenied);
    EXPECT_FALSE(second.IsOpen());
    port.Close();
    EXPECT_EQ(second.Open(pty.slavePath(), 115200), plat::kSerialOk);
}

TEST_F(SerialPortTest, ReportsMissingAndUnusableDevices) {
    // A path that does not exist and an unregistered COM 42 both give kSerialNotFound. A regular
    // file exists but is not a terminal, so it gives kSerialFailed, as does rate 0 on a real
    // terminal.
    EXPECT_EQ(port.Open(testsupport::InTest("no-such-tty"), 115200), plat::kSerialNotFound);
    EXPECT_EQ(port.OpenCom(42, 115200), plat::kSerialNotFound);
    testsupport::WriteText(testsupport::InTest("plain.txt"), "not a terminal");
    EXPECT_EQ(port.Open(testsupport::InTest("plain.txt"), 115200), plat::kSerialFailed);
    EXPECT_EQ(port.Open(pty.slavePath(), 0), plat::kSerialFailed);
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(SerialPortTest, OpensComNumberThroughItsLink) {
    // COM7 leads to the pty slave, so while COM7 is open, a direct open of that same slave is
    // denied.
    ASSERT_TRUE(plat::RegisterComLink(7, pty.slavePath(), "Test Port"));
    ASSERT_EQ(port.OpenCom(7, 115200), plat::kSerialOk);
    ASSERT_TRUE(pty.Send("x"));
    EXPECT_EQ(ReadAll(port, 1, 10000), "x");
    plat::SerialPort direct;
    EXPECT_EQ(direct.Open(pty.slavePath(), 115200), plat::kSerialAccessDenied);
}

}  // namespace

/*
 * Tests USB detection and CPortEngine against simulated devices. Each simulator runs in a private
 * device and sysfs tree, or a pseudo-terminal with scripted replies stands in as the far end. The
 * fixture points the platform at the empty trees before any simulator starts. After each test it
 * stops every simulator and clears the roots. In these tests 0 means success and 1 means failure,
 * and PortIsOpen follows the same rule, answering 0 while a port is open.
 */
#include "engine/portengine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim/devicesimulator.h"
#include "devsim/pseudoterminal.h"
#include "engine/tvfunctions.h"
#include "platform/comports.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"

namespace {

// The device leaves application mode a moment after its reply has gone out.
bool LeavesApplicationMode(const devsim::DeviceSimulator& sim) {
    // The 30 s bound stops a device that never switches from hanging the test, and the 2 ms poll
    // lets the usual case return almost at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (sim.InApplicationMode() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return !sim.InApplicationMode();
}

class SimulatedPorts : public testing::Test {
protected:
    void SetUp() override {
        // No port of the machine takes part: empty device and sysfs trees of the test's own.
        plat::MakeDirs(testsupport::InTest("dev"));
        plat::MakeDirs(testsupport::InTest("sys"));
        plat::SetDeviceRoots(testsupport::InTest("dev"), testsupport::InTest("sys"));
    }
    void TearDown() override {
        // Every simulator still held in sims_ is stopped, including any a test left running,
        // before the roots go back to empty.
        for (auto& sim : sims_) sim->Stop();
        plat::SetDeviceRoots("", "");
    }
    // The simulator stays alive in sims_ until the test ends. An empty string from Start means it
    // came up. The second check confirms it took the requested COM number, since tests open it by
    // that number.
    devsim::DeviceSimulator& Start(unsigned number, const std::string& description, bool applicationMode = false) {
        devsim::DeviceOptions options;
        options.comNumber = number;
        options.description = description;
        options.applicationMode = applicationMode;
        sims_.push_back(std::make_unique<devsim::DeviceSimulator>(options));
        EXPECT_EQ(sims_.back()->Start(), "");
        EXPECT_EQ(sims_.back()->ComNumber(), number);
        return *sims_.back();
    }
    std::vector<std::unique_ptr<devsim::DeviceSimulator>> sims_;
};

// A port left at -5 shows the call does not write the port when nothing matches. A lower-case or
// all-capital maker name is not found, while one starting the description or following "USB " is.
// With two matches, the first one is reported, so 7 wins over 9.
TEST_F(SimulatedPorts, DetectUsbFindsTheMakersDeviceByDescription) {
    struct Case {
        std::vector<std::pair<unsigned, std::string>> devices;
        int result;
        int port;
    } cases[] = {
        {{}, 1, -5},
        {{{3, "Other Bridge"}}, 1, -5},
        {{{4, "tovalin USB Serial Port"}, {5, "TOVALIN"}}, 1, -5},
        {{{3, "Other Bridge"}, {12, "Tovalin USB Serial Port"}}, 0, 12},
        {{{7, "Tovalin %s%n%x"}, {9, "Tovalin USB Serial Port"}}, 0, 7},  // the first, texts as data
        {{{21, "USB Tovalin/../../x"}}, 0, 21},
    };
    for (const Case& c : cases) {
        for (const auto& [number, description] : c.devices) Start(number, description);
        int port = -5;
        // A null out-pointer must give the same result, so detection does not rely on having a
        // place to store the port.
        EXPECT_EQ(TV_DetectUSB(&port), c.result) << c.devices.size();
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(TV_DetectUSB(nullptr), c.result);
        // Each case starts with no devices: the previous case's simulators are stopped and
        // dropped.
        for (auto& sim : sims_) sim->Stop();
        sims_.clear();
    }
}

// PortIsOpen answers 1 before OpenPort and 0 after it, and 1 again after ClosePort.
TEST_F(SimulatedPorts, EnterDfuSwitchesADeviceInApplicationMode) {
    devsim::DeviceSimulator& sim = Start(6, "Tovalin USB Serial Port", true);
    CPortEngine port;
    EXPECT_EQ(port.PortIsOpen(), 1);
    ASSERT_EQ(port.OpenPort(6, 115200), 0);
    EXPECT_EQ(port.PortIsOpen(), 0);
    // The first EnterDfu reaches a device in application mode, which replies and then leaves that
    // mode; the simulator records exactly one switch.
    EXPECT_EQ(port.EnterDfu(), 0);
    EXPECT_TRUE(LeavesApplicationMode(sim));
    EXPECT_EQ(sim.Operations(devsim::OpKind::EnterDfu).size(), 1u);
    // A boot loader does not answer the frame: no "OK", a failure after the bounded wait.
    EXPECT_EQ(port.EnterDfu(), 1);
    EXPECT_EQ(port.ClosePort(), 0);
    EXPECT_EQ(port.PortIsOpen(), 1);
}

TEST_F(SimulatedPorts, RawWriteAndReadReachTheDevice) {
    devsim::DeviceSimulator& sim = Start(8, "Tovalin USB Serial Port", true);
    CPortEngine port;
    ASSERT_EQ(port.OpenPort(8, 115200), 0);
    unsigned char frame[] = {0xEB, 0xAE, 0x01, 0x02, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08};
    unsigned long written = 0;
    ASSERT_EQ(port.Write(frame, sizeof frame, &written), 0);
    EXPECT_EQ(written, sizeof frame);
    unsigned char reply[4] = {};
    unsigned long got = 0;
    ASSERT_EQ(port.Read(reply, sizeof reply, &got, 10000), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), "OK\n\r");
    EXPECT_TRUE(LeavesApplicationMode(sim));
}

// A line whose far end answers with prepared bytes: the reply must be "OK" LF CR exactly.
TEST_F(SimulatedPorts, EnterDfuAcceptsOnlyTheExactReply) {
    // COM 11 is registered by hand onto the pseudo-terminal's slave side, so OpenPort finds it by
    // number just like a simulated device.
    constexpr unsigned kNumber = 11;
    const uint8_t frame[] = {0xEB, 0xAE, 0x01, 0x02, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08};
    struct Case {
        std::string reply;
        int result;
    } cases[] = {
        {"OK\n\r", 0}, {"OK\r\n", 1}, {"OK\n", 1}, {"ok\n\r", 1}, {"", 1}, {"KO\n\r", 1},
    };
    devsim::PseudoTerminal line;
    ASSERT_EQ(line.Open(), "");
    ASSERT_TRUE(plat::RegisterComLink(kNumber, line.SlavePath(), "Scripted"));
    // Only the four bytes "OK" LF CR count as success. Swapped line ends, a missing CR, lower
    // case, silence and reversed letters all fail, yet the frame sent must be identical in every
    // case.
    for (const Case& c : cases) {
        CPortEngine port;
        ASSERT_EQ(port.OpenPort(kNumber, 115200), 0);
        // DropInput clears anything still pending on the line before this case starts, so the
        // bytes read afterwards can only be this case's frame.
        line.DropInput();
        // Waiting in the line before the frame goes out, so the 100 ms read finds it at once.
        ASSERT_EQ(line.Write(reinterpret_cast<const uint8_t*>(c.reply.data()), c.reply.size(), 5000), c.reply.size());
        EXPECT_EQ(port.EnterDfu(), c.result) << c.reply.size();
        uint8_t sent[sizeof frame] = {};
        size_t got = 0;
        // The frame may arrive in pieces, so reading continues until all 13 bytes are in or a read
        // returns nothing within 5 s.
        while (got < sizeof sent) {
            const long n = line.Read(sent + got, sizeof sent - got, 5000);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        EXPECT_EQ(std::vector<uint8_t>(sent, sent + got), std::vector<uint8_t>(frame, frame + sizeof frame));
        EXPECT_EQ(port.ClosePort(), 0);
    }
    // The link is removed so that COM 11 does not stay registered for later tests.
    plat::UnregisterComLink(kNumber);
}

// Port 0, a negative number and a number with no device all fail to open. The engine then stays
// closed, so Write and EnterDfu fail as well.
TEST_F(SimulatedPorts, PortZeroOrAbsentOpensNothing) {
    CPortEngine port;
    EXPECT_EQ(port.OpenPort(0, 115200), 1);
    EXPECT_EQ(port.OpenPort(-3, 115200), 1);
    EXPECT_EQ(port.OpenPort(40, 115200), 1);
    EXPECT_EQ(port.PortIsOpen(), 1);
    unsigned long written = 0;
    unsigned char byte = 0;
    EXPECT_EQ(port.Write(&byte, 1, &written), 1);
    EXPECT_EQ(port.EnterDfu(), 1);
}

}  // namespace

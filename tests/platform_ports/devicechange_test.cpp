#include "platform/devicechange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/comports.h"
#include "platform/winmsg.h"
#include "tests/platform_ports/devicetree.h"
#include "tests/platform_ports/pty.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Event {
    uintptr_t type;
    std::string port;
    bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) { *os << "{" << e.type << " " << e.port << "}"; }

const Event kChange {plat::DBT_DEVNODES_CHANGED, ""};
Event Arrival(const char* port) { return {plat::DBT_DEVICEARRIVAL, port}; }
Event Removal(const char* port) { return {plat::DBT_DEVICEREMOVECOMPLETE, port}; }

// A window that records the device-change events it is sent, and the threads it is called on.
class DeviceChangeTest : public testing::Test {
protected:
    void SetUp() override {
        window = plat::CreateWindowTarget([this](unsigned msg, uintptr_t wParam, intptr_t lParam) -> intptr_t {
            if (msg != plat::WM_DEVICECHANGE) return 0;
            Record(wParam, reinterpret_cast<const plat::DeviceBroadcast*>(lParam));
            return 1;
        });
    }
    void TearDown() override {
        monitor.Stop();
        plat::DestroyWindowTarget(window);
    }

    void Record(uintptr_t type, const plat::DeviceBroadcast* b) {
        if (std::this_thread::get_id() != testThread) wrongThread = true;
        if (type == plat::DBT_DEVNODES_CHANGED) {
            events.push_back({type, b == nullptr ? "" : "unexpected broadcast"});
        } else {
            EXPECT_NE(b, nullptr);
            if (b == nullptr) return;
            EXPECT_EQ(b->deviceType, plat::DBT_DEVTYP_PORT);
            events.push_back({type, b->portName});
        }
    }

    // Dispatches until count events arrived or the deadline passed.
    void PumpUntil(size_t count, int timeoutMs = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (events.size() < count && Clock::now() < deadline) {
            plat::DispatchPostedMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // Dispatches for a while longer than the monitor merges events, to see that nothing follows.
    void PumpQuietly() { PumpUntil(SIZE_MAX, 400); }

    porttest::DeviceTree tree;
    plat::HWND window = nullptr;
    plat::DeviceChangeMonitor monitor;
    std::vector<Event> events;
    std::thread::id testThread = std::this_thread::get_id();
    bool wrongThread = false;
};

TEST_F(DeviceChangeTest, LinkArrivalAndRemovalReachTheWindow) {
    porttest::Pty pty;
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(monitor.Start(window));
    EXPECT_TRUE(monitor.IsRunning());
    ASSERT_TRUE(plat::RegisterComLink(9, pty.slavePath(), "Tovalin USB Serial Port"));
    PumpUntil(2);
    EXPECT_EQ(events, (std::vector<Event> {kChange, Arrival("COM9")}));

    events.clear();
    ASSERT_TRUE(plat::UnregisterComLink(9));
    PumpUntil(2);
    EXPECT_EQ(events, (std::vector<Event> {kChange, Removal("COM9")}));
    EXPECT_FALSE(wrongThread);
}

// A pseudo-terminal that closes leaves its link leading nowhere: the port goes. The device here is
// a node of the test's own, so no other process can take its name back meanwhile (a freed
// terminal number can be reused at once by the kernel); the monitor sees it the way it sees a
// pseudo-terminal go, by comparing the port list, since no watch reports it.
TEST_F(DeviceChangeTest, ClosedPseudoTerminalIsRemoved) {
    const std::string device = porttest::MakeTarget("pts-9");
    ASSERT_TRUE(plat::RegisterComLink(9, device, "x"));
    ASSERT_TRUE(monitor.Start(window));
    ASSERT_TRUE(std::filesystem::remove(device));
    PumpUntil(2);
    EXPECT_EQ(events, (std::vector<Event> {kChange, Removal("COM9")}));
}

TEST_F(DeviceChangeTest, DeviceNodesComeAndGo) {
    tree.AddUsb("ttyUSB0", "", "");
    ASSERT_TRUE(monitor.Start(window));
    tree.AddNode("ttyACM2");
    PumpUntil(2);
    EXPECT_EQ(events, (std::vector<Event> {kChange, Arrival("COM67")}));

    events.clear();
    tree.RemoveNode("ttyUSB0");
    tree.RemoveNode("ttyACM2");
    PumpUntil(3);
    EXPECT_EQ(events, (std::vector<Event> {kChange, Removal("COM33"), Removal("COM67")}));
}

TEST_F(DeviceChangeTest, BurstGivesOneEventPerPort) {
    ASSERT_TRUE(monitor.Start(window));
    const std::string target = porttest::MakeTarget("t");
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(plat::RegisterComLink(4, target, "Name " + std::to_string(i)));
    tree.AddNode("tty7");  // not a serial port of the rule
    PumpUntil(2);
    PumpQuietly();
    EXPECT_EQ(events, (std::vector<Event> {kChange, Arrival("COM4")}));
}

TEST_F(DeviceChangeTest, PortMovedToAnotherDeviceGoesAndComes) {
    ASSERT_TRUE(plat::RegisterComLink(4, porttest::MakeTarget("a"), "A"));
    ASSERT_TRUE(monitor.Start(window));
    ASSERT_TRUE(plat::RegisterComLink(4, porttest::MakeTarget("b"), "B"));
    PumpUntil(3);
    EXPECT_EQ(events, (std::vector<Event> {kChange, Removal("COM4"), Arrival("COM4")}));
}

TEST_F(DeviceChangeTest, CallbackRunsOnlyWhileDispatching) {
    ASSERT_TRUE(monitor.Start([this](uintptr_t type, const plat::DeviceBroadcast* b) { Record(type, b); }));
    ASSERT_TRUE(plat::RegisterComLink(21, porttest::MakeTarget("t"), "x"));
    PumpUntil(2);
    EXPECT_EQ(events, (std::vector<Event> {kChange, Arrival("COM21")}));
    EXPECT_FALSE(wrongThread);
}

TEST_F(DeviceChangeTest, StopEndsTheWatchAndDropsUndeliveredEvents) {
    ASSERT_TRUE(monitor.Start(window));
    EXPECT_FALSE(monitor.Start(window));
    // Wait until both events are posted, then stop before dispatching them.
    std::atomic<int> posted {0};
    plat::SetPostNotifier([&posted] { ++posted; });
    ASSERT_TRUE(plat::RegisterComLink(5, porttest::MakeTarget("t"), "x"));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (posted < 2 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    plat::SetPostNotifier({});
    ASSERT_EQ(posted, 2);
    monitor.Stop();  // returns once the watch has ended
    EXPECT_FALSE(monitor.IsRunning());
    plat::DispatchPostedMessages();
    EXPECT_TRUE(events.empty());

    ASSERT_TRUE(plat::UnregisterComLink(5));
    PumpQuietly();
    EXPECT_TRUE(events.empty());

    // A stopped monitor starts again from the ports present then.
    ASSERT_TRUE(monitor.Start(window));
    ASSERT_TRUE(plat::RegisterComLink(6, porttest::MakeTarget("u"), "y"));
    PumpUntil(2);
    EXPECT_EQ(events, (std::vector<Event> {kChange, Arrival("COM6")}));
}

TEST_F(DeviceChangeTest, RefusesTargetsThatAreNone) {
    plat::HWND gone = plat::CreateWindowTarget([](unsigned, uintptr_t, intptr_t) { return intptr_t {0}; });
    plat::DestroyWindowTarget(gone);
    EXPECT_FALSE(monitor.Start(gone));
    EXPECT_FALSE(monitor.Start(plat::DeviceChangeMonitor::Callback {}));
    EXPECT_FALSE(monitor.IsRunning());
}

// The real device folder and udev, with a link of the test's own as the only port it looks at.
TEST(DeviceChangeRealTree, LinkArrivesWithTheSystemWatchesOpen) {
    std::vector<std::string> names;
    plat::DeviceChangeMonitor monitor;
    ASSERT_TRUE(monitor.Start([&](uintptr_t type, const plat::DeviceBroadcast* b) {
        if (type == plat::DBT_DEVICEARRIVAL && b != nullptr) names.push_back(b->portName);
    }));
    ASSERT_TRUE(plat::RegisterComLink(plat::kMaxComNumber, porttest::MakeTarget("t"), "x"));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    const std::string want = "COM" + std::to_string(plat::kMaxComNumber);
    while (std::find(names.begin(), names.end(), want) == names.end() && Clock::now() < deadline) {
        plat::DispatchPostedMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end());
    monitor.Stop();
}

}  // namespace

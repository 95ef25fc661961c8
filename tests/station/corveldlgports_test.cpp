/*
 * Tests how the dialog builds its COM port list, selects the stored port and reacts to device
 * events. Most tests replace m_comPortSource with a fixed list, write PORT/Port in the main ini,
 * then check the combo items, m_nPort, the Run button and the log. The ComListWatch tests instead
 * let a simulated device's start and stop reach the dialog through StartDeviceWatch.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devsim/devicesimulator.h"
#include "platform/comports.h"
#include "platform/ini.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "tests/station/logprobe.h"
#include "tests/station/qtenvironment.h"
#include "tests/support/testfolder.h"

using stationtest::ColourOfLogLine;
using stationtest::FindLogLine;

namespace {

// This is the ini the dialog keeps its port in. StoredPort's fallback of "?" tells a missing key
// apart from one written empty.
std::string MainIni() { return plat::ProgramDir() + "/Config/Quillon.ini"; }
std::string StoredPort() { return plat::IniGetString(MainIni(), "PORT", "Port", "?"); }

std::vector<std::string> Items(const CCorvelDlg& dlg) {
    std::vector<std::string> items;
    for (int i = 0; i < dlg.m_comboPort.count(); ++i) items.push_back(dlg.m_comboPort.itemText(i).toStdString());
    return items;
}

// The names are captured by value, so the source stays valid after the argument is gone and
// returns the same list on every call.
corvel::ComPortSource Ports(std::vector<std::string> names) {
    return [names] { return std::optional<std::vector<std::string>>(names); };
}

TEST(ComList, ItemsFromFriendlyNames) {
    CCorvelDlg dlg;
    // Each name yields the text from "(COM" up to ")" or to its end: "Odd (COM)" gives "COM" and
    // "A (COM7" gives "COM7". "no port" has no such text and is skipped. An empty item ends the
    // list.
    dlg.m_comPortSource = Ports({"USB Serial (COM3)", "Other (COM12) x", "Odd (COM)", "no port", "A (COM7"});
    EXPECT_EQ(dlg.FillComList(), 1);
    EXPECT_EQ(Items(dlg), (std::vector<std::string>{"COM3", "COM12", "COM", "COM7", ""}));

    // A source with no list makes FillComList return 0 and leaves the combo with no items.
    // RefreshComList then keeps m_nPort at 0.
    dlg.m_comPortSource = [] { return std::optional<std::vector<std::string>>(); };
    EXPECT_EQ(dlg.FillComList(), 0);
    EXPECT_EQ(dlg.m_comboPort.count(), 0) << "not even the empty item";
    dlg.RefreshComList();
    EXPECT_EQ(dlg.m_nPort, 0);
}

TEST(ComList, RefreshSelectsTheStoredPort) {
    struct Case {
        const char* stored;
        int index;
        int port;
    } cases[] = {
        {"com5", 1, 5}, {"COM5", 1, 5}, {"COM9", -1, 0}, {"", 2, 0}, {"COM0", -1, 0},
    };
    // Stored text matches items case-insensitively, so "com5" selects index 1 and port 5. Ports
    // not in the list ("COM9", "COM0") leave index -1 and port 0. A stored empty value selects the
    // trailing empty item at index 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CCorvelDlg dlg;
        plat::IniWriteString(MainIni(), "PORT", "Port", c.stored);
        dlg.m_comPortSource = Ports({"A (COM3)", "B (COM5)"});
        dlg.RefreshComList();
        EXPECT_EQ(dlg.m_comboPort.currentIndex(), c.index);
        EXPECT_EQ(dlg.m_nPort, c.port);
    }
}

TEST(ComList, ChoosingAPortStoresItAndSetsRun) {
    CCorvelDlg dlg;
    plat::IniWriteString(MainIni(), "PORT", "Port", "com5");
    dlg.m_comPortSource = Ports({"A (COM3)", "B (COM5)"});
    dlg.RefreshComList();
    // The stored text differs byte-wise from the item: the item's text is written.
    dlg.OnComSelChange();
    EXPECT_EQ(StoredPort(), "COM5");
    EXPECT_TRUE(dlg.m_btnRun.isEnabled());

    // Index 2 is the empty item. Choosing it stores empty text, clears m_nPort and disables Run.
    dlg.m_comboPort.setCurrentIndex(2);
    dlg.OnComSelChange();
    EXPECT_EQ(StoredPort(), "");
    EXPECT_EQ(dlg.m_nPort, 0);
    EXPECT_FALSE(dlg.m_btnRun.isEnabled());
}

TEST(ComList, DeviceEventsLogAndRefresh) {
    struct Case {
        uintptr_t event;
        uint32_t deviceType;  // 0: no broadcast
        const char* line;
        int colour;
        bool handled;
    } cases[] = {
        {plat::DBT_DEVNODES_CHANGED, 0, "* COM Change", corvel::kLogBlue, true},
        {plat::DBT_DEVICEARRIVAL, plat::DBT_DEVTYP_PORT, "* COM5 Arrival", corvel::kLogBlue, true},
        {plat::DBT_DEVICEREMOVECOMPLETE, plat::DBT_DEVTYP_PORT, "* COM5 Remove", corvel::kLogRed, true},
        {plat::DBT_DEVICEARRIVAL, 2, nullptr, 0, true},  // a volume
        {plat::DBT_DEVICEREMOVECOMPLETE, 5, nullptr, 0, true},  // an interface
        {0x8001, plat::DBT_DEVTYP_PORT, nullptr, 0, false},
    };
    // Each case uses a fresh dialog with COM5 stored. Port arrivals, removals and node changes log
    // in blue or red and refresh the list to port 5. Other device types are handled with nothing
    // logged or refreshed. Any other event returns false.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        CCorvelDlg dlg;
        plat::IniWriteString(MainIni(), "PORT", "Port", "COM5");
        dlg.m_comPortSource = Ports({"B (COM5)"});
        plat::DeviceBroadcast broadcast;
        broadcast.deviceType = c.deviceType;
        std::snprintf(broadcast.portName, sizeof broadcast.portName, "COM5");
        EXPECT_EQ(dlg.OnDeviceChange(c.event, c.deviceType ? &broadcast : nullptr), c.handled);
        if (c.line) {
            EXPECT_EQ(ColourOfLogLine(dlg, c.line), c.colour);
            EXPECT_EQ(dlg.m_nPort, 5);
            EXPECT_TRUE(dlg.m_btnRun.isEnabled());
        } else {
            EXPECT_EQ(dlg.m_listLog.GetCount(), 0);
            EXPECT_EQ(dlg.m_comboPort.count(), 0) << "no refresh";
        }
    }
}

// While m_bRunning is set, the refresh still picks up port 5 but leaves Run disabled as the run
// left it.
TEST(ComList, EventDuringARunLeavesRunAlone) {
    CCorvelDlg dlg;
    plat::IniWriteString(MainIni(), "PORT", "Port", "COM5");
    dlg.m_comPortSource = Ports({"B (COM5)"});
    dlg.m_btnRun.setEnabled(false);
    dlg.m_bRunning = 1;
    EXPECT_TRUE(dlg.OnDeviceChange(plat::DBT_DEVNODES_CHANGED, nullptr));
    EXPECT_EQ(dlg.m_nPort, 5);
    EXPECT_FALSE(dlg.m_btnRun.isEnabled());
}

// The simulated device's link comes and goes in the test's ports folder; the monitor's events reach
// the dialog on the UI thread.
class ComListWatch : public testing::Test {
protected:
    void SetUp() override {
        // No device of the machine takes part.
        plat::SetDeviceRoots(testsupport::InTest("dev"), testsupport::InTest("sys"));
        std::filesystem::create_directories(testsupport::InTest("dev"));
        std::filesystem::create_directories(testsupport::InTest("sys"));
    }
    void TearDown() override { plat::SetDeviceRoots("", ""); }
};

TEST_F(ComListWatch, ArrivalAndRemovalOfTheSimulatedDevice) {
    devsim::DeviceOptions options;
    options.comNumber = 41;
    auto device = std::make_unique<devsim::DeviceSimulator>(options);
    plat::IniWriteString(MainIni(), "PORT", "Port", "COM41");
    CCorvelDlg dlg;
    dlg.RefreshComList();
    EXPECT_EQ(dlg.m_nPort, 0);
    EXPECT_EQ(Items(dlg), std::vector<std::string>{""});
    dlg.UpdateRunButton();
    EXPECT_FALSE(dlg.m_btnRun.isEnabled());
    // The watch starts before the device, so the arrival comes in as events. ServeUntil runs the
    // UI loop until the line appears, and the node change is logged before it.
    ASSERT_TRUE(dlg.StartDeviceWatch());

    ASSERT_EQ(device->Start(), "");
    ASSERT_TRUE(stationtest::ServeUntil([&] { return FindLogLine(dlg, "* COM41 Arrival") >= 0; }));
    EXPECT_EQ(ColourOfLogLine(dlg, "* COM Change"), corvel::kLogBlue);
    EXPECT_LT(FindLogLine(dlg, "* COM Change"), FindLogLine(dlg, "* COM41 Arrival"));
    EXPECT_EQ(Items(dlg), (std::vector<std::string>{"COM41", ""}));
    EXPECT_EQ(dlg.m_nPort, 41);
    EXPECT_TRUE(dlg.m_btnRun.isEnabled());
    stationtest::SaveScreenshot(dlg, "comlist_arrival");

    // Stopping the device removes its link, which is logged in red. The refresh then drops the
    // port, so m_nPort returns to 0 and Run is disabled.
    device->Stop();
    ASSERT_TRUE(stationtest::ServeUntil([&] { return FindLogLine(dlg, "* COM41 Remove") >= 0; }));
    EXPECT_EQ(ColourOfLogLine(dlg, "* COM41 Remove"), corvel::kLogRed);
    EXPECT_EQ(dlg.m_nPort, 0);
    EXPECT_FALSE(dlg.m_btnRun.isEnabled());
    dlg.StopDeviceWatch();
}

}  // namespace

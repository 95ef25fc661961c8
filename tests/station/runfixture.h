#pragma once
// Runs of the station dialog against the simulated device on the in-memory link in virtual time:
// the settings of a run, the device under COM3, and the report a run wrote.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "devsim/linkeddevice.h"

class CCorvelDlg;

namespace runtest {

inline constexpr unsigned kCom = 3;

class RunTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Quillon.ini with the port and 921600 bps; filelist.ini with a TOP file and the extra lines.
    static void WriteSettings(const std::string& port, const std::string& fileListLines);
    // A healthy device under COM3, without flash times.
    static devsim::DeviceOptions DeviceOptions();
    static std::unique_ptr<devsim::LinkedDevice> StartDevice(const devsim::DeviceOptions& options);
    // Each line occurs in the text, in this order.
    static void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines);
};

// The newest FAIL (or PASS) report of the dialog's Report folder; empty when there is none.
std::string LastFailReport(const CCorvelDlg& dlg);
std::string LastPassReport(const CCorvelDlg& dlg);
// [Settings] unique_id of Config/encrypt.ini.
std::string UniqueIdSetting();

}  // namespace runtest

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
public:
    // Quillon.ini with the port and 921600 bps; filelist.ini with a TOP file and the extra lines.
    static void WriteSettings(const std::string& port, const std::string& fileListLines);
    // A healthy device under COM3, without flash times.
    static devsim::DeviceOptions DeviceOptions();
    static std::unique_ptr<devsim::LinkedDevice> StartDevice(const devsim::DeviceOptions& options);
    // Each line occurs in the text, in this order.
    static void ExpectInOrder(const std::string& text, const std::vector<std::string>& lines);

protected:
    void SetUp() override;
    void TearDown() override;
};

// The newest FAIL (or PASS) report of the dialog's Report folder; empty when there is none.
std::string LastFailReport(const CCorvelDlg& dlg);
std::string LastPassReport(const CCorvelDlg& dlg);
// Removes the PASS and FAIL reports of earlier runs: a run appends to the report named after its
// second, so runs within one second would share it.
void RemoveRunReports(const CCorvelDlg& dlg);
// Temporary files of an unfinished replace anywhere in the program folder, one a line.
std::string HalfWrittenFiles();
// [Settings] unique_id of Config/encrypt.ini.
std::string UniqueIdSetting();

}  // namespace runtest

namespace runtest {

// The device's own keys, unlike the sample key image's.
struct DeviceKeys {
    std::vector<uint8_t> address{0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    std::string userName = "Factory Unit 7";
    std::vector<uint8_t> temperature;  // 52 bytes
    std::vector<uint8_t> txPower;      // 176 bytes
    std::vector<uint8_t> offset{0x0A, 0x0B, 0x0C, 0x0D};
    std::vector<uint8_t> top;          // 64 bytes
    DeviceKeys();
    DeviceKeys(std::vector<uint8_t> a, std::string n, std::vector<uint8_t> t, std::vector<uint8_t> p,
               std::vector<uint8_t> o, std::vector<uint8_t> u)
        : address(std::move(a)), userName(std::move(n)), temperature(std::move(t)), txPower(std::move(p)),
          offset(std::move(o)), top(std::move(u)) {}
};

// A device as it leaves the factory, in the program folder holding the sample firmware set: the
// sample partitions with a key image of the device's own keys, boot records at 0x2000-0xFFFF and
// a sealed restore-key record of the same keys at 0x3FE000.
std::vector<uint8_t> FactoryFlash(const DeviceKeys& keys);
// The key image file made of the keys; its path.
std::string WriteDeviceKeyImage(const DeviceKeys& keys, const std::string& name);
// The restore-key file (as temp/ECK/key.bin and its backups hold it) of the keys of a key image.
std::vector<uint8_t> RestoreKeyFile(const std::string& eckPath);
// The bytes a compare after a run must find unchanged.
std::vector<uint8_t> BootRecords(const std::vector<uint8_t>& flash);
std::vector<uint8_t> RestoreKeyArea(const std::vector<uint8_t>& flash);
// The keys the key image in the flash's ECK partition holds (read with the key engine).
DeviceKeys KeysInFlash(const std::vector<uint8_t>& flash);
// The flash without what a run stamps with its local time: the firmware record's modify time and
// the CRC over that record, in both copies of the partition table.
std::vector<uint8_t> WithoutRunTime(std::vector<uint8_t> flash);

}  // namespace runtest

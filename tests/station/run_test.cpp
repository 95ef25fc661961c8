// The run sequence, its callbacks and the key overrides on the real dialog, against the simulated
// device on the in-memory link in virtual time. The run is driven on the test's thread, where the
// dialog's calls onto the UI thread run directly.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devsim/linkeddevice.h"
#include "image/fimbrel.h"
#include "platform/clock.h"
#include "platform/fileutil.h"
#include "station/corveldlg.h"
#include "tests/station/runfixture.h"
#include "tests/support/testfolder.h"

namespace {

using runtest::RunTest;

// Each case breaks one precondition of a run. Every case must end FAILED with the run flag
// cleared, the port combo enabled, the listed report lines in order and the device's flash
// unchanged.
TEST_F(RunTest, RunsThatStopBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        const char* port;
        bool withCfg;
        devsim::ChipModel chip;
        uint32_t flashSize;
        bool applicationMode;
        bool device;
        std::vector<std::string> lines;
        // Whether the device must have received requests; only the chip and flash-size cases get
        // far enough to query it.
        bool talked;
    } cases[] = {
        {"port 0", "COM0", true, devsim::ChipModel::RK70P, 0x400000, false, true,
         {"[Handle] Check Test Available", "[Result] Uart is unuseable"}, false},
        {"no boot configuration", "COM3", false, devsim::ChipModel::RK70P, 0x400000, false, true,
         {"[Handle] Check Test Available", "[Result] Files is unuseable"}, false},
        {"no device on the port", "COM3", true, devsim::ChipModel::RK70P, 0x400000, false, false,
         {"[Handle] Open Device Uart", "[Result] Uart is unuseable", "Please check device uart."}, false},
        {"no boot loader", "COM3", true, devsim::ChipModel::RK70P, 0x400000, true, true,
         {"[Handle] initialize Device", "[Result] No DFU connection."}, false},
        {"other chip", "COM3", true, devsim::ChipModel::RK80P1, 0x400000, false, true,
         {"* 1.2.0.5", "* CHIP_RK80P1", "[Handle] initialize Device", "[Result] Failed"}, true},
        {"unknown chip", "COM3", true, devsim::ChipModel::Unknown, 0x400000, false, true,
         {"* CHIP_unknown", "[Result] Failed"}, true},
        {"2 MiB flash", "COM3", true, devsim::ChipModel::RK70P, 0x200000, false, true,
         {"* CHIP_RK70P", "* Flash size 2 MB", "[Handle] initialize Device", "[Result] Failed"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The settings name the port and, in all but one case, the boot configuration file.
        WriteSettings(c.port, c.withCfg ? "CFG=bootcfg.bin\n" : "");
        devsim::DeviceOptions options = DeviceOptions();
        options.chip = c.chip;
        options.flashSize = c.flashSize;
        options.applicationMode = c.applicationMode;
        std::unique_ptr<devsim::LinkedDevice> device;
        // Without a device nothing answers on the port, so the open fails and before stays empty.
        if (c.device) device = StartDevice(options);
        const std::vector<uint8_t> before = device ? device->FlashDump() : std::vector<uint8_t>();
        CCorvelDlg dlg;
        dlg.RunSequence();
        EXPECT_EQ(dlg.m_staticStatus.text(), "FAILED");
        EXPECT_NE(dlg.LastResult(), 0);
        EXPECT_EQ(dlg.m_bRunning, 0);
        EXPECT_TRUE(dlg.m_comboPort.isEnabled());
        const std::string report = runtest::LastFailReport(dlg);
        ExpectInOrder(report, c.lines);
        // Port 0 fails the availability check, so the uart is never opened.
        if (std::string(c.port) == "COM0") {
            EXPECT_EQ(report.find("[Handle] Open Device Uart"), std::string::npos);
        }
        if (device) {
            EXPECT_EQ(device->Requests() > 0, c.talked);
            EXPECT_EQ(device->FlashDump(), before);
        }
    }
}

// The simulator reports no unique ID. ReadUid still succeeds, leaving the ID empty, and restoring
// from the local backup fails even with a 1024-byte file at the local key path.
TEST_F(RunTest, ShortFlashIdGivesAnEmptyUniqueIdAndNoSharedBackup) {
    WriteSettings("COM3", "");
    devsim::DeviceOptions options = DeviceOptions();
    options.uniqueId.clear();
    auto device = StartDevice(options);
    CCorvelDlg dlg;
    dlg.LoadSettings();
    ASSERT_EQ(dlg.OpenDeviceUart(), 0);
    ASSERT_EQ(dlg.InitializeDevice(), 0);
    ASSERT_EQ(dlg.ReadUid(), 0);
    EXPECT_EQ(dlg.m_strUid, "");
    // With no ID the local source names no device's file, even when one is there.
    testsupport::WriteText(dlg.m_strLocalKeyPath, std::string(1024, 'x'));
    KSYS_RESTORE_KEY_INFO record{};
    EXPECT_NE(dlg.RestoreKeyFromLocalFile(reinterpret_cast<unsigned char*>(&record)), 0);
    EXPECT_EQ(dlg.m_listLog.GetLineText(dlg.m_listLog.GetCount() - 1), "* read local key failed.");
}

// A read ID goes into the dialog and into settings and names the local backup under temp/ECK. Once
// the device is stopped, a failed read clears the stored setting.
TEST_F(RunTest, UniqueIdIsWrittenAndClearedByTheIdRead) {
    WriteSettings("COM3", "");
    auto device = StartDevice(DeviceOptions());
    CCorvelDlg dlg;
    dlg.LoadSettings();
    ASSERT_EQ(dlg.OpenDeviceUart(), 0);
    ASSERT_EQ(dlg.InitializeDevice(), 0);
    ASSERT_EQ(dlg.ReadUid(), 0);
    EXPECT_EQ(dlg.m_strUid, "5a1730429c01886e23b40d71");
    EXPECT_EQ(runtest::UniqueIdSetting(), "5a1730429c01886e23b40d71");
    EXPECT_EQ(dlg.m_strLocalKeyPath, dlg.m_strAppDir + "temp/ECK/5a1730429c01886e23b40d71.bin");
    device->Stop();
    EXPECT_NE(dlg.ReadUid(), 0);
    EXPECT_EQ(runtest::UniqueIdSetting(), "");
}

TEST(RunCallbacks, ProgressInfoColourAndUartErrors) {
    CCorvelDlg dlg;
    struct Progress {
        uint8_t low, high;
        int percent, position;
    } progress[] = {{20, 100, 50, 60}, {0, 20, 100, 20}, {20, 100, 0, 20}, {0, 100, 37, 37}, {0, 20, 3, 0}};
    dlg.m_progress.setRange(1, 100);
    for (const Progress& p : progress) {
        dlg.SetProgressWindow(p.low, p.high);
        EXPECT_EQ(dlg.ProgressPosition(p.percent), p.position);
        dlg.SetProgress(p.percent);
        // minimum()-1 is the value of a reset QProgressBar, so any position below 1 empties the
        // bar.
        EXPECT_EQ(dlg.m_progress.value(), p.position < 1 ? dlg.m_progress.minimum() - 1 : p.position);
    }
    // InfoColour gives 13 for 0, 10 for 1, and 5 for both 2 and 77.
    EXPECT_EQ(CCorvelDlg::InfoColour(0), 13);
    EXPECT_EQ(CCorvelDlg::InfoColour(1), 10);
    EXPECT_EQ(CCorvelDlg::InfoColour(2), 5);
    EXPECT_EQ(CCorvelDlg::InfoColour(77), 5);

    struct Error {
        int code, port;
        const char* line;
        bool enabled;
    } errors[] = {{5, 7, "[Result] COM7 Access Denied", false},
                  {0, 7, "[Result] COM7 Err(0)", true},
                  {121, 3, "[Result] COM3 Err(121)", false}};
    // A non-zero port, so error 0 can leave RUN enabled; the next test covers port 0.
    dlg.m_nPort = 7;
    // Codes 5 and 121 disable RUN and the port choice, and code 0 enables them. Code 5 reads
    // Access Denied, while the others show the code in Err(); every line names the port argument.
    for (const Error& e : errors) {
        dlg.OnUartError(e.code, e.port);
        const int last = dlg.m_listLog.GetCount() - 1;
        EXPECT_EQ(dlg.m_listLog.GetLineText(last), e.line);
        EXPECT_EQ(dlg.m_listLog.GetLineText(last - 1), "[Handle] UART Error Detected");
        EXPECT_EQ(dlg.m_btnRun.isEnabled(), e.enabled) << e.line;
        EXPECT_EQ(dlg.m_comboPort.isEnabled(), e.enabled) << e.line;
    }
}

// With no port chosen, error 0 enables the port combo but leaves RUN disabled.
TEST(RunCallbacks, UartErrorZeroKeepsRunWithoutAPortDisabled) {
    CCorvelDlg dlg;
    dlg.m_nPort = 0;
    dlg.OnUartError(0, 0);
    EXPECT_FALSE(dlg.m_btnRun.isEnabled());
    EXPECT_TRUE(dlg.m_comboPort.isEnabled());
}

// The address must be six hex bytes, with dashes or spaces allowed, and is stored last byte first.
// Colons, too few bytes or non-hex text give illegal, and empty text gives empty. A failing
// address leaves the name unwritten.
TEST(RunKeys, AddressAndNameOverrides) {
    struct Case {
        const char* addr;
        int writeAddr;
        const char* name;
        int writeName;
        int result;
        const char* lastLine;
        std::vector<uint8_t> address;
        const char* storedName;
    } cases[] = {
        {"00-11-22-33-44-55", 1, "", 0, 0, nullptr, {0x55, 0x44, 0x33, 0x22, 0x11, 0x00}, ""},
        {"a1 b2 c3 d4 e5 f6", 1, "", 0, 0, nullptr, {0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1}, ""},
        {"", 1, "", 0, 1, "[Result] Address is empty", {0, 0, 0, 0, 0, 0}, ""},
        {"00-11-22-33-44", 1, "", 0, 1, "[Result] Address is illegal", {0, 0, 0, 0, 0, 0}, ""},
        {"00:11:22:33:44:55", 1, "", 0, 1, "[Result] Address is illegal", {0, 0, 0, 0, 0, 0}, ""},
        {"GG1122334455", 1, "", 0, 1, "[Result] Address is illegal", {0, 0, 0, 0, 0, 0}, ""},
        {"", 0, "Desk Speaker", 1, 0, nullptr, {0, 0, 0, 0, 0, 0}, "Desk Speaker"},
        {"", 0, "", 1, 1, "[Result] Name is empty", {0, 0, 0, 0, 0, 0}, ""},
        // A failing address skips the name.
        {"123", 1, "Desk Speaker", 1, 1, "[Result] Address is illegal", {0, 0, 0, 0, 0, 0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.addr + std::string("/") + c.name);
        CCorvelDlg dlg;
        dlg.m_strKeyAddr = c.addr;
        dlg.m_strKeyName = c.name;
        // Slot 0 enables the address override and slot 1 the name override.
        dlg.m_bWriteKey[0] = c.writeAddr;
        dlg.m_bWriteKey[1] = c.writeName;
        KSYS_RESTORE_KEY_INFO record{};
        EXPECT_EQ(dlg.ApplyKeyOverrides(reinterpret_cast<unsigned char*>(&record)), c.result);
        EXPECT_EQ(std::vector<uint8_t>(record.address, record.address + 6), c.address);
        EXPECT_STREQ(reinterpret_cast<const char*>(record.userName), c.storedName);
        if (c.lastLine) {
            EXPECT_EQ(dlg.m_listLog.GetLineText(dlg.m_listLog.GetCount() - 1), c.lastLine);
        }
    }
}

// The 64-byte name field ends with a terminator after the 63 'n' bytes, so the two-byte character
// is dropped whole rather than split, and present[1] marks the name as set.
TEST(RunKeys, LongTypedNameIsCutOnACharacterBoundary) {
    CCorvelDlg dlg;
    dlg.m_bWriteKey[1] = 1;
    // 63 ASCII bytes and a two-byte character: the character does not fit and is left out whole.
    dlg.m_strKeyName = std::string(63, 'n') + "\xC3\xA9";
    KSYS_RESTORE_KEY_INFO record{};
    ASSERT_EQ(dlg.ApplyKeyOverrides(reinterpret_cast<unsigned char*>(&record)), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.userName), 64), std::string(63, 'n') + '\0');
    EXPECT_EQ(record.present[1], 1);
}

// Required keys are checked in bit order: 0 ADDR, 1 NAME, 2 NTC, 3 POWER, 4 OFFSET, 5 TOP. The
// first required key whose present bit is 0 is reported. For example, fix 0x30 with nothing
// present names OFFSET rather than TOP, and fix 0x08 with 0x07 present names POWER.
TEST(RunKeys, RequiredKeysInBitOrder) {
    struct Case {
        int fix;
        uint16_t present;
        const char* line;
    } cases[] = {{0x3F, 0x3F, nullptr},         {0x01, 0x00, "* there is no ADDR Key"},
                 {0x02, 0x01, "* there is no NAME Key"}, {0x04, 0x00, "* there is no NTC Key"},
                 {0x08, 0x07, "* there is no POWER Key"}, {0x30, 0x00, "* there is no OFFSET Key"},
                 {0x20, 0x1F, "* there is no TOP Key"},   {0x00, 0x00, nullptr}};
    for (const Case& c : cases) {
        CCorvelDlg dlg;
        // The bits of c.fix and c.present are spread over the six flag slots.
        for (int bit = 0; bit < 6; ++bit) dlg.m_bFixKey[bit] = (c.fix >> bit) & 1;
        KSYS_RESTORE_KEY_INFO record{};
        for (int bit = 0; bit < 6; ++bit) record.present[bit] = (c.present >> bit) & 1;
        EXPECT_EQ(dlg.CheckRequiredKeys(reinterpret_cast<unsigned char*>(&record)), c.line ? 1 : 0) << c.fix;
        if (c.line) {
            EXPECT_EQ(dlg.m_listLog.GetLineText(dlg.m_listLog.GetCount() - 1), c.line);
        }
    }
}

// With every fix flag zero, FixKey returns 0 and logs nothing.
TEST(RunKeys, NoKeyFlagsMeansNoFixKeyBlock) {
    CCorvelDlg dlg;
    EXPECT_EQ(dlg.FixKey(), 0);
    EXPECT_EQ(dlg.m_listLog.GetCount(), 0);
}

}  // namespace

namespace {

// The image's protect record at 0x2000 with byte 49 as given; the rest as the device's.
std::string ImageWithProtect(const std::vector<uint8_t>& deviceRecord, uint8_t byte49) {
    // Builds an erased 64 KiB image with the record copied to 0x2000 and byte 49 replaced, written
    // to image.nfi in the test folder over any earlier one.
    std::vector<uint8_t> image(0x10000, 0xFF);
    std::copy(deviceRecord.begin(), deviceRecord.end(), image.begin() + 0x2000);
    image[0x2000 + 49] = byte49;
    const std::string path = testsupport::InTest("image.nfi");
    EXPECT_TRUE(plat::WriteWholeFile(path, image.data(), image.size()));
    return path;
}

// Byte 49 of the image's protect record governs scrambling. A scrambled image (0x20) under a
// record that is not the device's own is refused. No scramble, only the 0x07 bits, or the device's
// own record all pass.
TEST_F(RunTest, ImageScrambledUnderAnotherProtectRecordIsNotWritten) {
    WriteSettings("COM3", "");
    devsim::DeviceOptions options = DeviceOptions();
    auto device = StartDevice(options);
    // The device's own record: an erased sector.
    const std::vector<uint8_t> erased(81, 0xFF);
    // Erasing from 0x2000 onward gives the device an all-0xFF protect record, which the 81 bytes
    // of 0xFF in erased equal.
    ASSERT_TRUE(device->LoadFlash(0x2000, std::vector<uint8_t>(0xE000, 0xFF)));
    CCorvelDlg dlg;
    dlg.LoadSettings();
    ASSERT_EQ(dlg.OpenDeviceUart(), 0);
    ASSERT_EQ(dlg.InitializeDevice(), 0);
    ASSERT_EQ(dlg.ReadBootProtectInfo(), 0);
    struct Case {
        const char* what;
        uint8_t byte49;
        bool sameRecord;
        int result;
    } cases[] = {
        {"random scramble under a fresh record", 0x20, false, 1},
        {"no scramble", 0x00, false, 0},
        {"user-code bits only", 0x07, false, 0},
        {"the device's own record", 0xFF, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> record = erased;
        // Changing byte 0 makes the image's record differ from the device's.
        if (!c.sameRecord) record[0] = 0x5A;
        const std::string path = ImageWithProtect(record, c.byte49);
        std::snprintf(dlg.m_filePaths[corvel::SLOT_NFI], corvel::kFileSlotSize, "%s", path.c_str());
        const int lines = dlg.m_listLog.GetCount();
        // A refusal logs its reason, then a Write handle and a Failed result; a pass logs nothing
        // at all.
        EXPECT_EQ(dlg.CheckProtectRecord(), c.result);
        if (c.result != 0) {
            EXPECT_EQ(dlg.m_listLog.GetLineText(lines), "* the device's protect record cannot unscramble the image.");
            EXPECT_EQ(dlg.m_listLog.GetLineText(dlg.m_listLog.GetCount() - 1), "[Result] Failed");
            EXPECT_EQ(dlg.m_listLog.GetLineText(dlg.m_listLog.GetCount() - 2), "[Handle] Write");
        } else {
            EXPECT_EQ(dlg.m_listLog.GetCount(), lines);
        }
    }
}

}  // namespace

// Whole station runs on the sample firmware set against a simulated factory device on the
// in-memory link in virtual time: passing runs that keep the device's own keys, and failing runs
// that leave the device's boot records and restore-key area as they were.
#include <gtest/gtest.h>

#include <QProgressBar>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devsim/linkeddevice.h"
#include "devsim/operationlog.h"
#include "platform/clock.h"
#include "platform/fileutil.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "tests/station/qtenvironment.h"
#include "tests/station/runfixture.h"
#include "tools/samplefw/samplefirmware.h"

namespace {

using runtest::DeviceKeys;

// Line faults as a row of a table writes them.
devsim::FaultOptions Faults(const std::function<void(devsim::FaultOptions&)>& set) {
    devsim::FaultOptions faults;
    set(faults);
    return faults;
}

class StationRun : public runtest::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
        factory = runtest::FactoryFlash(keys);
    }

    // A device whose flash holds these bytes, showing these faults.
    std::unique_ptr<devsim::LinkedDevice> Device(const std::vector<uint8_t>& flash,
                                                 const devsim::FaultOptions& faults = {}) {
        auto device = StartDevice(DeviceOptions());
        EXPECT_TRUE(device->LoadFlash(0, flash));
        device->SetFaults(faults);
        return device;
    }

    // One press of RUN on the run thread, its report the only one. Once the image step has begun
    // (bar at 60 or more, which its erase reaches) the action runs once on the UI thread while the
    // run waits for it.
    int Press(CCorvelDlg& dlg, const std::function<void()>& duringWrite = {}) {
        bool fired = false;
        const auto hook = QObject::connect(&dlg.m_progress, &QProgressBar::valueChanged, [&](int value) {
            if (duringWrite && !fired && value >= 60) {
                fired = true;
                duringWrite();
            }
        });
        // As an operator: once the port is in the list and RUN is enabled.
        EXPECT_TRUE(stationtest::ServeUntil([&] { return dlg.m_btnRun.isEnabled(); }));
        runtest::RemoveRunReports(dlg);
        const int ended = dlg.RunsEnded();
        const uint32_t start = plat::TimeGetTime();
        dlg.OnRunClicked();
        EXPECT_TRUE(stationtest::ServeUntil([&] { return dlg.RunsEnded() > ended; }));
        dlg.JoinRun();
        pressMs = plat::TimeGetTime() - start;
        QObject::disconnect(hook);
        if (duringWrite) {
            EXPECT_TRUE(fired) << "the write never reached the mark";
        }
        return dlg.LastResult();
    }

    // The device's keys in its ECK partition equal the factory keys, where the run restores them.
    void ExpectFactoryKeys(const std::vector<uint8_t>& flash) {
        const DeviceKeys inFlash = runtest::KeysInFlash(flash);
        const DeviceKeys sample;  // unused parts are compared against the factory where restored
        EXPECT_EQ(inFlash.address, keys.address);
        EXPECT_EQ(inFlash.userName, keys.userName);
        EXPECT_EQ(inFlash.offset, keys.offset);
        EXPECT_EQ(inFlash.top, keys.top);
        // Only the first 72 bytes of the Tx power table and bytes 8-39 of the calibration are the
        // device's.
        EXPECT_EQ(std::vector<uint8_t>(inFlash.txPower.begin(), inFlash.txPower.begin() + 72),
                  std::vector<uint8_t>(keys.txPower.begin(), keys.txPower.begin() + 72));
        EXPECT_EQ(std::vector<uint8_t>(inFlash.temperature.begin() + 8, inFlash.temperature.begin() + 40),
                  std::vector<uint8_t>(keys.temperature.begin() + 8, keys.temperature.begin() + 40));
        (void)sample;
    }

    void ExpectRecordsKept(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
        EXPECT_TRUE(runtest::BootRecords(before) == runtest::BootRecords(after)) << "boot records changed";
        EXPECT_TRUE(runtest::RestoreKeyArea(before) == runtest::RestoreKeyArea(after)) << "restore-key area changed";
    }

    DeviceKeys keys;
    std::vector<uint8_t> factory;
    // Virtual time the last press took, from RUN to the end of the run.
    uint32_t pressMs = 0;
};

TEST_F(StationRun, FactoryDevicePassesWithItsOwnKeysThenRestoresFromItsEck) {
    auto device = Device(factory);
    CCorvelDlg dlg;
    dlg.OnInitDialog();
    ASSERT_EQ(Press(dlg), 0) << runtest::LastFailReport(dlg);
    EXPECT_EQ(dlg.m_staticStatus.text(), "PASSED");
    const std::string report = runtest::LastPassReport(dlg);
    ExpectInOrder(report, {"[Handle] Open Device Uart", "[Result] Successfully", "[Handle] initialize Device",
                           "* 1.2.0.5", "* CHIP_RK70P", "* Flash size 4 MB", "[Result] Successfully", "* 921600 bps",
                           "[Handle] Read UID", "[Result] Successfully", "5a1730429c01886e23b40d71",
                           "[Handle] Read boot protect info", "[Result] Successfully", "[Handle] Fix Key",
                           "[Result] Starting...", "* read eck...", "* save local key...", "* fix key...",
                           "[Handle] Fix Key", "[Result] Successfully", "[Handle] Write Image", "[Result] Starting...",
                           "[Handle] Write\r\n[Result] Successfully", "[Consum] Time-Consuming: "});
    EXPECT_EQ(report.find("* read restore key..."), std::string::npos);
    EXPECT_EQ(report.rfind("[Consum]"), report.rfind("\r\n[Consum]") + 2);
    const std::vector<uint8_t> after = device->FlashDump();
    ExpectRecordsKept(factory, after);
    ExpectFactoryKeys(after);
    EXPECT_TRUE(plat::FileExists(dlg.m_strLocalKeyPath));
    EXPECT_EQ(dlg.m_progress.value(), dlg.m_progress.minimum() - 1);
    EXPECT_TRUE(dlg.m_btnRun.isEnabled() == (dlg.m_nPort != 0));

    // The same device again: its keys come from its ECK partition.
    ASSERT_EQ(Press(dlg), 0) << runtest::LastFailReport(dlg);
    const std::string second = runtest::LastPassReport(dlg);
    ExpectInOrder(second, {"* read eck...", "* save local key..."});
    EXPECT_EQ(second.find("* read restore key..."), std::string::npos);
    ExpectRecordsKept(factory, device->FlashDump());
    ExpectFactoryKeys(device->FlashDump());
}

TEST_F(StationRun, ErasedEckIsRestoredFromTheRestoreKeyArea) {
    std::vector<uint8_t> flash = factory;
    // The ECK partition of the factory image, erased.
    const DeviceKeys check = runtest::KeysInFlash(flash);
    ASSERT_EQ(check.address, keys.address);
    KSYS_GLOBAL_PARTITION_INFO global{};
    std::memcpy(&global, flash.data(), sizeof(global));
    const KSYS_PARTITION_RAW& eck = global.partition.raw[KSYS_PARTITION_ECK];
    ASSERT_LE(uint64_t{eck.address} + eck.length, flash.size());
    std::fill(flash.begin() + eck.address, flash.begin() + eck.address + eck.length, 0xFF);
    auto device = Device(flash);
    CCorvelDlg dlg;
    dlg.OnInitDialog();
    ASSERT_EQ(Press(dlg), 0) << runtest::LastFailReport(dlg);
    const std::string report = runtest::LastPassReport(dlg);
    ExpectInOrder(report, {"* read eck...", "failed.", "* read restore key...", "* save local key...", "* fix key..."});
    ExpectRecordsKept(flash, device->FlashDump());
    ExpectFactoryKeys(device->FlashDump());
}

TEST_F(StationRun, BlankDeviceIsRestoredFromTheLocalBackup) {
    CCorvelDlg dlg;
    dlg.OnInitDialog();
    {
        auto device = Device(factory);
        ASSERT_EQ(Press(dlg), 0) << runtest::LastFailReport(dlg);
    }
    // The same device (same unique ID) with its flash erased.
    const std::vector<uint8_t> blank(factory.size(), 0xFF);
    auto device = Device(blank);
    ASSERT_EQ(Press(dlg), 0) << runtest::LastFailReport(dlg);
    const std::string report = runtest::LastPassReport(dlg);
    ExpectInOrder(report, {"* read eck...", "* read restore key...", "* read local key...", "* save local key...",
                           "[Handle] Write\r\n[Result] Successfully"});
    ExpectRecordsKept(blank, device->FlashDump());
    ExpectFactoryKeys(device->FlashDump());
}

// A healthy run takes 1.2 s of virtual time; a damaged reply costs a query and a resend, not a wait.
constexpr uint32_t kRecoveredRunMs = 5000;

TEST_F(StationRun, LineFaultsAreRecoveredAndTheRunPasses) {
    // What a healthy run leaves in the flash.
    std::vector<uint8_t> healthy;
    {
        auto device = Device(factory);
        CCorvelDlg dlg;
        dlg.OnInitDialog();
        ASSERT_EQ(Press(dlg), 0) << runtest::LastFailReport(dlg);
        healthy = runtest::WithoutRunTime(device->FlashDump());
    }
    using devsim::ByteAt;
    struct Case {
        const char* what;
        devsim::FaultOptions faults;
    } cases[] = {
        {"every 5th reply loses its first byte", Faults([](auto& f) { f.dropEvery = 5; f.dropAt = ByteAt::Start; })},
        {"every 5th reply loses a middle byte", Faults([](auto& f) { f.dropEvery = 5; f.dropAt = ByteAt::Middle; })},
        {"every 5th reply loses its last byte", Faults([](auto& f) { f.dropEvery = 5; f.dropAt = ByteAt::End; })},
        {"every 5th reply cut short", Faults([](auto& f) { f.truncateEvery = 5; })},
        {"every 5th reply sent twice", Faults([](auto& f) { f.repeatEvery = 5; })},
        {"noise before every 3rd reply", Faults([](auto& f) { f.noiseEvery = 3; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = Device(factory, c.faults);
        CCorvelDlg dlg;
        dlg.OnInitDialog();
        EXPECT_EQ(Press(dlg), 0) << runtest::LastFailReport(dlg);
        EXPECT_EQ(dlg.m_staticStatus.text(), "PASSED");
        EXPECT_LE(pressMs, kRecoveredRunMs);
        const std::vector<uint8_t> after = device->FlashDump();
        EXPECT_TRUE(runtest::WithoutRunTime(after) == healthy) << "the flash differs from a healthy run's";
        ExpectRecordsKept(factory, after);
        ExpectFactoryKeys(after);
        EXPECT_EQ(runtest::HalfWrittenFiles(), "");
    }
}

// Up to the write a run takes 0.6 s; a failed check or a line gone ends it at that reply.
constexpr uint32_t kEndsAtOnceMs = 1500;
// The run to the write (0.6 s), then a write window's line time (1.5 s) and two state queries.
constexpr uint32_t kSilentDeviceFoundMs = 4000;
// The run's 16th request is its fourth erase, past the key partition's: connect, boot version,
// two register reads, flash id, rate change and confirm, flash id, protect info, three reads.
constexpr uint32_t kFourthErase = 16;
// Halfway through the image: the chip resets at the first write from here on.
constexpr uint32_t kMidImage = 0x100000;
constexpr uint32_t kHourMs = 3600000;
// The host's text for a device that has stopped answering.
constexpr const char* kSilent = "the device does not answer (it may have reset, stalled or lost power)";

TEST_F(StationRun, FailingRunsLeaveTheRecordsAndTheNextRunPasses) {
    using devsim::OpKind;
    struct Case {
        const char* what;
        devsim::FaultOptions faults;
        // During the write: 0 nothing, 1 cut the link, 2 the port vanishes, 3 power lost.
        int duringWrite;
        std::vector<std::string> lines;
        // The most virtual time the run may take to end FAILED.
        uint32_t boundMs;
        // What the device did last, where the fault hit it.
        std::optional<OpKind> lastOp;
    } cases[] = {
        {"failing check", Faults([](auto& f) { f.failEveryCheck = true; }), 0,
         {"[Handle] Write Image", "Check flash error.", "[Handle] Write\r\n[Result] Failed"}, kEndsAtOnceMs, {}},
        {"cut link during the write", {}, 1,
         {"[Handle] Write Image", "[Handle] UART Error Detected", "[Result] Failed"}, kEndsAtOnceMs, {}},
        {"port vanishes in the write", {}, 2,
         {"[Handle] Write Image", "[Handle] UART Error Detected", "[Result] Failed"}, kEndsAtOnceMs, {}},
        {"power lost in the write", {}, 3,
         {"[Handle] Write Image", "[Handle] UART Error Detected", "[Result] Failed"}, kEndsAtOnceMs, {}},
        {"stall in the erase", Faults([](auto& f) { f.stallAtFrame = kFourthErase; f.stallMs = kHourMs; }), 0,
         {"[Handle] Write Image", std::string("flash erase failed: no reply to erase flash: ") + kSilent,
          "Erase flash error.", "[Handle] Write\r\n[Result] Failed"},
         kSilentDeviceFoundMs, OpKind::EraseFlash},
        {"chip reset in the write", Faults([](auto& f) { f.resetAtWrite = kMidImage; }), 0,
         {"[Handle] Write Image", std::string("flash write failed: no reply to write flash: ") + kSilent,
          "Write flash error.", "[Handle] Write\r\n[Result] Failed"},
         kSilentDeviceFoundMs, OpKind::Reset},
        // The line cut with replies of the write window still unread.
        {"cut link in the write", Faults([](auto& f) { f.cutAfterFrames = 30; }), 0,
         {"[Handle] Write Image", "flash write failed: the port went away", "Write flash error.",
          "[Handle] Write\r\n[Result] Failed"},
         kEndsAtOnceMs, OpKind::Other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto device = Device(factory, c.faults);
        CCorvelDlg dlg;
        dlg.OnInitDialog();
        std::vector<uint8_t> lostAt;
        const std::function<void()> actions[] = {
            {},
            [&] {
                devsim::FaultOptions cut;
                cut.cutAfterFrames = 1;
                device->SetFaults(cut);
            },
            [&] {
                lostAt = device->FlashDump();
                device->Stop();
            },
            [&] {
                lostAt = device->FlashDump();
                device->Stop();
            },
        };
        EXPECT_NE(Press(dlg, actions[c.duringWrite]), 0);
        EXPECT_EQ(dlg.m_staticStatus.text(), "FAILED");
        EXPECT_LE(pressMs, c.boundMs);
        ExpectInOrder(runtest::LastFailReport(dlg), c.lines);
        if (c.lastOp) {
            const std::vector<devsim::OpRecord> ops = device->Operations();
            ASSERT_FALSE(ops.empty());
            EXPECT_EQ(ops.back().kind, *c.lastOp) << devsim::FormatOp(ops.back());
        }
        // A stopped device's flash is the one it had when it went away.
        std::vector<uint8_t> after = c.duringWrite >= 2 ? lostAt : device->FlashDump();
        ASSERT_EQ(after.size(), factory.size());
        ExpectRecordsKept(factory, after);
        EXPECT_EQ(runtest::HalfWrittenFiles(), "");
        // The next run on a healthy device (the same flash, powered again) passes with its keys.
        device.reset();
        auto healthy = Device(after);
        EXPECT_EQ(Press(dlg), 0) << runtest::LastFailReport(dlg);
        ExpectRecordsKept(factory, healthy->FlashDump());
        ExpectFactoryKeys(healthy->FlashDump());
    }
}

TEST_F(StationRun, BadInputEndsFailedAndLeavesTheDeviceUntouched) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&, devsim::FaultOptions&)> prepare;
        std::vector<std::string> lines;
    } cases[] = {
        {"a device that answers nonsense",
         [](std::vector<uint8_t>&, devsim::FaultOptions& f) {
             f.dropEvery = 1;
         },
         {"[Result] "}},
        {"a damaged key image and no other source of keys",
         [](std::vector<uint8_t>& flash, devsim::FaultOptions&) {
             KSYS_GLOBAL_PARTITION_INFO global{};
             std::memcpy(&global, flash.data(), sizeof(global));
             const KSYS_PARTITION_RAW& eck = global.partition.raw[KSYS_PARTITION_ECK];
             for (uint32_t i = 0; i < 64 && eck.address + i < flash.size(); ++i) flash[eck.address + i] ^= 0x5A;
             std::fill(flash.begin() + 0x3FE000, flash.end(), 0xFF);
         },
         {"* read eck...", "failed.", "* read restore key...", "failed.", "* read local key failed.",
          "[Handle] Fix Key\r\n[Result] Failed"}},
        {"a partition file gone after start-up",
         [](std::vector<uint8_t>&, devsim::FaultOptions&) { plat::RemoveFile(plat::ProgramDir() + "/src/bt.bin"); },
         {"[Result] "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No backup of the device from an earlier case.
        std::filesystem::remove_all(plat::ProgramDir() + "/temp/ECK");
        ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
        CCorvelDlg dlg;
        dlg.OnInitDialog();
        std::vector<uint8_t> flash = factory;
        devsim::FaultOptions faults;
        c.prepare(flash, faults);
        auto device = Device(flash);
        device->SetFaults(faults);
        EXPECT_NE(Press(dlg), 0) << runtest::LastPassReport(dlg);
        EXPECT_EQ(dlg.m_staticStatus.text(), "FAILED");
        ExpectInOrder(runtest::LastFailReport(dlg), c.lines);
        EXPECT_EQ(runtest::LastFailReport(dlg).find("[Handle] Write Image"), std::string::npos);
        EXPECT_TRUE(device->FlashDump() == flash) << "the device was written";
        EXPECT_EQ(runtest::HalfWrittenFiles(), "");
    }
}

}  // namespace

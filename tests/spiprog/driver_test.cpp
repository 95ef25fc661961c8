/*
 * Runs CspiDriver against the simulated USB-to-SPI bridge provided by the SpiBench fixture. Each
 * test picks a chip with UseChip, opens a bridge port and calls identify, erase, write, verify or
 * read. It then checks the simulated flash through Memory, the bridge call log, the SPI command
 * frames, the files left under temp, and the text LastError reports. Fault tests tell the
 * simulator to fail a named bridge call, a transfer with a given opcode, or a busy wait, so the
 * driver's error texts and cleanup can be seen. Tests clear the log with USBIOXCTL_ClearLog just
 * before the step under check, so open and identify traffic is not counted with it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fileutil.h"
#include "platform/winmsg.h"
#include "tests/spiprog/spifixture.h"
#include "tests/support/bytes.h"
#include "tests/support/testfolder.h"
#include "usbiox/usbioxctl.h"

using namespace spitest;
using testsupport::RandomBytes;
using testsupport::ReadExisting;
using Strings = std::vector<std::string>;
using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

namespace {

// Five identification bytes for UseChip in SizeCheck, paired there with a capacity of 4u << 20 =
// 4194304 bytes, which is the number the size-check error text quotes.
const unsigned char kId4M[5] = {0xEF, 0x40, 0x16, 0x00, 0x00};

class Driver : public SpiBench {
protected:
    // Writes the bytes to a real file in the test folder, because the driver only takes images by
    // path.
    std::string Image(const std::string& name, const Bytes& data) {
        std::string path = testsupport::InTest(name);
        testsupport::WriteBytes(path, data);
        return path;
    }
    // Builds the path of a read-back file in temp under the working directory. The tests expect
    // r<port>.kfi for a read from address 0 and r<port>.ss for one from any other address.
    static std::string TempFile(const char* name) { return (fs::current_path() / "temp" / name).string(); }

    // gtest builds a new fixture for each test, so every test starts with an unopened driver.
    CspiDriver drv;
};

TEST_F(Driver, LifecycleOpenIdentifyEraseWriteVerifyReadClose) {
    UseChip(kId1M, kSize1M);
    Recorder rec;
    drv.RegisterCallbackForProgress(&Recorder::OnProgress, &rec);

    // A successful open must make exactly these six bridge calls, in this order.
    ASSERT_EQ(drv.OpenDevice(0), 0);
    EXPECT_TRUE(drv.IsOpen());
    EXPECT_EQ(drv.GetPort(), 0);
    EXPECT_EQ(USBIOXCTL_IsOpen(0), 1);
    EXPECT_EQ(CallLog(), (Strings{"USBIO_SetDeviceNotify 0", "USBIO_OpenDevice 0", "USBIO_SetStream 0",
                                  "USBIO_SetExclusive 0", "USBIO_ResetDevice 0", "USBIO_GetDrvVersion"}));

    // Identification sets the flash size. Whole-flash reads and verifies fail without it, as
    // VerifyWithoutIdentificationFails and ReadsOfAnUnidentifiedFlash show.
    ASSERT_EQ(drv.ReadMid(nullptr), 0);
    EXPECT_EQ(drv.GetFlashSize(), static_cast<int>(kSize1M));

    // RandomBytes depends only on its seed and length, so a later call can rebuild the same data.
    // 200 * 1024 + 77 = 204877 bytes leaves a short last page.
    Bytes data = RandomBytes(1, 200 * 1024 + 77);
    std::string path = Image("image.bin", data);
    // Frames after this point belong to WriteFile alone.
    USBIOXCTL_ClearLog();
    ASSERT_EQ(drv.WriteFile(path.c_str(), 0, true, true, true), 0) << LastError();
    // Address 0: one chip erase (maker 0x20: C7), then the pages, then the read-back.
    Strings frames = Frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "C7"), 1);
    EXPECT_EQ(Memory(0, 0, static_cast<unsigned>(data.size())), data);
    // The 4 KiB just past the image are 0xFF, which shows the chip was erased and not just
    // overwritten.
    EXPECT_EQ(Memory(0, static_cast<unsigned>(data.size()), 0x1000), Bytes(0x1000, 0xFF));
    // The verify read-back at address 0 covers only the image length, not the whole flash.
    EXPECT_EQ(ReadExisting(TempFile("r0.kfi")), data);
    EXPECT_EQ(rec.progress.back(), 100);

    char out[KSPI_PATH_SIZE] = {};
    // Reads 0x2000 bytes from 0x1000. The driver writes the path of the stored file into out,
    // which must hold KSPI_PATH_SIZE chars.
    ASSERT_EQ(drv.Read(0x1000, 0x2000, out), 0);
    EXPECT_EQ(std::string(out), TempFile("r0.ss"));
    EXPECT_EQ(ReadExisting(out), Bytes(data.begin() + 0x1000, data.begin() + 0x3000));

    char whole[KSPI_PATH_SIZE] = {};
    // A whole-flash read reuses r0.kfi, replacing the verify read-back stored above.
    ASSERT_EQ(drv.ReadFile(whole), 0);
    EXPECT_EQ(std::string(whole), TempFile("r0.kfi"));
    EXPECT_EQ(ReadExisting(whole), Memory(0, 0, kSize1M));

    EXPECT_EQ(drv.CloseDevice(0), 0);
    EXPECT_FALSE(drv.IsOpen());
    EXPECT_EQ(drv.GetPort(), -1);
    EXPECT_EQ(USBIOXCTL_IsOpen(0), 0);
    // An empty Violations list means the simulator saw no breach of the flash protocol during the
    // test.
    EXPECT_EQ(Violations(), Strings{});
    EXPECT_EQ(LastError(), "");
}

// Without UseChip the bench gives port 0 a 64 KiB chip filled with 0xCC, which the expected buffer
// below copies.
TEST_F(Driver, WriteAtAnUnalignedAddressKeepsEverythingElse) {
    ASSERT_EQ(drv.OpenDevice(0), 0);
    Bytes data = RandomBytes(2, 0x1234);
    std::string path = Image("part.bin", data);
    // The image covers 0x2345..0x3578 (0x2345 + 0x1234 = 0x3579). Both ends lie inside erase
    // sectors, so the driver must restore the 0xCC bytes it erases around them.
    ASSERT_EQ(drv.WriteFile(path.c_str(), 0x2345, true, true, true), 0) << LastError();
    Bytes expected(kSize64K, 0xCC);
    std::copy(data.begin(), data.end(), expected.begin() + 0x2345);
    EXPECT_TRUE(Memory(0, 0, kSize64K) == expected);
    EXPECT_EQ(ReadExisting(TempFile("r0.ss")), data);
    EXPECT_EQ(Violations(), Strings{});
}

TEST_F(Driver, EraseAwayFromZeroErasesOnlyTheFilesArea) {
    UseChip(kId1M, kSize1M);
    ASSERT_EQ(drv.OpenDevice(0), 0);
    // 0x18000 bytes at 0x10000 span 0x10000..0x27FFF.
    std::string path = Image("part.bin", RandomBytes(3, 0x18000));
    USBIOXCTL_ClearLog();
    ASSERT_EQ(drv.WriteFile(path.c_str(), 0x10000, false, true, false), 0);
    Strings erases;
    for (const auto& f : Frames()) {
        // Keeps only the erase opcodes: chip erase as a bare opcode, block and sector erases with
        // a hex address after the opcode.
        if (f == "C7" || f == "60" || f.rfind("D8", 0) == 0 || f.rfind("52", 0) == 0 || f.rfind("20", 0) == 0)
            erases.push_back(f);
    }
    // One D8 erase at 0x10000 covers the first 64 KiB and one 52 erase at 0x20000 covers the 32
    // KiB rest, with no chip erase.
    EXPECT_EQ(erases, (Strings{"D8 010000", "52 020000"}));
    // The bytes just before and just after the image keep 0xCC, so no erase reached beyond the
    // file's area.
    EXPECT_EQ(Memory(0, 0xFFFF, 1), Bytes{0xCC});
    EXPECT_EQ(Memory(0, 0x28000, 1), Bytes{0xCC});
    EXPECT_EQ(Violations(), Strings{});
}

// The bridge function to fail during open, paired with the error text OpenDevice must leave.
struct OpenFault {
    const char* function;
    const char* text;
};

class OpenFaults : public Driver, public testing::WithParamInterface<OpenFault> {};

TEST_P(OpenFaults, LeaveNoBridgeOpen) {
    UseChip(kId64K, kSize64K, 3);
    // Tells the simulator to fail the named call; the returned 1 means the request was accepted.
    ASSERT_EQ(USBIOXCTL_FailCall(GetParam().function, 0, 1), 1);
    EXPECT_EQ(drv.OpenDevice(3), 1);
    EXPECT_EQ(LastError(), GetParam().text);
    EXPECT_FALSE(drv.IsOpen());
    EXPECT_EQ(drv.GetPort(), -1);
    // Even when the failure comes after USBIO_OpenDevice succeeded, the port ends up closed.
    EXPECT_EQ(USBIOXCTL_IsOpen(3), 0);
    // The next open works.
    EXPECT_EQ(drv.OpenDevice(3), 0);
    EXPECT_EQ(drv.GetPort(), 3);
}

// One instance for each open step that can fail after USBIO_SetDeviceNotify.
INSTANTIATE_TEST_SUITE_P(Steps, OpenFaults,
                         testing::Values(OpenFault{"USBIO_OpenDevice", "Open SPI3 failed.\n"},
                                         OpenFault{"USBIO_SetStream", "Set stream failed.\n"},
                                         OpenFault{"USBIO_SetExclusive", "Set exclusive failed.\n"},
                                         OpenFault{"USBIO_ResetDevice", "Reset failed.\n"}));

TEST_F(Driver, OpenOfAnAbsentBridge) {
    // Port 5 was never given a chip by UseChip, so the open fails.
    EXPECT_EQ(drv.OpenDevice(5), 1);
    EXPECT_EQ(LastError(), "Open SPI5 failed.\n");
    EXPECT_EQ(drv.GetPort(), -1);
}

TEST_F(Driver, CloseWithoutABridgeCallsNothing) {
    EXPECT_EQ(drv.CloseDevice(0), 0);
    // A close with nothing held returns 0 and makes no bridge call at all.
    EXPECT_EQ(CallLog(), Strings{});
}

TEST_F(Driver, AnotherOpenClosesTheBridgeHeldBefore) {
    UseChip(kId64K, kSize64K, 1);
    ASSERT_EQ(drv.OpenDevice(0), 0);
    ASSERT_EQ(drv.OpenDevice(1), 0);
    // Opening port 1 first released port 0, so the driver holds at most one bridge.
    EXPECT_EQ(USBIOXCTL_IsOpen(0), 0);
    EXPECT_EQ(USBIOXCTL_IsOpen(1), 1);
    // A close names the bridge this driver holds.
    EXPECT_EQ(drv.CloseDevice(0), 0);
    EXPECT_EQ(USBIOXCTL_IsOpen(1), 0);
}

TEST_F(Driver, CopiesNeverCloseTheBridgeTwice) {
    UseChip(kId64K, kSize64K, 1);
    Recorder rec;
    {
        CspiDriver original;
        original.RegisterCallbackForProgress(&Recorder::OnProgress, &rec);
        ASSERT_EQ(original.OpenDevice(0), 0);
        ASSERT_EQ(original.ReadMid(nullptr), 0);
        {
            // The copy does not take over the open bridge. It keeps the flash size found by
            // ReadMid and the progress callback.
            CspiDriver copy(original);
            EXPECT_FALSE(copy.IsOpen());
            EXPECT_EQ(copy.GetFlashSize(), static_cast<int>(kSize64K));
            // The copy keeps the callbacks; it opens a bridge of its own.
            ASSERT_EQ(copy.OpenDevice(1), 0);
            Bytes buf(3840);
            // The copy's ReadEx reports its single progress value of 100 to the recorder
            // registered on the original.
            EXPECT_EQ(copy.ReadEx(buf.data(), 3840), 0);
            EXPECT_EQ(rec.progress, std::vector<int>{100});
            CspiDriver assigned;
            assigned = original;
            CspiDriver& alias = assigned;
            // Self-assignment through a reference must leave the object closed and intact.
            assigned = alias;
            EXPECT_FALSE(assigned.IsOpen());
        }
        // Destroying the copies did not close the bridge held by the original.
        EXPECT_EQ(USBIOXCTL_IsOpen(0), 1);
        EXPECT_TRUE(original.IsOpen());
    }
    EXPECT_EQ(USBIOXCTL_IsOpen(0), 0);
    Strings log = CallLog();
    // Across every destructor, port 0 was closed exactly once.
    EXPECT_EQ(std::count(log.begin(), log.end(), "USBIO_CloseDevice 0"), 1);
}

TEST_F(Driver, ReleaseAndInitial) {
    Recorder rec;
    drv.RegisterCallbackForProgress(&Recorder::OnProgress, &rec);
    ASSERT_EQ(drv.OpenDevice(0), 0);
    drv.Release();
    EXPECT_FALSE(drv.IsOpen());
    EXPECT_EQ(USBIOXCTL_IsOpen(0), 0);
    // A second Release on a released driver is harmless.
    drv.Release();
    drv.initial();
    ASSERT_EQ(drv.OpenDevice(0), 0);
    Bytes buf(100);
    EXPECT_EQ(drv.ReadEx(buf.data(), 100), 0);
    // The progress callback survives Release and initial, since ReadEx still reports to the
    // recorder.
    EXPECT_EQ(rec.progress, std::vector<int>{100});
    drv.SetMode(0x82);
    // SetMode reapplies the stream setting on the held port.
    EXPECT_EQ(CallLog().back(), "USBIO_SetStream 0");
}

TEST_F(Driver, EmptyAndMissingFiles) {
    std::string empty = Image("empty.bin", {});
    // An empty image fails to load with the same text as a missing one, and nothing reaches the
    // bus.
    EXPECT_EQ(drv.WriteFile(empty.c_str(), 0, false, true, true), 1);
    EXPECT_EQ(LastError(), "Load " + empty + " failed.\n");

    std::string missing = testsupport::InTest("missing.bin");
    EXPECT_EQ(drv.WriteFile(missing.c_str(), 0, false, true, true), 1);
    EXPECT_EQ(LastError(), "Load " + missing + " failed.\n");
    EXPECT_EQ(Frames(), Strings{});
}

TEST_F(Driver, SizeCheck) {
    UseChip(kId4M, 4u << 20);
    ASSERT_EQ(drv.OpenDevice(0), 0);
    std::string big = Image("big.bin", Bytes(5000000, 0x5A));
    // 5000000 bytes exceed the 4194304-byte chip, so WriteFile refuses before any transfer.
    EXPECT_EQ(drv.WriteFile(big.c_str(), 0, true, true, true), 1);
    EXPECT_EQ(LastError(), "Image too lager (4194304<5000000).\n");

    // Address and length are added without wrapping.
    std::string small = Image("small.bin", Bytes(0x2000, 0x5A));
    // 0xFFFFF000 + 0x2000 = 0x100001000 = 4294971392. Wrapped to 32 bits it would be 0x1000 and
    // pass the check.
    EXPECT_EQ(drv.WriteFile(small.c_str(), 0xFFFFF000u, true, true, true), 1);
    EXPECT_EQ(LastError(), "Image too lager (4194304<4294971392).\n");
    Strings frames = Frames();
    // A rejected image sends no page-program (02) frame.
    EXPECT_TRUE(std::none_of(frames.begin(), frames.end(), [](const std::string& f) { return f.rfind("02", 0) == 0; }));
}

TEST_F(Driver, VerifyWithoutIdentificationFails) {
    USBIOXCTL_FillMemory(0, 0xFF);
    ASSERT_EQ(drv.OpenDevice(0), 0);
    std::string path = Image("a.bin", RandomBytes(4, 100));
    // Without ReadMid the flash size is unknown, so the verify read-back to temp fails.
    EXPECT_EQ(drv.WriteFile(path.c_str(), 0, false, false, true), 1);
    EXPECT_EQ(LastError(), "Read flash \"temp\\r.kfi\" failed.\n");
}

TEST_F(Driver, VerifyOfAFileLongerThanTheFlashFails) {
    USBIOXCTL_FillMemory(0, 0xFF);
    ASSERT_EQ(drv.OpenDevice(0), 0);
    ASSERT_EQ(drv.ReadMid(nullptr), 0);
    // The image is 0x1000 bytes longer than the 64 KiB flash, so no read-back can match it.
    std::string path = Image("long.bin", Bytes(kSize64K + 0x1000, 0xFF));
    EXPECT_EQ(drv.WriteFile(path.c_str(), 0, false, false, true), 1);
    EXPECT_EQ(LastError(), "compare flash do not equal.\n");
}

TEST_F(Driver, ReadBackFilesNameTheBridge) {
    UseChip(kId64K, kSize64K, 1);
    ASSERT_EQ(drv.OpenDevice(1), 0);
    std::string path = Image("a.bin", RandomBytes(5, 5000));
    ASSERT_EQ(drv.WriteFile(path.c_str(), 0, true, true, true), 0);
    // Read-back files carry the port number: r1.kfi here, r1.ss after the write at 0x1000.
    EXPECT_EQ(ReadExisting(TempFile("r1.kfi")), RandomBytes(5, 5000));
    ASSERT_EQ(drv.WriteFile(path.c_str(), 0x1000, true, true, true), 0);
    EXPECT_EQ(ReadExisting(TempFile("r1.ss")), RandomBytes(5, 5000));
    EXPECT_FALSE(plat::FileExists(TempFile("r0.kfi")));
    EXPECT_EQ(Violations(), Strings{});
}

TEST_F(Driver, ReadsOfAnUnidentifiedFlash) {
    const unsigned char unknown[5] = {0x37, 0x30, 0x16, 0, 0};
    UseChip(unknown, kSize64K);
    ASSERT_EQ(drv.OpenDevice(0), 0);
    char out[KSPI_PATH_SIZE] = {};
    EXPECT_EQ(drv.ReadFile(out), 1);
    EXPECT_EQ(LastError(), "Read File failed.\n");
    // A failed Read leaves out empty.
    EXPECT_EQ(drv.Read(0, 0, out), 1);
    EXPECT_EQ(out[0], '\0');
}

TEST_F(Driver, ReadOfLengthZeroReadsTheWholeFlash) {
    ASSERT_EQ(drv.OpenDevice(0), 0);
    ASSERT_EQ(drv.ReadMid(nullptr), 0);
    char out[KSPI_PATH_SIZE] = {};
    // Length 0 means the whole flash.
    ASSERT_EQ(drv.Read(0, 0, out), 0);
    EXPECT_EQ(ReadExisting(out).size(), kSize64K);
    // A length past the end is cut to the flash size. Because the read starts at 0 and covers the
    // flash, it is stored as r0.kfi.
    ASSERT_EQ(drv.Read(0, kSize64K * 2, nullptr), 0);
    EXPECT_EQ(ReadExisting(TempFile("r0.kfi")).size(), kSize64K);
}

TEST_F(Driver, AReadBackThatCannotBeStored) {
    USBIOXCTL_FillMemory(0, 0xFF);
    // A plain file named temp stops the temp folder from being created.
    testsupport::WriteText((fs::current_path() / "temp").string(), "not a folder");
    ASSERT_EQ(drv.OpenDevice(0), 0);
    std::string path = Image("a.bin", RandomBytes(6, 300));
    // A verify does not need the stored file ...
    EXPECT_EQ(drv.WriteFile(path.c_str(), 0, true, true, true), 0);
    // ... a read that asks for its path fails.
    char out[KSPI_PATH_SIZE] = {};
    // With an out buffer the stored path is needed, so the read fails. With nullptr the read still
    // succeeds.
    EXPECT_EQ(drv.Read(0, 300, out), 1);
    EXPECT_EQ(drv.Read(0, 300, nullptr), 0);
}

TEST_F(Driver, GetErrorGivesTheOuterTextOnce) {
    ASSERT_EQ(drv.OpenDevice(0), 0);
    // Every chip-erase (0x60) transfer fails from the first one on.
    USBIOXCTL_FailTransfer(0x60, 0, USBIOXCTL_FOREVER);
    std::string path = Image("a.bin", RandomBytes(7, 300));
    EXPECT_EQ(drv.WriteFile(path.c_str(), 0, false, true, false), 1);
    char text[256] = {};
    drv.GetError(text);
    EXPECT_STREQ(text, "Erase Flash failed.\n");
    // Only the first char is '-'; the rest are zero.
    char again[256] = {'-'};
    drv.GetError(again);
    // GetError hands out the text once and then clears it, so a second call leaves the buffer
    // untouched.
    EXPECT_STREQ(again, "-");
}

TEST_F(Driver, FaultsDuringAWrite) {
    ASSERT_EQ(drv.OpenDevice(0), 0);
    std::string path = Image("a.bin", RandomBytes(8, 0x3000));
    // Page-program transfers fail from the sixth one on, once part of the image is written.
    USBIOXCTL_FailTransfer(0x02, 5, USBIOXCTL_FOREVER);
    EXPECT_EQ(drv.WriteFile(path.c_str(), 0, true, true, true), 1);
    EXPECT_EQ(LastError(), "Write flash " + path + " failed.\n");

    // A count of 0 ends the page-program failures.
    USBIOXCTL_FailTransfer(0x02, 0, 0);
    // Three failed sector erases in a row are more than the driver absorbs.
    USBIOXCTL_FailTransfer(0x20, 0, 3);
    EXPECT_EQ(drv.WriteFile(path.c_str(), 0x1000, true, true, true), 1);
    EXPECT_EQ(LastError(), "EraseEx Flash failed.\n");

    // Two failed tries are absorbed by the third.
    USBIOXCTL_FailTransfer(0x0B, 0, 2);
    EXPECT_EQ(drv.WriteFile(path.c_str(), 0x1000, true, true, true), 0);
}

TEST_F(Driver, BusyThatNeverEndsFailsAfterABoundedWait) {
    // Giving up on a chip that stays busy may break protocol rules the bench would otherwise
    // report.
    allowViolations = true;
    ASSERT_EQ(drv.OpenDevice(0), 0);
    // The chip reports busy forever after a chip erase.
    USBIOXCTL_SetBusyPolls(0, USBIOXCTL_BUSY_ERASE_CHIP, USBIOXCTL_FOREVER);
    std::string path = Image("a.bin", RandomBytes(9, 300));
    uint32_t start = plat::TimeGetTime();
    EXPECT_EQ(drv.WriteFile(path.c_str(), 0, true, true, true), 1);
    EXPECT_EQ(LastError(), "Erase Flash failed.\n");
    // The wait must end within 10 * 60 * 1000 = 600000 ms.
    EXPECT_LT(plat::TimeGetTime() - start, 10u * 60 * 1000);
}

class Events : public Driver {
protected:
    void SetUp() override {
        Driver::SetUp();
        // Records wParam of each notify message that has lParam 0; other messages are ignored.
        window = plat::CreateWindowTarget([this](unsigned msg, uintptr_t wp, intptr_t lp) {
            if (msg == KSPI_MSG_NOTIFY_ROUTINE && lp == 0) events.push_back(static_cast<unsigned long>(wp));
            return intptr_t{0};
        });
    }
    void TearDown() override {
        Driver::TearDown();
        // The window is destroyed after the driver teardown, so no message can reach a freed
        // target.
        plat::DestroyWindowTarget(window);
    }
    plat::HWND window = nullptr;
    std::vector<unsigned long> events;
};

TEST_F(Events, ArePostedToTheParent) {
    ASSERT_EQ(drv.OpenDevice(0), 0);
    // The event is raised before any parent is set, so it reaches no window.
    EXPECT_EQ(USBIOXCTL_RaiseEvent(0, 0x21, 1), 1);
    plat::DispatchPostedMessages();
    EXPECT_TRUE(events.empty());  // no parent yet

    drv.SetParent(window);
    // SetParent stores the window in the global handle used for posting.
    EXPECT_EQ(GlobalSpiParentHandle, window);
    EXPECT_EQ(USBIOXCTL_RaiseEvent(0, 0x22, 1), 1);
    EXPECT_TRUE(events.empty());  // posted, not sent
    plat::DispatchPostedMessages();
    EXPECT_EQ(events, std::vector<unsigned long>{0x22});
}

// Collects the events delivered to CustomRoutine.
std::vector<unsigned long> g_custom;
void CustomRoutine(unsigned long event) { g_custom.push_back(event); }

TEST_F(Events, ANewRoutineTakesEffectAtTheNextOpen) {
    drv.SetParent(window);
    ASSERT_EQ(drv.OpenDevice(0), 0);
    g_custom.clear();
    // The routine is hooked at open time, so event 1 still goes to the window. After the reopen,
    // event 2 goes to CustomRoutine only.
    drv.RegisterCallbackForNotifyRoutine(&CustomRoutine);
    USBIOXCTL_RaiseEvent(0, 1, 0);
    ASSERT_EQ(drv.OpenDevice(0), 0);
    USBIOXCTL_RaiseEvent(0, 2, 0);
    plat::DispatchPostedMessages();
    EXPECT_EQ(events, std::vector<unsigned long>{1});
    EXPECT_EQ(g_custom, std::vector<unsigned long>{2});
}

// The whole-file buffer with its protected parts in reach.
class SysFile : public CSysFile {
public:
    using CSysFile::Initial;
};

class FileBuffer : public Driver {};

TEST_F(FileBuffer, LoadSetsTheBaseName) {
    SysFile f;
    // The name keeps the inner dot but drops the folder and the last extension.
    std::string path = Image("folder.x/image.name.bin", RandomBytes(1, 10));
    ASSERT_EQ(f.LoadFile(path), 0);
    EXPECT_EQ(f.GetName(), "image.name");
    EXPECT_EQ(f.GetSize(), 10u);
    // Index 10 lies past the 10 loaded bytes and reads as 0xFF padding.
    EXPECT_EQ(f.GetFileBuffer()[10], 0xFF);
    EXPECT_TRUE(f.IsMustWrite());
}

TEST_F(FileBuffer, MissingFileLeavesTheBufferAlone) {
    SysFile f;
    ASSERT_TRUE(f.MallocBuffer(4));
    unsigned char* before = f.GetFileBuffer();
    std::string missing = testsupport::InTest("none.bin");
    EXPECT_EQ(f.LoadFile(missing), 1);
    EXPECT_EQ(LastError(), "NO EXIST [ " + missing + " ]!\n");
    // A failed load keeps the earlier buffer and its 0xFF fill.
    EXPECT_EQ(f.GetFileBuffer(), before);
    EXPECT_EQ(Bytes(before, before + 8), Bytes(8, 0xFF));
    // Passing a folder instead of a file also fails.
    EXPECT_EQ(f.LoadFile(testsupport::TestRoot()), 1);
}

TEST_F(FileBuffer, CopiesOwnTheirBuffers) {
    SysFile a;
    ASSERT_EQ(a.LoadFile(Image("a.bin", RandomBytes(2, 64))), 0);
    SysFile b;
    // Assigns through the base class, so the copy assignment under test is CSysFile's.
    static_cast<CSysFile&>(b) = a;
    // Changing the copy must leave a's bytes as loaded.
    b.GetFileBuffer()[0] ^= 0xFF;
    EXPECT_EQ(Bytes(a.GetFileBuffer(), a.GetFileBuffer() + 64), RandomBytes(2, 64));
    CSysFile c(a);
    CSysFile& alias = c;
    c = alias;
    EXPECT_EQ(Bytes(c.GetFileBuffer(), c.GetFileBuffer() + 64), RandomBytes(2, 64));
    CSysFile empty;
    CSysFile d(empty);
    // Copying an object with no buffer gives a null buffer.
    EXPECT_EQ(d.GetFileBuffer(), nullptr);
    a.DeleteBuffer();
    // A second DeleteBuffer on an emptied object is harmless.
    a.DeleteBuffer();
}

TEST_F(FileBuffer, WritesNeverReachPastTheBuffer) {
    SysFile f;
    ASSERT_TRUE(f.MallocBuffer(16));
    // The size is set far past the 16-byte buffer.
    f.SetSize(1000);
    std::string out = testsupport::InTest("out.bin");
    ASSERT_EQ(f.WriteFile(out), 0);
    // The write stops at the buffer's 16 bytes.
    EXPECT_EQ(ReadExisting(out).size(), 16u);
    // A successful write takes the output path as the name. The failed write below leaves the name
    // unchanged.
    EXPECT_EQ(f.GetName(), out);
    ASSERT_EQ(f.WriteFile(out, 4u), 0);
    EXPECT_EQ(ReadExisting(out).size(), 4u);
    EXPECT_EQ(f.WriteFile(testsupport::InTest("no/such/dir/x.bin")), 1);
    EXPECT_EQ(f.GetName(), out);
    *f.GetFileLength() = 3;
    // GetFileLength gives a pointer to the size itself, so a write through it changes GetSize.
    EXPECT_EQ(f.GetSize(), 3u);
}

}  // namespace

/*
 * Builds whole-flash test images and runs a fixture that starts a simulated device and hooks the
 * engine's progress, error and info callbacks into one shared capture. Boot picks the
 * pseudo-terminal simulator or the in-process linked device by overPty, then opens the engine's
 * port on it. Boot also points sim at whichever device runs, so LoadDevice, Ops and SetFaults work
 * the same on both. Stop closes the engine port before stopping the device and clears sim. Reboot
 * relies on that, then boots again with no faults on the same COM number and flash file, with an
 * emptied capture.
 */
#include "tests/engine/fbtdevicefixture.h"

#include <cstring>

#include "internal/crc.h"
#include "platform/clock.h"
#include "platform/fileutil.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/testfolder.h"

namespace fbttest {

namespace {

// The context is the fixture's seen capture registered in Boot, and each percent is appended in
// arrival order.
int OnProgress(int percent, void* context) {
    static_cast<tolvanetest::Captured*>(context)->progress.push_back(percent);
    return 0;
}

// Code and port are stored as one pair, which a test can compare directly against an expected
// (code, com) pair.
int OnError(int code, int port, void* context) {
    static_cast<tolvanetest::Captured*>(context)->errors.emplace_back(code, port);
    return 0;
}

// Text and level go into parallel vectors at the same index, so a test can walk the levels
// backward and read the matching text.
int OnInfo(char* text, unsigned short level, void* context) {
    auto* c = static_cast<tolvanetest::Captured*>(context);
    c->texts.emplace_back(text);
    c->levels.push_back(level);
    return 0;
}

}  // namespace

// Six partition files of different sizes are written, each from seed plus a distinct offset so
// their contents differ. A key image is added, all are loaded into a CLodFlash, and the combined
// image is stored in the test folder and read back. Loads and the store use EXPECT, so a failure
// marks the test but building goes on.
BuiltImage BuildImage(uint32_t seed, const std::string& name) {
    const uint8_t time[6] = {24, 1, 2, 3, 4, 5};
    struct Load {
        unsigned char type;
        std::vector<uint8_t> file;
    };
    const std::vector<Load> loads = {
        {LOAD_TYPE_TOP, testsupport::PartitionFile(50000, {"TOP"}, seed)},
        {LOAD_TYPE_BT, testsupport::PartitionFile(300000, {"BT"}, seed + 1)},
        {LOAD_TYPE_DSP, testsupport::DspFile(120000, 0x01020304, time, seed + 2)},
        {LOAD_TYPE_TUD, testsupport::PartitionFile(20000, {"TUD"}, seed + 3)},
        {LOAD_TYPE_BOOT, testsupport::PartitionFile(30000, {"BOOT"}, seed + 4)},
        {LOAD_TYPE_MBT, testsupport::PartitionFile(70000, {"MBT"}, seed + 5)},
    };
    BuiltImage built;
    CLodFlash lod;
    for (const Load& l : loads) {
        std::string path = testsupport::WriteSource("part" + std::to_string(l.type) + ".bin", l.file);
        EXPECT_EQ(lod.LoadFile(path.c_str(), l.type), 0) << int(l.type);
    }
    keyimage::ImageSpec keys;
    keys.keys = keyimage::NamedKeys();
    built.eckSource = keyimage::Build(keys);
    std::string eck = testsupport::WriteSource("keys.kfi", built.eckSource);
    EXPECT_EQ(lod.LoadFile(eck.c_str(), LOAD_TYPE_ECK), 0);
    built.path = testsupport::InTest("out/" + name);
    EXPECT_EQ(lod.StoreFile(built.path.c_str()), 0);
    built.bytes = testsupport::ReadBytes(built.path);
    // The record is copied from the builder after StoreFile, so it holds the global partition
    // table as stored.
    built.record = *lod.GetGlobalPartition();
    return built;
}

std::vector<uint8_t> TablesOf(const KSYS_GLOBAL_PARTITION_INFO& a, const KSYS_GLOBAL_PARTITION_INFO& b) {
    // Two 4 KiB slots, 0x2000 bytes in all, start as 0xFF. Each record is copied raw to the start
    // of its slot and the rest stays 0xFF, so each record must fit in 0x1000 bytes.
    std::vector<uint8_t> tables(0x2000, 0xFF);
    std::memcpy(tables.data(), &a, sizeof a);
    std::memcpy(tables.data() + 0x1000, &b, sizeof b);
    return tables;
}

KSYS_GLOBAL_PARTITION_INFO Sealed(const KSYS_GLOBAL_PARTITION_INFO& record) {
    // The record goes through a CRawInfo whose pack step renews its checksums, and the packed copy
    // is returned, leaving the argument untouched.
    CRawInfo info;
    *info.GetGlobalPartition() = record;
    info.rawPackGlobalPartition();
    return *info.GetGlobalPartition();
}

void FbtDeviceTest::SetUp() {
    flashtest::FlashTest::SetUp();
    // Only the in-process device runs on virtual time; a pseudo-terminal device keeps real time.
    if (!overPty) plat::UseVirtualTime(1000);
}

void FbtDeviceTest::Boot(devsim::DeviceOptions opts, bool connect) {
    options = std::move(opts);
    // The parent directories are made whether the path is the default or the caller's.
    if (options.flashFile.empty()) options.flashFile = testsupport::InTest("device/flash.bin");
    plat::MakeParentDirs(options.flashFile);
    std::string why;
    if (overPty) {
        pty = std::make_unique<devsim::DeviceSimulator>(options);
        why = pty->Start();
        com = static_cast<int>(pty->ComNumber());
        // sim is a non-owning pointer to whichever device runs; the unique_ptr keeps ownership.
        sim = pty.get();
    } else {
        linked = std::make_unique<devsim::LinkedDevice>(options);
        why = linked->Start();
        com = static_cast<int>(linked->ComNumber());
        sim = linked.get();
    }
    // An empty string from Start means the device started; a COM number of 0 fails the assertion
    // before OpenPort is tried.
    ASSERT_EQ(why, "");
    ASSERT_NE(com, 0);
    // Callbacks are registered before OpenPort, so reports from opening and connecting are
    // captured too.
    engine->RegisterCallbackForProgress(OnProgress, &seen);
    engine->RegisterCallbackForError(OnError, &seen);
    engine->RegisterCallbackForInfo(OnInfo, &seen);
    ASSERT_EQ(engine->OpenPort(com, 115200), 0) << seen.AllTexts();
    if (connect) {
        ASSERT_EQ(engine->CheckConnect(), 0) << seen.AllTexts();
    }
}

void FbtDeviceTest::SetFaults(const devsim::FaultOptions& faults) {
    if (pty) pty->SetFaults(faults);
    if (linked) linked->SetFaults(faults);
}

void FbtDeviceTest::Stop() {
    // The engine port closes first, then whichever device exists stops. Both pointers are reset,
    // so a later Boot starts with no device.
    if (engine) engine->ClosePort();
    if (pty) pty->Stop();
    if (linked) linked->Stop();
    pty.reset();
    linked.reset();
    sim = nullptr;
}

void FbtDeviceTest::Reboot() {
    Stop();
    // The last options are copied with faults cleared and the previous COM number pinned, so the
    // device returns on the same port and flash file.
    devsim::DeviceOptions healthy = options;
    healthy.faults = {};
    healthy.comNumber = static_cast<unsigned>(com);
    seen = {};
    Boot(healthy);
}

void FbtDeviceTest::LoadDevice(const std::vector<uint8_t>& image) {
    // The order matters, because later loads overwrite parts of the image. The image goes at 0,
    // then 0xE000 bytes of pattern 91 fill 0x2000 to 0x10000. Pattern 92 fills 0x3FE000 to the
    // 0x400000 end, which is 0x2000 bytes.
    ASSERT_TRUE(sim->LoadFlash(0, image));
    ASSERT_TRUE(sim->LoadFlash(0x2000, testsupport::Pattern(91, 0xE000)));
    ASSERT_TRUE(sim->LoadFlash(kRestoreKeyAt, testsupport::Pattern(92, kFlash - kRestoreKeyAt)));
}

void FbtDeviceTest::TearDown() {
    Stop();
    // Real time is restored only for the linked device, and only after Stop.
    if (!overPty) plat::UseRealTime();
    flashtest::FlashTest::TearDown();
}

}  // namespace fbttest

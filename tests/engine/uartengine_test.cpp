// CUartEngine's own flows against the simulated device over a pseudo-terminal: retried power
// tests and I/O banks relayed to the device, partition writes and reads with both tables renewed,
// erase, update packages, launch flags, the OTP record, and faults of the link.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devsim/devicesimulator.h"
#include "engine/vantric.h"
#include "image/fimbrel.h"
#include "platform/fileutil.h"
#include "tests/engine/fbtdevicefixture.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tests/support/testfolder.h"
#include "tests/tolvane/devicefixture.h"
#include "tolvane/wire/commands.h"
#include "tolvane/wire/payload.h"
#include "tolvane/wire/testcalls.h"

namespace {

using devsim::CannedAnswer;
using devsim::DeviceOptions;
using devsim::OpKind;
using fbttest::kFlash;
using testsupport::AllBytes;
using testsupport::Slice;
using testsupport::Val;

// Info callback: it appends each text and its level to the Captured record passed as context, for
// the tests to check afterwards.
int OnInfo(char* text, unsigned short level, void* context) {
    auto* c = static_cast<tolvanetest::Captured*>(context);
    c->texts.emplace_back(text);
    c->levels.push_back(level);
    return 0;
}

// Error callback: codes and ports are kept in the order reported, so errors.back() is the most
// recent one.
int OnError(int code, int port, void* context) {
    static_cast<tolvanetest::Captured*>(context)->errors.emplace_back(code, port);
    return 0;
}

class UartEngineTest : public flashtest::FlashTest {
protected:
    // Starts a simulator whose flash file is in the test folder unless the options name one. The
    // engine then gets the second SetParent call, which the record flows need. Both callbacks are
    // registered before OpenPort at 115200, so messages from opening the port are captured too.
    void Boot(DeviceOptions options = {}) {
        if (options.flashFile.empty()) options.flashFile = testsupport::InTest("device/flash.bin");
        plat::MakeParentDirs(options.flashFile);
        sim = std::make_unique<devsim::DeviceSimulator>(std::move(options));
        ASSERT_EQ(sim->Start(), "");
        ASSERT_EQ(engine->SetParent(nullptr, true), 0);
        engine->RegisterCallbackForInfo(OnInfo, &seen);
        engine->RegisterCallbackForError(OnError, &seen);
        ASSERT_EQ(engine->OpenPort(static_cast<int>(sim->ComNumber()), 115200, 0), 0) << seen.AllTexts();
    }
    void TearDown() override {
        // The engine is destroyed first, so its port is released while the simulator is still
        // running.
        engine.reset();
        if (sim) sim->Stop();
        flashtest::FlashTest::TearDown();
    }
    // A device holding image, a boot-protect record with scramble flags, and other boot records.
    void LoadDevice(const std::vector<uint8_t>& image, uint8_t scrambleFlags = 0) {
        // The image goes at flash 0. Then a 0xE000-byte patterned block, starting with the protect
        // record, is written at 0x2000 over whatever the image held there.
        ASSERT_TRUE(sim->LoadFlash(0, image));
        std::vector<uint8_t> boot = testsupport::Pattern(91, 0xE000);
        const auto protect = testsupport::ProtectFile(testsupport::ProtectRecord(scrambleFlags, "code"));
        std::copy(protect.begin(), protect.end(), boot.begin());
        ASSERT_TRUE(sim->LoadFlash(0x2000, boot));
    }
    // The device's two tables: both parse, and are the same.
    KSYS_GLOBAL_PARTITION_INFO DeviceTable() {
        const auto tables = sim->ReadFlash(0, 0x2000);
        EXPECT_EQ(Slice(tables, 0, 0x1000), Slice(tables, 0x1000, 0x1000));
        CRawInfo info;
        EXPECT_EQ(info.rawParseGlobalPartition(tables.data(), 0x1000), 0);
        return *info.GetGlobalPartition();
    }
    // Keeps only the recorded test calls of one kind; the call's id is carried in the record's
    // address field.
    std::vector<devsim::OpRecord> Tests(wire::TestCall call) const {
        std::vector<devsim::OpRecord> ops;
        for (const auto& op : sim->Operations(OpKind::TestCall))
            if (op.address == static_cast<uint32_t>(call)) ops.push_back(op);
        return ops;
    }

    std::unique_ptr<CUartEngine> engine = std::make_unique<CUartEngine>();
    std::unique_ptr<devsim::DeviceSimulator> sim;
    tolvanetest::Captured seen;
};

// Ok answers with status 0 and an optional payload. Fails answers with status 1 and a two-byte
// payload. U32 packs a single value the way the wire writer does.
CannedAnswer Ok(std::vector<uint8_t> payload = {}) { return {0, std::move(payload)}; }
CannedAnswer Fails() { return {1, {'n', 'o'}}; }
std::vector<uint8_t> U32(uint32_t v) { return wire::PayloadWriter().U32(v).Take(); }

// Three answers are scripted for TestPower, but only two calls are recorded, which shows the
// rounds stop at the failing second one. With every TestPowerEx round passing, TestPower2 sends
// three calls.
TEST_F(UartEngineTest, PowerTestRoundsStopAtTheFirstFailureOnTheDevice) {
    DeviceOptions options;
    options.testAnswers[static_cast<uint16_t>(wire::TestCall::TestPower)] = {Ok(), Fails(), Ok()};
    options.testAnswers[static_cast<uint16_t>(wire::TestCall::TestPowerEx)] = {Ok()};
    Boot(options);
    EXPECT_NE(engine->TestPower(1, 2, 3, 4), 0);
    EXPECT_EQ(Tests(wire::TestCall::TestPower).size(), 2u);
    int first[2] = {5, 6};
    int second[2] = {7, 8};
    EXPECT_EQ(engine->TestPower2(1, first, second, 2), 0);
    EXPECT_EQ(Tests(wire::TestCall::TestPowerEx).size(), 3u);
}

// Both masks are set, so bank one is read and then bank two. The value ends as 0xF0, the second
// answer, which shows the later read is what the caller gets.
TEST_F(UartEngineTest, IoInputReadsBothBanksFromTheDevice) {
    DeviceOptions options;
    options.testAnswers[static_cast<uint16_t>(wire::TestCall::TestIO1)] = {Ok(U32(0x0F)), Ok(U32(0xF0))};
    options.testAnswers[static_cast<uint16_t>(wire::TestCall::TestIO)] = {Ok()};
    Boot(options);
    unsigned int value = 0;
    EXPECT_EQ(engine->TestIOInput(&value, 0x1, 0x2), 0);
    EXPECT_EQ(value, 0xF0u);
    EXPECT_EQ(Tests(wire::TestCall::TestIO1).size(), 2u);
    EXPECT_EQ(engine->TestIO(0, 0x4, true), 0);
    EXPECT_EQ(Tests(wire::TestCall::TestIO).size(), 1u);
}

TEST_F(UartEngineTest, EraseOfTopClearsItAndItsBackupAndRewritesBothTablesWithTheAddressesKept) {
    Boot();
    const auto built = fbttest::BuildImage(3);
    LoadDevice(built.bytes);
    const KSYS_PARTITION_RAW top = built.record.partition.raw[KSYS_PARTITION_TOP];
    const KSYS_PARTITION_RAW backup = built.record.partition.raw[KSYS_PARTITION_TOP_BACKUP];
    ASSERT_GT(Val(top.capacity), 0);
    ASSERT_GT(Val(backup.capacity), 0);
    ASSERT_FALSE(AllBytes(sim->ReadFlash(top.address, top.length), 0, top.length, 0xFF));

    ASSERT_EQ(engine->EraseFlash(KSYS_PARTITION_TOP), 0) << seen.AllTexts();
    // The room is capacity times 4096 bytes, so a capacity of 2 covers 8192 bytes, whatever the
    // entry's length.
    const uint32_t topRoom = top.capacity * 4096u;
    const uint32_t backupRoom = backup.capacity * 4096u;
    EXPECT_TRUE(AllBytes(sim->ReadFlash(top.address, topRoom), 0, topRoom, 0xFF));
    EXPECT_TRUE(AllBytes(sim->ReadFlash(backup.address, backupRoom), 0, backupRoom, 0xFF));
    const KSYS_PARTITION_RAW bt = built.record.partition.raw[KSYS_PARTITION_BT];
    EXPECT_EQ(sim->ReadFlash(bt.address, bt.length), Slice(built.bytes, bt.address, bt.length));

    // Entries 0 and 4 keep only their address, and bytes 4 to 29 of each entry are zeroed. Entry 1
    // must stay byte for byte as built.
    const KSYS_GLOBAL_PARTITION_INFO table = DeviceTable();
    for (unsigned index : {0u, 4u}) {
        SCOPED_TRACE(index);
        const KSYS_PARTITION_RAW& e = table.partition.raw[index];
        EXPECT_EQ(Val(e.address), Val(built.record.partition.raw[index].address));
        EXPECT_TRUE(AllBytes(testsupport::BytesOf(e), 4, 26, 0));
    }
    EXPECT_EQ(std::memcmp(&table.partition.raw[1], &built.record.partition.raw[1], sizeof(KSYS_PARTITION_RAW)), 0);
}

// Indexes 2, 3, 7 and 10 are refused. The log is cleared after Boot, so any device traffic caused
// by the erases would show.
TEST_F(UartEngineTest, EraseRefusesTheDspEckAndTudWithoutTouchingTheDevice) {
    Boot();
    sim->ClearOperations();
    for (unsigned char index : {2, 3, 7, 10}) EXPECT_EQ(engine->EraseFlash(index), 1) << int(index);
    EXPECT_TRUE(sim->Operations().empty());
}

// TOP moved to 0x3F0000 with capacity 0x100 claims 0x100 × 4096 = 0x100000 bytes, ending at
// 0x4F0000, beyond the flash. The erase is therefore refused before any erase command is sent, and
// its error text is reported.
TEST_F(UartEngineTest, EraseRefusesAnEntryWhoseRoomPassesTheFlash) {
    Boot();
    auto built = fbttest::BuildImage(4);
    KSYS_GLOBAL_PARTITION_INFO record = built.record;
    record.partition.raw[KSYS_PARTITION_TOP].address = 0x3F0000;
    record.partition.raw[KSYS_PARTITION_TOP].capacity = 0x100;
    record = fbttest::Sealed(record);
    LoadDevice(fbttest::TablesOf(record, record));
    sim->ClearOperations();
    EXPECT_EQ(engine->EraseFlash(KSYS_PARTITION_TOP), 1);
    EXPECT_TRUE(sim->Operations(OpKind::EraseFlash).empty());
    EXPECT_TRUE(seen.HasText("Erase flash error.")) << seen.AllTexts();
}

// An update package whose TOP entry is empty: TOP and its backup stay, every other pool is
// written over its whole room, and the package's table goes to the device.
TEST_F(UartEngineTest, UpdatePackageWithAnEmptyTopSkipsTopAndItsBackup) {
    Boot();
    const auto built = fbttest::BuildImage(5);
    KSYS_GLOBAL_PARTITION_INFO record = built.record;
    record.partition.raw[KSYS_PARTITION_TOP].length = 0;
    record = fbttest::Sealed(record);
    std::vector<uint8_t> package = built.bytes;
    const auto tables = fbttest::TablesOf(record, record);
    std::copy(tables.begin(), tables.end(), package.begin());
    const std::string path = testsupport::WriteSource("update.pkg", package);

    // The device holds an older image with other contents everywhere.
    std::vector<uint8_t> old(kFlash, 0x00);
    const auto oldTables = fbttest::TablesOf(built.record, built.record);
    std::copy(oldTables.begin(), oldTables.end(), old.begin());
    LoadDevice(old);

    ASSERT_EQ(engine->WriteImage4(const_cast<char*>(path.c_str()), LOAD_TYPE_OTA), 0) << seen.AllTexts();
    const KSYS_PARTITION_RAW* raw = record.partition.raw;
    // Entries 0 and 4 are TOP and its backup, and they must still hold the old zero bytes across
    // their whole room.
    for (unsigned index : {0u, 4u}) {
        const uint32_t room = raw[index].capacity * 4096u;
        EXPECT_TRUE(AllBytes(sim->ReadFlash(raw[index].address, room), 0, room, 0x00)) << index;
    }
    // Each other entry must match the package over its full room, not just its length.
    for (unsigned index : {1u, 5u, 2u, 6u, 3u, 7u, 8u, 9u}) {
        const uint32_t room = raw[index].capacity * 4096u;
        EXPECT_EQ(sim->ReadFlash(raw[index].address, room), Slice(package, raw[index].address, room)) << index;
    }
    const KSYS_GLOBAL_PARTITION_INFO table = DeviceTable();
    // The device's table carries the package's TOP length of 0 and the package's BT crc32.
    EXPECT_EQ(Val(table.partition.raw[KSYS_PARTITION_TOP].length), 0u);
    EXPECT_EQ(Val(table.partition.raw[KSYS_PARTITION_BT].crc32), Val(raw[KSYS_PARTITION_BT].crc32));
}

TEST_F(UartEngineTest, UpdatePackageShorterThanItsTableIsRefusedBeforeAnyWrite) {
    Boot();
    const auto built = fbttest::BuildImage(6);
    LoadDevice(built.bytes);
    // The package ends inside BT.
    const KSYS_PARTITION_RAW& bt = built.record.partition.raw[KSYS_PARTITION_BT];
    // The package stops 0x1000 bytes past the start of BT, so it cannot hold the BT entry.
    std::vector<uint8_t> package(built.bytes.begin(), built.bytes.begin() + bt.address + 0x1000);
    const std::string path = testsupport::WriteSource("short.pkg", package);
    sim->ClearOperations();
    EXPECT_EQ(engine->WriteImage4(const_cast<char*>(path.c_str()), LOAD_TYPE_OTA), 1);
    // TOP and its backup fit and are written; nothing from BT on.
    for (const auto& op : sim->Operations(OpKind::WriteFlash)) EXPECT_LT(op.address, Val(bt.address));
    // This failure text is checked in the fixture's log, not in the info callback texts.
    EXPECT_TRUE(Logged("ERROR: partition is beyond the package.\n"));
}

TEST_F(UartEngineTest, PartitionWrittenAndReadBack) {
    Boot();
    const auto built = fbttest::BuildImage(7);
    LoadDevice(built.bytes);
    // A 90000-byte file for BT. Both renewed tables must keep BT's address and its backup's
    // address, and the backup must hold the same length and bytes as BT.
    const auto file = testsupport::PartitionFile(90000, {"BT"}, 77);
    const std::string path = testsupport::WriteSource("newbt.bin", file);
    ASSERT_EQ(engine->WriteImage4(const_cast<char*>(path.c_str()), LOAD_TYPE_BT), 0) << seen.AllTexts();

    const KSYS_GLOBAL_PARTITION_INFO table = DeviceTable();
    const KSYS_PARTITION_RAW& bt = table.partition.raw[KSYS_PARTITION_BT];
    const KSYS_PARTITION_RAW& backup = table.partition.raw[KSYS_PARTITION_BT_BACKUP];
    EXPECT_EQ(Val(bt.address), Val(built.record.partition.raw[KSYS_PARTITION_BT].address));
    EXPECT_EQ(Val(backup.address), Val(built.record.partition.raw[KSYS_PARTITION_BT_BACKUP].address));
    EXPECT_EQ(Val(backup.length), Val(bt.length));
    EXPECT_EQ(sim->ReadFlash(backup.address, bt.length), sim->ReadFlash(bt.address, bt.length));
    // The protect record read takes 1 KiB at 0x2000.
    bool readProtect = false;
    for (const auto& op : sim->Operations(OpKind::ReadFlash))
        readProtect = readProtect || (op.address == 0x2000 && op.length == 1024);
    EXPECT_TRUE(readProtect);

    char out[260] = {};
    // ReadImage4 saves BT into Read/newbt.bin under the temp folder, writes that path into out,
    // and the file's bytes must equal the file that was written.
    ASSERT_EQ(engine->ReadImage4(out, LOAD_TYPE_BT), 0) << seen.AllTexts();
    EXPECT_EQ(std::string(out), testsupport::TempPath("Read/newbt.bin"));
    EXPECT_EQ(testsupport::ReadBytes(out), file);

    // 1180 bytes of table are expected. The 0xEE fill makes any byte left unwritten fail the
    // comparison.
    unsigned char tables[1180];
    std::memset(tables, 0xEE, sizeof tables);
    ASSERT_EQ(engine->ReadGlobalPartition(tables), 0);
    EXPECT_EQ(std::memcmp(tables, &table.partition, sizeof tables), 0);
}

// The whole flash goes to Read/Flash.nfi. The restore key is the 1024 bytes at 0x3FE000: it is
// saved to ECK/key.bin, and WriteRestoreKey writes that file back to the same address.
TEST_F(UartEngineTest, WholeFlashReadAndRestoreKeyGoThroughTheirAddresses) {
    Boot();
    const auto built = fbttest::BuildImage(8);
    LoadDevice(built.bytes);
    ASSERT_TRUE(sim->LoadFlash(0x3FE000, testsupport::Pattern(12, 1024)));
    char out[260] = {};
    ASSERT_EQ(engine->ReadImage4(out, LOAD_TYPE_FLASH), 0);
    EXPECT_EQ(std::string(out), testsupport::TempPath("Read/Flash.nfi"));
    EXPECT_EQ(testsupport::ReadBytes(out), sim->FlashDump());

    ASSERT_EQ(engine->ReadRestoreKey(), 0);
    EXPECT_EQ(testsupport::ReadBytes(testsupport::TempPath("ECK/key.bin")), testsupport::Pattern(12, 1024));
    testsupport::WriteBytes(testsupport::TempPath("ECK/key.bin"), testsupport::Pattern(13, 1024));
    ASSERT_EQ(engine->WriteRestoreKey(), 0);
    EXPECT_EQ(sim->ReadFlash(0x3FE000, 1024), testsupport::Pattern(13, 1024));
}

// The OTP record sits at offset 0x1000 of the OTP and takes 0x400 bytes. ReadOTPInfo saves a
// 1024-byte file with the record at its start. After the erase the area reads all 0xFF, the read
// fails as invalid, and no protect.bin remains.
TEST_F(UartEngineTest, OtpRecordWrittenReadAndErased) {
    Boot();
    const auto record = testsupport::BytesOf(testsupport::ProtectRecord(0x10, "otp"));
    testsupport::WriteBytes(testsupport::TempPath("protect.bin"), record);
    ASSERT_EQ(engine->WriteOTPInfo(), 0) << seen.AllTexts();
    EXPECT_EQ(Slice(sim->Otp(), 0x1000, record.size()), record);

    // protect.bin is removed first, so the file checked below can only have come from ReadOTPInfo.
    plat::RemoveFile(testsupport::TempPath("protect.bin"));
    ASSERT_EQ(engine->ReadOTPInfo(), 0) << seen.AllTexts();
    const auto saved = testsupport::ReadBytes(testsupport::TempPath("protect.bin"));
    ASSERT_EQ(saved.size(), 1024u);
    EXPECT_EQ(Slice(saved, 0, record.size()), record);

    ASSERT_EQ(engine->EraseOTPInfo(), 0);
    EXPECT_TRUE(AllBytes(sim->Otp(), 0x1000, 0x400, 0xFF));
    EXPECT_NE(engine->ReadOTPInfo(), 0);
    EXPECT_TRUE(seen.HasText("Boot protect info is invalid.")) << seen.AllTexts();
    EXPECT_FALSE(plat::FileExists(testsupport::TempPath("protect.bin")));
}

TEST_F(UartEngineTest, OtpWriteRefusesAFileThatIsNoProtectRecord) {
    Boot();
    // 81 bytes is the size of a protect record, but this pattern does not parse as one. The second
    // refusal below comes from having no file at all; neither attempt reaches the OTP.
    testsupport::WriteBytes(testsupport::TempPath("protect.bin"), testsupport::Pattern(3, 81));
    sim->ClearOperations();
    EXPECT_NE(engine->WriteOTPInfo(), 0);
    EXPECT_TRUE(seen.HasText("Parse boot protect info failed.")) << seen.AllTexts();
    plat::RemoveFile(testsupport::TempPath("protect.bin"));
    EXPECT_NE(engine->WriteOTPInfo(), 0);
    EXPECT_TRUE(seen.HasText("Load boot protect file is failed.")) << seen.AllTexts();
    EXPECT_TRUE(sim->Operations(OpKind::Otp).empty());
}

TEST_F(UartEngineTest, ProtectInfoIsSavedAsTheDeviceHandsItOut) {
    Boot();
    const auto built = fbttest::BuildImage(9);
    // Scramble flags of 0x20 in the device's record must come back unchanged in the first 81 bytes
    // of the saved file, whose size may be anywhere from 81 to 1024.
    LoadDevice(built.bytes, 0x20);
    ASSERT_EQ(engine->GetProtectInfo(), 0) << seen.AllTexts();
    const auto saved = testsupport::ReadBytes(testsupport::TempPath("protect.bin"));
    ASSERT_GE(saved.size(), 81u);
    ASSERT_LE(saved.size(), 1024u);
    EXPECT_EQ(Slice(saved, 0, 81), testsupport::BytesOf(testsupport::ProtectRecord(0x20, "code")));
}

TEST_F(UartEngineTest, UniqueIdAndBindingOverTheDevice) {
    DeviceOptions options;
    options.chipUniqueId = testsupport::Pattern(21, 32);
    Boot(options);
    unsigned char id[KX_UNIQUE_ID_MAX] = {};
    unsigned int length = 0;
    ASSERT_EQ(engine->ReadUniqueID(id, &length), 0);
    EXPECT_EQ(std::vector<uint8_t>(id, id + length), options.chipUniqueId);
    ASSERT_EQ(engine->BindingFLASH(1), 0);
    ASSERT_EQ(sim->Bindings().size(), 1u);
    // Mode 1 binds with byte 2 followed by bytes 16 to 23 of the 32-byte chip id, nine bytes in
    // all.
    std::vector<uint8_t> expected = {2};
    const auto tail = Slice(options.chipUniqueId, 16, 8);
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(sim->Bindings()[0], expected);
    EXPECT_EQ(engine->CheckLoadFileType(), 7);
}

TEST_F(UartEngineTest, LaunchFlagRenewsBothTables) {
    Boot();
    const auto built = fbttest::BuildImage(10);
    LoadDevice(built.bytes);
    // Clearing the MBT launch flag must reach both tables, since DeviceTable requires A and B to
    // be equal.
    ASSERT_EQ(engine->WriteLaunchFlag(0, nullptr), 0) << seen.AllTexts();
    const KSYS_GLOBAL_PARTITION_INFO table = DeviceTable();
    EXPECT_EQ(Val(table.partition.raw[KSYS_PARTITION_MBT].launchFlag), 0);
}

// A refused copy of table B over table A: the table file goes to address 0 and the call succeeds.
TEST_F(UartEngineTest, FailedTableCopyWritesTheTableAtZero) {
    DeviceOptions options;
    options.faults.refuseCommand = static_cast<int>(wire::Command::FlashCopy);
    Boot(options);
    const auto built = fbttest::BuildImage(11);
    KSYS_GLOBAL_PARTITION_INFO stale = built.record;
    // The 0x5A flag in the stale tables shows whether the renewed table actually reached address
    // 0.
    stale.partition.raw[KSYS_PARTITION_MBT].launchFlag = 0x5A;
    stale = fbttest::Sealed(stale);
    LoadDevice(fbttest::TablesOf(stale, stale));
    ASSERT_EQ(engine->WriteLaunchFlag(0, nullptr), 0) << seen.AllTexts();
    EXPECT_FALSE(sim->Operations(OpKind::CopyFlash).empty());
    const KSYS_GLOBAL_PARTITION_INFO table = DeviceTable();
    EXPECT_EQ(Val(table.partition.raw[KSYS_PARTITION_MBT].launchFlag), 0);
}

// A failed write of table B ends the call before B is copied over A, so A stays as it was.
TEST_F(UartEngineTest, FailedTableWriteKeepsTableA) {
    DeviceOptions options;
    Boot(options);
    const auto built = fbttest::BuildImage(12);
    LoadDevice(built.bytes);
    devsim::FaultOptions faults;
    faults.refuseCommand = static_cast<int>(wire::Command::WriteFlash);
    sim->SetFaults(faults);
    sim->ClearOperations();
    EXPECT_NE(engine->WriteLaunchFlag(0, nullptr), 0);
    EXPECT_TRUE(sim->Operations(OpKind::CopyFlash).empty());
    // Table A must still equal the first 4 KiB of the image as loaded.
    EXPECT_EQ(sim->ReadFlash(0, 0x1000), Slice(built.bytes, 0, 0x1000));
}

// With flash reads refused, each flow fails at its table read, so no erase or write ever reaches
// the device.
TEST_F(UartEngineTest, RefusedTableReadEndsTheFlowsWithTheirFailure) {
    DeviceOptions options;
    options.faults.refuseCommand = static_cast<int>(wire::Command::ReadFlash);
    Boot(options);
    unsigned char tables[1180];
    EXPECT_NE(engine->ReadGlobalPartition(tables), 0);
    EXPECT_TRUE(seen.HasText("Read Global Partition Info failed.")) << seen.AllTexts();
    EXPECT_NE(engine->EraseFlash(KSYS_PARTITION_BT), 0);
    EXPECT_NE(engine->WriteLaunchFlag(1, nullptr), 0);
    char out[260] = {};
    EXPECT_NE(engine->ReadImage4(out, LOAD_TYPE_BT), 0);
    EXPECT_TRUE(sim->Operations(OpKind::EraseFlash).empty());
    EXPECT_TRUE(sim->Operations(OpKind::WriteFlash).empty());
}

// The line hangs up in the middle of a partition write: the call fails (the link is reported
// lost) instead of waiting for a device that is gone.
TEST_F(UartEngineTest, CutLinkEndsAPartitionWriteWithAFailure) {
    Boot();
    const auto built = fbttest::BuildImage(13);
    LoadDevice(built.bytes);
    const auto file = testsupport::PartitionFile(200000, {"BT"}, 5);
    const std::string path = testsupport::WriteSource("bt.bin", file);
    devsim::FaultOptions faults;
    // The line is cut after eight frames, well inside a write of 200000 bytes.
    faults.cutAfterFrames = 8;
    sim->SetFaults(faults);
    EXPECT_NE(engine->WriteImage4(const_cast<char*>(path.c_str()), LOAD_TYPE_BT), 0);
    EXPECT_TRUE(sim->LinkCut());
    EXPECT_FALSE(seen.texts.empty());
}

// A device that stops answering: the call gives up after its retries with the flow's failure
// and the lost link reported, instead of waiting for the device.
TEST_F(UartEngineTest, SilentDeviceEndsTheCallWithItsFailure) {
    Boot();
    devsim::FaultOptions faults;
    faults.stallAtFrame = 1;
    // A stall of 600000 ms far outlasts any test run, so the test ends only if GetProtectInfo
    // gives up. It must return 1, report the read error, and report TOLVANE_ERROR_NO_REPLY last.
    faults.stallMs = 600000;
    sim->SetFaults(faults);
    EXPECT_EQ(engine->GetProtectInfo(), 1);
    EXPECT_TRUE(seen.HasText("Read boot protect info error.")) << seen.AllTexts();
    ASSERT_FALSE(seen.errors.empty());
    EXPECT_EQ(seen.errors.back().first, TOLVANE_ERROR_NO_REPLY);
}

}  // namespace

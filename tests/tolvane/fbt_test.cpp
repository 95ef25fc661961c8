/*
 * Runs the boot-loader object CPtlFbt against the fixture's simulated device and checks each
 * operation twice: by its return code and by the simulator's own state (flash contents, keys,
 * flash select, baud rate and the operations the device recorded). Each test boots through
 * DeviceTest, optionally with DeviceOptions choosing chip, boot version or flash select, and the
 * fixture collects texts, progress values and error-routine calls into seen. Most calls return 0
 * on success and 1 on failure; a refusal from the device adds text but no error-routine call,
 * which only port failures make.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "internal/crc.h"
#include "platform/clock.h"
#include "tests/tolvane/devicefixture.h"
#include "tolvane/wire/commands.h"

namespace tolvanetest {
namespace {

using devsim::ChipModel;
using devsim::DeviceOptions;
using devsim::OpKind;

constexpr uint32_t kKiB = 1024;

// Computes CRC32 over the whole vector with the same routine the tests compare against
// FBT_FlashCheck.
uint32_t Crc(const std::vector<uint8_t>& data) { return CRC32_CALC(data.data(), static_cast<uint32_t>(data.size())); }

class FbtTest : public DeviceTest {};

// Boots with a chosen chip, boot version and flash select, then reads each of them back through
// the object.
TEST_F(FbtTest, IdentifiesTheDevice) {
    DeviceOptions o;
    o.chip = ChipModel::RK80P1;
    o.bootVersion = {3, 1, 4, 1, 5, 9};
    o.flashSelect = 2;
    Boot(o);

    unsigned char version[32] = {};
    ASSERT_EQ(fbt.FBT_GetBootVersion(version), 0);
    EXPECT_EQ(0, std::memcmp(version, o.bootVersion.data(), 6));

    unsigned char regs[128] = {};
    // A 12-word register read must start with "BOOT"; the next call shows that 33 words is
    // refused.
    ASSERT_EQ(fbt.FBT_ReadRegsV2(0x4000A8F4, 12, regs), 0);
    EXPECT_EQ(0, std::strncmp(reinterpret_cast<char*>(regs), "BOOT", 4));
    EXPECT_EQ(fbt.FBT_ReadRegsV2(0x4000A8F4, 33, regs), 1);  // more words than a register read holds

    // A guard around the 32 bytes the caller has.
    unsigned char id[40];
    // 0xEE fills the buffer, so any byte written past the reported length would show up in the
    // loop below.
    std::memset(id, 0xEE, sizeof id);
    unsigned int length = 0;
    ASSERT_EQ(fbt.FBT_GetFlashID(id, &length), 0);
    // The ID's length must fall between 16 and 32 bytes, within the 32 bytes the caller has.
    ASSERT_GE(length, 16u);
    ASSERT_LE(length, 32u);
    EXPECT_EQ(id[0], 0xEF);
    EXPECT_EQ(id[2], 0x16);  // 4 MiB
    // The simulator's unique ID follows the first four ID bytes.
    EXPECT_EQ(0, std::memcmp(id + 4, o.uniqueId.data(), o.uniqueId.size()));
    for (size_t i = length; i < sizeof id; ++i) EXPECT_EQ(id[i], 0xEE) << i;
    // A null length pointer is accepted, and the ID is still read.
    EXPECT_EQ(fbt.FBT_GetFlashID(id, nullptr), 0);

    unsigned char sel = 0;
    ASSERT_EQ(fbt.FBT_GetFlashSel(&sel), 0);
    EXPECT_EQ(sel, 2);
    // The new select is checked both through the object and in the simulator.
    ASSERT_EQ(fbt.FBT_SetFlashSel(5), 0);
    ASSERT_EQ(fbt.FBT_GetFlashSel(&sel), 0);
    EXPECT_EQ(sel, 5);
    EXPECT_EQ(sim->FlashSelect(), 5);
    // FBT_PortIsOpen returns 0 while a port is open; the port-error test below gets 1 from an
    // object with nothing open.
    EXPECT_EQ(fbt.FBT_PortIsOpen(), 0);
}

// On this chip the first register read may fail or return something other than "BOOT", and either
// is accepted; the older read at 0x7CF0 must succeed. No text may be logged, because the first
// read is a probe.
TEST_F(FbtTest, TheOlderChipAnswersOnlyItsOwnRegister) {
    DeviceOptions o;
    o.chip = ChipModel::RK70P;
    Boot(o);
    unsigned char regs[128] = {};
    const int first = fbt.FBT_ReadRegsV2(0x4000A8F4, 12, regs);
    EXPECT_TRUE(first == 1 || std::strncmp(reinterpret_cast<char*>(regs), "BOOT", 4) != 0);
    ASSERT_EQ(fbt.FBT_ReadRegs(0x7CF0, 12, regs), 0);
    EXPECT_EQ(0, std::strncmp(reinterpret_cast<char*>(regs), "BOOT", 4));
    EXPECT_TRUE(seen.texts.empty()) << seen.AllTexts();  // a probe, not a failure
}

TEST_F(FbtTest, ReadsTheProtectRecordAndKeys) {
    Boot();
    // An 81-byte record loaded at 0x2000 is what FBT_GetProtectInfo must return.
    const auto record = Random(81, 7);
    ASSERT_TRUE(sim->LoadFlash(0x2000, record));
    unsigned char buf[81] = {};
    ASSERT_EQ(fbt.FBT_GetProtectInfo(buf), 0);
    EXPECT_EQ(0, std::memcmp(buf, record.data(), 81));

    unsigned char mac[6] = {1, 2, 3, 4, 5, 6};
    // Key 2 is written, read back and compared with the simulator's key store; key 384 does not
    // exist, so it fails with "not found" text but no error-routine call.
    ASSERT_EQ(fbt.FBT_WriteKey(2, 6, mac), 0);
    unsigned char back[6] = {};
    ASSERT_EQ(fbt.FBT_ReadKey(2, 6, back), 0);
    EXPECT_EQ(0, std::memcmp(mac, back, 6));
    EXPECT_EQ(sim->Key(2).value_or(std::vector<uint8_t>()), std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(fbt.FBT_ReadKey(384, 64, back), 1);  // no such key
    EXPECT_TRUE(seen.HasText("not found")) << seen.AllTexts();
    EXPECT_TRUE(seen.errors.empty());
}

struct EraseCase {
    uint32_t address;
    uint32_t length;
    bool allowed;
};

TEST_F(FbtTest, KeepsTheEraseRules) {
    Boot();
    // The rows pair allowed ranges with refused neighbours: a start off a 4 KiB boundary, one byte
    // over 0x80000, a range from 0x11000 ending at 0x20000 against one running 0x1000 further, and
    // ranges near the 4 MiB end, one of which runs past it.
    const EraseCase cases[] = {
        {0x1000, 0x1000, true},      {0x800, 0x1000, false},     {0, 0x80000, true},
        {0, 0x80001, false},         {0x11000, 0xF000, true},    {0x11000, 0x10000, false},
        {0x20000, 0x21000, true},    {0x3FE000, 1024, true},     {0x3FF000, 0x2000, false},
    };
    for (const EraseCase& c : cases) {
        // Texts are cleared for each row, so a refused row's text can only come from that row's
        // call.
        seen.texts.clear();
        EXPECT_EQ(fbt.FBT_EraseFlash(c.address, c.length), c.allowed ? 0 : 1)
            << std::hex << c.address << "+" << c.length;
        if (!c.allowed) {
            EXPECT_FALSE(seen.texts.empty()) << std::hex << c.address;
        }
    }
    EXPECT_TRUE(seen.errors.empty());
}

TEST_F(FbtTest, EraseTouchesOnlyTheSectorsOfItsRange) {
    Boot();
    // With 4 KiB sectors, an erase of 0x1400 bytes ends 0x400 into the second sector, so the first
    // 0x2000 bytes become 0xFF and the next 0x2000 stay 0x00.
    ASSERT_TRUE(sim->LoadFlash(0, std::vector<uint8_t>(0x4000, 0x00)));
    ASSERT_EQ(fbt.FBT_EraseFlash(0, 0x1400), 0);  // part of the second sector: all of it goes
    EXPECT_EQ(sim->ReadFlash(0, 0x2000), std::vector<uint8_t>(0x2000, 0xFF));
    EXPECT_EQ(sim->ReadFlash(0x2000, 0x2000), std::vector<uint8_t>(0x2000, 0x00));
    // The last progress value must be 100, so a full erase reports completion.
    EXPECT_EQ(seen.progress.back(), 100);
}

TEST_F(FbtTest, WritesChecksAndReadsBack) {
    Boot();
    // 200 KiB plus 123 bytes, so the length is not a whole number of frames or sectors; it fits in
    // the 0x40000 bytes erased below.
    auto data = Random(200 * kKiB + 123, 3);
    std::fill(data.begin() + 5000, data.begin() + 40000, 0xFF);  // an erased stretch
    std::fill(data.begin() + 100, data.begin() + 110, 0xFF);     // a short run stays in its frame
    const uint32_t at = 0x10000;
    ASSERT_EQ(fbt.FBT_EraseFlash(at, 0x40000), 0);
    ASSERT_EQ(fbt.FBT_WriteFlash(at, data.data(), static_cast<uint32_t>(data.size())), 0) << seen.AllTexts();
    EXPECT_EQ(seen.progress.back(), 100);

    CPtlFile file;
    // The CRC comes from CPtlFile's routine over a copy of the data, so the device check is
    // matched against the file class's CRC as well.
    unsigned char* buffer = file.MallocFileBuffer(static_cast<unsigned>(data.size()));
    ASSERT_NE(buffer, nullptr);
    std::memcpy(buffer, data.data(), data.size());
    const uint32_t n = static_cast<uint32_t>(data.size());
    EXPECT_EQ(fbt.FBT_FlashCheck(at, n, file.GetFileCRC32(0, n)), 0);
    // Flipping the lowest bit of the CRC must make the check fail and log "flash check failed".
    EXPECT_EQ(fbt.FBT_FlashCheck(at, n, file.GetFileCRC32(0, n) ^ 1), 1);
    EXPECT_TRUE(seen.HasText("flash check failed")) << seen.AllTexts();

    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(fbt.FBT_ReadFlash(at, back.data(), static_cast<uint32_t>(back.size())), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(sim->ReadFlash(at, static_cast<uint32_t>(data.size())), data);

    // The erased stretch never crossed the line.
    uint64_t written = 0;
    // No recorded write may start inside the 35000-byte 0xFF stretch, shrunk by 64 bytes at each
    // end for the frames that cross its edges. The total written must be at least 30000 bytes less
    // than the data.
    for (const auto& op : sim->Operations(OpKind::WriteFlash)) {
        EXPECT_FALSE(op.address >= at + 5000 + 64 && op.address < at + 40000 - 64) << std::hex << op.address;
        written += op.length;
    }
    EXPECT_LT(written, data.size() - 30000);
}

TEST_F(FbtTest, AWriteIntoUnerasedFlashFailsItsCheck) {
    Boot();
    // The flash holds 0x0F and is not erased first, so the simulator keeps only bits both values
    // have set: the flash ends as data & 0x0F and the check fails even though the write returned
    // 0.
    ASSERT_TRUE(sim->LoadFlash(0x30000, std::vector<uint8_t>(0x1000, 0x0F)));
    const auto data = Random(0x1000, 9);
    ASSERT_EQ(fbt.FBT_WriteFlash(0x30000, data.data(), 0x1000), 0);
    EXPECT_EQ(fbt.FBT_FlashCheck(0x30000, 0x1000, Crc(data)), 1);
    std::vector<uint8_t> expect(data);
    for (auto& b : expect) b &= 0x0F;
    EXPECT_EQ(sim->ReadFlash(0x30000, 0x1000), expect);
}

TEST_F(FbtTest, CopyLeavesTheDestinationEqualToTheSource) {
    Boot();
    const auto table = Random(0x1000, 11);
    ASSERT_TRUE(sim->LoadFlash(0x1000, table));
    // The destination holds other data and is not erased first, yet after the copy it must equal
    // the source and pass its CRC check.
    ASSERT_TRUE(sim->LoadFlash(0, Random(0x1000, 12)));  // an old copy, not erased first
    ASSERT_EQ(fbt.FBT_FlashDataCopy(0, 0x1000, 0x1000), 0);
    EXPECT_EQ(sim->ReadFlash(0, 0x1000), table);
    EXPECT_EQ(fbt.FBT_FlashCheck(0, 0x1000, Crc(table)), 0);
}

TEST_F(FbtTest, SwitchesToEveryStationRateAndBack) {
    Boot();
    const auto data = Random(20 * kKiB, 5);
    ASSERT_EQ(fbt.FBT_EraseFlash(0x50000, 0x8000), 0);
    ASSERT_EQ(fbt.FBT_WriteFlash(0x50000, data.data(), static_cast<uint32_t>(data.size())), 0);
    // After each switch the simulator must be at the same rate and a read back must match; the
    // list ends at 115200, so the refused 57600 below leaves the link at 115200.
    for (int rate : {256000, 512000, 921600, 2000000, 3000000, 115200}) {
        ASSERT_EQ(fbt.FBT_SwitchBaudrate(rate), 0) << rate << "\n" << seen.AllTexts();
        EXPECT_EQ(sim->Baud(), static_cast<uint32_t>(rate));
        std::vector<uint8_t> back(data.size());
        ASSERT_EQ(fbt.FBT_ReadFlash(0x50000, back.data(), static_cast<uint32_t>(back.size())), 0) << rate;
        EXPECT_EQ(back, data) << rate;
    }
    EXPECT_EQ(fbt.FBT_SwitchBaudrate(57600), 1);
    EXPECT_EQ(sim->Baud(), 115200u);
}

TEST_F(FbtTest, ResetReturnsTheLinkTo115200) {
    Boot();
    ASSERT_EQ(fbt.FBT_SwitchBaudrate(921600), 0);
    // The reset's argument, 2, is recorded as the address of the Reset operation, and the device
    // returns to 115200 with no session.
    ASSERT_EQ(fbt.FBT_SoftReset(2), 0);
    EXPECT_EQ(sim->Baud(), 115200u);
    EXPECT_FALSE(sim->Connected());
    ASSERT_EQ(sim->Operations(OpKind::Reset).size(), 1u);
    EXPECT_EQ(sim->Operations(OpKind::Reset)[0].address, 2u);
    // The device waits for a new session; the object follows it to 115200.
    unsigned char version[32];
    // The first request fails because the device waits for a new session; FBT_CheckConnect opens
    // one, and the same request then succeeds.
    EXPECT_EQ(fbt.FBT_GetBootVersion(version), 1);
    EXPECT_EQ(fbt.FBT_CheckConnect(), 0);
    EXPECT_EQ(fbt.FBT_GetBootVersion(version), 0);
}

TEST_F(FbtTest, PortErrorsGoToTheErrorRoutine) {
    Boot();
    CPtlFbt second;
    Captured other;
    Capture(second, other);
    // The second object has its own capture, so its errors are counted apart from the fixture's.
    EXPECT_EQ(second.FBT_OpenPort(com, 115200), 1);  // held by the first object
    ASSERT_EQ(other.errors.size(), 1u);
    EXPECT_EQ(other.errors[0], std::make_pair(TOLVANE_ERROR_ACCESS_DENIED, com));
    EXPECT_EQ(second.FBT_PortIsOpen(), 1);

    EXPECT_EQ(second.FBT_OpenPort(250, 115200), 1);
    ASSERT_EQ(other.errors.size(), 2u);
    EXPECT_EQ(other.errors[1], std::make_pair(TOLVANE_ERROR_NOT_FOUND, 250));
    // Port 0 fails without a call to the error routine, unlike the held port and the missing port
    // 250.
    EXPECT_EQ(second.FBT_OpenPort(0, 115200), 1);
    EXPECT_EQ(other.errors.size(), 2u);
    unsigned char v[32];
    EXPECT_EQ(second.FBT_GetBootVersion(v), 1);  // nothing open
}

}  // namespace
}  // namespace tolvanetest

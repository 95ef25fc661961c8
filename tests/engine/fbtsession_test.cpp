/*
 * Drives a CFBTEngine against the simulated device of the FbtDeviceTest fixture and checks the
 * session calls: chip naming, flash size from the JEDEC id, port handling, boot version, flash id
 * and select, baud switching, fixed keys and the protect-info dump. Each test boots the simulator
 * with DeviceOptions and may refuse one wire command through FaultOptions. It then compares return
 * codes, output buffers, the simulator's recorded operations and the trace texts gathered in seen.
 * Loops over several device setups stop the session and replace engine with a fresh CFBTEngine
 * before the next Boot.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fileutil.h"
#include "tests/engine/fbtdevicefixture.h"
#include "tests/support/testfolder.h"
#include "tolvane/wire/commands.h"

namespace fbttest {
namespace {

using devsim::ChipModel;
using devsim::OpKind;

// Adds nothing to FbtDeviceTest; it gives these tests their own suite name while they share the
// fixture's Boot, Stop, sim, seen and engine.
class FbtSession : public FbtDeviceTest {};

// One simulated device per row: the chip model and register text the simulator answers with, the
// name GetChipVersion must put at the start of its buffer, and the return code it must give.
struct ChipCase {
    const char* what;
    ChipModel chip;
    std::string registerText;
    int readsRefused;  // register reads refused, 0 to 2, first window first
    std::string name;
    int result;
};

// The rows show the name comes from the chip model, that extra text after BOOT still gives the
// model, and that a lower-case "bootrom" is not taken as a match. The last row shows refused reads
// fall back to CHIP_unknown but return 1.
TEST_F(FbtSession, ChipNamesComeFromTheTwoRegisterWindows) {
    const ChipCase cases[] = {
        {"upper window answers", ChipModel::RK80P1, "", 0, "CHIP_RK80P1", 0},
        {"upper window answers with more after BOOT", ChipModel::RK80P1, "BOOTROM v9", 0, "CHIP_RK80P1", 0},
        {"lower window answers", ChipModel::RK70P, "", 0, "CHIP_RK70P", 0},
        {"lower window answers a lower-case text", ChipModel::RK70P, "bootrom", 0, "CHIP_unknown", 0},
        {"neither window has a boot text", ChipModel::Unknown, "", 0, "CHIP_unknown", 0},
        {"both reads refused", ChipModel::RK70P, "", 2, "CHIP_unknown", 1},
    };
    for (const ChipCase& c : cases) {
        SCOPED_TRACE(c.what);
        devsim::DeviceOptions o;
        o.chip = c.chip;
        o.registerText = c.registerText;
        // Any row with refused reads sets the same fault: ReadRegs refused with refuseOccurrence
        // 0. Only the "both reads refused" row takes this branch.
        if (c.readsRefused > 0) {
            o.faults.refuseCommand = static_cast<int>(wire::Command::ReadRegs);
            o.faults.refuseOccurrence = 0;
        }
        Boot(o);
        unsigned char out[32];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(engine->GetChipVersion(out), c.result);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), c.name.size()), c.name);
        EXPECT_EQ(out[c.name.size()], 0xEE) << "no terminator, nothing past the name";
        // Stopping and replacing the engine keeps the next row from seeing state from the previous
        // chip.
        Stop();
        engine = std::make_unique<CFBTEngine>();
    }
}

// Each row gives the id bytes the simulator reports, its real flash size, and the byte count
// GetFlashSize must return. The last row keeps a 4 MiB device but expects 0 because the maker byte
// is not recognised.
TEST_F(FbtSession, FlashSizeFollowsTheJedecId) {
    struct SizeCase {
        std::vector<uint8_t> jedec;
        uint32_t flashSize;
        unsigned int bytes;
    };
    const SizeCase cases[] = {
        {{0xEF, 0x40, 0x16}, 0x400000, 4194304},
        {{0xC8, 0x40, 0x15}, 0x200000, 2097152},
        {{0x1F, 0x07, 0x00}, 0x400000, 4194304},  // 2^7 x 32 KiB
        {{0x12, 0x40, 0x16}, 0x400000, 0},       // unknown maker
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(int(c.jedec[0]));
        devsim::DeviceOptions o;
        o.jedecId = c.jedec;
        o.flashSize = c.flashSize;
        // The flash file is chosen by the expected byte count, so the unknown-maker row loads
        // device/flash0.bin.
        o.flashFile = testsupport::InTest("device/flash" + std::to_string(c.bytes) + ".bin");
        Boot(o);
        EXPECT_EQ(engine->GetFlashSize(), c.bytes);
        // Even the row that returns 0 must not log the read error, which keeps an unknown maker
        // apart from a failed id read.
        EXPECT_FALSE(seen.HasText("Read flash id error.")) << seen.AllTexts();
        Stop();
        engine = std::make_unique<CFBTEngine>();
    }
}

// Faults are set after Boot so booting succeeds and only the later FlashId command is refused.
// Clearing seen makes back() the last text of this call: a zero size with an error-level "Read
// flash id error.".
TEST_F(FbtSession, FailedFlashIdReadGivesZeroAndItsText) {
    Boot();
    devsim::FaultOptions f;
    f.refuseCommand = static_cast<int>(wire::Command::FlashId);
    SetFaults(f);
    seen = {};
    EXPECT_EQ(engine->GetFlashSize(), 0u);
    ASSERT_FALSE(seen.texts.empty());
    EXPECT_EQ(seen.texts.back(), "Read flash id error.");
    EXPECT_EQ(seen.levels.back(), TRACE_LEVEL_ERROR);
}

TEST_F(FbtSession, PortZeroIsRefusedWithoutTouchingTheDevice) {
    Boot({}, false);
    engine->ClosePort();
    sim->ClearOperations();
    EXPECT_EQ(engine->OpenPort(0, 115200), 1);
    EXPECT_NE(engine->PortIsOpen(), 0);
    EXPECT_TRUE(sim->Operations().empty());
}

// Destory releases the line: a second engine can then open com and reach the device. Destory may
// be called again and still returns 0. Afterwards SetParent returns 1 and PortIsOpen reports the
// port as closed.
TEST_F(FbtSession, PortStateAndDestroyCloseTheLine) {
    Boot();
    EXPECT_EQ(engine->PortIsOpen(), 0);
    EXPECT_EQ(engine->SetParent(this), 0);
    EXPECT_EQ(engine->Destory(), 0);
    // The port is free again: a second engine opens it.
    CFBTEngine second;
    EXPECT_EQ(second.OpenPort(com, 115200), 0);
    EXPECT_EQ(second.CheckConnect(), 0);
    EXPECT_EQ(engine->Destory(), 0);
    EXPECT_EQ(engine->SetParent(this), 1);
    EXPECT_EQ(engine->PortIsOpen(), 1);
}

// The boot version is compared over its 5 bytes. GetFlashID returns 4 leading bytes followed by
// the unique id, so length is 4 plus the id size and only bytes from offset 4 on are compared.
TEST_F(FbtSession, BootVersionFlashIdAndFlashSelect) {
    devsim::DeviceOptions o;
    o.bootVersion = {3, 1, 4, 1, 5};
    Boot(o);
    unsigned char version[32] = {};
    EXPECT_EQ(engine->GetBootVersion(version), 0);
    EXPECT_EQ(std::vector<uint8_t>(version, version + 5), o.bootVersion);
    unsigned char id[64] = {};
    unsigned int length = 0;
    EXPECT_EQ(engine->GetFlashID(id, &length), 0);
    EXPECT_EQ(length, 4 + o.uniqueId.size());
    EXPECT_EQ(std::vector<uint8_t>(id + 4, id + length), o.uniqueId);
    EXPECT_EQ(engine->SetFlashSel(3), 0);
    unsigned char sel = 0;
    EXPECT_EQ(engine->GetFlashSel(&sel), 0);
    EXPECT_EQ(sel, 3);
    // CheckConnect at 921600 proves the link still works after the switch. The test then returns
    // to 115200 before the soft reset.
    EXPECT_EQ(engine->SwitchBaudrate(921600), 0);
    EXPECT_EQ(engine->CheckConnect(), 0);
    EXPECT_EQ(engine->SwitchBaudrate(115200), 0);
    EXPECT_EQ(engine->SoftReset(2), 0);
}

// Each row pairs an engine write and read (member pointers) with the key id and fixed length the
// simulator must see. For example, the MAC goes to key 2 as 6 bytes.
TEST_F(FbtSession, FixedKeysUseTheirIdsAndLengths) {
    Boot();
    struct KeyCase {
        int (CFBTEngine::*write)(unsigned char*);
        int (CFBTEngine::*read)(unsigned char*);
        uint16_t id;
        size_t length;
    };
    const KeyCase keys[] = {
        {&CFBTEngine::WriteMACFBT, &CFBTEngine::ReadMACFBT, 2, 6},
        {&CFBTEngine::WriteDeviceName, &CFBTEngine::ReadDeviceName, 3, 64},
        {&CFBTEngine::WriteTemperature, &CFBTEngine::ReadTemperature, 29, 52},
        {&CFBTEngine::WriteTxPowerTable, &CFBTEngine::ReadTxPowerTable, 326, 176},
        {&CFBTEngine::WriteFrequencyOffset, &CFBTEngine::ReadFrequencyOffset, 329, 4},
        {&CFBTEngine::WriteTopUserConfig, &CFBTEngine::ReadTopUserConfig, 384, 64},
    };
    for (const KeyCase& k : keys) {
        SCOPED_TRACE(k.id);
        std::vector<uint8_t> value = flashtest::Pattern(k.id, static_cast<uint32_t>(k.length));
        std::vector<uint8_t> buffer = value;
        // The source buffer runs on to 200 bytes of 0xEE. sim->Key must equal value exactly, which
        // proves only length bytes are sent.
        buffer.resize(200, 0xEE);
        EXPECT_EQ((engine.get()->*k.write)(buffer.data()), 0);
        EXPECT_EQ(sim->Key(k.id), value);
        std::vector<uint8_t> back(200, 0xEE);
        EXPECT_EQ((engine.get()->*k.read)(back.data()), 0);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + k.length), value);
        // The read buffer also starts as 0xEE, so the byte just past length must be untouched. For
        // the MAC that is back[6].
        EXPECT_EQ(back[k.length], 0xEE);
    }
    // WriteSingleKey and ReadSingleKey take the id and length from their arguments instead of a
    // fixed table.
    unsigned char single[3] = {7, 8, 9};
    EXPECT_EQ(engine->WriteSingleKey(500, 3, single), 0);
    unsigned char back[3] = {};
    EXPECT_EQ(engine->ReadSingleKey(500, 3, back), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(single, single + 3));
}

// The record loaded at flash 0x2000 comes back byte for byte in the temp protect.bin. With
// ProtectInfo refused, the call returns 1, the file left by the successful call is removed, and
// the last text is the error.
TEST_F(FbtSession, ProtectInfoGoesToTheTempFileAndAFailedReadLeavesNone) {
    Boot();
    KSYS_BOOT_PROTECT_INFO record = flashtest::ProtectRecord(0x20, "CODE");
    ASSERT_TRUE(sim->LoadFlash(0x2000, flashtest::BytesOf(record)));
    const std::string path = flashtest::TempPath("protect.bin");
    EXPECT_EQ(engine->GetProtectInfo(), 0);
    EXPECT_EQ(flashtest::ReadBytes(path), flashtest::BytesOf(record));

    devsim::FaultOptions f;
    f.refuseCommand = static_cast<int>(wire::Command::ProtectInfo);
    SetFaults(f);
    seen = {};
    EXPECT_EQ(engine->GetProtectInfo(), 1);
    EXPECT_FALSE(plat::FileExists(path));
    ASSERT_FALSE(seen.texts.empty());
    EXPECT_EQ(seen.texts.back(), "Read boot protect info error.");
}

}  // namespace
}  // namespace fbttest

/*
 * Tests the USBIOX emulator. SPI frames sent through USBIO_StreamSPI4 drive an emulated flash chip
 * whose memory, status, timing and faults are set and inspected through the USBIOXCTL_ calls. A
 * frame that breaks a chip rule still completes; the emulator records a text in Violations(),
 * which the tests compare word for word. SetUp resets the emulator and installs a 64 KiB chip with
 * kSmallId, so tests do not share state. The fixture helpers build frames on chip select 0x80, and
 * last_ keeps each frame's bytes, which the transfer overwrites with what the chip sent back.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/testfolder.h"
#include "tests/usbiox/emulatorlog.h"
#include "usbiox/usbiox.h"
#include "usbiox/usbioxctl.h"

namespace {

// The bytes a 0x9F frame returns after its opcode, as IdentifiesAndReads checks.
const unsigned char kSmallId[5] = {0xEF, 0x40, 0x10, 0x00, 0x00};
constexpr unsigned kSmall = 0x10000;

using emutest::CallLog;
using emutest::Violations;

class Emulator : public testing::Test {
protected:
    void SetUp() override {
        USBIOXCTL_Reset();
        ASSERT_EQ(USBIOXCTL_SetChip(0, kSmallId, kSmall), 1);
    }

    // The transfer works in place, so after the call last_ holds the chip's answer, one byte for
    // each byte sent.
    int Frame(std::vector<unsigned char> bytes) {
        last_ = std::move(bytes);
        return USBIO_StreamSPI4(0, 0x80, static_cast<unsigned>(last_.size()), last_.data());
    }
    void WriteEnable() { Frame({0x06}); }
    void Program(unsigned address, std::vector<unsigned char> data) {
        std::vector<unsigned char> f = {0x02, static_cast<unsigned char>(address >> 16),
                                        static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
        f.insert(f.end(), data.begin(), data.end());
        Frame(f);
    }
    void EraseCmd(unsigned char op, unsigned address) {
        Frame({op, static_cast<unsigned char>(address >> 16), static_cast<unsigned char>(address >> 8),
               static_cast<unsigned char>(address)});
    }
    unsigned char Status() {
        Frame({0x05, 0xFF, 0xFF});
        // Byte 0 is the answer clocked out during the opcode; the status comes in the byte after
        // it.
        return last_[1];
    }
    unsigned char At(unsigned address) {
        unsigned char b = 0;
        // Reads emulated memory through the control interface, without sending a frame to the
        // chip.
        USBIOXCTL_ReadMemory(0, address, &b, 1);
        return b;
    }

    std::vector<unsigned char> last_;
};

TEST_F(Emulator, IdentifiesAndReads) {
    Frame({0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    // The chip answers 0xFF while the opcode is shifted in, then the five id bytes.
    EXPECT_EQ(last_, (std::vector<unsigned char>{0xFF, 0xEF, 0x40, 0x10, 0x00, 0x00}));
    USBIOXCTL_SetCpId(0, 0x1234);
    Frame({0x4B, 0xFF, 0xFF});
    // The cp id comes back low byte first: 0x1234 gives 0x34, 0x12.
    EXPECT_EQ(last_[1], 0x34);
    EXPECT_EQ(last_[2], 0x12);

    const unsigned char data[3] = {1, 2, 3};
    USBIOXCTL_WriteMemory(0, 0x100, data, 3);
    Frame({0x0B, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    // Opcode, three address bytes and one dummy byte are answered with 0xFF, so data starts at
    // byte 5.
    EXPECT_EQ(last_, (std::vector<unsigned char>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}));
    EXPECT_TRUE(Violations().empty());
}

TEST_F(Emulator, SilentIdReadsAnswerAllOnes) {
    // Only the next id read is silent; the one after it answers normally.
    USBIOXCTL_SetSilentIdReads(0, 1);
    Frame({0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(last_[1], 0xFF);
    Frame({0x9F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(last_[1], 0xEF);
}

TEST_F(Emulator, ProgramNeedsWriteEnableAndOnlyClearsBits) {
    Program(0x10, {0x00});
    EXPECT_EQ(At(0x10), 0xFF);
    ASSERT_EQ(Violations().size(), 1u);
    EXPECT_EQ(Violations()[0], "program without write enable at 0x000010");
    USBIOXCTL_ClearViolations();

    WriteEnable();
    // Bit 1 of the status is set by write enable and cleared again once a program completes.
    EXPECT_EQ(Status() & 0x02, 0x02);
    Program(0x10, {0xF0, 0x0F});
    EXPECT_EQ(Status() & 0x02, 0);
    EXPECT_EQ(At(0x10), 0xF0);
    EXPECT_EQ(At(0x11), 0x0F);
    EXPECT_TRUE(Violations().empty());

    WriteEnable();
    Program(0x10, {0x3C});
    // Programming only clears bits: 0xF0 & 0x3C = 0x30. The write is still done, and it is noted
    // as a violation.
    EXPECT_EQ(At(0x10), 0x30);
    ASSERT_EQ(Violations().size(), 1u);
    EXPECT_EQ(Violations()[0], "write to unerased bytes at 0x000010");
}

TEST_F(Emulator, ProgramWrapsInsideItsPage) {
    WriteEnable();
    // Pages are 256 bytes, so the third byte wraps to the start of page 0x100 instead of going to
    // 0x200.
    Program(0x1FE, {0x11, 0x22, 0x33});
    EXPECT_EQ(At(0x1FE), 0x11);
    EXPECT_EQ(At(0x1FF), 0x22);
    EXPECT_EQ(At(0x100), 0x33);
    EXPECT_EQ(At(0x200), 0xFF);
    ASSERT_EQ(Violations().size(), 1u);
    EXPECT_EQ(Violations()[0], "page wrap at 0x0001FE");
}

struct EraseCase {
    unsigned char op;
    unsigned address;
    // Start of the block the erase must clear, which differs from address when address is
    // unaligned.
    unsigned first;
    unsigned size;
    // Whether the erase address was aligned; an unaligned one still erases the containing block
    // but is noted.
    bool aligned;
};

class EraseSizes : public Emulator, public testing::WithParamInterface<EraseCase> {};

TEST_P(EraseSizes, ErasesTheAlignedBlock) {
    const EraseCase& c = GetParam();
    USBIOXCTL_FillMemory(0, 0xCC);
    WriteEnable();
    EraseCmd(c.op, c.address);
    // Checks both ends of the block, then the bytes just outside it where they exist in the chip.
    for (unsigned a : {c.first, c.first + c.size - 1}) EXPECT_EQ(At(a), 0xFF) << std::hex << a;
    if (c.first > 0) {
        EXPECT_EQ(At(c.first - 1), 0xCC);
    }
    if (c.first + c.size < kSmall) {
        EXPECT_EQ(At(c.first + c.size), 0xCC);
    }
    EXPECT_EQ(Violations().empty(), c.aligned);
}

INSTANTIATE_TEST_SUITE_P(Blocks, EraseSizes,
                         testing::Values(EraseCase{0x20, 0x3000, 0x3000, 0x1000, true},
                                         EraseCase{0x20, 0x3800, 0x3000, 0x1000, false},
                                         EraseCase{0x52, 0x8000, 0x8000, 0x8000, true},
                                         EraseCase{0xD8, 0x0000, 0x0000, 0x10000, true},
                                         EraseCase{0xD8, 0x1000, 0x0000, 0x10000, false}));

TEST_F(Emulator, ChipEraseAndBusyPolls) {
    USBIOXCTL_FillMemory(0, 0x00);
    // The chip stays busy for three status polls after a chip erase, although its memory is
    // already erased.
    USBIOXCTL_SetBusyPolls(0, USBIOXCTL_BUSY_ERASE_CHIP, 3);
    WriteEnable();
    Frame({0x60});
    EXPECT_EQ(At(0), 0xFF);
    EXPECT_EQ(At(kSmall - 1), 0xFF);
    // First of the three busy polls.
    EXPECT_EQ(Status() & 1, 1);
    // Anything but a status read is ignored while busy, and noted.
    WriteEnable();
    EXPECT_EQ(Status() & 1, 1);
    EXPECT_EQ(Status() & 1, 1);
    // The fourth poll reads 0. Bit 1 is clear as well, so the write enable sent while busy had no
    // effect.
    EXPECT_EQ(Status(), 0);
    ASSERT_EQ(Violations().size(), 1u);
    EXPECT_EQ(Violations()[0], "command 0x06 while busy");
}

TEST_F(Emulator, BusyForever) {
    USBIOXCTL_SetBusyPolls(0, USBIOXCTL_BUSY_PAGE_PROGRAM, USBIOXCTL_FOREVER);
    WriteEnable();
    Program(0, {0});
    // USBIOXCTL_FOREVER keeps the busy bit set however often it is polled.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Status() & 1, 1);
}

TEST_F(Emulator, WriteStatusRules) {
    Frame({0x01, 0x3C});
    // Without a write enable the status write is refused and noted.
    EXPECT_EQ(USBIOXCTL_GetStatus(0), 0);
    ASSERT_EQ(Violations().size(), 1u);
    USBIOXCTL_ClearViolations();

    WriteEnable();
    Frame({0x01, 0xBF});  // bits 0-1 cannot be written
    // 0xBF with bits 0 and 1 forced clear gives 0xBC.
    EXPECT_EQ(USBIOXCTL_GetStatus(0), 0xBC);

    // A protected chip refuses erase and program.
    WriteEnable();
    EraseCmd(0x20, 0);
    ASSERT_EQ(Violations().size(), 1u);
    // The status 0xBC left by the previous step makes the chip count address 0 as protected.
    EXPECT_EQ(Violations()[0], "erase of a protected area at 0x000000");

    // With the pin asserted and bit 7 set, the status cannot change.
    USBIOXCTL_SetWriteProtectPin(0, 1);
    WriteEnable();
    Frame({0x01, 0x00});
    // Both the pin and bit 7 are needed for the lock: releasing the pin lets the same write
    // through.
    EXPECT_EQ(USBIOXCTL_GetStatus(0), 0xBC);
    USBIOXCTL_SetWriteProtectPin(0, 0);
    WriteEnable();
    Frame({0x01, 0x00});
    EXPECT_EQ(USBIOXCTL_GetStatus(0), 0x00);
}

TEST_F(Emulator, MalformedFramesAreNoted) {
    Frame({0x06, 0x00});
    Frame({0x20, 0x00, 0x00});
    // Same frame sent on chip select 0x40, which the emulator notes.
    USBIO_StreamSPI4(0, 0x40, 1, last_.data());
    Frame({0x77});
    EXPECT_EQ(Violations(), (std::vector<std::string>{"malformed frame 0x06 of 2 bytes", "malformed frame 0x20 of 3 bytes",
                                                      "chip select 0x40", "unknown command 0x77"}));
}

TEST_F(Emulator, InjectedFaults) {
    // Arguments read as: skip one call, then fail one. The open calls go succeed, fail, succeed.
    ASSERT_EQ(USBIOXCTL_FailCall("USBIO_OpenDevice", 1, 1), 1);
    EXPECT_NE(USBIO_OpenDevice(0), USBIO_INVALID_HANDLE);
    EXPECT_EQ(USBIO_OpenDevice(0), USBIO_INVALID_HANDLE);
    EXPECT_NE(USBIO_OpenDevice(0), USBIO_INVALID_HANDLE);
    // Only the exact function name is accepted; neither a shorter name nor a prefix matches.
    EXPECT_EQ(USBIOXCTL_FailCall("OpenDevice", 0, 1), 0);
    EXPECT_EQ(USBIOXCTL_FailCall("USBIO_Open", 0, 1), 0);

    // A failed transfer is not executed and its buffer is overwritten.
    USBIOXCTL_FailTransfer(0x06, 0, 2);
    EXPECT_EQ(Frame({0x06}), 0);
    EXPECT_EQ(last_[0], 0xFF);
    EXPECT_EQ(Frame({0x06}), 0);
    EXPECT_EQ(USBIOXCTL_GetStatus(0) & 0x02, 0);
    EXPECT_EQ(Frame({0x06}), 1);
    EXPECT_EQ(USBIOXCTL_GetStatus(0) & 0x02, 0x02);

    // Index 5 has no device, and calls on it or on an invalid handle return 0.
    EXPECT_EQ(USBIO_OpenDevice(5), USBIO_INVALID_HANDLE);
    EXPECT_EQ(USBIO_StreamSPI4(5, 0x80, 1, last_.data()), 0);
    EXPECT_EQ(USBIO_SetStream(0xFFFFFFFFu, 0x81), 0);
}

TEST_F(Emulator, CallLog) {
    USBIO_OpenDevice(0);
    USBIO_SetStream(0, 0x81);
    EXPECT_EQ(USBIOXCTL_IsOpen(0), 1);
    WriteEnable();
    // Erase at address 0.
    EraseCmd(0xD8, 0x10000 - 0x10000);
    WriteEnable();
    Program(0x1000, std::vector<unsigned char>(16, 0));
    Frame({0x0B, 0, 0, 0, 0xFF, 0xFF});
    Frame({0x01, 0x3C});
    USBIOXCTL_FailCall("USBIO_ResetDevice", 0, 1);
    USBIO_ResetDevice(0);
    USBIO_CloseDevice(0);
    EXPECT_EQ(USBIOXCTL_IsOpen(0), 0);
    // Transfers are logged as chip select index, opcode, address and +n for the data bytes. The
    // 6-byte 0x0B frame logs +1 because five bytes precede its data.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"USBIO_OpenDevice 0", "USBIO_SetStream 0", "SPI 0 06", "SPI 0 D8 000000",
                                               "SPI 0 06", "SPI 0 02 001000+16", "SPI 0 0B 000000+1", "SPI 0 01 3C",
                                               "USBIO_ResetDevice 0 failed", "USBIO_CloseDevice 0"}));
}

unsigned long g_event = 0;
std::thread::id g_eventThread;
void OnEvent(unsigned long event) {
    g_event = event;
    g_eventThread = std::this_thread::get_id();
}

TEST_F(Emulator, EventsReachTheNotifyRoutine) {
    // Without a notify routine the event is not delivered and the call returns 0.
    EXPECT_EQ(USBIOXCTL_RaiseEvent(0, 7, 0), 0);
    USBIO_SetDeviceNotify(0, nullptr, &OnEvent);
    EXPECT_EQ(USBIOXCTL_RaiseEvent(0, 7, 0), 1);
    EXPECT_EQ(g_event, 7u);
    EXPECT_EQ(g_eventThread, std::this_thread::get_id());
    // With the last argument 1 the routine runs on another thread. The values are read straight
    // after the call, so the test relies on delivery having finished when it returns.
    EXPECT_EQ(USBIOXCTL_RaiseEvent(0, 9, 1), 1);
    EXPECT_EQ(g_event, 9u);
    EXPECT_NE(g_eventThread, std::this_thread::get_id());
}

TEST_F(Emulator, ContentsFileKeepsTheChip) {
    std::string path = testsupport::InTest("chip.bin");
    ASSERT_EQ(USBIOXCTL_SetContentsFile(0, path.c_str()), 1);
    WriteEnable();
    Program(0x20, {0x5A});
    WriteEnable();
    // A 4 KiB erase at 0x8000 leaves 0x20 as programmed.
    EraseCmd(0x20, 0x8000);

    // A new chip starts erased and is not tied to the file.
    ASSERT_EQ(USBIOXCTL_SetChip(0, kSmallId, kSmall), 1);
    EXPECT_EQ(At(0x20), 0xFF);
    ASSERT_EQ(USBIOXCTL_SetContentsFile(0, path.c_str()), 1);
    // Loading the file again restores what was written earlier.
    EXPECT_EQ(At(0x20), 0x5A);
    EXPECT_EQ(At(0x21), 0xFF);
    EXPECT_EQ(USBIOXCTL_SetContentsFile(0, testsupport::InTest("no/such/folder/x").c_str()), 0);
}

TEST_F(Emulator, ChipSizesMustBePowersOfTwo) {
    EXPECT_EQ(USBIOXCTL_SetChip(0, kSmallId, 0x3000), 0);
    // 0x800 is a power of two, yet it is refused as well.
    EXPECT_EQ(USBIOXCTL_SetChip(0, kSmallId, 0x800), 0);
    // Bridge index USBIOXCTL_MAX_BRIDGES is out of range.
    EXPECT_EQ(USBIOXCTL_SetChip(USBIOXCTL_MAX_BRIDGES, kSmallId, kSmall), 0);
}

}  // namespace

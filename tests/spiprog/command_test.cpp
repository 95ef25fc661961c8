/*
 * Tests the SPI flash command layer, CspiImpl, on the SpiBench fixture, which stands a chip model
 * behind a scripted USB adapter. USBIOXCTL_ calls set up failures, status values, busy polls and
 * memory before a command runs. Each test then compares the opcode frames the chip saw, the
 * adapter calls, the flash contents, the progress percentages, the last error text and the chip
 * rules that were broken. Tests that expect broken rules set allowViolations. Routing tests check
 * where progress goes when no callback context is set, and SpiDiagnostics covers the error trace
 * and the wait helper.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/debugsink.h"
#include "platform/winmsg.h"
#include "tests/spiprog/spifixture.h"
#include "tests/support/bytes.h"
#include "usbiox/usbioxctl.h"

using namespace spitest;
using Strings = std::vector<std::string>;

namespace {

// The command layer with its protected operations in reach.
class Impl : public CspiImpl {
public:
    using CspiBase::spi_write;
    using CspiImpl::ReadStatus;
    using CspiImpl::SetGlobalProtect;
    using CspiImpl::WaitReady;
    using CspiImpl::WriteStatus;
    // Expose the manufacturer byte and CP id the commands store, so tests can check them after
    // ReadMid and ReadCPId.
    unsigned char Maker() const { return m_nManufacturerId; }
    unsigned short CpId() const { return m_nCpId; }
};

class Commands : public SpiBench {
protected:
    void SetUp() override {
        SpiBench::SetUp();
        // Every command's progress in a test goes to rec, so rec.progress lists each percentage in
        // the order it was reported.
        impl.RegisterCallbackForProgress(&Recorder::OnProgress, &rec);
    }
    // The frames of one opcode family only.
    static Strings Only(const Strings& frames, const std::string& ops) {
        Strings out;
        for (const auto& f : frames) {
            // A frame's first two characters are its opcode in hex; ops is a space-separated list,
            // so "D8 52 20" keeps only the 64 KiB, 32 KiB and 4 KiB erase frames.
            if (ops.find(f.substr(0, 2)) != std::string::npos) out.push_back(f);
        }
        return out;
    }
    Impl impl;
    Recorder rec;
};

TEST_F(Commands, ReadMidIdentifiesTheChip) {
    unsigned char id[5] = {};
    EXPECT_EQ(impl.ReadMid(id), 0);
    // kId64K names a 64 KiB chip whose maker byte is 0xEF, and identifying it takes a single 9F
    // frame.
    EXPECT_EQ(std::vector<unsigned char>(id, id + 5), std::vector<unsigned char>(kId64K, kId64K + 5));
    EXPECT_EQ(impl.GetFlashSize(), 0x10000);
    EXPECT_EQ(impl.Maker(), 0xEF);
    EXPECT_EQ(Frames(), Strings{"9F"});
}

// After a good identification, the unknown maker byte 0x01 makes ReadMid read the id twice,
// resetting the device after each try. It still returns 0, sets the size to 0 and keeps the
// earlier maker, 0xEF; the two resets take 20 ms by plat::TimeGetTime, and no error text is left.
TEST_F(Commands, ReadMidOfAnUnknownMakerResetsTwiceAndSucceedsWithSizeZero) {
    ASSERT_EQ(impl.ReadMid(nullptr), 0);
    const unsigned char unknown[5] = {0x01, 0x40, 0x16, 0, 0};
    UseChip(unknown, kSize64K);
    uint32_t start = plat::TimeGetTime();
    EXPECT_EQ(impl.ReadMid(nullptr), 0);
    EXPECT_EQ(impl.GetFlashSize(), 0);
    EXPECT_EQ(impl.Maker(), 0xEF);
    EXPECT_EQ(CallLog(), (Strings{"SPI 0 9F", "USBIO_ResetDevice 0", "SPI 0 9F", "USBIO_ResetDevice 0"}));
    EXPECT_EQ(plat::TimeGetTime() - start, 20u);
    EXPECT_EQ(LastError(), "");
}

TEST_F(Commands, ReadMidTakesTheSecondRound) {
    // A silent first id read makes ReadMid reset the device and succeed on the second 9F.
    USBIOXCTL_SetSilentIdReads(0, 1);
    EXPECT_EQ(impl.ReadMid(nullptr), 0);
    EXPECT_EQ(impl.GetFlashSize(), 0x10000);
    EXPECT_EQ(CallLog(), (Strings{"SPI 0 9F", "USBIO_ResetDevice 0", "SPI 0 9F"}));
}

TEST_F(Commands, ReadMidFailures) {
    USBIOXCTL_SetSilentIdReads(0, 1);
    // A failed reset ends ReadMid with 1 and no error text, whereas three failed 9F transfers end
    // it with the read mid message.
    USBIOXCTL_FailCall("USBIO_ResetDevice", 0, 1);
    EXPECT_EQ(impl.ReadMid(nullptr), 1);
    EXPECT_EQ(LastError(), "");

    USBIOXCTL_FailTransfer(0x9F, 0, 3);
    EXPECT_EQ(impl.ReadMid(nullptr), 1);
    EXPECT_EQ(LastError(), "read mid is failed.\n");
}

TEST_F(Commands, TransfersRetrySendingTheOriginalFrame) {
    // Failed tries overwrite the buffer; the third try must still send 05 FF FF.
    USBIOXCTL_SetStatus(0, 0x3C);
    // Two failures followed by a success show that a transfer is tried three times; both status
    // bytes read back 0x3C, and the chip saw no broken rule.
    USBIOXCTL_FailTransfer(0x05, 0, 2);
    unsigned char status[2] = {};
    EXPECT_EQ(impl.ReadStatus(status), 0);
    EXPECT_EQ(status[0], 0x3C);
    EXPECT_EQ(status[1], 0x3C);
    EXPECT_EQ(Frames(), (Strings{"05 failed", "05 failed", "05"}));
    EXPECT_TRUE(Violations().empty());

    // Three failures use up the tries; ReadStatus then reports the same "read mid" text that
    // ReadMid uses.
    USBIOXCTL_FailTransfer(0x05, 0, 3);
    EXPECT_EQ(impl.ReadStatus(status), 1);
    EXPECT_EQ(LastError(), "read mid is failed.\n");

    // The raw transfer records no text.
    USBIOXCTL_FailTransfer(0x06, 0, 3);
    unsigned char we[1] = {0x06};
    // spi_write returns 1 after three failed tries of the 06 frame but leaves LastError empty.
    EXPECT_EQ(impl.spi_write(we, 1), 1);
    EXPECT_EQ(LastError(), "");
}

TEST_F(Commands, ReadCPId) {
    // The CP id 0xA55A comes out low byte first, 0x5A then 0xA5, and is also kept in m_nCpId.
    // Three failed 4B transfers make the call with a null buffer return 1 with the read cpid text.
    USBIOXCTL_SetCpId(0, 0xA55A);
    unsigned char out[2] = {};
    EXPECT_EQ(impl.ReadCPId(out), 0);
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[1], 0xA5);
    EXPECT_EQ(impl.CpId(), 0xA55A);
    USBIOXCTL_FailTransfer(0x4B, 0, 3);
    EXPECT_EQ(impl.ReadCPId(nullptr), 1);
    EXPECT_EQ(LastError(), "read cpid is failed.\n");
}

TEST_F(Commands, WriteStatusFrames) {
    // Write enable 06, write status 01 with the value, write disable 04, then a status read 05;
    // the chip ends with status 0x1C.
    unsigned char value = 0x1C;
    EXPECT_EQ(impl.WriteStatus(&value), 0);
    EXPECT_EQ(Frames(), (Strings{"06", "01 1C", "04", "05"}));
    EXPECT_EQ(USBIOXCTL_GetStatus(0), 0x1C);
    EXPECT_TRUE(Violations().empty());
}

// identify says whether ReadMid runs before the erase, and opcode is the chip-erase frame expected
// for that case.
struct ChipEraseCase {
    const unsigned char* id;
    bool identify;
    const char* opcode;
};

class ChipErase : public Commands, public testing::WithParamInterface<ChipEraseCase> {};

// Collects the texts of an error-info callback registered with a null context; each must arrive at
// level 0.
std::vector<std::string> g_infoWithoutContext;
int InfoWithoutContext(char* text, unsigned short level, void* context) {
    EXPECT_EQ(level, 0);
    EXPECT_EQ(context, nullptr);
    g_infoWithoutContext.emplace_back(text);
    return 0;
}

TEST_P(ChipErase, UsesTheMakersOpcode) {
    const ChipEraseCase& c = GetParam();
    UseChip(c.id, c.id == kId1M ? kSize1M : kSize64K);
    if (c.identify) {
        ASSERT_EQ(impl.ReadMid(nullptr), 0);
    }
    USBIOXCTL_ClearLog();
    // The erase runs on a copy of impl, which keeps what ReadMid learned, with its own info
    // callback and a null context.
    Impl quiet = impl;
    g_infoWithoutContext.clear();
    quiet.RegisterCallbackForErrorInfo(&InfoWithoutContext, nullptr);
    EXPECT_EQ(quiet.Erase(), 0);
    EXPECT_EQ(g_infoWithoutContext, Strings{"* ERASE FLASH"});
    // Two status reads come first, then write enable, the erase opcode and status reads until the
    // chip is ready. Protection then goes back on with 06, 01 3C and 04, followed by the closing
    // status reads.
    EXPECT_EQ(Frames(), (Strings{"05", "05", "06", c.opcode, "05", "05", "06", "01 3C", "04", "05", "05"}));
    EXPECT_EQ(Memory(0, 0, 0x1000), std::vector<unsigned char>(0x1000, 0xFF));
    EXPECT_TRUE(Violations().empty());
}

// C7 is expected only for kId1M after it has been identified; the same chip unidentified, and
// kId64K, get 60.
INSTANTIATE_TEST_SUITE_P(Makers, ChipErase,
                         testing::Values(ChipEraseCase{kId1M, true, "C7"}, ChipEraseCase{kId64K, true, "60"},
                                         ChipEraseCase{kId1M, false, "60"}));

// erases lists the expected erase frames with 24-bit hex addresses; an empty progress list skips
// the progress check.
struct AreaCase {
    unsigned address;
    unsigned length;
    Strings erases;
    std::vector<int> progress;
};

class AreaErase : public Commands, public testing::WithParamInterface<AreaCase> {};

TEST_P(AreaErase, ErasesExactlyTheArea) {
    const AreaCase& c = GetParam();
    UseChip(kId1M, kSize1M);
    EXPECT_EQ(impl.EraseEx(c.address, c.length), 0);
    EXPECT_EQ(Only(Frames(), "D8 52 20"), c.erases);
    if (!c.progress.empty()) {
        EXPECT_EQ(rec.progress, c.progress);
    }
    std::vector<unsigned char> expected(kSize1M, 0xCC);
    // Inside [address, address + length) every byte must be 0xFF, and outside it every byte must
    // keep 0xCC. So when whole sectors are erased around an unaligned area, the bytes outside the
    // area must come back unchanged.
    std::fill_n(expected.begin() + c.address, c.length, 0xFF);
    EXPECT_TRUE(Memory(0, 0, kSize1M) == expected);
    EXPECT_EQ(Violations(), Strings{});
}

// One sector-erase frame for each 4 KiB step in [from, to); for example, Sectors(0x1000, 0x11000)
// gives the 16 frames 20 001000 through 20 010000.
Strings Sectors(unsigned from, unsigned to) {
    Strings out;
    char text[16];
    for (unsigned a = from; a < to; a += 0x1000) {
        std::snprintf(text, sizeof text, "20 %06X", a);
        out.emplace_back(text);
    }
    return out;
}

// The largest erase that fits is used at each aligned address. 0x10800 bytes from 0 is one D8
// block plus one 20 sector at 0x10000, 0x18000 bytes ends with a 52 for its 0x8000 tail, and
// 0xF123 + 0x10F00 becomes a sector, a block and a sector. The first percentage is the erased
// share rounded up: 0x10000 of 0x11000 is 94.1 percent and shows as 95.
INSTANTIATE_TEST_SUITE_P(
    Areas, AreaErase,
    testing::Values(AreaCase{0, 0x11000, {"D8 000000", "20 010000"}, {95, 100}},
                    AreaCase{0, 0x10800, {"D8 000000", "20 010000"}, {97, 100}},
                    AreaCase{0, 0x18000, {"D8 000000", "52 010000"}, {67, 100}},
                    AreaCase{0x20000, 0x28000, {"D8 020000", "D8 030000", "52 040000"}, {}},
                    // Unaligned areas: whole sectors only, the rest of the touched sectors kept.
                    AreaCase{0x1800, 0x2000, {"20 001000", "20 002000", "20 003000"}, {40, 80, 100}},
                    AreaCase{0x1000, 0x10000, Sectors(0x1000, 0x11000), {}},
                    AreaCase{0x0F123, 0x10F00, {"20 00F000", "D8 010000", "20 020000"}, {}},
                    AreaCase{0x2345, 0x10, {"20 002000"}, {100}}, AreaCase{0x5000, 0, {}, {}}));

TEST_F(Commands, AreaEraseStopsAtAFailedBlockAndProtectsAgain) {
    // The second sector erase fails all three tries. EraseEx returns 1 with the erase chip text
    // and never sends the third sector, yet it still restores protection, leaving the status at
    // 0x3C.
    USBIOXCTL_FailTransfer(0x20, 1, 3);
    EXPECT_EQ(impl.EraseEx(0, 0x3000), 1);
    EXPECT_EQ(LastError(), "erase chip is failed.\n");
    EXPECT_EQ(Only(Frames(), "20"), (Strings{"20 000000", "20 001000 failed", "20 001000 failed", "20 001000 failed"}));
    EXPECT_EQ(USBIOXCTL_GetStatus(0), 0x3C);
}

// blank makes the data all 0xFF, which needs no program frames; programs lists the 02 frames as
// address+length.
struct ProgramCase {
    unsigned address;
    size_t length;
    bool blank;
    Strings programs;
    std::vector<int> progress;
};

class AreaProgram : public Commands, public testing::WithParamInterface<ProgramCase> {};

TEST_P(AreaProgram, ProgramsPageByPage) {
    const ProgramCase& c = GetParam();
    // The flash starts erased, so programming breaks no chip rule.
    USBIOXCTL_FillMemory(0, 0xFF);
    std::vector<unsigned char> data =
        c.blank ? std::vector<unsigned char>(c.length, 0xFF) : testsupport::RandomBytes(3, c.length);
    std::vector<unsigned char> original = data;
    EXPECT_EQ(impl.WriteEx(c.address, data.data(), static_cast<unsigned>(c.length)), 0);
    // The caller's buffer must come back unchanged.
    EXPECT_EQ(data, original);
    EXPECT_EQ(Only(Frames(), "02"), c.programs);
    EXPECT_EQ(rec.progress, c.progress);
    EXPECT_EQ(Memory(0, c.address, static_cast<unsigned>(c.length)), original);
    EXPECT_EQ(Violations(), Strings{});
}

// No program frame crosses a 256-byte page. 512 bytes from 0x10 split into 240 up to 0x100, a full
// page and 16, while 2 bytes at 0x1FF split into 1 and 1. 600 blank bytes send no 02 frame but
// still report per page: 256 and 512 of 600, rounded up to 43 and 86, then 100.
INSTANTIATE_TEST_SUITE_P(
    Areas, AreaProgram,
    testing::Values(ProgramCase{0, 256, false, {"02 000000+256"}, {100}},
                    ProgramCase{0, 257, false, {"02 000000+256", "02 000100+1"}, {100, 100}},
                    ProgramCase{0, 600, true, {}, {43, 86, 100}},
                    ProgramCase{0x10, 512, false, {"02 000010+240", "02 000100+256", "02 000200+16"}, {47, 97, 100}},
                    ProgramCase{0x1FF, 2, false, {"02 0001FF+1", "02 000200+1"}, {50, 100}},
                    ProgramCase{0, 0, false, {}, {}}));

// Programming 0x33 over bytes that are not erased still goes ahead, and the chip model records the
// broken rule at address 0; allowViolations marks that as expected.
TEST_F(Commands, ProgramOfUnerasedBytesIsSeenByTheChip) {
    std::vector<unsigned char> data(16, 0x33);
    EXPECT_EQ(impl.WriteEx(0, data.data(), 16), 0);
    EXPECT_EQ(Violations(), Strings{"write to unerased bytes at 0x000000"});
    allowViolations = true;
}

struct ReadCase {
    unsigned length;
    Strings reads;
    std::vector<int> progress;
};

class AreaRead : public Commands, public testing::WithParamInterface<ReadCase> {};

TEST_P(AreaRead, ReadsInChunks) {
    const ReadCase& c = GetParam();
    std::vector<unsigned char> pattern = testsupport::RandomBytes(9, c.length);
    USBIOXCTL_WriteMemory(0, 0x100, pattern.data(), c.length);
    // A guard byte of 0x11 just past the length must survive, which shows ReadEx writes no more
    // than it was asked to.
    std::vector<unsigned char> buf(c.length + 1, 0x11);
    EXPECT_EQ(impl.ReadEx(0x100, buf.data(), c.length), 0);
    EXPECT_EQ(Frames(), c.reads);
    EXPECT_EQ(rec.progress, c.progress);
    EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + c.length), pattern);
    EXPECT_EQ(buf[c.length], 0x11);
}

// Reads use 0B in chunks of at most 3840 bytes. 3841 bytes from 0x100 need a second 1-byte read at
// 0x1000 (0x100 + 3840), and 7680 bytes report 50 after the first of two chunks.
INSTANTIATE_TEST_SUITE_P(Lengths, AreaRead,
                         testing::Values(ReadCase{3840, {"0B 000100+3840"}, {100}},
                                         ReadCase{3841, {"0B 000100+3840", "0B 001000+1"}, {100, 100}},
                                         ReadCase{7680, {"0B 000100+3840", "0B 001000+3840"}, {50, 100}},
                                         ReadCase{0, {}, {}}));

TEST_F(Commands, ReadStopsAtAFailedChunk) {
    // The second 0B chunk fails all three tries, so the 8000-byte read stops with 1 and the Read
    // text. That makes four frames: the first chunk and the three failed tries.
    USBIOXCTL_FailTransfer(0x0B, 1, 3);
    std::vector<unsigned char> buf(8000);
    EXPECT_EQ(impl.ReadEx(buf.data(), 8000), 1);
    EXPECT_EQ(LastError(), "Read is failed.\n");
    EXPECT_EQ(Frames().size(), 4u);
}

// initial is the status before the write, off lists the frames that lower protection before
// programming, and on and final are the status written and the status read afterwards.
struct ProtectCase {
    unsigned char initial;
    Strings off;
    const char* on;
    unsigned char final;
};

class Protection : public Commands, public testing::WithParamInterface<ProtectCase> {};

TEST_P(Protection, OffBeforeAndOnAfterAWrite) {
    const ProtectCase& c = GetParam();
    USBIOXCTL_SetStatus(0, c.initial);
    unsigned char blank = 0xFF;
    EXPECT_EQ(impl.WriteEx(0, &blank, 1), 0);
    Strings expected = c.off;
    for (const char* f : {"05", "06", c.on, "04", "05", "05"}) expected.emplace_back(f);
    EXPECT_EQ(Frames(), expected);
    EXPECT_EQ(USBIOXCTL_GetStatus(0), c.final);
    EXPECT_TRUE(Violations().empty());
}

// Statuses 0x00 and 0x40 need only two 05 reads before programming. For 0x3C, 0x80, 0xBC and 0xC4,
// the status is written down to its 0x40 bit alone (00 or 40). Afterwards, 0x3C is written
// together with that bit, giving 3C or 7C.
INSTANTIATE_TEST_SUITE_P(Status, Protection,
                         testing::Values(ProtectCase{0x00, {"05", "05"}, "01 3C", 0x3C},
                                         ProtectCase{0x3C, {"05", "06", "01 00", "04", "05", "05"}, "01 3C", 0x3C},
                                         ProtectCase{0x80, {"05", "06", "01 00", "04", "05", "05"}, "01 3C", 0x3C},
                                         ProtectCase{0xBC, {"05", "06", "01 00", "04", "05", "05"}, "01 3C", 0x3C},
                                         ProtectCase{0x40, {"05", "05"}, "01 7C", 0x7C},
                                         ProtectCase{0xC4, {"05", "06", "01 40", "04", "05", "05"}, "01 7C", 0x7C}));

TEST_F(Commands, GlobalProtectReportsALockedStatus) {
    // With the write-protect pin held, turning protection off from 0xBC fails and the status
    // stays. With the pin released, the status clears to 0x00 and turning protection on writes
    // 0x3C, while three failed 05 reads make that call fail.
    USBIOXCTL_SetStatus(0, 0xBC);
    USBIOXCTL_SetWriteProtectPin(0, 1);
    EXPECT_EQ(impl.SetGlobalProtect(0), 1);
    EXPECT_EQ(USBIOXCTL_GetStatus(0), 0xBC);
    USBIOXCTL_SetWriteProtectPin(0, 0);
    EXPECT_EQ(impl.SetGlobalProtect(0), 0);
    EXPECT_EQ(USBIOXCTL_GetStatus(0), 0x00);
    EXPECT_EQ(impl.SetGlobalProtect(1), 0);
    EXPECT_EQ(USBIOXCTL_GetStatus(0), 0x3C);
    USBIOXCTL_FailTransfer(0x05, 0, 3);
    EXPECT_EQ(impl.SetGlobalProtect(1), 1);
}

TEST_F(Commands, WaitReadyReportsProgressWhileBusy) {
    // WaitReady with argument 0 fails at once without sending a frame.
    EXPECT_EQ(impl.WaitReady(0), 1);
    EXPECT_TRUE(Frames().empty());

    USBIOXCTL_FillMemory(0, 0xFF);
    // Four busy polls during the page program stretch the one-byte write to 400 ms of clock time.
    USBIOXCTL_SetBusyPolls(0, USBIOXCTL_BUSY_PAGE_PROGRAM, 4);
    unsigned char data = 0x12;
    uint32_t start = plat::TimeGetTime();
    EXPECT_EQ(impl.WriteEx(0, &data, 1), 0);
    // 400 ms of 12 x 3000: 1 percent.
    EXPECT_EQ(rec.progress, (std::vector<int>{1, 100}));
    EXPECT_EQ(plat::TimeGetTime() - start, 400u);
    EXPECT_TRUE(Violations().empty());
}

// minMs is the shortest wait a stuck operation of this kind may take before it gives up.
struct StuckCase {
    int kind;
    uint32_t minMs;
};

class StuckBusy : public Commands, public testing::WithParamInterface<StuckCase> {};

TEST_P(StuckBusy, EndsAfterABoundedWait) {
    const StuckCase& c = GetParam();
    // Protection goes back on after the failure, while the chip is still busy.
    allowViolations = true;
    USBIOXCTL_FillMemory(0, 0xFF);
    // USBIOXCTL_FOREVER keeps the chip busy, so each operation must give up by itself. It must
    // wait at least 2 s for a page program, 4 s for a 4 KiB erase or 560 s for a chip erase, and
    // finish within 5 s beyond that. The single 02, 20 or 60 frame shows the operation is not sent
    // again.
    USBIOXCTL_SetBusyPolls(0, c.kind, USBIOXCTL_FOREVER);
    uint32_t start = plat::TimeGetTime();
    std::vector<unsigned char> data(300, 0x00);
    long result = c.kind == USBIOXCTL_BUSY_ERASE_CHIP ? impl.Erase()
                : c.kind == USBIOXCTL_BUSY_ERASE_4K  ? impl.EraseEx(0x1000, 0x2000)
                                                     : impl.WriteEx(0, data.data(), 300);
    uint32_t elapsed = plat::TimeGetTime() - start;
    EXPECT_EQ(result, 1);
    EXPECT_GE(elapsed, c.minMs);
    EXPECT_LT(elapsed, c.minMs + 5000);
    EXPECT_EQ(Only(Frames(), "02 20 60").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Operations, StuckBusy,
                         testing::Values(StuckCase{USBIOXCTL_BUSY_PAGE_PROGRAM, 2000},
                                         StuckCase{USBIOXCTL_BUSY_ERASE_4K, 4000},
                                         StuckCase{USBIOXCTL_BUSY_ERASE_CHIP, 560000}));

TEST_F(Commands, StuckPageProgramFailsTheWrite) {
    // 600 bytes span three pages; the stuck first page fails the whole write with the Write text.
    allowViolations = true;
    USBIOXCTL_FillMemory(0, 0xFF);
    USBIOXCTL_SetBusyPolls(0, USBIOXCTL_BUSY_PAGE_PROGRAM, USBIOXCTL_FOREVER);
    std::vector<unsigned char> data(600, 0x00);
    EXPECT_EQ(impl.WriteEx(0, data.data(), 600), 1);
    EXPECT_EQ(LastError(), "Write is failed.\n");
}

class Routing : public SpiBench {
protected:
    void SetUp() override {
        SpiBench::SetUp();
        // The window is set as GlobalSpiParentHandle; it collects the percentage from wParam of
        // each KSPI_MSG_HANDLE_PROGRESS message and expects lParam to be 0.
        window = plat::CreateWindowTarget([this](unsigned msg, uintptr_t wp, intptr_t lp) {
            EXPECT_EQ(lp, 0);
            if (msg == KSPI_MSG_HANDLE_PROGRESS) messages.push_back(static_cast<int>(wp));
            return intptr_t{0};
        });
        GlobalSpiParentHandle = window;
    }
    void TearDown() override {
        SpiBench::TearDown();
        plat::DestroyWindowTarget(window);
    }
    // 7680 bytes is two 3840-byte chunks, so progress comes as 50 and then 100.
    void ReadTwoChunks(Impl& impl) {
        std::vector<unsigned char> buf(7680);
        ASSERT_EQ(impl.ReadEx(buf.data(), 7680), 0);
    }
    plat::HWND window = nullptr;
    std::vector<int> messages;
};

TEST_F(Routing, WithoutContextProgressGoesToTheParent) {
    Impl impl;
    ReadTwoChunks(impl);
    EXPECT_EQ(messages, (std::vector<int>{50, 100}));
    EXPECT_NE(KSPI_MSG_HANDLE_PROGRESS, KSPI_MSG_NOTIFY_ROUTINE);
    // The progress message id is registered by name and differs from the notify message id.
    EXPECT_EQ(KSPI_MSG_HANDLE_PROGRESS, plat::RegisterWindowMessage("KSPI_MSG_HANDLE_PROGRESS"));
}

TEST_F(Routing, AContextWithoutProgressCallbackDropsProgress) {
    Impl impl;
    Recorder rec;
    // An info callback registered with a context, but with no progress callback, makes progress go
    // nowhere: neither the window nor rec gets any.
    impl.RegisterCallbackForErrorInfo(&Recorder::OnInfo, &rec);
    ReadTwoChunks(impl);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(rec.progress.empty());
}

TEST_F(Routing, TheLastRegistrationSetsTheContext) {
    Impl impl;
    Recorder rec;
    impl.RegisterCallbackForProgress(&Recorder::OnProgress, &rec);
    ReadTwoChunks(impl);
    EXPECT_EQ(rec.progress, (std::vector<int>{50, 100}));
    EXPECT_TRUE(messages.empty());
    // Registering the info callback again with a null context sends progress back to the parent
    // window, so the context of the latest registration decides.
    impl.RegisterCallbackForErrorInfo(&Recorder::OnInfo, nullptr);
    ReadTwoChunks(impl);
    EXPECT_EQ(messages, (std::vector<int>{50, 100}));
}

TEST(SpiDiagnostics, LastErrorIsHandedOutOnce) {
    Strings debug;
    plat::SetDebugCapture([&](const std::string& t) { debug.push_back(t); });
    // Every trace reaches the debug capture, but only the latest text is kept as the last error.
    // The first KSPI_GetLastError hands it out and empties it, so the second call leaves its
    // buffer untouched, and a 400-character text comes back cut to 255.
    KSPI_ERROR_TRACE("first %d\n", 1);
    KSPI_ERROR_TRACE("second %s\n", "text");
    char out[256] = {};
    KSPI_GetLastError(out);
    EXPECT_STREQ(out, "second text\n");
    char again[256] = {'x'};
    KSPI_GetLastError(again);
    EXPECT_STREQ(again, "x");
    EXPECT_EQ(debug, (Strings{"first 1\n", "second text\n"}));

    KSPI_ERROR_TRACE("%s", std::string(400, 'a').c_str());
    char longer[400] = {};
    KSPI_GetLastError(longer);
    EXPECT_EQ(std::string(longer), std::string(255, 'a'));
}

TEST(SpiDiagnostics, WaitDeliversPostedMessages) {
    // Virtual time starts at 1000; KSPI_WAIT_TIME(50) must deliver the posted message and leave
    // the clock at exactly 1050.
    plat::UseVirtualTime(1000);
    int delivered = 0;
    plat::HWND w = plat::CreateWindowTarget([&](unsigned, uintptr_t, intptr_t) { return intptr_t{++delivered}; });
    plat::PostMessage(w, 0xC123, 0, 0);
    KSPI_WAIT_TIME(50);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(plat::TimeGetTime(), 1050u);
    plat::DestroyWindowTarget(w);
}

}  // namespace

/*
 * Exercises CFBTEngine's image transfers against the simulated device: whole-flash writes over two
 * link kinds, chunked raw writes at an address, the two-copy table rule, partition writes with
 * scrambling, backup copies and table renewal, read-back naming and bounds, key images, the
 * restore key and register files. FbtTransfer boots the device in SetUp. ImageDevice loads a built
 * image and a protect record at 0x2000, then clears operations and texts so each test sees only
 * its own traffic. Checks compare flash dumps taken before and after, the simulator's list of
 * erase, write, check, copy and read operations, and the trace texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/engine/fbtdevicefixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/testfolder.h"

namespace fbttest {
namespace {

using devsim::OpKind;
using devsim::OpRecord;
using testsupport::BytesOf;
using testsupport::Slice;
using testsupport::Val;

// Rounds up to whole KiB, filling with 0xFF. For example, 9000 bytes become 9216 and 70000 become
// 70656, which matches the partition lengths the engine stores.
std::vector<uint8_t> Padded(std::vector<uint8_t> data) {
    data.resize((data.size() + 1023) / 1024 * 1024, 0xFF);
    return data;
}

// Reduces operation records to (address, length) pairs so a whole sequence can be compared with
// one vector literal.
std::vector<std::pair<uint32_t, uint32_t>> Ranges(const std::vector<OpRecord>& ops) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const OpRecord& op : ops) out.emplace_back(op.address, op.length);
    return out;
}

// The end is summed in 64 bits so an operation near the top of the address space cannot wrap and
// look inside. In 32 bits, 0xFFFFF000 plus 0x2000 would wrap to 0x1000.
bool Inside(const OpRecord& op, uint32_t from, uint32_t to) {
    return op.address >= from && uint64_t{op.address} + op.length <= to;
}

class FbtTransfer : public FbtDeviceTest {
protected:
    // Every transfer test starts with a booted device; ImageDevice is extra and per test.
    void SetUp() override {
        FbtDeviceTest::SetUp();
        Boot();
    }
    // A device with an image of the builder and a protect record that scrambles flags asks for.
    void ImageDevice(uint8_t scrambleFlags) {
        built = BuildImage(1);
        LoadDevice(built.bytes);
        protect = testsupport::ProtectRecord(scrambleFlags, "CODE");
        // Fixed random bytes let Scrambled rebuild the device's key from the same record. crc16 is
        // computed over every byte before its own field.
        const uint8_t random[4] = {0x3C, 0xA5, 0x5A, 0xC3};
        std::memcpy(protect.random, random, sizeof random);
        protect.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&protect), offsetof(KSYS_BOOT_PROTECT_INFO, crc16));
        ASSERT_TRUE(sim->LoadFlash(0x2000, BytesOf(protect)));
        // Loading the flash is not part of the test's traffic, so the log and texts start empty.
        sim->ClearOperations();
        seen = {};
    }
    // The held record after a fresh parse of the device's copy B, checked against copy A.
    KSYS_GLOBAL_PARTITION_INFO DeviceTables() {
        // The table region is 0x2000 bytes: copy A in the first 4 KiB and copy B in the second.
        // Parsing B and comparing it with A shows the engine renewed both copies alike.
        std::vector<uint8_t> tables = sim->ReadFlash(0, 0x2000);
        EXPECT_EQ(Slice(tables, 0, 0x1000), Slice(tables, 0x1000, 0x1000)) << "copy A equals copy B";
        CRawInfo parsed;
        EXPECT_EQ(parsed.rawParseGlobalPartition(tables.data() + 0x1000, 0x1000), 0);
        return *parsed.GetGlobalPartition();
    }
    // Applies the same random-key scramble the engine uses, with the test's protect record, to a
    // copy of data. index chooses the partition whose key stream is used.
    std::vector<uint8_t> Scrambled(std::vector<uint8_t> data, unsigned char index) {
        CRawEncrypt encrypt;
        encrypt.SetProtectInfo(&protect);
        encrypt.PackdataRandom(data.data(), static_cast<unsigned>(data.size()), index);
        return data;
    }
    std::string Source(const std::string& name, const std::vector<uint8_t>& data) {
        return testsupport::WriteSource(name, data);
    }
    // WriteImage takes a mutable char*, so the path is copied first. whole selects the
    // erase-everything mode tested in WholeSetErasesFromZeroOverTheFileLength.
    int Write(const std::string& path, unsigned char type, bool whole = false) {
        std::string p = path;
        return engine->WriteImage(p.data(), type, whole);
    }
    // None of the three operations that change flash may appear in the log.
    void ExpectNoWrites() {
        EXPECT_TRUE(Ops(OpKind::WriteFlash).empty());
        EXPECT_TRUE(Ops(OpKind::EraseFlash).empty());
        EXPECT_TRUE(Ops(OpKind::CopyFlash).empty());
    }

    BuiltImage built;
    KSYS_BOOT_PROTECT_INFO protect{};
};

// The whole writes run over the in-memory link and over a pseudo-terminal.
class FbtWholeWrite : public FbtTransfer, public testing::WithParamInterface<bool> {
protected:
    // The test parameter selects the pseudo-terminal link (true) or the in-memory link (false) for
    // the fixture's Boot.
    FbtWholeWrite() { overPty = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Links, FbtWholeWrite, testing::Bool(),
                         [](const auto& info) { return info.param ? "PseudoTerminal" : "MemoryLink"; });

// Old bytes fill the tables and the partition area first. After the write, the tables and
// partitions hold the image, while 0x2000 to 0x10000 and everything from kRestoreKeyAt on keep
// their old contents. Every erase or write must fall in one of the two rewritten ranges.
TEST_P(FbtWholeWrite, PartitionsThenTablesKeepingBootRecordsAndRestoreKey) {
    ImageDevice(0);
    std::vector<uint8_t> old = testsupport::Pattern(90, kFlash);
    ASSERT_TRUE(sim->LoadFlash(0x10000, Slice(old, 0x10000, kRestoreKeyAt - 0x10000)));
    ASSERT_TRUE(sim->LoadFlash(0, Slice(old, 0, 0x2000)));
    const std::vector<uint8_t> before = sim->FlashDump();
    sim->ClearOperations();

    ASSERT_EQ(Write(built.path, LOAD_TYPE_FLASH), 0) << seen.AllTexts();

    const std::vector<uint8_t> after = sim->FlashDump();
    EXPECT_EQ(Slice(after, 0, 0x2000), Slice(built.bytes, 0, 0x2000));
    EXPECT_EQ(Slice(after, 0x2000, 0xE000), Slice(before, 0x2000, 0xE000));
    EXPECT_EQ(Slice(after, 0x10000, kRestoreKeyAt - 0x10000), Slice(built.bytes, 0x10000, kRestoreKeyAt - 0x10000));
    EXPECT_EQ(Slice(after, kRestoreKeyAt, kFlash - kRestoreKeyAt), Slice(before, kRestoreKeyAt, kFlash - kRestoreKeyAt));
    for (const OpRecord& op : sim->Operations()) {
        if (op.kind != OpKind::EraseFlash && op.kind != OpKind::WriteFlash) continue;
        EXPECT_TRUE(Inside(op, 0x10000, kRestoreKeyAt) || Inside(op, 0, 0x2000)) << devsim::FormatOp(op);
    }
    // Two verifications are expected: the partition area from 0x10000 over 0x3EE000 bytes (ending
    // at 0x3FE000), then the 0x2000 bytes of tables.
    std::vector<OpRecord> checks = Ops(OpKind::CheckFlash);
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(Ranges(checks), (std::vector<std::pair<uint32_t, uint32_t>>{{0x10000, 0x3EE000}, {0, 0x2000}}));
    // The tables go last.
    std::vector<OpRecord> erases = Ops(OpKind::EraseFlash);
    ASSERT_FALSE(erases.empty());
    EXPECT_EQ(erases.back().address, 0u);
    EXPECT_EQ(erases.back().length, 0x2000u);
    EXPECT_TRUE(seen.HasText("* Erasing...") && seen.HasText("* Writing...")) << seen.AllTexts();
}

// With whole set, the flash becomes the file exactly. The erases start at 0 and their lengths add
// up to kFlash, and a single check covers the whole flash.
TEST_P(FbtWholeWrite, WholeSetErasesFromZeroOverTheFileLength) {
    ImageDevice(0);
    ASSERT_EQ(Write(built.path, LOAD_TYPE_FLASH, true), 0) << seen.AllTexts();
    EXPECT_EQ(sim->FlashDump(), built.bytes);
    std::vector<OpRecord> erases = Ops(OpKind::EraseFlash);
    ASSERT_FALSE(erases.empty());
    EXPECT_EQ(erases.front().address, 0u);
    uint64_t covered = 0;
    for (const OpRecord& op : erases) covered += op.length;
    EXPECT_EQ(covered, kFlash);
    EXPECT_EQ(Ranges(Ops(OpKind::CheckFlash)), (std::vector<std::pair<uint32_t, uint32_t>>{{0, kFlash}}));
}

// In the first row, 0x11000 is 0xF000 short of the 64 KiB boundary at 0x20000. The first erase
// covers 0xF000 and the remaining 0x21000 go in one erase. The aligned 1 MiB row splits into two
// 0x80000 erases, and the 1 KiB row near the end is a single erase.
TEST_F(FbtTransfer, ErasesGoInChunksThatStopAtTheFirstBlockBoundary) {
    struct EraseCase {
        uint32_t address;
        uint32_t size;
        std::vector<std::pair<uint32_t, uint32_t>> erases;
    };
    const EraseCase cases[] = {
        {0x11000, 0x30000, {{0x11000, 0xF000}, {0x20000, 0x21000}}},
        {0, 0x100000, {{0, 0x80000}, {0x80000, 0x80000}}},
        {0x3FE000, 1024, {{0x3FE000, 1024}}},
    };
    for (const EraseCase& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<uint8_t> data = tolvanetest::Random(c.size, c.address + 3);
        std::string path = Source("chunk.bin", data);
        sim->ClearOperations();
        lines_.clear();
        EXPECT_EQ(engine->WriteImage2(path.data(), c.address), 0) << seen.AllTexts();
        EXPECT_EQ(Ranges(Ops(OpKind::EraseFlash)), c.erases);
        EXPECT_EQ(sim->ReadFlash(c.address, c.size), data);
        char line[64];
        // The log line carries the first erase's address and size as eight hex digits, including
        // the trailing space and newline.
        std::snprintf(line, sizeof line, "addr: %08X, siz: %08X \n", c.erases[0].first, c.erases[0].second);
        EXPECT_TRUE(Logged(line)) << line;
    }
}

TEST_F(FbtTransfer, UnalignedStartOrMissingFileFailsBeforeAnyDeviceWork) {
    std::string path = Source("small.bin", testsupport::Pattern(3, 2048));
    sim->ClearOperations();
    EXPECT_EQ(engine->WriteImage2(path.data(), 0x3FF800), 1);
    ASSERT_FALSE(seen.texts.empty());
    EXPECT_EQ(seen.texts.back(), "Start address must be 4k*x.");
    std::string missing = testsupport::InTest("src/none.bin");
    EXPECT_NE(engine->WriteImage2(missing.data(), 0x20000), 0);
    EXPECT_EQ(seen.texts.back(), "Load file failed.");
    // A whole image shorter than the partitions' start: refused, not wrapped.
    EXPECT_NE(Write(path, LOAD_TYPE_FLASH), 0);
    EXPECT_TRUE(sim->Operations().empty());
}

// Per row, damageA and damageB alter the two table copies. result is ReadGlobalPartition's return
// code, warnings is the warning-level texts in order, and holdsB says which copy's bytes the
// caller receives.
struct TableCase {
    const char* what;
    void (*damageA)(KSYS_GLOBAL_PARTITION_INFO&);
    void (*damageB)(KSYS_GLOBAL_PARTITION_INFO&);
    int result;
    std::vector<std::string> warnings;
    bool holdsB;
};

void Intact(KSYS_GLOBAL_PARTITION_INFO&) {}
// Each damage function breaks one part of the record: a bit of entry 1's crc16, a bit of file name
// 0's crc16, or the flash magic.
void BadEntry(KSYS_GLOBAL_PARTITION_INFO& r) { r.partition.raw[1].crc16 ^= 1; }
void BadFileName(KSYS_GLOBAL_PARTITION_INFO& r) { r.fileName.file[0].crc16 ^= 1; }
void BadFlashInfo(KSYS_GLOBAL_PARTITION_INFO& r) { r.flash.magic = 0; }

// The rows show that a bad partition entry in one copy falls back to the other copy. Bad file
// names in both copies only warn and still return 0. Bad flash info in both copies, or a bad entry
// in one copy with bad names in the other, returns 1.
TEST_F(FbtTransfer, TwoTableCopiesFollowTheCopyRule) {
    const TableCase cases[] = {
        {"both intact", Intact, Intact, 0, {}, false},
        {"bad entry in A", BadEntry, Intact, 0, {"* Global Partition Info Err."}, true},
        {"file names bad in both", BadFileName, BadFileName, 0, {"* Global File Info Err.", "* Global File Info Err."}, true},
        {"flash info bad in both", BadFlashInfo, BadFlashInfo, 1,
         {"* Global Partition Info Err.", "* Global Partition Info Err."}, true},
        {"file names bad in A, entry bad in B", BadFileName, BadEntry, 1,
         {"* Global File Info Err.", "* Global Partition Info Err."}, true},
    };
    ImageDevice(0);
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.what);
        KSYS_GLOBAL_PARTITION_INFO a = built.record, b = built.record;
        // The changed project version makes the returned bytes show which copy was used.
        b.firmware.projectVersion ^= 0x10;  // tells the copies apart
        b = Sealed(b);
        c.damageA(a);
        c.damageB(b);
        ASSERT_TRUE(sim->LoadFlash(0, TablesOf(a, b)));
        seen = {};
        // The caller receives 1180 bytes: the held record from offset 64. Eight guard bytes of
        // 0xEE follow, and out[1180] must be untouched.
        std::vector<uint8_t> out(1180 + 8, 0xEE);
        EXPECT_EQ(engine->ReadGlobalPartition(out.data()), c.result);
        std::vector<std::string> warnings;
        for (size_t i = 0; i < seen.texts.size(); ++i)
            if (seen.levels[i] == TRACE_LEVEL_WARNING) warnings.push_back(seen.texts[i]);
        EXPECT_EQ(warnings, c.warnings);
        const KSYS_GLOBAL_PARTITION_INFO& held = c.holdsB ? b : a;
        EXPECT_EQ(Slice(out, 0, 1180), Slice(BytesOf(held), 64, 1180));
        EXPECT_EQ(out[1180], 0xEE);
        EXPECT_FALSE(plat::FileExists(testsupport::TempPath("partition.bin")));
    }
    // A partition write stops at the tables, before the protect record is read.
    sim->ClearOperations();
    std::string bt = Source("bt.bin", testsupport::PartitionFile(5000, {"BT"}, 8));
    EXPECT_EQ(Write(bt, LOAD_TYPE_BT), 1);
    EXPECT_EQ(Ranges(Ops(OpKind::ReadFlash)), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x2000}}));
    ExpectNoWrites();
}

TEST_F(FbtTransfer, PartitionWriteScramblesCopiesTheBackupAndRenewsBothTables) {
    ImageDevice(0x20);  // random key for BT (and MBT), not for TOP or DSP
    const std::vector<uint8_t> before = sim->FlashDump();
    std::vector<uint8_t> file = testsupport::PartitionFile(200000, {"BT"}, 55);
    std::string path = Source("newbt.bin", file);
    ASSERT_EQ(Write(path, LOAD_TYPE_BT), 0) << seen.AllTexts();

    // The BT entry, and its backup at the fixed backup index, must hold the padded file scrambled
    // with the BT index. The CRC must be taken over the scrambled bytes. Bytes 4 to 29 of the two
    // entries must match, while the backup keeps the address from the built image.
    KSYS_GLOBAL_PARTITION_INFO tables = DeviceTables();
    const KSYS_PARTITION_RAW& bt = tables.partition.raw[KSYS_PARTITION_BT];
    const KSYS_PARTITION_RAW& backup = tables.partition.raw[KSYS_PARTITION_BT_BACKUP];
    std::vector<uint8_t> scrambled = Scrambled(Padded(file), KSYS_PARTITION_BT);
    EXPECT_NE(scrambled, Padded(file));
    EXPECT_EQ(Val(bt.length), scrambled.size());
    EXPECT_EQ(sim->ReadFlash(bt.address, bt.length), scrambled);
    EXPECT_EQ(sim->ReadFlash(backup.address, bt.length), scrambled);
    EXPECT_EQ(Val(bt.crc32), CRC32_CALC(scrambled.data(), static_cast<uint32_t>(scrambled.size())));
    EXPECT_EQ(Slice(BytesOf(backup), 4, 26), Slice(BytesOf(bt), 4, 26));
    EXPECT_EQ(Val(backup.address), built.record.partition.raw[KSYS_PARTITION_BT_BACKUP].address);
    EXPECT_EQ(std::string(tables.fileName.file[KSYS_PARTITION_BT].name), "newbt.bin");
    // Nothing else changed: the other partitions, the boot records and the restore key.
    std::vector<uint8_t> after = sim->FlashDump();
    // Walks the flash in 4 KiB sectors above the tables and skips only BT's and the backup's areas
    // (capacity counts 4 KiB sectors). Every other sector, including the boot records, must be
    // unchanged.
    for (uint32_t at = 0x2000; at < kFlash; at += 0x1000) {
        bool inBt = at >= bt.address && at < bt.address + bt.capacity * 4096u;
        bool inBackup = at >= backup.address && at < backup.address + backup.capacity * 4096u;
        if (inBt || inBackup) continue;
        ASSERT_EQ(Slice(after, at, 0x1000), Slice(before, at, 0x1000)) << std::hex << at;
    }

    // Read back: the device's bytes under the stored name, cut to the stored length.
    char out[260] = {};
    // The read-back file is named after the stored name and holds the scrambled device bytes cut
    // to the original file size, not descrambled data.
    ASSERT_EQ(engine->ReadImage(out, LOAD_TYPE_BT), 0) << seen.AllTexts();
    EXPECT_EQ(std::string(out), testsupport::TempPath("Read/newbt.bin"));
    EXPECT_EQ(testsupport::ReadBytes(out), Slice(scrambled, 0, file.size()));

    // TOP is not scrambled under these flags.
    std::vector<uint8_t> top = testsupport::PartitionFile(40000, {"TOP"}, 66);
    ASSERT_EQ(Write(Source("newtop.bin", top), LOAD_TYPE_TOP), 0) << seen.AllTexts();
    tables = DeviceTables();
    // TOP is entry 0 and its backup is entry 4. Both hold the plain padded file under flags 0x20.
    EXPECT_EQ(sim->ReadFlash(tables.partition.raw[0].address, tables.partition.raw[0].length), Padded(top));
    EXPECT_EQ(sim->ReadFlash(tables.partition.raw[4].address, tables.partition.raw[0].length), Padded(top));
    EXPECT_EQ(sim->ReadFlash(bt.address, bt.length), scrambled) << "BT stays as written";
    EXPECT_FALSE(plat::FileExists(testsupport::TempPath("partition.bin")));
    EXPECT_FALSE(plat::FileExists(testsupport::TempPath("protect.bin")));
}

// Each row gives protect flags, a load type, its partition index, and whether the written bytes
// must be scrambled. ImageDevice runs again for every row, so the device starts fresh each time.
TEST_F(FbtTransfer, RandomKeyFlagsPickThePartitionsThatAreScrambled) {
    struct ScrambleCase {
        uint8_t flags;
        unsigned char type;
        unsigned index;
        bool scrambled;
    };
    const ScrambleCase cases[] = {
        {0x20, LOAD_TYPE_MBT, KSYS_PARTITION_MBT, true},  // MBT goes with BT
        {0x20, LOAD_TYPE_DSP, KSYS_PARTITION_DSP, false},
        {0x40, LOAD_TYPE_DSP, KSYS_PARTITION_DSP, true},
        {0x10, LOAD_TYPE_TOP, KSYS_PARTITION_TOP, true},
        {0x70, LOAD_TYPE_TUD, KSYS_PARTITION_TUD, false},  // never scrambled
        {0x0F, LOAD_TYPE_BT, KSYS_PARTITION_BT, false},    // user-code bits only
    };
    const uint8_t time[6] = {24, 5, 6, 7, 8, 9};
    for (const ScrambleCase& c : cases) {
        // Type and flags are folded into one traced number. For example, DSP with 0x40 traces as
        // type*1000 + 64.
        SCOPED_TRACE(int(c.type) * 1000 + c.flags);
        ImageDevice(c.flags);
        std::vector<uint8_t> file = c.type == LOAD_TYPE_DSP ? testsupport::DspFile(9000, 0x0A0B0C0D, time, 12)
                                                            : testsupport::PartitionFile(9000, {"P"}, 12);
        ASSERT_EQ(Write(Source("p.bin", file), c.type), 0) << seen.AllTexts();
        KSYS_GLOBAL_PARTITION_INFO tables = DeviceTables();
        const KSYS_PARTITION_RAW& e = tables.partition.raw[c.index];
        std::vector<uint8_t> expect = c.scrambled ? Scrambled(Padded(file), static_cast<unsigned char>(c.index)) : Padded(file);
        EXPECT_EQ(sim->ReadFlash(e.address, e.length), expect);
        EXPECT_EQ(Val(e.crc32), CRC32_CALC(expect.data(), static_cast<uint32_t>(expect.size())));
        // Partitions up to DSP have a backup at index + 4, with the same bytes and the same CRC.
        if (c.index <= KSYS_PARTITION_DSP) {
            EXPECT_EQ(sim->ReadFlash(tables.partition.raw[c.index + 4].address, e.length), expect);
            EXPECT_EQ(Val(tables.partition.raw[c.index + 4].crc32), Val(e.crc32));
        }
    }
}

// Each row alters one entry's capacity in both table copies, or keeps it (0xFFFF). It then writes
// a file that does not fit and expects 1, the given text, and no erase, write or copy.
TEST_F(FbtTransfer, PartitionWithoutRoomForTheFileIsRefusedBeforeAnyWrite) {
    ImageDevice(0);
    struct RoomCase {
        const char* what;
        unsigned index;  // the entry whose capacity the device's table changes
        unsigned char type;
        uint16_t capacity;  // 0xFFFF: as built
        uint32_t fileSize;
        const char* text;
    };
    const uint16_t btRoom = built.record.partition.raw[KSYS_PARTITION_BT].capacity;
    const char* beyond = "File size is beyond section size.";
    // Capacity is in 4 KiB sectors. Capacity 8 gives 0x8000 bytes, short of 0x9000. A backup of
    // capacity 2 gives 0x2000, short of 0x3000, and fails with a different text.
    const RoomCase cases[] = {
        {"file larger than its partition", KSYS_PARTITION_BT, LOAD_TYPE_BT, 0xFFFF, btRoom * 4096u + 1024, beyond},
        {"capacity 8 with 0x9000 bytes", KSYS_PARTITION_TUD, LOAD_TYPE_TUD, 8, 0x9000, beyond},
        {"partition of capacity 0", KSYS_PARTITION_TUD, LOAD_TYPE_TUD, 0, 1024, beyond},
        {"backup without room for the file", KSYS_PARTITION_BT_BACKUP, LOAD_TYPE_BT, 2, 0x3000, "Write flash error."},
    };
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(c.what);
        KSYS_GLOBAL_PARTITION_INFO record = built.record;
        if (c.capacity != 0xFFFF) record.partition.raw[c.index].capacity = c.capacity;
        record = Sealed(record);
        ASSERT_TRUE(sim->LoadFlash(0, TablesOf(record, record)));
        sim->ClearOperations();
        seen = {};
        std::string path = Source("big.bin", testsupport::PartitionFile(c.fileSize, {"X"}, 4));
        EXPECT_EQ(Write(path, c.type), 1);
        EXPECT_TRUE(seen.HasText(c.text)) << seen.AllTexts();
        ExpectNoWrites();
    }
}

// stored is the name put in the BT file-name record and sealed says whether its crc16 is valid.
// storedLength is the length field, and expected is the file name the read must create in Read.
struct NameCase {
    const char* stored;
    bool sealed;
    uint32_t storedLength;
    const char* expected;
};

// The rows show the read-back name rules. A valid name is kept, and one without an extension gets
// ".bin". A broken crc, an empty name, "..", or a name holding "/" or "\\" falls back to "BT.bin".
// A valid nonzero length cuts the file; otherwise the whole partition length is kept. The Read
// folder must hold exactly one file each time.
TEST_F(FbtTransfer, ReadBackNamesStayInsideTheReadFolder) {
    ImageDevice(0);
    const KSYS_PARTITION_RAW& bt = built.record.partition.raw[KSYS_PARTITION_BT];
    const std::vector<uint8_t> data = sim->ReadFlash(bt.address, bt.length);
    const NameCase cases[] = {
        {"FIRMWARE.BIN", true, 1000, "FIRMWARE.BIN"},
        {"firmware", true, 0, "firmware.bin"},
        {"firmware.bin", false, 1000, "BT.bin"},
        {"../../escape.bin", true, 1000, "BT.bin"},
        {"sub/inner.bin", true, 1000, "BT.bin"},
        {"..\\escape.bin", true, 1000, "BT.bin"},
        {"..", true, 0, "BT.bin"},
        {"", true, 0, "BT.bin"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.stored);
        KSYS_GLOBAL_PARTITION_INFO record = built.record;
        KSYS_FILE_NAME& name = record.fileName.file[KSYS_PARTITION_BT];
        std::memset(name.name, 0, sizeof name.name);
        std::memcpy(name.name, c.stored, std::strlen(c.stored));
        name.length = c.storedLength;
        // crc16 covers the first 84 bytes of the name record. XOR with 1 makes an unsealed row
        // fail its check.
        name.crc16 = CRC16_CALC(reinterpret_cast<const uint8_t*>(&name), 84) ^ (c.sealed ? 0 : 1);
        ASSERT_TRUE(sim->LoadFlash(0, TablesOf(record, record)));
        std::filesystem::remove_all(testsupport::TempPath("Read"));
        char out[260] = {};
        ASSERT_EQ(engine->ReadImage(out, LOAD_TYPE_BT), 0) << seen.AllTexts();
        EXPECT_EQ(std::string(out), testsupport::TempPath(std::string("Read/") + c.expected));
        uint32_t keep = c.sealed && c.storedLength > 0 ? c.storedLength : bt.length;
        EXPECT_EQ(testsupport::ReadBytes(out), Slice(data, 0, keep));
        size_t files = 0;
        for ([[maybe_unused]] const auto& e :
             std::filesystem::recursive_directory_iterator(testsupport::TempPath("Read")))
            ++files;
        EXPECT_EQ(files, 1u);
    }
}

TEST_F(FbtTransfer, ErasedOrDamagedTablesNeverAskForImpossibleReads) {
    // An erased device: both copies fail, nothing but the tables is read.
    char out[260] = {};
    EXPECT_EQ(engine->ReadImage(out, LOAD_TYPE_ECK), 1);
    EXPECT_EQ(Ranges(Ops(OpKind::ReadFlash)), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x2000}}));
    ImageDevice(0);
    struct EntryCase {
        const char* what;
        unsigned char type;
        unsigned index;
        uint32_t address;
        uint32_t length;
    };
    // Each row seals one impossible entry into both copies: a zero length, a range ending at
    // 0x410000, a length of 0xFFFFFFFF, or an address of 0xFFFFFFFF. Each read must return 1 after
    // reading only the tables and must not create the Read folder.
    const EntryCase cases[] = {
        {"entry of length 0", LOAD_TYPE_TUD, KSYS_PARTITION_TUD, 0x300000, 0},
        {"entry past the flash", LOAD_TYPE_ECK, KSYS_PARTITION_ECK, 0x3F0000, 0x20000},
        {"entry of 0xFFFFFFFF bytes", LOAD_TYPE_ECK, KSYS_PARTITION_ECK, 0x10000, 0xFFFFFFFF},
        {"entry at 0xFFFFFFFF", LOAD_TYPE_BT, KSYS_PARTITION_BT, 0xFFFFFFFF, 1024},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        KSYS_GLOBAL_PARTITION_INFO record = built.record;
        record.partition.raw[c.index].address = c.address;
        record.partition.raw[c.index].length = c.length;
        record = Sealed(record);
        ASSERT_TRUE(sim->LoadFlash(0, TablesOf(record, record)));
        sim->ClearOperations();
        std::filesystem::remove_all(testsupport::TempPath("Read"));
        EXPECT_EQ(engine->ReadImage(out, c.type), 1);
        EXPECT_EQ(Ranges(Ops(OpKind::ReadFlash)), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0x2000}}));
        EXPECT_FALSE(std::filesystem::exists(testsupport::TempPath("Read")));
    }
}

TEST_F(FbtTransfer, KeyImageWrittenToTheEckPartitionReadsBackAsTheSameKeyImage) {
    // Flags 0x70 select the random key for BT, DSP and TOP; the ECK partition is not among them.
    ImageDevice(0x70);
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    spec.keys.push_back({900, 0, keyimage::Pattern(9, 300)});
    std::vector<uint8_t> source = keyimage::Build(spec);
    ASSERT_FALSE(source.empty());
    source.resize((source.size() + 1023) / 1024 * 1024, 0xFF);  // the read-back keeps whole KiB
    std::string path = Source("device.kfi", source);
    ASSERT_EQ(Write(path, LOAD_TYPE_ECK), 0) << seen.AllTexts();
    KSYS_GLOBAL_PARTITION_INFO tables = DeviceTables();
    const KSYS_PARTITION_RAW& eck = tables.partition.raw[KSYS_PARTITION_ECK];
    EXPECT_EQ(Val(eck.length), source.size());
    // The stored length equals the padded source, but the bytes differ. ReadImage must turn them
    // back into the source exactly, under the name device.kfi.
    EXPECT_NE(sim->ReadFlash(eck.address, eck.length), source) << "the partition holds the converted form";

    char out[260] = {};
    ASSERT_EQ(engine->ReadImage(out, LOAD_TYPE_ECK), 0) << seen.AllTexts();
    EXPECT_EQ(std::string(out), testsupport::TempPath("Read/device.kfi"));
    EXPECT_EQ(testsupport::ReadBytes(out), source);
}

// WriteRestoreKey takes ECK/key.bin from the temp folder and erases and writes only the 1 KiB at
// kRestoreKeyAt. Everything below that must be unchanged.
TEST_F(FbtTransfer, RestoreKeyGoesToItsSectorAndBack) {
    ImageDevice(0);
    const std::vector<uint8_t> before = sim->FlashDump();
    std::vector<uint8_t> key = testsupport::Pattern(33, 1024);
    testsupport::WriteBytes(testsupport::TempPath("ECK/key.bin"), key);
    ASSERT_EQ(engine->WriteRestoreKey(), 0) << seen.AllTexts();
    EXPECT_EQ(sim->ReadFlash(kRestoreKeyAt, 1024), key);
    EXPECT_EQ(Ranges(Ops(OpKind::EraseFlash)), (std::vector<std::pair<uint32_t, uint32_t>>{{kRestoreKeyAt, 1024}}));
    std::vector<uint8_t> after = sim->FlashDump();
    EXPECT_EQ(Slice(after, 0, kRestoreKeyAt), Slice(before, 0, kRestoreKeyAt));

    // The stale file proves ReadRestoreKey overwrites ECK/key.bin with the device's bytes.
    plat::WriteWholeFile(testsupport::TempPath("ECK/key.bin"), "stale", 5);
    ASSERT_EQ(engine->ReadRestoreKey(), 0) << seen.AllTexts();
    EXPECT_EQ(testsupport::ReadBytes(testsupport::TempPath("ECK/key.bin")), key);
}

// The whole-flash read goes to Read/Flash.nfi and equals the full dump. The LOAD_TYPE_OTA read is
// refused with 1.
TEST_F(FbtTransfer, WholeFlashReadsIntoTheReadFolder) {
    ImageDevice(0);
    char out[260] = {};
    ASSERT_EQ(engine->ReadImage(out, LOAD_TYPE_FLASH), 0) << seen.AllTexts();
    EXPECT_EQ(std::string(out), testsupport::TempPath("Read/Flash.nfi"));
    EXPECT_EQ(testsupport::ReadBytes(out), sim->FlashDump());
    EXPECT_EQ(engine->ReadImage(out, LOAD_TYPE_OTA), 1);
}

// Only the return codes and the missing-file text are checked here, not the device traffic.
TEST_F(FbtTransfer, RegisterFileGoesAsWords) {
    std::vector<uint8_t> regs = testsupport::Pattern(5, 64);
    std::string path = Source("regs.bin", regs);
    EXPECT_EQ(engine->WriteReg(path.data(), 0x7C00), 0) << seen.AllTexts();
    std::string missing = testsupport::InTest("src/none.bin");
    EXPECT_NE(engine->WriteReg(missing.data(), 0x7C00), 0);
    EXPECT_EQ(seen.texts.back(), "Load file failed.");
}

}  // namespace
}  // namespace fbttest

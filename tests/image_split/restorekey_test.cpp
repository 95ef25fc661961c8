/*
 * Tests CLodFlash's SaveRestroeKey and ParseRestroeKey on a KSYS_RESTORE_KEY_INFO record. Saving
 * stamps magic 0x5AA5 and a CRC-16 over the first 380 bytes into the caller's record. It then
 * writes a 1024-byte file holding the 382-byte record followed by 0xFF fill. Parsing reads the
 * file back, checks magic and CRC, and fills the output only when both match; both calls return 0
 * on success and 1 on failure. The fixture creates the ECK folder so that saves to KeyPath can
 * succeed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/flash/lodflash.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/testfolder.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Slice;
using testsupport::Val;
using testsupport::WriteBytes;

// A record with every field filled and a stale magic and CRC.
KSYS_RESTORE_KEY_INFO SampleRecord() {
    // The record is left uninitialised and then fully overwritten by the pattern, so no byte
    // depends on construction.
    KSYS_RESTORE_KEY_INFO record;
    std::vector<uint8_t> fill = testsupport::Pattern(11, sizeof record);
    std::memcpy(&record, fill.data(), sizeof record);
    record.magic = 0x1234;
    record.crc16 = 0xBEEF;
    // Flag 3 is cleared so that a record with mixed flags must survive the round trip byte for
    // byte.
    for (uint16_t& flag : record.present) flag = 1;
    record.present[3] = 0;
    return record;
}

// Both CLodFlash methods take the record as raw bytes.
uint8_t* Bytes(KSYS_RESTORE_KEY_INFO& record) { return reinterpret_cast<uint8_t*>(&record); }

class RestoreKey : public flashtest::FlashTest {
protected:
    std::string KeyPath() { return testsupport::InTest("ECK/key.bin"); }
    void SetUp() override {
        FlashTest::SetUp();
        plat::MakeParentDirs(KeyPath());
    }
    CLodFlash lod_;
};

TEST_F(RestoreKey, SavedFileIsSealedAndReadsBack) {
    KSYS_RESTORE_KEY_INFO record = SampleRecord();
    std::vector<uint8_t> before = testsupport::BytesOf(record);
    ASSERT_EQ(lod_.SaveRestroeKey(Bytes(record), KeyPath().c_str()), 0);

    // The caller's record got the magic and the CRC-16 over bytes 0-379.
    EXPECT_EQ(Val(record.magic), 0x5AA5);
    EXPECT_EQ(Val(record.crc16), CRC16_CALC(Bytes(record), 380));
    // Only the magic at bytes 0-1 and the CRC at 380-381 change; bytes 2-379 keep the caller's
    // values.
    EXPECT_EQ(Slice(testsupport::BytesOf(record), 2, 378), Slice(before, 2, 378));

    std::vector<uint8_t> file = ReadBytes(KeyPath());
    ASSERT_EQ(file.size(), 1024u);
    EXPECT_EQ(Slice(file, 0, 382), testsupport::BytesOf(record));
    EXPECT_TRUE(testsupport::AllBytes(file, 382, 1024 - 382, 0xFF));

    KSYS_RESTORE_KEY_INFO back{};
    ASSERT_EQ(lod_.ParseRestroeKey(Bytes(back), KeyPath().c_str()), 0);
    EXPECT_EQ(testsupport::BytesOf(back), testsupport::BytesOf(record));
}

TEST_F(RestoreKey, ChangedFileIsRefusedAndTheRecordKept) {
    KSYS_RESTORE_KEY_INFO record = SampleRecord();
    ASSERT_EQ(lod_.SaveRestroeKey(Bytes(record), KeyPath().c_str()), 0);
    std::vector<uint8_t> sealed = ReadBytes(KeyPath());
    // The magic, a field, the last covered byte and the CRC itself.
    for (size_t at : {0u, 1u, 2u, 200u, 379u, 380u, 381u}) {
        std::vector<uint8_t> changed = sealed;
        changed[at] ^= 0x01;
        WriteBytes(KeyPath(), changed);
        KSYS_RESTORE_KEY_INFO out;
        // The 0x3C fill shows whether a failed parse wrote any byte into the output.
        std::memset(&out, 0x3C, sizeof out);
        std::vector<uint8_t> untouched = testsupport::BytesOf(out);
        EXPECT_EQ(lod_.ParseRestroeKey(Bytes(out), KeyPath().c_str()), 1) << at;
        EXPECT_EQ(testsupport::BytesOf(out), untouched) << at;
    }
    // Bytes after the record are not covered.
    std::vector<uint8_t> tail = sealed;
    tail[500] = 0;
    WriteBytes(KeyPath(), tail);
    KSYS_RESTORE_KEY_INFO out{};
    // Byte 500 lies in the 0xFF fill, outside the 382 checked bytes, so the file still parses.
    EXPECT_EQ(lod_.ParseRestroeKey(Bytes(out), KeyPath().c_str()), 0);
}

TEST_F(RestoreKey, FileLengthsAndMissingFile) {
    KSYS_RESTORE_KEY_INFO record = SampleRecord();
    ASSERT_EQ(lod_.SaveRestroeKey(Bytes(record), KeyPath().c_str()), 0);
    std::vector<uint8_t> sealed = ReadBytes(KeyPath());
    struct Case {
        size_t length;
        long result;
    };
    // A file shorter than the record reads 0xFF for its missing bytes; a longer one is read to
    // 1024 bytes.
    for (Case c : {Case{382, 0}, Case{381, 1}, Case{100, 1}, Case{0, 1}, Case{5000, 0}}) {
        std::vector<uint8_t> file = sealed;
        file.resize(c.length, 0xAB);
        WriteBytes(KeyPath(), file);
        KSYS_RESTORE_KEY_INFO out{};
        EXPECT_EQ(lod_.ParseRestroeKey(Bytes(out), KeyPath().c_str()), c.result) << c.length;
        // The output is compared only on success, because a failure leaves it as the caller set
        // it.
        if (c.result == 0) {
            EXPECT_EQ(testsupport::BytesOf(out), testsupport::BytesOf(record)) << c.length;
        }
    }
    KSYS_RESTORE_KEY_INFO out{};
    // A missing file and a path naming a folder both return 1.
    EXPECT_EQ(lod_.ParseRestroeKey(Bytes(out), testsupport::InTest("missing.bin").c_str()), 1);
    EXPECT_EQ(lod_.ParseRestroeKey(Bytes(out), testsupport::InTest("ECK").c_str()), 1);
}

TEST_F(RestoreKey, SaveReplacesTheOldFileAndReportsAFailure) {
    KSYS_RESTORE_KEY_INFO first = SampleRecord();
    ASSERT_EQ(lod_.SaveRestroeKey(Bytes(first), KeyPath().c_str()), 0);
    KSYS_RESTORE_KEY_INFO second = SampleRecord();
    second.address[0] ^= 0xFF;
    // The second save replaces the file. The flipped address byte shows that the new record is on
    // disk, not the old one.
    ASSERT_EQ(lod_.SaveRestroeKey(Bytes(second), KeyPath().c_str()), 0);
    EXPECT_EQ(Slice(ReadBytes(KeyPath()), 0, 382), testsupport::BytesOf(second));

    // A path that cannot be a file: reported, and the folder's files stay as they were.
    std::string folder = testsupport::InTest("ECK");
    // The folder is neither removed nor replaced, and the key file inside it keeps its 1024 bytes.
    EXPECT_EQ(lod_.SaveRestroeKey(Bytes(second), folder.c_str()), 1);
    EXPECT_TRUE(plat::DirExists(folder));
    EXPECT_EQ(ReadBytes(KeyPath()).size(), 1024u);
    // A missing parent folder is not created, so the save fails.
    EXPECT_EQ(lod_.SaveRestroeKey(Bytes(second), testsupport::InTest("no/such/key.bin").c_str()), 1);
}

TEST_F(RestoreKey, RecordIsSealedEvenWhenNoFileIsWritten) {
    // With an empty or null path the save fails with 1, yet the record is already sealed, so
    // sealing happens before any file is opened.
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
        KSYS_RESTORE_KEY_INFO record = SampleRecord();
        EXPECT_EQ(lod_.SaveRestroeKey(Bytes(record), path), 1);
        EXPECT_EQ(Val(record.magic), 0x5AA5);
        EXPECT_EQ(Val(record.crc16), CRC16_CALC(Bytes(record), 380));
    }
    KSYS_RESTORE_KEY_INFO record = SampleRecord();
    // The record is sealed in the same way when the path's folder does not exist.
    EXPECT_EQ(lod_.SaveRestroeKey(Bytes(record), testsupport::InTest("no/such/key.bin").c_str()), 1);
    EXPECT_EQ(Val(record.crc16), CRC16_CALC(Bytes(record), 380));
}

}  // namespace

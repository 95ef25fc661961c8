/*
 * Tests CFiUAM key sets end to end. NewUAMFile lays out a buffer holding a 16-bit count and a
 * 16-bit version, then 11-byte patch headers, then the key data back to back; Save writes it and
 * Open reads it back, choosing the mode by extension. The Items list drives most tests, which
 * check that reads and writes by id stay inside one key and that a refused call leaves the buffer
 * unchanged. The last test opens a key image, whose keys carry a CRC-16 that edits keep sealed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/keys/fiuam.h"
#include "image/keys/keyheader.h"
#include "image/keys/keyids.h"
#include "image/kimgstatus.h"
#include "tests/support/bytes.h"
#include "tests/image_keys/keyfixture.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Peek16;
using testsupport::Peek32;
using Bytes = std::vector<uint8_t>;

// Lifts the protected offset reads and writes of both classes into reach of the tests.
class OpenUAM : public CFiUAM {
public:
    using CFiKeys::__getContentEx;
    using CFiKeys::__setContentEx;
    using CFiUAM::_getContentEx;
    using CFiUAM::_setContentEx;
    // The key buffer as it stands.
    Bytes Buffer() { return Bytes(GetFileBuffer(), GetFileBuffer() + GetFileLength()); }
};

// Keys 0x100, 0x102 and 0x104 (4 bytes each) and 0x200 (8 bytes), one after the other.
struct Items {
    // list points into this object's own vectors, so a copied Items would still point at the
    // original's bytes; each test therefore makes its own.
    Bytes a = {0xA0, 0xA1, 0xA2, 0xA3}, b = {0xB0, 0xB1, 0xB2, 0xB3}, c = {0xC0, 0xC1, 0xC2, 0xC3};
    Bytes d = {1, 2, 3, 4, 5, 6, 7, 8};
    // Each entry gives the id, data, size, condition and flags; without a condition every entry is
    // written.
    std::vector<UAM_KEY_ITEM> list = {{0x100, a.data(), 4, nullptr, 0},
                                      {0x102, b.data(), 4, nullptr, 0},
                                      {0x104, c.data(), 4, nullptr, 0},
                                      {0x200, d.data(), 8, nullptr, 0}};
};

class KeySets : public keytest::KeyTest {
protected:
    // A UAM key file of the items saved as name and opened again.
    void SaveAndOpen(OpenUAM& keys, const std::string& name, unsigned short version = 5010) {
        Items items;
        OpenUAM builder;
        builder.SetECKVersion(version);
        // A total of 200 bytes leaves room to spare beyond the 4 + 44 + 20 that are needed.
        ASSERT_EQ(builder.NewUAMFile(200, static_cast<unsigned short>(items.list.size()), items.list.data()), 0);
        path_ = Path(name);
        ASSERT_EQ(builder.Save(path_.data()), 0);
        ASSERT_EQ(keys.Open(path_.data()), 0);
    }
    std::string path_;
};

TEST_F(KeySets, NewUAMFileRoundTripsKeyByKey) {
    OpenUAM keys;
    SaveAndOpen(keys, "set.kuam");
    EXPECT_EQ(keys.GetMode(), CFiUAM::kModeUAM);
    EXPECT_EQ(keys.GetECKVersion(), 5010);
    const Bytes file = ReadBytes(path_);
    // The file has the total length given to NewUAMFile, not just the bytes in use.
    ASSERT_EQ(file.size(), 200u);
    EXPECT_EQ(Peek16(file, 0), 4);
    EXPECT_EQ(Peek16(file, 2), 5010);
    Items items;
    // Data starts after the four 11-byte headers, at 48, and each key follows the one before: 48,
    // 52, 56 and 60, ending at 68.
    uint32_t data = 4 + 11 * 4;
    for (size_t i = 0; i < items.list.size(); ++i) {
        const uint8_t* h = file.data() + 4 + 11 * i;
        EXPECT_TRUE(IsPatchHeaderSealed(h)) << i;
        const _PATCH_HEADER_STU header = DecodePatchHeader(h);
        EXPECT_EQ(testsupport::Val(header.id), items.list[i].id);
        EXPECT_EQ(testsupport::Val(header.size), items.list[i].size);
        EXPECT_EQ(testsupport::Val(header.offset), data);
        data += items.list[i].size;
        Bytes out(items.list[i].size);
        ASSERT_EQ(keys.GetKey(items.list[i].id, out.data(), items.list[i].size), 0);
        EXPECT_EQ(out, Bytes(items.list[i].data, items.list[i].data + items.list[i].size));
    }
    // No CRC-16 and no padding: the data ends where the last key ends.
    EXPECT_EQ(file[data], 0);
}

TEST_F(KeySets, OpenTellsTheFormByExtensionWithoutRegardToCase) {
    struct Case {
        const char* name;
        long result;
        uint32_t mode;
    } cases[] = {{"upper.KUAM", 0, CFiUAM::kModeUAM},
                 {"pool.kip", 0, CFiUAM::kModeUAM},
                 {"mixed.Kip", 0, CFiUAM::kModeUAM},
                 {"other.bin", 1, CFiUAM::kModeNone}};
    for (const Case& c : cases) {
        OpenUAM builder;
        Items items;
        // The count is 4 with the default list; only the file name differs between cases.
        ASSERT_EQ(builder.NewUAMFile(100, 4, items.list.data()), 0);
        std::string path = Path(c.name);
        ASSERT_EQ(builder.Save(path.data()), 0);
        CFiUAM keys;
        EXPECT_EQ(keys.Open(path.data()), c.result) << c.name;
        EXPECT_EQ(keys.GetMode(), c.mode) << c.name;
        uint8_t out[4];
        // GetKey on a set that failed to open fails with the same 1 as the refused Open.
        EXPECT_EQ(keys.GetKey(0x100, out, 4), c.result) << c.name;
    }
    CFiUAM keys;
    EXPECT_EQ(keys.Open(nullptr), 1);
    std::string missing = Path("missing.kuam");
    EXPECT_EQ(keys.Open(missing.data()), 1);
}

TEST_F(KeySets, AFileTooShortForItsCountAndVersionIsRefused) {
    // Three bytes cannot hold the 2-byte count and the 2-byte version.
    testsupport::WriteBytes(Path("short.kuam"), {0x01, 0x00, 0x10});
    CFiUAM keys;
    std::string path = Path("short.kuam");
    EXPECT_EQ(keys.Open(path.data()), 1);
}

TEST_F(KeySets, GetKeysReadsARunOfIdsOneAfterTheOther) {
    OpenUAM keys;
    SaveAndOpen(keys, "run.kuam");
    uint8_t out[12] = {};
    // Three 4-byte keys from 0x100 with an id step of 2: 0x100, 0x102 and 0x104 land one after the
    // other in out.
    ASSERT_EQ(keys.GetKeys(0x100, out, 4, 3, 2), 0);
    Items items;
    EXPECT_EQ(Bytes(out, out + 4), items.a);
    EXPECT_EQ(Bytes(out + 4, out + 8), items.b);
    EXPECT_EQ(Bytes(out + 8, out + 12), items.c);
    // A count of 0 reads nothing and still succeeds.
    EXPECT_EQ(keys.GetKeys(0x100, out, 4, 0, 2), 0);
    // 0x100, 0x101: the second is missing.
    EXPECT_EQ(keys.GetKeys(0x100, out, 4, 2, 1), 1);
    CFiUAM none;
    EXPECT_EQ(none.GetKeys(0x100, out, 4, 1, 1), 1);
}

TEST_F(KeySets, SetKeyChangesOnlyItsKey) {
    OpenUAM keys;
    SaveAndOpen(keys, "edit.kuam");
    const Bytes before = keys.Buffer();
    const uint8_t two[2] = {0x55, 0x66};
    ASSERT_EQ(keys.SetKey(0x102, const_cast<uint8_t*>(two), 2), 0);
    const Bytes after = keys.Buffer();
    // Data starts at 48, and 0x102 is the second 4-byte key, so it sits at 52.
    const size_t at = 4 + 44 + 4;  // key 0x102
    // The shorter value at offset 0 zeroes the rest of the key; every other byte stays.
    EXPECT_EQ(Bytes(after.begin() + at, after.begin() + at + 4), (Bytes{0x55, 0x66, 0, 0}));
    for (size_t i = 0; i < after.size(); ++i)
        if (i < at || i >= at + 4) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    // A value longer than the key is refused.
    uint8_t five[5] = {};
    EXPECT_EQ(keys.SetKey(0x102, five, 5), 1);
    EXPECT_EQ(keys.SetKey(0x1FF, five, 1), 1);
    // Neither refused call touched the buffer.
    EXPECT_EQ(keys.Buffer(), after);
}

TEST_F(KeySets, RunsInsideAKeyStayInsideIt) {
    OpenUAM keys;
    SaveAndOpen(keys, "runs.kuam");
    struct Case {
        unsigned short at, length;
        long result;
    } cases[] = {{0, 8, 0}, {2, 6, 0}, {7, 1, 0}, {8, 0, 0}, {4, 5, 1}, {8, 1, 1}, {0xFFFF, 2, 1}};
    for (const Case& c : cases) {
        const Bytes before = keys.Buffer();
        Bytes value(c.length, 0xEE);
        EXPECT_EQ(keys._setContentEx(0x200, value.data(), c.length, c.at), c.result) << c.at << "+" << c.length;
        Bytes out(c.length, 0);
        // n carries the length in, so the read covers the same run as the write.
        unsigned short n = c.length;
        EXPECT_EQ(keys._getContentEx(0x200, out.data(), &n, c.at), c.result) << c.at << "+" << c.length;
        // On a refusal the whole buffer is compared, not just the key.
        if (c.result == 0) {
            EXPECT_EQ(out, value);
        } else {
            EXPECT_EQ(keys.Buffer(), before) << c.at << "+" << c.length;
        }
    }
    // A write at an offset keeps the bytes before it.
    uint8_t first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(keys._setContentEx(0x200, first, 8, 0), 0);
    uint8_t tail[2] = {0x90, 0x91};
    ASSERT_EQ(keys._setContentEx(0x200, tail, 2, 6), 0);
    uint8_t out[8];
    ASSERT_EQ(keys.GetKey(0x200, out, 8), 0);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{1, 2, 3, 4, 5, 6, 0x90, 0x91}));
}

TEST_F(KeySets, AKeyThatPassesTheFileIsNotRead) {
    // A 19-byte file: count 1, version 0, one header at 4 and four bytes of data from 15.
    Bytes file(4 + 11 + 4, 0);
    file[0] = 1;
    EncodePatchHeader(file.data() + 4, 0x100, 0x40, 15);  // 64 bytes from 15 of a 19-byte file
    testsupport::WriteBytes(Path("long.kuam"), file);
    CFiUAM keys;
    std::string path = Path("long.kuam");
    ASSERT_EQ(keys.Open(path.data()), 0);
    uint8_t out[4];
    // Open accepts the file; only the read finds that 15 + 64 runs past its 19 bytes.
    EXPECT_EQ(keys.GetKey(0x100, out, 4), 1);
    // A count past the headers the file holds reads only those.
    file[0] = 0xFF;
    file[1] = 0xFF;
    EncodePatchHeader(file.data() + 4, 0x100, 4, 15);
    testsupport::WriteBytes(path, file);
    // (19 - 4) / 11 = 1 header fits, so a count of 0xFFFF reads just that one, and the 4-byte key
    // at 15 is read.
    ASSERT_EQ(keys.Open(path.data()), 0);
    EXPECT_EQ(keys.GetKey(0x100, out, 4), 0);
    EXPECT_EQ(keys.GetKey(0x101, out, 4), 1);
}

struct ConditionCase {
    uint8_t flags;
    uint8_t condition;
    bool written;
};

// Each case puts flags and a condition byte on item 1 (0x102) only and says whether that item gets
// written.
class UAMConditions : public keytest::KeyTest, public testing::WithParamInterface<ConditionCase> {};

TEST_P(UAMConditions, DecideWhetherAnItemIsWritten) {
    const ConditionCase c = GetParam();
    Items items;
    const uint8_t condition = c.condition;
    // condition lives on this frame, so it must outlive the NewUAMFile call below.
    items.list[1].condition = &condition;
    items.list[1].flags = c.flags;
    OpenUAM keys;
    ASSERT_EQ(keys.NewUAMFile(100, 3, items.list.data()), 0);
    const Bytes file = keys.Buffer();
    // A skipped item lowers the count by one.
    EXPECT_EQ(Peek16(file, 0), c.written ? 3 : 2);
    uint8_t out[4];
    EXPECT_EQ(keys.GetKey(0x102, out, 4), c.written ? 0 : 1);
    // The item after a skipped one is still found and keeps its own bytes.
    EXPECT_EQ(keys.GetKey(0x104, out, 4), 0);
    EXPECT_EQ(Bytes(out, out + 4), items.c);
}

INSTANTIATE_TEST_SUITE_P(Flags, UAMConditions,
                         testing::Values(ConditionCase{0x01, 0x01, true}, ConditionCase{0x01, 0x08, true},
                                         ConditionCase{0x01, 0x02, false}, ConditionCase{0x03, 0x02, true},
                                         ConditionCase{0x03, 0x04, false}, ConditionCase{0x02, 0x02, true},
                                         ConditionCase{0x02, 0x01, false}, ConditionCase{0x06, 0x04, false},
                                         ConditionCase{0x04, 0x04, true}, ConditionCase{0x04, 0x02, false},
                                         ConditionCase{0x20, 0x02, true}, ConditionCase{0x20, 0x04, false},
                                         ConditionCase{0x00, 0x00, true}, ConditionCase{0x40, 0x00, true}));

TEST_F(KeySets, AnExcludedItemLeavesItsSlotZero) {
    Items items;
    const uint8_t condition = 0;
    items.list[1].condition = &condition;
    items.list[1].flags = 0x02;
    OpenUAM keys;
    ASSERT_EQ(keys.NewUAMFile(80, 3, items.list.data()), 0);
    const Bytes file = keys.Buffer();
    EXPECT_EQ(Peek16(file, 0), 2);
    // Header room is laid out for all three items, so data starts at 4 + 33 = 37 even with one
    // item left out.
    EXPECT_EQ(testsupport::Val(DecodePatchHeader(file.data() + 4).id), 0x100);
    EXPECT_EQ(testsupport::Val(DecodePatchHeader(file.data() + 4).offset), 4u + 33);
    EXPECT_EQ(testsupport::Val(DecodePatchHeader(file.data() + 15).id), 0x104);
    EXPECT_EQ(testsupport::Val(DecodePatchHeader(file.data() + 15).offset), 4u + 33 + 4);
    // The third header slot, bytes 26-36, stays zero, and 0x104's data follows 0x100's at 41 with
    // no gap.
    EXPECT_EQ(Bytes(file.begin() + 26, file.begin() + 37), Bytes(11, 0));
    EXPECT_EQ(Bytes(file.begin() + 37, file.begin() + 45), (Bytes{0xA0, 0xA1, 0xA2, 0xA3, 0xC0, 0xC1, 0xC2, 0xC3}));
}

TEST_F(KeySets, NewUAMFileRefusesATotalTooSmallAndKeepsTheBuffer) {
    Items items;
    OpenUAM keys;
    ASSERT_EQ(keys.NewUAMFile(100, 4, items.list.data()), 0);
    const Bytes before = keys.Buffer();
    // 4 + 44 + 20 bytes are needed.
    EXPECT_EQ(keys.NewUAMFile(67, 4, items.list.data()), 1);
    // A negative total with an empty list is refused too, as is an item with no data.
    EXPECT_EQ(keys.NewUAMFile(-1, 0, nullptr), 1);
    items.list[0].data = nullptr;
    EXPECT_EQ(keys.NewUAMFile(100, 4, items.list.data()), 1);
    EXPECT_EQ(keys.Buffer(), before);
    // 68 bytes are enough for the first three items; the temporary Items() lives until the end of
    // this statement, which covers the call.
    EXPECT_EQ(keys.NewUAMFile(68, 3, Items().list.data()), 0);
}

TEST_F(KeySets, SaveRefusesAPathItCannotHold) {
    OpenUAM keys;
    // With no path held and none given, Save fails.
    EXPECT_EQ(keys.Save(nullptr), 1);
    std::string longPath(600, 'a');
    EXPECT_EQ(keys.Save(longPath.data()), 1);
    Items items;
    ASSERT_EQ(keys.NewUAMFile(100, 4, items.list.data()), 0);
    std::string path = Path("saved.kuam");
    ASSERT_EQ(keys.Save(path.data()), 0);
    // The held path serves a later save.
    uint8_t value[4] = {9, 9, 9, 9};
    ASSERT_EQ(keys.SetKey(0x100, value, 4), 0);
    ASSERT_EQ(keys.Save(nullptr), 0);
    // The file on disk matches the buffer byte for byte, the edit included.
    EXPECT_EQ(ReadBytes(path), keys.Buffer());
}

// A key image's SS pool opened as a key set: kind-0 keys with their CRC-16.
TEST_F(KeySets, KeyImageKeysKeepTheirCrc) {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    spec.encryption = 1;
    std::string path = WriteImage("image.KFI", spec);
    OpenUAM keys;
    ASSERT_EQ(keys.Open(path.data()), 0);
    EXPECT_EQ(keys.GetMode(), CFiUAM::kModeKeyImage);
    uint8_t offset[4];
    ASSERT_EQ(keys.GetKey(ECK_KEY_CRYSTAL_OFFSET, offset, 4), 0);
    EXPECT_EQ(Bytes(offset, offset + 4), (Bytes{0x10, 0x20, 0x30, 0x40}));
    EXPECT_TRUE(LoggedPart("006: 10 20 30 40 "));  // the stored bytes: data and CRC-16

    uint8_t two[2] = {0x7A, 0x7B};
    // As in UAM mode, the shorter value zeroes the rest of the 4-byte key, leaving 7A 7B 00 00.
    ASSERT_EQ(keys.SetKey(ECK_KEY_CRYSTAL_OFFSET, two, 2), 0);
    uint8_t tail[1] = {0x7C};
    // Offset 3 is the key's last byte; offset 4 lies past it.
    ASSERT_EQ(keys.__setContentEx(ECK_KEY_CRYSTAL_OFFSET, tail, 1, 3), 0);
    EXPECT_EQ(keys.__setContentEx(ECK_KEY_CRYSTAL_OFFSET, tail, 1, 4), 1);
    unsigned short n = 2;
    uint8_t out[2];
    ASSERT_EQ(keys.__getContentEx(ECK_KEY_CRYSTAL_OFFSET, out, &n, 2), 0);
    // Bytes 2 and 3 now read 00 7C, while three bytes from 2 would run past the key.
    EXPECT_EQ(Bytes(out, out + 2), (Bytes{0x00, 0x7C}));
    n = 3;
    EXPECT_EQ(keys.__getContentEx(ECK_KEY_CRYSTAL_OFFSET, out, &n, 2), 1);

    bool found = false;
    // Reading the edited buffer as a pool shows that each header CRC-7 and key CRC-16 still holds,
    // so the edits renewed the CRC-16.
    for (const keytest::StoredKey& k : keytest::ReadPool(keys.Buffer(), 0, 4)) {
        EXPECT_TRUE(k.headerSealed && k.dataSealed) << k.id;
        if (k.id != ECK_KEY_CRYSTAL_OFFSET) continue;
        found = true;
        EXPECT_EQ(k.data, (Bytes{0x7A, 0x7B, 0x00, 0x7C}));
    }
    EXPECT_TRUE(found);
}

}  // namespace

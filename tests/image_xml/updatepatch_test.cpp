/*
 * Tests CUpdatePatch reading and writing its file layout: a count and version, then one 11-byte
 * header per item (id, size, offset, CRC-7 over the first 10 bytes), then the item data. Export
 * and Import are checked against the fixed bytes of kTwoItems, and damaged copies of those bytes
 * show where Import stops and which items it keeps. Further tests cover refused or failing
 * exports, duplicate ids, CUpdateFile loading and copying, and how a CKeyItem resizes its buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/keys/updatefile.h"
#include "image/keys/updatepatch.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
    Bytes out;
    plat::ReadWholeFile(path, out);
    return out;
}

void WriteFile(const std::string& path, const Bytes& data) {
    ASSERT_TRUE(plat::WriteWholeFile(path, data.data(), data.size()));
}

const Bytes kData2 = {0xA1, 0xA2, 0xA3};
const Bytes kData5 = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5};

// The two-item file: id 2 with 3 bytes, id 5 with 5 bytes, version 0x0107.
const Bytes kTwoItems = {
    0x02, 0x00, 0x07, 0x01,                                            // count, version
    0x02, 0x00, 0x03, 0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x35,  // id 2
    0x05, 0x00, 0x05, 0x00, 0x00, 0x00, 0x1D, 0x00, 0x00, 0x00, 0x89,  // id 5
    0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5,
};

// The buffer starts as 0xEE so any byte GetKeyItem leaves unwritten shows up in the comparison; a
// return of 0 means the id was found.
Bytes ItemData(CUpdatePatch& patch, int id, int size) {
    Bytes out(size_t(size), 0xEE);
    EXPECT_EQ(patch.GetKeyItem(id, size, out.data()), 0) << "id " << id;
    return out;
}

TEST(UpdatePatch, ExportWritesHeadersWithCrc7ThenData) {
    CUpdatePatch patch;
    patch.SetVersion(0x0107);
    // The last argument of each item (7 and 9) does not appear in the expected bytes, and imported
    // items read back with value 0.
    patch.AddKeyItem(2, 3, kData2.data(), 7);
    patch.AddKeyItem(5, 5, kData5.data(), 9);
    const std::string path = testsupport::InTest("two.kpt");
    ASSERT_TRUE(patch.Export(path.c_str()));
    EXPECT_EQ(ReadFile(path), kTwoItems);
}

TEST(UpdatePatch, ImportGivesBackItemsVersionAndCount) {
    const std::string path = testsupport::InTest("two.kpt");
    WriteFile(path, kTwoItems);
    CUpdatePatch patch;
    patch.AddKeyItem(9, 1, kData2.data(), 0);  // replaced by the file's items
    ASSERT_TRUE(patch.Import(path.c_str()));
    EXPECT_EQ(patch.GetVersion(), 0x0107);
    EXPECT_EQ(patch.GetKeyNum(), 2);
    ASSERT_EQ(patch.GetItemCount(), 2u);
    // A return of 1 means id 9 is not found, so Import dropped the items held before it.
    EXPECT_EQ(patch.GetKeyItem(9), 1);
    EXPECT_EQ(ItemData(patch, 2, 3), kData2);
    EXPECT_EQ(ItemData(patch, 5, 5), kData5);
    for (unsigned short i = 0; i < 2; ++i) EXPECT_EQ(patch.GetKeyItemPtr(i)->GetValue(), 0);
    // Index 2 is past the two items, so no pointer is returned.
    EXPECT_EQ(patch.GetKeyItemPtr(2), nullptr);
}

// Each case edits a copy of kTwoItems. Import still succeeds, GetKeyNum reports the count field as
// written, and GetItemCount reports only the headers read before the first bad or missing one.
TEST(UpdatePatch, DamagedOrMisplacedHeadersTable) {
    struct Case {
        const char* what;
        size_t corruptAt;     // byte changed (0: none)
        size_t cutTo;         // file cut to this length (0: whole)
        uint16_t count;       // count field written
        size_t itemsRead;
    };
    const Case cases[] = {
        {"second header's CRC-7 wrong", 25, 0, 2, 1},
        {"first header's id changed under its CRC-7", 4, 0, 2, 0},
        {"count larger than the headers present", 0, 26, 5, 2},
        {"second header cut by the file's end", 0, 20, 2, 1},
        {"empty file", 0, 0xFFFF, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = kTwoItems;
        // The count is written before the file is cleared, so for the empty case the write has no
        // effect on the file.
        file[0] = static_cast<uint8_t>(c.count);
        // Flipping bit 0x40 of byte 25 spoils the second header's last byte; byte 4 is the first
        // header's first id byte, so that header fails its CRC and nothing is read.
        if (c.corruptAt != 0) file[c.corruptAt] ^= 0x40;
        // 0xFFFF marks the empty case, because 0 already means the file is not cut.
        if (c.cutTo == 0xFFFF)
            file.clear();
        else if (c.cutTo != 0)
            file.resize(c.cutTo);
        const std::string path = testsupport::InTest("damaged.kpt");
        WriteFile(path, file);
        CUpdatePatch patch;
        ASSERT_TRUE(patch.Import(path.c_str()));
        EXPECT_EQ(patch.GetKeyNum(), c.count);
        EXPECT_EQ(patch.GetItemCount(), c.itemsRead);
        // With only the first header kept, id 5 must not be found.
        if (c.itemsRead == 1) {
            EXPECT_EQ(patch.GetKeyItem(5), 1);
        }
    }
}

TEST(UpdatePatch, DataPastTheFileEndGiveZeroedItemOfThatSize) {
    Bytes file = kTwoItems;
    // The file ends two bytes short of id 5's five data bytes, so that item's data is zeroed
    // rather than partly read.
    file.resize(kTwoItems.size() - 2);  // id 5's data now passes the end
    const std::string path = testsupport::InTest("short.kpt");
    WriteFile(path, file);
    CUpdatePatch patch;
    ASSERT_TRUE(patch.Import(path.c_str()));
    ASSERT_EQ(patch.GetItemCount(), 2u);
    EXPECT_EQ(ItemData(patch, 2, 3), kData2);
    EXPECT_EQ(ItemData(patch, 5, 5), Bytes(5, 0));
}

TEST(UpdatePatch, HugeSizeOrOffsetNeverReadsPastTheFile) {
    struct Case {
        uint32_t size, offset;
        size_t items;
        Bytes data;
    };
    // A size no item can hold ends the list; data passing the end (or an offset that wraps in
    // 32 bits) are zeroed; data inside are read.
    const Case cases[] = {{0xFFFFFFFFu, 0x0F, 0, {}},          {0x80000000u, 0, 0, {}},
                          {4, 0xFFFFFFFEu, 1, Bytes(4, 0)},     {4, 0x0F, 1, Bytes(4, 0)},
                          {2, 0x0F, 1, Bytes{0xC1, 0xC2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // The file holds one item with id 7. Size goes to bytes 6-9 and offset to 10-13, both
        // little-endian, the CRC-7 goes to byte 14, and two data bytes sit at 15 and 16.
        Bytes file = {1, 0, 0, 0, 0x07, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC1, 0xC2};
        for (int i = 0; i < 4; ++i) {
            file[6 + i] = static_cast<uint8_t>(c.size >> (8 * i));
            file[10 + i] = static_cast<uint8_t>(c.offset >> (8 * i));
        }
        // The CRC is recomputed after each size and offset edit, so only those fields decide the
        // outcome, not a header check failure.
        file[14] = CRC7_CALC(file.data() + 4, 10);
        const std::string path = testsupport::InTest("odd.kpt");
        WriteFile(path, file);
        CUpdatePatch patch;
        ASSERT_TRUE(patch.Import(path.c_str()));
        ASSERT_EQ(patch.GetItemCount(), c.items);
        if (c.items == 1) {
            EXPECT_EQ(ItemData(patch, 7, int(c.size)), c.data);
        }
    }
}

// Adding items does not change the count field GetKeyNum reports. Lookup by id uses the first
// match and copies only its 3 bytes, leaving the rest of out at 0xEE.
TEST(UpdatePatch, SameIdTwiceKeepsBothAndReadsTheFirst) {
    CUpdatePatch patch;
    patch.AddKeyItem(3, 3, kData2.data(), 0);
    patch.AddKeyItem(3, 5, kData5.data(), 0);
    EXPECT_EQ(patch.GetItemCount(), 2u);
    EXPECT_EQ(patch.GetKeyNum(), 0);
    Bytes out(5, 0xEE);
    EXPECT_EQ(patch.GetKeyItem(3, 5, out.data()), 0);
    EXPECT_EQ(out, (Bytes{0xA1, 0xA2, 0xA3, 0xEE, 0xEE}));
    EXPECT_EQ(patch.GetKeyItem(4, 5, out.data()), 1);
}

TEST(UpdatePatch, ExportRefusesWithoutWritingTable) {
    struct Case {
        const char* what;
        std::vector<int> sizes;
        bool existing;  // a file is already there and must stay
    };
    const Case cases[] = {
        {"empty list", {}, false},
        {"an item of size 0 among others", {3, 0, 5}, false},
        {"an item of size 0 keeps the old file", {0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = testsupport::InTest("refused.kpt");
        // Removing the file first stops a file left by an earlier case from passing the "not
        // written" check.
        plat::RemoveFile(path);
        if (c.existing) WriteFile(path, kTwoItems);
        CUpdatePatch patch;
        // Every item gets id 1; only the sizes differ, so a size of 0 alone is what makes Export
        // refuse.
        for (int size : c.sizes) patch.AddKeyItem(1, size, kData5.data(), 0);
        EXPECT_FALSE(patch.Export(path.c_str()));
        if (c.existing) {
            EXPECT_EQ(ReadFile(path), kTwoItems);
        } else {
            EXPECT_FALSE(plat::FileExists(path));
        }
    }
}

TEST(UpdatePatch, UnreadableOrUnwritableFilesFail) {
    CUpdatePatch patch;
    patch.AddKeyItem(2, 3, kData2.data(), 0);
    EXPECT_FALSE(patch.Import(testsupport::InTest("missing.kpt").c_str()));
    // A failed Import leaves the items already held in place.
    EXPECT_EQ(patch.GetItemCount(), 1u);  // kept
    EXPECT_FALSE(patch.Export(testsupport::InTest("no/such/folder/out.kpt").c_str()));
    EXPECT_FALSE(patch.Export(nullptr));
}

TEST(UpdateFile, HoldsTheWholeFileAndFourZeroBytes) {
    const std::string path = testsupport::InTest("file.bin");
    WriteFile(path, kData5);
    CUpdateFile file;
    ASSERT_TRUE(file.LoadFile(path.c_str()));
    ASSERT_EQ(file.GetLength(), 5u);
    // Reading 9 bytes relies on the buffer holding four zero bytes after the 5 loaded ones.
    EXPECT_EQ(Bytes(file.GetBuffer(), file.GetBuffer() + 9), (Bytes{0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0, 0, 0, 0}));
    CUpdateFile copy = file;
    EXPECT_EQ(copy.GetLength(), 5u);
    // The copy owns its own buffer, not a pointer shared with the original.
    EXPECT_NE(copy.GetBuffer(), file.GetBuffer());
    EXPECT_FALSE(file.LoadFile(testsupport::InTest("missing.bin").c_str()));
    // A failed load resets the length to 0.
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST(KeyItem, NewBufferGrowsOrZeroesTheHeldBytes) {
    CKeyItem item;
    item.SetItem(4, 5, kData5.data(), 11);
    EXPECT_EQ(item.GetId(), 4);
    EXPECT_EQ(item.GetValue(), 11);
    // The buffer itself is kept, so reading 5 bytes after shrinking to 2 stays inside it and shows
    // all of them zeroed.
    item.NewBuffer(2);  // smaller: the held bytes are zeroed, the size shrinks
    EXPECT_EQ(item.GetSize(), 2);
    EXPECT_EQ(Bytes(item.GetData(), item.GetData() + 5), Bytes(5, 0));
    item.NewBufferToCopy(3, kData2.data());
    EXPECT_EQ(Bytes(item.GetData(), item.GetData() + 3), kData2);
    int count = 0, total = 0;
    item.GetKeyInfo(&count, &total);
    item.NewBuffer(0);
    item.GetKeyInfo(&count, &total);
    EXPECT_EQ(count, 1);
    // After both calls count is 1 and total is 3, so the call made after NewBuffer(0) left them as
    // the call on the 3-byte item set them.
    EXPECT_EQ(total, 3);
}

}  // namespace

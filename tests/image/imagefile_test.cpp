/*
 * Tests CImageFile. Loading copies a file into a buffer whose room is the size rounded up to 256
 * plus four, with everything past the data at 0xFF. The object is named after the base name, and a
 * failed load leaves the earlier image intact. Writes take the smaller of the count and the length
 * and refuse to read past the room. Initial only forgets the buffer, while Release frees it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "image/imagefile.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"

using testsupport::InTest;
using testsupport::ReadText;
using testsupport::WriteText;

namespace {

// Exposes the protected members that callers reach through derived classes.
class OpenImageFile : public CImageFile {
public:
    using CImageFile::Initial;
    using CImageFile::Release;
};

// Copies the first n buffer bytes into a string, so n must not exceed the room.
std::string Bytes(CImageFile& f, size_t n) { return std::string(reinterpret_cast<char*>(f.GetFileBuffer()), n); }

// Returns true when every byte in [from, to) is 0xFF, the erased value.
bool AllErased(const uint8_t* p, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

}  // namespace

// For example, 257 rounds to 512 plus 4, giving 516; 0 gives 4; 1000 gives 1028. IsMustWrite is
// true only for a nonzero size.
TEST(ImageFile, BufferRoomIsRoundedUpPlusFourErasedBytes) {
    struct Case {
        size_t size;
        size_t room;
    } cases[] = {{1, 260}, {256, 260}, {257, 516}, {0, 4}, {1000, 1028}};
    for (const Case& c : cases) {
        std::string path = InTest("work/f" + std::to_string(c.size) + ".bin");
        WriteText(path, std::string(c.size, 'A'));
        CImageFile f;
        ASSERT_EQ(f.LoadImageFile(path), 0) << c.size;
        EXPECT_EQ(f.GetSize(), c.size);
        EXPECT_EQ(*f.GetFileLength(), c.size);
        EXPECT_EQ(f.IsMustWrite(), c.size != 0);
        ASSERT_NE(f.GetFileBuffer(), nullptr);
        EXPECT_EQ(Bytes(f, c.size), std::string(c.size, 'A'));
        EXPECT_TRUE(AllErased(f.GetFileBuffer(), c.size, c.room)) << c.size;
    }
}

TEST(ImageFile, NameIsTheBaseNameWithoutExtension) {
    WriteText(InTest("work/deep/folder/TOP.bin"), "xyz");
    CImageFile f;
    ASSERT_EQ(f.LoadImageFile(InTest("work/deep/folder/TOP.bin")), 0);
    EXPECT_EQ(f.GetName(), "TOP");
    f.SetFileName("other");
    EXPECT_EQ(f.GetName(), "other");
}

// A missing file and a directory both return 1 and keep the pointer, size, name and bytes. A later
// good load replaces all of them.
TEST(ImageFile, FailedLoadKeepsTheObjectAsItWas) {
    WriteText(InTest("work/BT.bin"), "first");
    CImageFile f;
    ASSERT_EQ(f.LoadImageFile(InTest("work/BT.bin")), 0);
    uint8_t* before = f.GetFileBuffer();
    for (const std::string& bad : {InTest("work/missing.bin"), InTest("work")}) {
        EXPECT_EQ(f.LoadImageFile(bad), 1) << bad;
        EXPECT_EQ(f.GetFileBuffer(), before);
        EXPECT_EQ(f.GetSize(), 5u);
        EXPECT_EQ(f.GetName(), "BT");
        EXPECT_EQ(Bytes(f, 5), "first");
    }
    WriteText(InTest("work/DSP.bin"), "second!");
    ASSERT_EQ(f.LoadImageFile(InTest("work/DSP.bin")), 0);
    EXPECT_EQ(f.GetSize(), 7u);
    EXPECT_EQ(f.GetName(), "DSP");
    EXPECT_EQ(Bytes(f, 7), "second!");
}

// truncate makes a sparse file exactly kMaxFileSize long, and it is refused. The limit is
// therefore exclusive, and a fresh object stays empty.
TEST(ImageFile, FilesOfTwoGiBOrMoreAreRefused) {
    std::string path = InTest("work/huge.bin");
    WriteText(path, "");
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(CImageFile::kMaxFileSize)), 0);
    CImageFile f;
    EXPECT_EQ(f.LoadImageFile(path), 1);
    EXPECT_EQ(f.GetFileBuffer(), nullptr);
    EXPECT_EQ(f.GetSize(), 0u);
    EXPECT_EQ(f.GetName(), "");
}

// Each write replaces the file: a count of 3 leaves "abc", and no count writes the whole length.
// An empty object writes an empty file, and a missing folder gives 1.
TEST(ImageFile, WriteTakesTheSmallerOfCountAndLength) {
    CImageFile f;
    f.MallocBuffer(8);
    for (int i = 0; i < 8; ++i) f.GetFileBuffer()[i] = static_cast<uint8_t>('a' + i);
    f.SetSize(8);
    std::string path = InTest("work/out.bin");
    EXPECT_EQ(f.WriteImageFile(path, 16), 0);
    EXPECT_EQ(ReadText(path), "abcdefgh");
    EXPECT_EQ(f.WriteImageFile(path, 3), 0);
    EXPECT_EQ(ReadText(path), "abc");
    EXPECT_EQ(f.WriteImageFile(path), 0);
    EXPECT_EQ(ReadText(path), "abcdefgh");

    CImageFile empty;
    EXPECT_EQ(empty.WriteImageFile(InTest("work/empty.bin")), 0);
    EXPECT_EQ(plat::FileSize(InTest("work/empty.bin")), 0u);
    EXPECT_EQ(empty.WriteImageFile(InTest("work/no/such/dir/x.bin")), 1);
}

// /dev/full opens but fails writes, so an incomplete write returns 1.
TEST(ImageFile, ShortWriteIsAFailure) {
    CImageFile f;
    f.MallocBuffer(4096);
    f.SetSize(4096);
    EXPECT_EQ(f.WriteImageFile("/dev/full"), 1);
}

// A length of 261 exceeds the room of 260, so the write is refused and the old file content stays.
// A count of 260 clamps the write to exactly the room.
TEST(ImageFile, LengthPastTheBufferNeverReadsPastIt) {
    CImageFile f;
    f.MallocBuffer(10);  // room 260
    *f.GetFileLength() = 261;
    std::string path = InTest("work/over.bin");
    WriteText(path, "keep");
    EXPECT_EQ(f.WriteImageFile(path), 1);
    EXPECT_EQ(ReadText(path), "keep");
    EXPECT_EQ(f.WriteImageFile(path, 260), 0);  // the whole room is fine
    EXPECT_EQ(plat::FileSize(path), 260u);

    // DeleteBuffer clears the pointer but keeps the length at 261, and any write then fails.
    f.DeleteBuffer();
    EXPECT_EQ(f.GetFileBuffer(), nullptr);
    EXPECT_EQ(f.GetSize(), 261u);
    EXPECT_EQ(f.WriteImageFile(path, 1), 1);
}

// MallocBuffer leaves the length alone. A request of 300 gives 516 erased bytes, and -5 is treated
// like 0, giving four erased bytes.
TEST(ImageFile, MallocBufferKeepsTheLengthAndErasesTheRoom) {
    CImageFile f;
    f.SetSize(77);
    f.MallocBuffer(300);
    EXPECT_EQ(f.GetSize(), 77u);
    EXPECT_TRUE(AllErased(f.GetFileBuffer(), 0, 516));
    f.MallocBuffer(-5);
    ASSERT_NE(f.GetFileBuffer(), nullptr);
    EXPECT_TRUE(AllErased(f.GetFileBuffer(), 0, 4));
}

// CutOffFile only shortens: 20 leaves 10 bytes. A missing file returns 1 and is not created.
TEST(ImageFile, CutOffNeverGrowsAFile) {
    std::string path = InTest("work/cut.bin");
    WriteText(path, "0123456789");
    CImageFile f;
    struct Step {
        unsigned size;
        uint64_t after;
    } steps[] = {{20, 10}, {10, 10}, {4, 4}, {0, 0}};
    for (const Step& s : steps) {
        EXPECT_EQ(f.CutOffFile(path, s.size), 0) << s.size;
        EXPECT_EQ(plat::FileSize(path), s.after) << s.size;
    }
    EXPECT_EQ(f.CutOffFile(InTest("work/missing.bin"), 1), 1);
    EXPECT_FALSE(plat::FileExists(InTest("work/missing.bin")));
}

// Initial drops the pointer, size and name without freeing, so the caller frees the buffer with
// delete[]. Release frees the buffer but keeps the size and name.
TEST(ImageFile, InitialForgetsWithoutFreeingAndReleaseFrees) {
    WriteText(InTest("work/TUD.bin"), "12");
    OpenImageFile f;
    ASSERT_EQ(f.LoadImageFile(InTest("work/TUD.bin")), 0);
    uint8_t* kept = f.GetFileBuffer();
    f.Initial();
    EXPECT_EQ(f.GetFileBuffer(), nullptr);
    EXPECT_EQ(f.GetSize(), 0u);
    EXPECT_EQ(f.GetName(), "");
    delete[] kept;  // Initial handed the buffer over

    ASSERT_EQ(f.LoadImageFile(InTest("work/TUD.bin")), 0);
    f.Release();
    EXPECT_EQ(f.GetFileBuffer(), nullptr);
    EXPECT_EQ(f.GetSize(), 2u);
    EXPECT_EQ(f.GetName(), "TUD");
}

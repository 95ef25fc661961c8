/*
 * Tests a simulated flash device through its FlashModel interface, covering bit rules, address
 * bounds, erase rules, copy and CRC. The fixture gives each test a fresh 4 MiB device that starts
 * erased to 0xFF. Programming can only clear bits, while erases work in whole 0x1000-byte sectors.
 * The last group of tests backs the device with a file and checks that the contents persist, that
 * a file of the wrong size is refused, that only one device may hold a file at a time, and that a
 * size must be whole sectors.
 */
#include "devsim/flashmodel.h"

#include <gtest/gtest.h>

#include <vector>

#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/support/testfolder.h"

namespace devsim {
namespace {

constexpr uint32_t kFlash = 0x400000;

class FlashModelTest : public testing::Test {
protected:
    // Open returns an empty string on success and a non-empty one when it refuses, so a failed
    // open stops the test before it runs.
    void SetUp() override { ASSERT_EQ(flash.Open("", kFlash), ""); }

    // Clears every byte of [address, address + length) to 0x00.
    void Zero(uint32_t address, uint32_t length) {
        std::vector<uint8_t> zeros(length, 0);
        ASSERT_TRUE(flash.Program(address, zeros.data(), length));
    }
    // Reads straight from Data() with no bounds check, so callers pass only addresses below
    // kFlash.
    uint8_t At(uint32_t address) const { return flash.Data()[address]; }

    FlashModel flash;
};

TEST_F(FlashModelTest, StartsErased) {
    std::vector<uint8_t> dump = flash.Dump();
    ASSERT_EQ(dump.size(), kFlash);
    for (uint8_t b : dump) ASSERT_EQ(b, 0xFF);
}

TEST_F(FlashModelTest, ProgramOnlyClearsBits) {
    const uint8_t first[] = {0xF0, 0x0F, 0xAA};
    const uint8_t second[] = {0x3C, 0xFF, 0x55};
    ASSERT_TRUE(flash.Program(0x100, first, 3));
    ASSERT_TRUE(flash.Program(0x100, second, 3));
    // Program ANDs each new byte into the old one: 0xF0 & 0x3C = 0x30, 0x0F & 0xFF = 0x0F, and
    // 0xAA & 0x55 = 0x00, while 0x103 was never written and stays 0xFF.
    EXPECT_EQ(At(0x100), 0x30);
    EXPECT_EQ(At(0x101), 0x0F);
    EXPECT_EQ(At(0x102), 0x00);
    EXPECT_EQ(At(0x103), 0xFF);
}

TEST_F(FlashModelTest, AccessOutsideTheFlashIsRefused) {
    uint8_t b[2] = {0, 0};
    // Starts on the last byte, so the second byte would fall one past the end.
    EXPECT_FALSE(flash.Program(kFlash - 1, b, 2));
    EXPECT_FALSE(flash.Read(kFlash, b, 1));
    // In uint32 arithmetic, 0xFFFFFFFF + 2 wraps to 1, so refusing this read shows the bounds
    // check is not fooled by overflow.
    EXPECT_FALSE(flash.Read(0xFFFFFFFFu, b, 2));
    EXPECT_TRUE(flash.Read(kFlash - 2, b, 2));
    uint32_t crc = 0;
    EXPECT_FALSE(flash.Crc32(1, kFlash, &crc));
    // The source range is valid, but the destination would end 0x1000 past the end.
    EXPECT_FALSE(flash.Copy(kFlash - 0x1000, 0, 0x2000));
}

struct EraseCase {
    uint32_t address;
    uint32_t length;
    EraseRule rule;
};

TEST_F(FlashModelTest, EraseRules) {
    // The cases imply 0x1000-byte sectors, 0x10000-byte blocks and a 0x80000-byte length cap, and
    // show that only a start not on a block boundary is kept inside its block.
    const EraseCase cases[] = {
        {0x0, 0x80000, EraseRule::Allowed},
        {0x0, 0x80001, EraseRule::TooLong},
        {0x10000, 0x80000, EraseRule::Allowed},
        {0x11000, 0xF000, EraseRule::Allowed},   // to the block's end
        {0x11000, 0xF001, EraseRule::CrossesBlock},
        {0x11000, 0x30000, EraseRule::CrossesBlock},
        {0x20000, 0x21000, EraseRule::Allowed},   // aligned start may span blocks
        {0x3FE000, 1024, EraseRule::Allowed},     // a length that is no sector multiple
        {0x3FF800, 0x800, EraseRule::Unaligned},
        {0x1, 0x1000, EraseRule::Unaligned},
        {0x3F0000, 0x20000, EraseRule::OutOfRange},
        {0x400000, 0x1000, EraseRule::OutOfRange},
        {0x0, 0, EraseRule::Allowed},
    };
    for (const EraseCase& c : cases) {
        // Puts the failing case's address and length in hex into the failure message.
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.length);
        EXPECT_EQ(FlashModel::CheckErase(c.address, c.length, kFlash), c.rule);
    }
}

TEST_F(FlashModelTest, RefusedEraseChangesNothing) {
    // Fills 0x11000 to 0x41000 with zeros, so any erased sector would show up as 0xFF in the
    // sampled bytes below.
    Zero(0x11000, 0x30000);
    EXPECT_EQ(flash.Erase(0x11000, 0x30000), EraseRule::CrossesBlock);
    EXPECT_EQ(flash.Erase(0x11800, 0x800), EraseRule::Unaligned);
    for (uint32_t a = 0x11000; a < 0x41000; a += 0x800) ASSERT_EQ(At(a), 0x00) << std::hex << a;
}

TEST_F(FlashModelTest, EraseOfAnyLengthErasesEveryTouchedSector) {
    Zero(0, 0x6000);
    // The range 0x1000..0x2000 includes its last byte, at 0x2000, so two whole sectors are erased.
    ASSERT_EQ(flash.Erase(0x1000, 0x1001), EraseRule::Allowed);  // touches 0x1000 and 0x2000
    EXPECT_EQ(At(0x0FFF), 0x00);
    EXPECT_EQ(At(0x1000), 0xFF);
    EXPECT_EQ(At(0x2FFF), 0xFF);
    EXPECT_EQ(At(0x3000), 0x00);
}

TEST_F(FlashModelTest, EraseOfTwoSectorsKeepsTheBootRecords) {
    Zero(0, 0x4000);
    ASSERT_EQ(flash.Erase(0, 0x2000), EraseRule::Allowed);
    EXPECT_EQ(At(0x1FFF), 0xFF);
    EXPECT_EQ(At(0x2000), 0x00);
}

TEST_F(FlashModelTest, CopyErasesTheDestinationThenCopies) {
    std::vector<uint8_t> source(0x1800);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(flash.Program(0x20000, source.data(), static_cast<uint32_t>(source.size())));
    // The zeros cover three sectors, but the 0x1800-byte copy touches only the first two.
    Zero(0x30000, 0x3000);  // old contents of the destination
    ASSERT_TRUE(flash.Copy(0x30000, 0x20000, 0x1800));
    EXPECT_EQ(std::vector<uint8_t>(flash.Data() + 0x30000, flash.Data() + 0x31800), source);
    // The rest of the last touched sector is erased, the sector after it kept.
    EXPECT_EQ(At(0x31800), 0xFF);
    EXPECT_EQ(At(0x32000), 0x00);
}

TEST_F(FlashModelTest, CopyOverAnOverlappingSourceKeepsTheSource) {
    std::vector<uint8_t> source(0x2000);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i ^ 0x5A);
    ASSERT_TRUE(flash.Program(0x1000, source.data(), 0x2000));
    // The source 0x1000..0x3000 overlaps the destination 0x2000..0x4000, so the source's upper
    // half must survive until it has been copied.
    ASSERT_TRUE(flash.Copy(0x2000, 0x1000, 0x2000));
    EXPECT_EQ(std::vector<uint8_t>(flash.Data() + 0x2000, flash.Data() + 0x4000), source);
}

TEST_F(FlashModelTest, CrcIsTheRecordCrcOfTheRange) {
    const uint8_t data[] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(flash.Program(0x3FE000, data, 5));
    uint32_t crc = 0;
    ASSERT_TRUE(flash.Crc32(0x3FE000, 5, &crc));
    EXPECT_EQ(crc, CRC32_CALC(data, 5));
}

TEST(FlashModelFile, ContentsPersistInTheFile) {
    const std::string path = testsupport::InTest("dev/flash.bin");
    const uint8_t data[] = {0x12, 0x34};
    {
        FlashModel flash;
        ASSERT_EQ(flash.Open(path, 0x10000), "");
        ASSERT_TRUE(flash.Program(0x2000, data, 2));
    }
    std::vector<uint8_t> file;
    ASSERT_TRUE(plat::ReadWholeFile(path, file));
    ASSERT_EQ(file.size(), 0x10000u);
    EXPECT_EQ(file[0x2000], 0x12);
    EXPECT_EQ(file[0x2001], 0x34);
    // The untouched byte reads 0xFF, so the file was created erased.
    EXPECT_EQ(file[0x2002], 0xFF);

    FlashModel again;
    ASSERT_EQ(again.Open(path, 0x10000), "");
    EXPECT_EQ(again.Data()[0x2001], 0x34);
}

TEST(FlashModelFile, AFileOfAnotherSizeIsRefusedAndKept) {
    const std::string path = testsupport::InTest("flash.bin");
    ASSERT_TRUE(plat::CreateFilledFile(path, 0x2000, 0x00));
    FlashModel flash;
    EXPECT_NE(flash.Open(path, 0x10000), "");
    EXPECT_FALSE(flash.IsOpen());
    // Refusing a 0x2000-byte file for a 0x10000 device leaves the file at its old size.
    EXPECT_EQ(plat::FileSize(path).value_or(0), 0x2000u);
}

TEST(FlashModelFile, OneDevicePerFile) {
    const std::string path = testsupport::InTest("flash.bin");
    FlashModel first;
    ASSERT_EQ(first.Open(path, 0x10000), "");
    FlashModel second;
    EXPECT_NE(second.Open(path, 0x10000), "");
    first.Close();
    // Once the first device is closed, the same file can be opened again.
    EXPECT_EQ(second.Open(path, 0x10000), "");
}

TEST(FlashModelFile, SizeMustBeWholeSectors) {
    FlashModel flash;
    EXPECT_NE(flash.Open("", 0), "");
    // 0x1800 is one and a half 0x1000-byte sectors, so it is refused just as zero is.
    EXPECT_NE(flash.Open("", 0x1800), "");
}

}  // namespace
}  // namespace devsim

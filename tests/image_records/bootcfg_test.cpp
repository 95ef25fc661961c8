/*
 * Exercises packing and parsing of one combined boot configuration file. The file is built from
 * four part files (protect, register, remap, widget) plus a flash-map slot. The fixture writes the
 * part record files into the BootCfg working folder, packs them with rawBootPack and
 * rawBootPackFlashmap, and parses the result back with rawBootParse from a file in the test
 * folder. The tests read the packed bytes at fixed offsets: a 64-byte header of magic and part
 * entries sealed by a CRC16, then five 86-byte name records, then a flash-map copy, with the parts
 * from 0x1000 on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/image_records/recordfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/programfoldertest.h"
#include "tests/support/testfolder.h"

namespace {

using namespace testsupport;
using recordtest::OpenRawInfo;

// Part order is the header's entry order: entry i at byte 4 + 12 * i describes part i, so index 3
// is the widget.
const char* const kParts[4] = {"protect", "register", "remap", "widget"};

unsigned Size(const std::vector<uint8_t>& data) { return static_cast<unsigned>(data.size()); }

// Working-folder path of part i; for example, PartPath(2) is the temp path "BootCfg/remap.bin".
std::string PartPath(int i) { return TempPath(std::string("BootCfg/") + kParts[i] + ".bin"); }

class BootConfig : public testsupport::ProgramFolderTest {
protected:
    // The record files of the working folder, as the boot records write them.
    void WriteRecordFiles() {
        OpenRawInfo info;
        // Each record starts as a constant fill; the register and flash-map records get one
        // nonzero byte each below.
        std::vector<uint8_t> protect(sizeof(KSYS_BOOT_PROTECT_INFO), 0x10), reg(sizeof(KSYS_BOOT_REGISTER_INFO), 0),
            remap(sizeof(KSYS_BOOT_REMAP_INFO), 0x30), map(sizeof(KSYS_BOOT_FLASHMAP_INFO), 0);
        reg[20] = 1;
        map[2] = 64;
        // The pack calls refuse a folder that does not exist, so BootCfg must be created before
        // the first of them.
        ASSERT_TRUE(plat::MakeParentDirs(PartPath(0)));
        ASSERT_EQ(info.rawPackProtectInfo(PartPath(0).c_str(), protect.data(), Size(protect)), 0);
        ASSERT_EQ(info.rawPackRegisterInfo(PartPath(1).c_str(), reg.data(), Size(reg)), 0);
        ASSERT_EQ(info.rawPackRemapInfo(PartPath(2).c_str(), remap.data(), Size(remap)), 0);
        ASSERT_EQ(info.rawPackFlashmapInfo(TempPath("BootCfg/flashmap.bin").c_str(), map.data(), Size(map)), 0);
        // The snapshots are taken after packing, so they hold the whole padded files (4096, 4096
        // and 8192 bytes) that the combined file must reproduce byte for byte. No widget file is
        // written here.
        for (int i = 0; i < 3; ++i) originals_[i] = ReadBytes(PartPath(i));
        flashmap_ = ReadBytes(TempPath("BootCfg/flashmap.bin"));
    }

    // A packed file with its flash-map slot, at the default path.
    std::vector<uint8_t> PackedFile() {
        WriteRecordFiles();
        OpenRawInfo info;
        // An empty path buffer makes rawBootPack pick the default location and write it back;
        // rawBootPackFlashmap then adds the flash-map slot to that same file.
        char path[260] = {};
        EXPECT_EQ(info.rawBootPack(path), 0);
        EXPECT_EQ(info.rawBootPackFlashmap(path), 0);
        EXPECT_EQ(std::string(path), TempPath("BootCfg/bootcfg.bin"));
        return ReadBytes(path);
    }

    long Parse(const std::vector<uint8_t>& file) {
        std::string path = testsupport::InTest("in/bootcfg.bin");
        WriteBytes(path, file);
        char buffer[260] = {};
        // The zeroed buffer and the size - 1 limit keep the path terminated, however long it is.
        std::strncpy(buffer, path.c_str(), sizeof buffer - 1);
        OpenRawInfo info;
        long r = info.rawBootParse(buffer);
        // Copies all five 86-byte name records (430 bytes) while the parsing object still lives,
        // so tests can see what the parse kept or zeroed.
        names_.assign(reinterpret_cast<const uint8_t*>(info.GetBootFileName(0)),
                      reinterpret_cast<const uint8_t*>(info.GetBootFileName(0)) + 430);
        return r;
    }

    std::vector<uint8_t> originals_[3];
    std::vector<uint8_t> flashmap_;
    std::vector<uint8_t> names_;
};

TEST_F(BootConfig, PackPlacesEachPartAtItsOffset) {
    std::vector<uint8_t> file = PackedFile();
    // The header sector takes 0x1000, protect and register take 0x1000 each, and remap takes
    // 0x2000: 0x1000 + 0x1000 + 0x1000 + 0x2000 = 0x5000.
    ASSERT_EQ(file.size(), 0x5000u);
    EXPECT_EQ(testsupport::Peek32(file, 0), KSYS_GLOBAL_MAGIC);
    const uint32_t offsets[4] = {0x1000, 0x2000, 0x3000, 0x5000};
    const uint32_t lengths[4] = {4096, 4096, 8192, 0};
    for (int i = 0; i < 4; ++i) {
        // Each 12-byte entry holds an offset, a length and the part's CRC32. The empty widget gets
        // the end-of-file offset 0x5000 with length 0 and CRC 0.
        EXPECT_EQ(testsupport::Peek32(file, 4 + 12 * i), offsets[i]) << i;
        EXPECT_EQ(testsupport::Peek32(file, 8 + 12 * i), lengths[i]) << i;
        uint32_t crc = i < 3 ? CRC32_CALC(originals_[i].data(), lengths[i]) : 0;
        EXPECT_EQ(testsupport::Peek32(file, 12 + 12 * i), crc) << i;
        if (i < 3) {
            EXPECT_EQ(std::vector<uint8_t>(file.begin() + offsets[i], file.begin() + offsets[i] + lengths[i]),
                      originals_[i]);
        }
    }
    // The CRC16 at byte 64 seals bytes 0..63: the magic, the four entries ending at byte 52, and
    // zeroed bytes up to 63.
    EXPECT_EQ(testsupport::Peek16(file, 64), CRC16_CALC(file.data(), 64));
    for (size_t at : {52u, 63u, 66u, 67u}) EXPECT_EQ(file[at], 0) << at;
    // Name records at 68..497 stay zero when no name was packed; 0xFF fills the rest up to the
    // flash-map copy at 2048.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 68, file.begin() + 498), std::vector<uint8_t>(430, 0));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 498, file.begin() + 2048), std::vector<uint8_t>(1550, 0xFF));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 2048, file.begin() + 3072), flashmap_);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 3072, file.begin() + 4096), std::vector<uint8_t>(1024, 0xFF));
    // The missing widget part was created empty.
    EXPECT_EQ(plat::FileSize(PartPath(3)).value_or(99), 0u);
}

TEST_F(BootConfig, ParseRestoresTheRecordFiles) {
    std::vector<uint8_t> file = PackedFile();
    // A widget file with content is laid down so the parse has to remove it, since its entry has
    // length 0.
    WriteBytes(PartPath(3), {1, 2, 3});
    ASSERT_EQ(Parse(file), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadBytes(PartPath(i)), originals_[i]) << i;
    EXPECT_FALSE(plat::FileExists(PartPath(3)));
    EXPECT_EQ(ReadBytes(TempPath("BootCfg/flashmap.bin")), flashmap_);
}

TEST_F(BootConfig, PartsComeBackPaddedToWholeKiB) {
    // Hand-written parts of 81, 0, 0 and 5000 bytes; no flash-map pack follows, so the slot stays
    // erased.
    WriteBytes(PartPath(0), std::vector<uint8_t>(81, 0x42));
    WriteBytes(PartPath(1), {});
    WriteBytes(PartPath(2), {});
    WriteBytes(PartPath(3), std::vector<uint8_t>(5000, 0x43));
    OpenRawInfo info;
    char path[260] = {};
    ASSERT_EQ(info.rawBootPack(path), 0);
    std::vector<uint8_t> file = ReadBytes(path);
    // The widget starts at 0x2000: the header sector plus a whole 0x1000 for the 81-byte protect
    // part, with the two empty parts taking no space.
    EXPECT_EQ(testsupport::Peek32(file, 4 + 12 * 3), 0x2000u);
    // The widget's 5000 bytes take 0x2000 of file, so the file ends at 0x4000.
    EXPECT_EQ(file.size(), 0x2000u + 0x2000u);

    ASSERT_EQ(Parse(file), 0);
    std::vector<uint8_t> protect = ReadBytes(PartPath(0));
    // Parsing writes the protect part back with 81 rounded up to 1024, filled with 0xFF past the
    // data.
    ASSERT_EQ(protect.size(), 1024u);
    EXPECT_EQ(std::vector<uint8_t>(protect.begin(), protect.begin() + 81), std::vector<uint8_t>(81, 0x42));
    EXPECT_EQ(std::vector<uint8_t>(protect.begin() + 81, protect.end()), std::vector<uint8_t>(1024 - 81, 0xFF));
    // 5000 rounds up to 5 * 1024 = 5120.
    EXPECT_EQ(ReadBytes(PartPath(3)).size(), 5120u);
    // A part of length 0 leaves no file after the parse.
    EXPECT_FALSE(plat::FileExists(PartPath(1)));
    // The slot was erased: no flash-map file.
    EXPECT_FALSE(plat::FileExists(TempPath("BootCfg/flashmap.bin")));
}

TEST_F(BootConfig, NameRecordsTravelWithTheFile) {
    WriteRecordFiles();
    OpenRawInfo info;
    std::string src = testsupport::InTest("src/my_protect.bin");
    testsupport::WriteText(src, "abc");
    // The return value is 0 for a readable source and 1 otherwise. Index 1 still stores the
    // missing file's base name, with a zero CRC16. Index 5 is one past the five records and is
    // refused.
    EXPECT_EQ(info.PackBootFileNameInfo(src.c_str(), 0), 0);
    EXPECT_EQ(info.PackBootFileNameInfo(testsupport::InTest("src/none.bin").c_str(), 1), 1);
    EXPECT_EQ(info.PackBootFileNameInfo(src.c_str(), 4), 0);
    EXPECT_EQ(info.PackBootFileNameInfo(src.c_str(), 5), 1);
    EXPECT_EQ(info.GetBootFileName(5), nullptr);
    const auto* missing = reinterpret_cast<const KSYS_FILE_NAME*>(info.GetBootFileName(1));
    EXPECT_EQ(std::string(missing->name), "none.bin");
    EXPECT_EQ(Val(missing->crc16), 0);
    std::string longSrc = testsupport::InTest("src/" + std::string(81, 'q') + ".cfg");
    testsupport::WriteText(longSrc, "abc");
    // A base name longer than the name field is cut to 75 characters, and "..bin" replaces its own
    // extension (".cfg" here).
    EXPECT_EQ(info.PackBootFileNameInfo(longSrc.c_str(), 2), 0);
    EXPECT_EQ(std::string(info.GetBootFileName(2), 80), std::string(75, 'q') + "..bin");

    char path[260] = {};
    ASSERT_EQ(info.rawBootPack(path), 0);
    std::vector<uint8_t> file = ReadBytes(path);
    // Record 0 starts at byte 68, just after the header and its CRC16.
    const auto* first = reinterpret_cast<const KSYS_FILE_NAME*>(file.data() + 68);
    EXPECT_EQ(std::string(first->name), "my_protect.bin");
    EXPECT_EQ(Val(first->length), 3u);
    // Each record's CRC16 covers its first 84 bytes and sits in bytes 84..85 of the 86-byte
    // record.
    EXPECT_EQ(Val(first->crc16), CRC16_CALC(file.data() + 68, 84));

    // Record 1 has no seal and is zeroed by the parse; record 4 is taken as it stands.
    file[68 + 86 * 4 + 1] ^= 0x20;
    // The flipped bit lies past the 64-byte header seal, so the parse still succeeds.
    ASSERT_EQ(Parse(file), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(names_.data())), "my_protect.bin");
    // Record 1 spans bytes 86..171 of the snapshot.
    EXPECT_EQ(std::vector<uint8_t>(names_.begin() + 86, names_.begin() + 172), std::vector<uint8_t>(86, 0));
    // Record 4 spans 344..429 and must match the file, flipped bit included.
    EXPECT_EQ(std::vector<uint8_t>(names_.begin() + 344, names_.end()),
              std::vector<uint8_t>(file.begin() + 68 + 344, file.begin() + 498));
}

// Bad files: the parse fails before it touches any working file.
TEST_F(BootConfig, BadFilesLeaveTheWorkingFilesAlone) {
    const std::vector<uint8_t> good = PackedFile();
    // Rewrites part i's entry and recomputes the header CRC16, so the seal passes and only the
    // entry's range can fail the parse.
    auto withPart = [&](int i, uint32_t offset, uint32_t length) {
        std::vector<uint8_t> f = good;
        std::memcpy(f.data() + 4 + 12 * i, &offset, 4);
        std::memcpy(f.data() + 8 + 12 * i, &length, 4);
        uint16_t crc = CRC16_CALC(f.data(), 64);
        std::memcpy(f.data() + 64, &crc, 2);
        return f;
    };
    // Byte 10 lies in part 0's length field; without a reseal only the header CRC fails, which is
    // reported as 10 rather than 1.
    std::vector<uint8_t> badCrc = good;
    badCrc[10] ^= 1;
    // Worked ranges: part 2 at 0x3000 with length 0x2001 ends one byte past 0x5000. The length
    // 0xFFFFF000 plus 0x3000 wraps 32 bits to 0x2000 and is still refused. Part 3 at 0x4FFF with
    // length 1 ends exactly at 0x5000 and is accepted.
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        long status;
    } cases[] = {
        {"header CRC", badCrc, 10},
        {"shorter than a header", std::vector<uint8_t>(good.begin(), good.begin() + 40), 1},
        {"shorter than the first sector", std::vector<uint8_t>(good.begin(), good.begin() + 3000), 1},
        {"empty", {}, 1},
        {"part past the end", withPart(2, 0x3000, 0x2001), 1},
        {"part offset past the end", withPart(3, 0x6000, 1), 1},
        {"part in the header sector", withPart(1, 0x100, 0x100), 1},
        {"length that wraps", withPart(2, 0x3000, 0xFFFFF000u), 1},
        {"last part ends the file", withPart(3, 0x4FFF, 1), 0},
    };
    for (const Case& c : cases) {
        // The working files and a one-byte widget are restored before every case, because an
        // accepted case rewrites them.
        WriteRecordFiles();
        WriteBytes(PartPath(3), {9});
        long status = Parse(c.file);
        EXPECT_EQ(status, c.status) << c.what;
        // Only failing cases must leave the working files as they were.
        if (status == 0) continue;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(ReadBytes(PartPath(i)), originals_[i]) << c.what;
        EXPECT_EQ(ReadBytes(PartPath(3)), std::vector<uint8_t>{9}) << c.what;
        EXPECT_EQ(ReadBytes(TempPath("BootCfg/flashmap.bin")), flashmap_) << c.what;
    }
    EXPECT_TRUE(Logged("ERROR: FLASH file crc is error.\n"));
}

TEST_F(BootConfig, MissingFilesFail) {
    OpenRawInfo info;
    char path[260] = {};
    // The folder does not exist, so both the read and the write fail.
    std::strncpy(path, testsupport::InTest("none/bootcfg.bin").c_str(), sizeof path - 1);
    EXPECT_EQ(info.rawBootParse(path), 1);
    EXPECT_EQ(info.rawBootPack(path), 1);
    // A null buffer fails, whereas an empty buffer receives the default path.
    EXPECT_EQ(info.rawBootPack(nullptr), 1);
    char empty[260] = {};
    // No flash-map record file in the working folder.
    EXPECT_EQ(info.rawBootPackFlashmap(empty), 1);
    EXPECT_TRUE(Logged("ERROR: Load FLASH file is failed.\n"));
}

}  // namespace

/*
 * Checks the four boot record kinds (protect, register, remap and flash map) through one table of
 * sizes and operations, so each test runs the same calls for every kind. A pack seals the held
 * record with a leading 0xA5 0x5A and a CRC16 over the bytes before crcAt. With a path, it also
 * writes the record to a file padded with 0xFF to fileSize. A parse copies the input into the held
 * record and then checks the seal, so the bytes stay even when the check fails. Further tests
 * cover the protect user-code length, the register count and CRC32, sealing without input, removal
 * of the device protect file, and unwritable paths.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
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

// One boot record kind and its operations.
struct Kind {
    const char* name;
    // Bytes in the held record; a pack given fewer is refused (80 for protect, 395 for register).
    uint32_t size;
    // Offset of the record's CRC16, which covers bytes 0 up to crcAt and is stored in the two
    // bytes from crcAt. For register (10) it seals only the first 10 bytes.
    uint32_t crcAt;
    // Length of the record file after packing: the record followed by 0xFF.
    uint32_t fileSize;
    // Whether a parse clears the held record first; if not, bytes past a short input keep their
    // former value.
    bool zeroedBeforeParse;
    std::function<long(OpenRawInfo&, const uint8_t*, unsigned)> parse;
    // Reads a record file into the held record and copies it out to the given buffer.
    std::function<long(OpenRawInfo&, const char*, uint8_t*)> parseFile;
    std::function<long(OpenRawInfo&, const char*, const uint8_t*, unsigned)> packFile;
    // Checks the seal of the held record as it stands; 0 when it holds.
    std::function<long(OpenRawInfo&)> check;
    std::function<std::vector<uint8_t>(OpenRawInfo&)> held;
};

std::vector<Kind> Kinds() {
    return {
        {"protect", 81, 79, 4096, true,
         [](OpenRawInfo& r, const uint8_t* d, unsigned n) { return r.rawParseProtectInfo(d, n); },
         [](OpenRawInfo& r, const char* p, uint8_t* o) { return r.rawParseProtectInfo(p, o); },
         [](OpenRawInfo& r, const char* p, const uint8_t* d, unsigned n) { return r.rawPackProtectInfo(p, d, n); },
         [](OpenRawInfo& r) { return r.__parseProtectInfo(); },
         [](OpenRawInfo& r) { return BytesOf(*r.GetProtectInfo()); }},
        {"register", 396, 10, 4096, true,
         [](OpenRawInfo& r, const uint8_t* d, unsigned n) { return r.rawParseRegisterInfo(d, n); },
         [](OpenRawInfo& r, const char* p, uint8_t* o) { return r.rawParseRegisterInfo(p, o); },
         [](OpenRawInfo& r, const char* p, const uint8_t* d, unsigned n) { return r.rawPackRegisterInfo(p, d, n); },
         [](OpenRawInfo& r) { return r.__parseRegisterInfo(); },
         [](OpenRawInfo& r) { return BytesOf(*r.GetRegisterInfo()); }},
        {"remap", 8192, 162, 8192, false,
         [](OpenRawInfo& r, const uint8_t* d, unsigned n) { return r.rawParseRemapInfo(d, n); },
         [](OpenRawInfo& r, const char* p, uint8_t* o) { return r.rawParseRemapInfo(p, o); },
         [](OpenRawInfo& r, const char* p, const uint8_t* d, unsigned n) { return r.rawPackRemapInfo(p, d, n); },
         [](OpenRawInfo& r) { return r.__parseRemapInfo(); },
         [](OpenRawInfo& r) { return BytesOf(r.m_remapInfo); }},
        {"flashmap", 24, 22, 1024, false,
         [](OpenRawInfo& r, const uint8_t* d, unsigned n) { return r.rawParseFlashmapInfo(d, n); },
         [](OpenRawInfo& r, const char* p, uint8_t* o) { return r.rawParseFlashmapInfo(p, o); },
         [](OpenRawInfo& r, const char* p, const uint8_t* d, unsigned n) { return r.rawPackFlashmapInfo(p, d, n); },
         [](OpenRawInfo& r) { return r.__parseFlashmapInfo(); },
         [](OpenRawInfo& r) { return BytesOf(r.m_flashmapInfo); }},
    };
}

std::vector<uint8_t> Pattern(uint32_t size) {
    std::vector<uint8_t> data(size);
    // Bytes wrap modulo 256 (3, 10, 17, ...), so neighbouring bytes differ and a shifted or
    // truncated copy shows up.
    for (uint32_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    return data;
}

class BootRecords : public testsupport::ProgramFolderTest {};

TEST_F(BootRecords, EveryRecordRoundTripsThroughItsFile) {
    for (const Kind& k : Kinds()) {
        OpenRawInfo writer;
        std::string path = testsupport::InTest(std::string(k.name) + ".bin");
        std::vector<uint8_t> input = Pattern(k.size);
        ASSERT_EQ(k.packFile(writer, path.c_str(), input.data(), k.size), 0) << k.name;
        std::vector<uint8_t> packed = k.held(writer);
        EXPECT_EQ(packed[0], 0xA5) << k.name;
        EXPECT_EQ(packed[1], 0x5A) << k.name;
        uint16_t crc = testsupport::Peek16(packed, k.crcAt);
        // The stored CRC16 is computed over bytes 0 up to crcAt of the packed record.
        EXPECT_EQ(crc, CRC16_CALC(packed.data(), k.crcAt)) << k.name;
        EXPECT_EQ(k.check(writer), 0) << k.name;

        std::vector<uint8_t> file = ReadBytes(path);
        ASSERT_EQ(file.size(), k.fileSize) << k.name;
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + k.size), packed) << k.name;
        // The file is the packed record followed by 0xFF up to fileSize, for example 81 bytes of
        // protect then 4015 bytes of 0xFF.
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + k.size, file.end()),
                  std::vector<uint8_t>(k.fileSize - k.size, 0xFF))
            << k.name;

        // A fresh reader, so the parse cannot pass on state left from packing.
        OpenRawInfo reader;
        std::vector<uint8_t> out(k.size, 0);
        EXPECT_EQ(k.parseFile(reader, path.c_str(), out.data()), 0) << k.name;
        EXPECT_EQ(k.held(reader), packed) << k.name;
        EXPECT_EQ(out, packed) << k.name;
    }
}

TEST_F(BootRecords, ChangedBytesInTheSealedRangeFailTheParse) {
    for (const Kind& k : Kinds()) {
        OpenRawInfo writer;
        std::vector<uint8_t> input = Pattern(k.size);
        // A null path packs into the held record without writing a file.
        ASSERT_EQ(k.packFile(writer, nullptr, input.data(), k.size), 0);
        const std::vector<uint8_t> packed = k.held(writer);
        // Bytes 0 and 1 hit the magic, the middle and crcAt - 1 hit sealed data, and crcAt and
        // crcAt + 1 hit the stored CRC itself. For register that is 0, 1, 5, 9, 10 and 11.
        for (uint32_t at : {0u, 1u, k.crcAt / 2, k.crcAt - 1, k.crcAt, k.crcAt + 1}) {
            std::vector<uint8_t> bad = packed;
            bad[at] ^= 0x40;
            OpenRawInfo reader;
            EXPECT_EQ(k.parse(reader, bad.data(), k.size), 1) << k.name << " " << at;
            // A failed parse still leaves the bad bytes in the held record, so the later check
            // fails as well.
            EXPECT_EQ(k.held(reader), bad) << k.name << " " << at;
            EXPECT_EQ(k.check(reader), 1) << k.name << " " << at;
        }
    }
}

TEST_F(BootRecords, ShortBuffersAreCopiedAsFarAsTheyGo) {
    for (const Kind& k : Kinds()) {
        OpenRawInfo info;
        // Half a record cannot carry a valid seal, so the parse fails, but the bytes it has are
        // still copied.
        std::vector<uint8_t> part(k.size / 2, 0x11);
        EXPECT_EQ(k.parse(info, part.data(), static_cast<unsigned>(part.size())), 1) << k.name;
        std::vector<uint8_t> held = k.held(info);
        EXPECT_EQ(std::vector<uint8_t>(held.begin(), held.begin() + part.size()), part) << k.name;
        // Protect and register are zeroed first; remap and flash map keep their former bytes.
        EXPECT_EQ(held.back(), k.zeroedBeforeParse ? 0x00 : 0xFF) << k.name;
        // A null input is refused even with a nonzero length.
        EXPECT_EQ(k.parse(info, nullptr, 100), 1) << k.name;
    }
}

TEST_F(BootRecords, FileParseFillsOutEvenWhenTheCheckFails) {
    std::vector<uint8_t> file(4096, 0xFF);
    // Record-sized bytes without magic or a valid CRC, in a 4096-byte protect file.
    for (int i = 0; i < 81; ++i) file[i] = static_cast<uint8_t>(i);
    std::string path = testsupport::InTest("protect.bin");
    WriteBytes(path, file);
    OpenRawInfo info;
    std::vector<uint8_t> out(81, 0);
    EXPECT_EQ(info.rawParseProtectInfo(path.c_str(), out.data()), 1);
    EXPECT_EQ(out, std::vector<uint8_t>(file.begin(), file.begin() + 81));
    EXPECT_TRUE(Logged("ERROR: parse boot protect info failed.\n"));

    // A remap file shorter than its record hands out only its own bytes.
    std::string remap = testsupport::InTest("remap.bin");
    WriteBytes(remap, std::vector<uint8_t>(100, 0x22));
    // Prefilled with 0x33 so that bytes past the 100-byte file show as untouched.
    std::vector<uint8_t> remapOut(8192, 0x33);
    EXPECT_EQ(info.rawParseRemapInfo(remap.c_str(), remapOut.data()), 1);
    EXPECT_EQ(remapOut[99], 0x22);
    EXPECT_EQ(remapOut[100], 0x33);

    // A missing file fails at the load and logs it, here with a null out buffer.
    EXPECT_EQ(info.rawParseRegisterInfo(testsupport::InTest("missing.bin").c_str(), nullptr), 1);
    EXPECT_TRUE(Logged("ERROR: Load FLASH file is failed.\n"));
}

TEST_F(BootRecords, DeviceProtectFileIsConsumed) {
    OpenRawInfo writer;
    std::vector<uint8_t> input = Pattern(sizeof(KSYS_BOOT_PROTECT_INFO));
    std::string path = TempPath("protect.bin");
    ASSERT_TRUE(plat::MakeParentDirs(path));
    ASSERT_EQ(writer.rawPackProtectInfo(path.c_str(), input.data(), sizeof(KSYS_BOOT_PROTECT_INFO)), 0);
    OpenRawInfo reader;
    // The no-argument parse reads protect.bin from the temp folder and removes it after a success.
    EXPECT_EQ(reader.rawParseProtectInfo(), 0);
    EXPECT_EQ(BytesOf(*reader.GetProtectInfo()), BytesOf(*writer.GetProtectInfo()));
    EXPECT_FALSE(plat::FileExists(path));

    WriteBytes(path, std::vector<uint8_t>(4096, 0xFF));
    // An all-0xFF file fails the check and is removed all the same.
    EXPECT_EQ(reader.rawParseProtectInfo(), 1);
    EXPECT_FALSE(plat::FileExists(path));
    EXPECT_TRUE(Logged("Parse boot protect info failed."));
}

TEST_F(BootRecords, ProtectPackCountsTheUserCode) {
    OpenRawInfo info;
    std::string path = testsupport::InTest("p.bin");
    std::vector<uint8_t> input(81, 0);
    // With 80 of 81 bytes nothing is packed or written, and the held record keeps its initial
    // magic 0xFFFF.
    EXPECT_EQ(info.rawPackProtectInfo(path.c_str(), input.data(), 80), 1);
    EXPECT_FALSE(plat::FileExists(path));
    EXPECT_EQ(Val(info.GetProtectInfo()->magic), 0xFFFF);

    // The user code occupies bytes 63..78. Its length counts up to the first zero byte ("ABCD"
    // then zeros gives 4) and is 16 when every byte is set.
    std::memcpy(input.data() + 63, "ABCD", 4);
    ASSERT_EQ(info.rawPackProtectInfo(nullptr, input.data(), 81), 0);
    EXPECT_EQ(Val(info.GetProtectInfo()->userCodeLength), 4);
    std::memset(input.data() + 63, 'Z', 16);
    ASSERT_EQ(info.rawPackProtectInfo(nullptr, input.data(), 81), 0);
    EXPECT_EQ(Val(info.GetProtectInfo()->userCodeLength), 16);
}

TEST_F(BootRecords, RegisterCountAndChecksum) {
    OpenRawInfo info;
    KSYS_BOOT_REGISTER_INFO reg{};
    // Entries 0 and 5 are set, and the count becomes 6: one past the last nonzero entry, as also
    // seen with entry 2 giving 3 below.
    reg.entry[0][1] = 0x1234;
    reg.entry[5][2] = 0x55;
    std::vector<uint8_t> data = BytesOf(reg);
    EXPECT_EQ(info.rawPackRegisterInfo(nullptr, data.data(), 395), 1);
    ASSERT_EQ(info.rawPackRegisterInfo(nullptr, data.data(), 396), 0);
    const KSYS_BOOT_REGISTER_INFO* held = info.GetRegisterInfo();
    EXPECT_EQ(Val(held->count), 6);
    // notCount is the 16-bit complement of count: ~6 = 0xFFF9 and ~0 = 0xFFFF.
    EXPECT_EQ(Val(held->notCount), 0xFFF9);
    // For six entries, the CRC32 covers 72 bytes from offset 12; with count 0 the field is 0.
    EXPECT_EQ(Val(held->crc32), CRC32_CALC(data.data() + 12, 72));

    KSYS_BOOT_REGISTER_INFO zero{};
    data = BytesOf(zero);
    ASSERT_EQ(info.rawPackRegisterInfo(nullptr, data.data(), 396), 0);
    EXPECT_EQ(Val(held->count), 0);
    EXPECT_EQ(Val(held->notCount), 0xFFFF);
    EXPECT_EQ(Val(held->crc32), 0u);
}

TEST_F(BootRecords, ShortRemapPackKeepsTheRest) {
    OpenRawInfo info;
    std::vector<uint8_t> data(100, 0x44);
    // A 100-byte input fills bytes 2..99 after the magic; the rest of the held record keeps its
    // initial 0xFF, and the result still passes the check.
    ASSERT_EQ(info.rawPackRemapInfo(nullptr, data.data(), 100), 0);
    std::vector<uint8_t> held = BytesOf(info.m_remapInfo);
    EXPECT_EQ(held[2], 0x44);
    EXPECT_EQ(held[99], 0x44);
    EXPECT_EQ(held[100], 0xFF);
    EXPECT_EQ(held[8191], 0xFF);
    EXPECT_EQ(info.__parseRemapInfo(), 0);
}

TEST_F(BootRecords, SealsWithoutInput) {
    OpenRawInfo info;
    std::memcpy(info.GetProtectInfo()->userCode, "XY\0", 3);
    // The __pack calls seal the held record as it stands, recounting the user code ("XY" then a
    // zero gives 2).
    info.__packProtectInfo();
    EXPECT_EQ(Val(info.GetProtectInfo()->userCodeLength), 2);
    EXPECT_EQ(info.__parseProtectInfo(), 0);

    KSYS_BOOT_REGISTER_INFO* reg = info.GetRegisterInfo();
    std::memset(reg->entry, 0, sizeof reg->entry);
    reg->entry[2][0] = 9;
    reg->crc32 = 0xABCDEF01;
    // Recounts the entries (entry 2 gives 3) but leaves crc32 exactly as set.
    info.__packRegisterInfo();
    EXPECT_EQ(Val(reg->count), 3);
    EXPECT_EQ(Val(reg->crc32), 0xABCDEF01u);
    EXPECT_EQ(info.__parseRegisterInfo(), 0);

    info.__packRemapInfo();
    std::vector<uint8_t> remap = BytesOf(info.m_remapInfo);
    EXPECT_EQ(remap[8191], 0);
    EXPECT_EQ(info.__parseRemapInfo(), 0);

    // The record info seal is the boot magic plus a CRC16 over the record's first 8 bytes.
    info.__packRecordInfo();
    const KSYS_BOOT_RECORD_INFO& rec = info.m_recordInfo;
    EXPECT_EQ(Val(rec.magic), KSYS_BOOT_MAGIC);
    EXPECT_EQ(Val(rec.crc16), CRC16_CALC(reinterpret_cast<const uint8_t*>(&rec), 8));
}

TEST_F(BootRecords, RecordFileThatCannotBeWrittenFails) {
    // The folder does not exist, so the pack fails with 1 for every kind.
    std::string path = testsupport::InTest("no/folder/protect.bin");
    for (const Kind& k : Kinds()) {
        OpenRawInfo info;
        std::vector<uint8_t> input = Pattern(k.size);
        EXPECT_EQ(k.packFile(info, path.c_str(), input.data(), k.size), 1) << k.name;
    }
}

}  // namespace

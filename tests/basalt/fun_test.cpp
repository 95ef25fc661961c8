/*
 * Table tests for CShdFun hex parsing and attribute widths, the path splitter, and version text,
 * plus a check that the CRC wrappers match CRC16_CALC and CRC7_CALC.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "basalt/basalt.h"
#include "internal/crc.h"

// Length caps the bytes produced, so 2 gives two bytes; conversion stops at the first pair that is
// not hex, and a zero length gives nothing.
TEST(Hex, PairsBecomeBytesWithinTheLength) {
    struct Case {
        const char* text;
        int length;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"00A1ff7e", 16, {0x00, 0xA1, 0xFF, 0x7E}},
        {"00A1ff7e", 2, {0x00, 0xA1}},
        {"0102030", 16, {0x01, 0x02, 0x03}},  // a lone last digit is dropped
        {"01zz02", 16, {0x01}},
        {"", 16, {}},
        {"0102", 0, {}},
    };
    for (const Case& c : cases) {
        uint8_t out[17];
        // The 0xEE fill shows whether any byte past the returned count was written.
        std::memset(out, 0xEE, sizeof out);
        int n = CShdFun::KShd_ToHex(c.text, out, c.length);
        ASSERT_EQ(n, static_cast<int>(c.expected.size())) << c.text;
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.expected) << c.text;
        EXPECT_EQ(out[n], 0xEE) << c.text;  // nothing past the bytes converted
    }
}

TEST(Hex, AttributeWidths) {
    struct Case {
        const char* type;
        int width;
    } cases[] = {{"tagUINT32", 4}, {"tagSINT32", 4}, {"tagUINT16", 2}, {"tagSINT16", 2},
                 {"tagUINT08", 1}, {"tagSINT08", 1}, {"", 1},          {"taguint32", 1}};
    // Only the exact upper-case type names give 2 or 4; anything else, including empty and lower
    // case, gives 1.
    for (const Case& c : cases) EXPECT_EQ(CShdFun::KShd_AttrAlign(c.type), c.width) << c.type;
}

// The last dot after the last separator starts the extension, so a dot in a folder name does not
// count and "archive.tar.gz" keeps ".gz" only.
TEST(Paths, SplitTable) {
    struct Case {
        const char* path;
        const char* dir;
        const char* name;
        const char* ext;
    } cases[] = {
        {"/data/fw/TOP.bin", "/data/fw/", "TOP", ".bin"},
        {"C:\\fw\\keys.KFI", "C:\\fw\\", "keys", ".KFI"},
        {"TOP", "", "TOP", ""},
        {"a.b/c", "a.b/", "c", ""},
        {"dir/archive.tar.gz", "dir/", "archive.tar", ".gz"},
        {"dir/", "dir/", "", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // drive starts as "x" to show that the splitter empties it for every one of these paths.
        std::string drive = "x", dir, name, ext;
        KXCommSplitpath(c.path, &drive, &dir, &name, &ext);
        EXPECT_EQ(drive, "") << c.path;
        EXPECT_EQ(dir, c.dir) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
    std::string name;
    // Null outputs are skipped, and the requested part is still filled.
    KXCommSplitpath("/a/b/TOP.bin", nullptr, nullptr, &name, nullptr);
    EXPECT_EQ(name, "TOP");
}

// Each byte gives its decimal value split into tens and units; e.g. 0x22 is 34, giving 3,4, and
// 0xFF is 255, giving 25,5.
TEST(Versions, TwoDecimalDigitsPerByte) {
    const uint8_t bytes[] = {0x0C, 0x22, 0x00, 0xFF};
    EXPECT_EQ(KXCommGetVersionEx(bytes, 2), "1,2,3,4");
    EXPECT_EQ(KXCommGetVersionEx(bytes + 2, 2), "0,0,25,5");
    EXPECT_EQ(KXCommGetVersionEx(bytes, 0), "");
    EXPECT_EQ(KXCommGetVersionEx(nullptr, 2), "");
}

TEST(CrcWrappers, EqualTheImageLibrary) {
    std::mt19937 rng(3);
    std::vector<uint8_t> data(600);
    for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
    // The lengths cover single bytes, sizes around 256, and nearly the whole buffer.
    for (uint32_t len : {1u, 2u, 10u, 30u, 230u, 256u, 599u}) {
        EXPECT_EQ(CShdCrc::KShd_Get_CRC16(data.data(), len), CRC16_CALC(data.data(), len)) << len;
        EXPECT_EQ(CShdCrc::KShd_Get_CRC7(data.data(), len), CRC7_CALC(data.data(), len)) << len;
    }
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // Fixed results on the nine digit characters pin the values independently of the library.
    EXPECT_EQ(CShdCrc::KShd_Get_CRC16(digits, 9), 0x31C3);
    EXPECT_EQ(CShdCrc::KShd_Get_CRC7(digits, 9), 0xEB);
}

/*
 * Tests CXmlFlash, which turns an XML key description into a key image file. OpenXmlFlash opens
 * its protected members, so the table tests can call the field, position, head and trimming
 * routines directly. The end-to-end tests build descriptions with Head, SimpleKeys and Simple,
 * take the pool addresses from LayoutFor (which packs the same keys with CFiPool), convert them
 * through ConvertXmlToKfi, and read the result back through CFiWrite or as raw file bytes. Refused
 * inputs must return 1, leave a captured debug line and write no file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/keys/fipool.h"
#include "image/keys/fiwrite.h"
#include "image/keys/xmlflash.h"
#include "platform/fileutil.h"
#include "tests/image_xml/xmlfixture.h"
#include "tests/support/testfolder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using xmltest::XmlTest;

// Re-declares protected members of CXmlFlash as public through using declarations; it adds no
// behaviour.
class OpenXmlFlash : public CXmlFlash {
public:
    using CXmlFlash::_GetAttrDisp;
    using CXmlFlash::_GetValueHex;
    using CXmlFlash::_updateOffset;
    using CXmlFlash::GetSpecialMode;
    using CXmlFlash::load_xml_file;
    using CXmlFlash::m_detail;
    using CXmlFlash::m_info;
    using CXmlFlash::m_pool;
    using CXmlFlash::read_xml_head;
    using CXmlFlash::RemoveInvalidData;
};

struct Key {
    uint32_t id;
    Bytes data;
};

// Two uppercase hex digits per byte with no separator, the form a simple key's value takes.
std::string HexText(const Bytes& data) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : data) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// Uppercase hex without a 0x prefix, as the head, id and size fields are written; 16 characters
// hold the eight digits of any 32-bit value.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", v);
    return text;
}

// The pool addresses the packer lays out for keys, as the head of a description gives them.
struct Layout {
    // Pool start addresses and the main pool's end address.
    uint32_t ss, sh, ds, dh, end;
    uint32_t shData, dhData;  // where the first SH and DH key's data lie
};

// Packs the keys the way the converter would, with each key's special mode taken from CXmlFlash,
// so that a head built from the result names addresses that match this packing.
Layout LayoutFor(const std::vector<Key>& keys) {
    OpenXmlFlash kinds;
    CFiPool pool;
    // Key ids are narrowed to 16 bits here.
    for (const Key& k : keys)
        pool.GetKeyList().push_back(std::make_unique<CKeyMapObj>(
            static_cast<uint16_t>(k.id), kinds.GetSpecialMode(int(k.id)), k.data.data(), uint32_t(k.data.size())));
    pool.InitPool();
    return {pool.GetSSPoolAddr(), pool.GetSHPoolAddr(), pool.GetDSPoolAddr(), pool.GetDHPoolAddr(),
            pool.GetMainPoolEndAddr(), pool.GetSHPoolAddr() + pool.GetSHOffset(),
            pool.GetDHPoolAddr() + pool.GetDHOffset()};
}

// totalKiB gives the image size in kilobytes, and extra is inserted just before the version.
std::string Head(const Layout& l, unsigned totalKiB, const std::string& extra = "") {
    return "<head>\n"
           "  <internal><magic_num>5AA5A55A</magic_num><total_size>" +
           std::to_string(totalKiB) +
           "</total_size><sector_size>4</sector_size><page_size>1</page_size>"
           "<spi_mode>0</spi_mode><dual_mode>0</dual_mode></internal>\n"
           "  <main_addr>0</main_addr><backup_addr>0</backup_addr>\n"
           "  <ss_addr>" + Hex(l.ss) + "</ss_addr><sh_addr>" + Hex(l.sh) + "</sh_addr><ds_addr>" + Hex(l.ds) +
           "</ds_addr><dh_addr>" + Hex(l.dh) + "</dh_addr>\n"
           "  <sector_num>1</sector_num>" + extra + "<version>321</version>\n"
           "</head>\n";
}

std::string SimpleKeys(const std::vector<Key>& keys) {
    std::string out;
    for (const Key& k : keys)
        out += "  <key name=\"k\"><id>" + Hex(k.id) + "</id><size>" + Hex(uint32_t(k.data.size())) + "</size><value>" +
               HexText(k.data) + "</value></key>\n";
    return out;
}

// The key count in key_num is written in hex like the other numbers.
std::string Simple(const std::vector<Key>& keys, unsigned totalKiB = 64) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<exp_kxml_file>\n" + Head(LayoutFor(keys), totalKiB) +
           "<body key_num=\"" + Hex(uint32_t(keys.size())) + "\">\n" + SimpleKeys(keys) + "</body>\n</exp_kxml_file>\n";
}

// The data of key id as the key image reader gives it (SS pool, else DS pool).
Bytes ReadKey(const std::string& kfi, uint16_t id, size_t size) {
    // A load status other than 0 fails the check but still goes on to the read.
    CFiWrite image;
    EXPECT_EQ(image.Load(kfi.c_str()), 0) << kfi;
    // Room for more than the key, so its whole stored size shows.
    Bytes out(size + 16, 0xEE);
    unsigned short length = 0;
    // Any non-zero status from the reader gives an empty result, which the tests use to assert
    // that a key is absent.
    if (image.GetSingleKey(id, out.data(), &length, static_cast<unsigned>(out.size())) != 0) return {};
    out.resize(length);
    return out;
}

// Convert keeps both paths, so tests can look for the log line naming the description and check
// whether the image exists; each conversion uses a fresh CXmlFlash.
class XmlFlashTest : public XmlTest {
protected:
    // Converts text; the status.
    long Convert(const std::string& text, const std::string& kfiName = "out.kfi") {
        xml_ = Write("desc.xml", text);
        kfi_ = Path(kfiName);
        CXmlFlash flash;
        return flash.ConvertXmlToKfi(xml_.c_str(), kfi_.c_str());
    }
    std::string xml_, kfi_;
};

// In this table, ids 0x400 to 0x47F and the single ids 365, 525, 593 and 1157 give 2, ids 0x580 to
// 0x6FF give 1, ids from 0x800 up give 3, and every other id, negative ones included, gives 0.
TEST(XmlFlashTables, SpecialModeByKeyId) {
    const std::pair<int, unsigned> rows[] = {{0x57F, 0}, {0x580, 1}, {0x6FF, 1}, {0x700, 0}, {0x3FF, 0},
                                             {0x400, 2}, {0x47F, 2}, {0x480, 0}, {365, 2},   {525, 2},
                                             {593, 2},   {1157, 2},  {0x7FF, 0}, {0x800, 3}, {0xFFFF, 3},
                                             {-1, 0},    {INT32_MIN, 0}};
    OpenXmlFlash x;
    for (const auto& [id, kind] : rows) EXPECT_EQ(x.GetSpecialMode(id), kind) << std::hex << id;
}

// Output names map to single bit flags only when spelled exactly in upper case; anything else
// gives 0.
TEST(XmlFlashTables, OutputForms) {
    const std::pair<const char*, unsigned> rows[] = {{"MAC", 1},   {"UTF8", 2},   {"ANSI", 4}, {"HEX", 32},
                                                     {"DEC", 64},  {"VER", 128},  {"EQVER", 256},
                                                     {"hex", 0},   {"", 0},       {"HEX ", 0}};
    OpenXmlFlash x;
    for (const auto& [text, form] : rows) EXPECT_EQ(x._GetAttrDisp(text), form) << text;
}

TEST(XmlFlashTables, FieldValues) {
    struct Case {
        const char* text;
        unsigned size;
        const char* type;
        unsigned form, bits, bitPos;
        Bytes before, after;  // the field's bytes (with spare bytes after the field)
    };
    const Case cases[] = {
        {"1,2,3", 6, "tagUINT16", 0, 0, 0, Bytes(6), {1, 0, 2, 0, 3, 0}},
        {"1,2,3", 4, "tagUINT16", 0, 0, 0, Bytes(6), {1, 0, 2, 0, 0, 0}},
        {"1,2,", 3, "tagUINT08", 0, 0, 0, {9, 9, 9}, {1, 2, 0}},
        {"7,,8", 3, "tagUINT08", 64, 0, 0, {9, 9, 9}, {7, 0, 8}},
        {"0x10", 1, "tagUINT08", 32, 0, 0, {0}, {16}},
        {"10", 1, "tagUINT08", 0, 0, 0, {0}, {10}},
        {"0x10", 1, "tagUINT08", 0, 0, 0, {9}, {0}},
        {"300", 1, "tagUINT08", 0, 0, 0, {0}, {0x2C}},
        {"-1", 2, "tagSINT16", 0, 0, 0, Bytes(2), {0xFF, 0xFF}},
        {"-2", 4, "tagUINT32", 0, 0, 0, Bytes(4), {0xFE, 0xFF, 0xFF, 0xFF}},
        {"99999999999", 4, "tagUINT32", 0, 0, 0, Bytes(4), {0xFF, 0xFF, 0xFF, 0xFF}},
        {"-99999999999", 4, "tagSINT32", 0, 0, 0, Bytes(4), {0x00, 0x00, 0x00, 0x80}},
        {"12345678", 4, "tagUINT32", 32, 0, 0, Bytes(4), {0x78, 0x56, 0x34, 0x12}},
        {"V1.2.3.4", 2, "tagUINT08", 128, 0, 0, Bytes(2), {0x0C, 0x22}},
        {"V1.2", 2, "tagUINT08", 128, 0, 0, {9, 9}, {0x0C, 0x00}},
        {"V1.05", 1, "tagUINT08", 256, 0, 0, {0}, {0x15}},
        {"V2.123", 1, "tagUINT08", 256, 0, 0, {0}, {0x2C}},  // two digits of the second number
        {"1.05", 1, "tagUINT08", 256, 0, 0, {9}, {0}},
        {"unknown error", 3, "tagUINT08", 4, 0, 0, {9, 9, 9, 9}, {0, 0, 0, 9}},
        {"abc", 5, "tagUINT08", 4, 0, 0, {9, 9, 9, 9, 9, 9}, {0x61, 0x62, 0x63, 9, 9, 9}},
        {"abcdef", 2, "tagUINT08", 4, 0, 0, {9, 9, 9}, {0x61, 0x62, 9}},
        {"h\xC3\xA9llo", 3, "tagUINT08", 2, 0, 0, {9, 9, 9, 9}, {0x68, 0xC3, 0xA9, 9}},
        {"", 2, "tagUINT08", 2, 0, 0, {9, 9}, {9, 9}},
        {"11-22-33-44-55-66", 6, "tagUINT08", 1, 0, 0, Bytes(7), {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0}},
        {"00 11 aB", 3, "", 0, 0, 0, Bytes(4), {0x00, 0x11, 0xAB, 0}},
        {"A1B2C3", 2, "bogus", 4, 0, 0, Bytes(3), {0xA1, 0xB2, 0}},
        {"5", 1, "tagUINT08", 0, 3, 0, {0}, {0x05}},
        {"2", 1, "tagUINT08", 0, 5, 3, {0x05}, {0x15}},
        {"255", 1, "tagUINT08", 0, 1, 1, {0x01}, {0xFF}},  // added, not masked to its bits
        {"3", 2, "tagUINT16", 0, 2, 7, Bytes(2), {0x80, 0x01}},
        {"1", 4, "tagUINT32", 0, 1, 31, Bytes(4), {0, 0, 0, 0x80}},
        {"5", 1, "tagSINT08", 0, 3, 0, {7}, {7}},
        {"5", 1, "tagUINT08", 2, 3, 0, {0}, {'5'}},  // a text form before the bit rule
    };
    OpenXmlFlash x;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + c.type);
        // The field starts from the case's bytes, so bytes the routine must leave alone show up in
        // the comparison.
        Bytes field = c.before;
        x._GetValueHex(c.text, field.data(), c.size, c.type, c.form, c.bits, c.bitPos);
        EXPECT_EQ(field, c.after);
    }
}

// _updateOffset advances the position after a field. A whole field (bits 0) adds its size and
// resets bitPos. A bit field adds its bits, and once the sum reaches its unit, the byte offset
// moves by the unit size and bitPos keeps the remainder: 8 + 9 = 17 bits in a 16-bit unit gives
// offset 2 and bit 1, while 12 bits of an unknown type count against an 8-bit unit.
TEST(XmlFlashTables, FieldPositions) {
    struct Case {
        unsigned size;
        const char* type;
        unsigned bits, byteOffset, bitPos;
        unsigned wantOffset, wantBitPos;
    };
    const Case cases[] = {
        {4, "tagUINT32", 0, 2, 5, 6, 0},       // a whole field ends any bit unit
        {1, "tagUINT08", 3, 0, 0, 0, 3},
        {1, "tagUINT08", 5, 0, 3, 1, 0},
        {2, "tagUINT16", 0x10, 0, 0, 2, 0},    // 16 bits fill a 16-bit unit
        {2, "tagUINT16", 9, 0, 8, 2, 1},
        {4, "tagUINT32", 12, 4, 24, 8, 4},
        {1, "other", 12, 0, 0, 1, 4},
    };
    OpenXmlFlash x;
    for (const Case& c : cases) {
        unsigned offset = c.byteOffset, bitPos = c.bitPos;
        x._updateOffset(c.size, c.type, c.bits, &offset, &bitPos);
        EXPECT_EQ(offset, c.wantOffset) << c.type << " bits " << c.bits;
        EXPECT_EQ(bitPos, c.wantBitPos) << c.type << " bits " << c.bits;
    }
}

// Trailing erased bytes are cut on kilobyte steps: a last written byte at 0x1234 or 0x13FE gives
// 0x1400, at 0x13FF gives 0x1800, at 0x1FFF keeps the full 0x2000, and an image with no written
// byte keeps 0x400.
TEST(XmlFlashTables, TrailingErasedKilobytesAreCut) {
    const std::pair<int, unsigned> rows[] = {{0x1234, 0x1400}, {0x13FE, 0x1400}, {0x13FF, 0x1800},
                                             {0x1FFF, 0x2000}, {0x0000, 0x0400}, {-1, 0x0400}};
    OpenXmlFlash x;
    for (const auto& [last, want] : rows) {
        Bytes image(8192, 0xFF);
        // A last value of -1 leaves the whole image erased.
        if (last >= 0) image[size_t(last)] = 0x00;
        unsigned length = 8192;
        EXPECT_EQ(x.RemoveInvalidData(image.data(), &length), 0);
        EXPECT_EQ(length, want) << std::hex << last;
    }
}

// The global info values expected after reading the head.
struct HeadCase {
    const char* what;
    std::string head;
    uint32_t magic;
    uint16_t total;
    uint8_t sector, page;
    uint16_t encryption, version, sectorNum;
};

class XmlHeadTest : public XmlTest {};

// Head fields are read in a fixed order by a forward-only search. A field that stands before one
// already read is missed: total_size before magic_num reads 0, and version before encryption reads
// 0. Only the last internal element counts, so any field it lacks is 0. Encryption is 2 for "HIGH"
// and 1 otherwise, total_size keeps its low 16 bits (65537 gives 1), and magic_num is hex with or
// without 0x.
TEST_F(XmlHeadTest, HeadFieldsTable) {
    const HeadCase cases[] = {
        {"all fields", "<internal><magic_num>0x12AB</magic_num><total_size>64</total_size><sector_size>4</sector_size>"
                       "<page_size>1</page_size></internal><sector_num>7</sector_num><encryption>HIGH</encryption>"
                       "<version>500</version>",
         0x12AB, 64, 4, 1, 2, 500, 7},
        {"total_size before magic_num", "<internal><total_size>64</total_size><magic_num>12AB</magic_num></internal>",
         0x12AB, 0, 0, 0, 1, 0, 0},
        {"the last internal decides all six", "<internal><magic_num>1</magic_num><total_size>8</total_size>"
                                              "<sector_size>4</sector_size></internal><internal><total_size>16"
                                              "</total_size></internal>",
         0, 16, 0, 0, 1, 0, 0},
        {"high in lower case", "<encryption>high</encryption><version>3</version>", 0, 0, 0, 0, 1, 3, 0},
        {"version before encryption is passed over", "<version>3</version><encryption>HIGH</encryption>", 0, 0, 0,
         0, 2, 0, 0},
        {"total_size cut to 16 bits", "<internal><total_size>65537</total_size></internal>", 0, 1, 0, 0, 1, 0, 0},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("head.xml", "<exp_kxml_file><head>" + c.head + "</head></exp_kxml_file>");
        OpenXmlFlash x;
        // load_xml_file takes a non-const char pointer.
        ASSERT_EQ(x.load_xml_file(const_cast<char*>(path.c_str())), 0);
        EXPECT_EQ(x.m_detail, 0);
        // Needs the document from load_xml_file and fills m_info.
        ASSERT_EQ(x.read_xml_head(), 0);
        const _tagECKGlobalInfo& g = *x.m_info;
        EXPECT_EQ(g.magic_num, c.magic);
        EXPECT_EQ(g.total_size, c.total);
        EXPECT_EQ(g.sector_size, c.sector);
        EXPECT_EQ(g.page_size, c.page);
        EXPECT_EQ(g.encryption, c.encryption);
        EXPECT_EQ(g.version, c.version);
        EXPECT_EQ(g.sector_num, c.sectorNum);
        EXPECT_EQ(g.ext_magic_num, 0u);
    }
}

// Only the top element exp_kxml_detail_file sets the detail dialect; a leading comment does not
// matter, and any other top element loads as the simple one.
TEST_F(XmlHeadTest, DialectFollowsTheTopElement) {
    const std::pair<const char*, int> rows[] = {
        {"<exp_kxml_detail_file/>", 1}, {"<exp_kxml_file/>", 0}, {"<other/>", 0}, {"<!-- c --><exp_kxml_detail_file/>", 1}};
    for (const auto& [text, detail] : rows) {
        OpenXmlFlash x;
        ASSERT_EQ(x.load_xml_file(const_cast<char*>(Write("d.xml", text).c_str())), 0);
        EXPECT_EQ(x.m_detail, detail) << text;
    }
}

// One key for each pool, and some of the pools are chosen by id range, so the whole layout is
// exercised.
TEST_F(XmlFlashTest, SimpleDescriptionBecomesAKeyImageWithItsKeys) {
    const std::vector<Key> keys = {
        {0x002, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
        {0x003, Bytes{'S', 't', 'a', 't', 'i', 'o', 'n', 0}},
        {0x149, {0x10, 0x20, 0x30, 0x40}},
        {0x401, {0xD1, 0xD2, 0xD3}},  // DS pool
        {0x16D, {0xE1, 0xE2}},        // DS pool by its id
        {0x580, Bytes(80, 0x5C)},     // SH pool
        {0x800, Bytes(16, 0xDC)},     // DH pool
    };
    ASSERT_EQ(Convert(Simple(keys)), 0) << (lines_.empty() ? "" : lines_.back());
    for (const Key& k : keys) {
        if (k.id >= 0x580) continue;  // the reader opens the SS and DS pools
        EXPECT_EQ(ReadKey(kfi_, uint16_t(k.id), k.data.size()), k.data) << std::hex << k.id;
    }
    // The SH and DH keys lie where their pools put the first key's data.
    const Layout l = LayoutFor(keys);
    Bytes file;
    ASSERT_TRUE(plat::ReadWholeFile(kfi_, file));
    // A whole number of kilobytes, because trailing erased bytes are cut in 1024-byte steps.
    EXPECT_EQ(file.size() % 1024, 0u);
    ASSERT_LE(file.size(), l.end);
    ASSERT_GE(file.size(), l.dhData + 16);
    EXPECT_EQ(Bytes(file.begin() + l.shData, file.begin() + l.shData + 80), keys[5].data);
    EXPECT_EQ(Bytes(file.begin() + l.dhData, file.begin() + l.dhData + 16), keys[6].data);
    // The first byte of the SH pool holds its key count.
    EXPECT_EQ(file[l.sh], 1);      // SH key count
    EXPECT_EQ(file[l.dh + 2], 1);  // DH key count after the pool mark
}

// Key 4's value "zz" is not hex, so the key is dropped and the layout holds only keys 1 and 5;
// keys from every body element are collected.
TEST_F(XmlFlashTest, SimpleKeysWithoutHexValueAreDroppedAndBodiesAdd) {
    const Layout l = LayoutFor({{1, Bytes(2)}, {5, Bytes(3)}});
    const std::string text = "<exp_kxml_file>" + Head(l, 64) + "<body>" + SimpleKeys({{1, {0xA1, 0xA2}}}) +
                             "<key><id>4</id><size>2</size><value>zz</value></key></body><body>" +
                             SimpleKeys({{5, {0xB1, 0xB2, 0xB3}}}) + "</body></exp_kxml_file>";
    ASSERT_EQ(Convert(text), 0);
    EXPECT_EQ(ReadKey(kfi_, 1, 2), (Bytes{0xA1, 0xA2}));
    EXPECT_EQ(ReadKey(kfi_, 5, 3), (Bytes{0xB1, 0xB2, 0xB3}));
    EXPECT_EQ(ReadKey(kfi_, 4, 2), Bytes{});
}

// Builds one detail field element; size and bits are read in hex.
std::string Attr(const char* size, const char* type, const char* bits, const char* output, const char* value) {
    return std::string("<attr name=\"f\" size=\"") + size + "\" type=\"" + type + "\" bits=\"" + bits +
           "\" output=\"" + output + "\">" + value + "</attr>";
}

TEST_F(XmlFlashTest, DetailDescriptionComposesKeysFromFields) {
    // Key 0x10 (8 bytes): bit fields 3 + 5 bits (0x15), a 16-bit list, a field too large (skipped),
    // then a version. Key 0x11 (6 bytes): two arrays of a 16-bit field, a MAC-less tail.
    // Key 0x12 (4 bytes): no struct at all. Key 0x13: a 3-bit field under a whole 16-bit field.
    const std::string key10 =
        "<key name=\"a\"><id>10</id><size>8</size>"
        "<struct number=\"1\">" +
        Attr("1", "tagUINT08", "3", "", "5") + Attr("1", "tagUINT08", "5", "", "2") +
        Attr("4", "tagUINT16", "0", "HEX", "1234,ABCD") + Attr("9", "", "0", "", "FFFF") + "</struct>"
        "<struct number=\"0\">" + Attr("2", "tagUINT08", "0", "VER", "V1.2.3.4") + "</struct></key>";
    const std::string key11 =
        "<key name=\"b\"><id>11</id><size>6</size><struct number=\"2\">"
        "<array>" + Attr("2", "tagUINT16", "10", "", "258") + "</array>"
        "<array>" + Attr("2", "tagSINT16", "0", "", "-2") + "</array></struct>"
        "<struct>" + Attr("2", "tagUINT08", "0", "ANSI", "ok") + "</struct></key>";
    const std::string key12 = "<key name=\"c\"><id>12</id><size>4</size></key>";
    const std::string key13 = "<key name=\"d\"><id>13</id><size>2</size><struct>" +
                              Attr("1", "tagUINT08", "3", "", "7") + Attr("2", "tagUINT16", "0", "", "772") +
                              "</struct></key>";
    const Layout l = LayoutFor({{0x10, Bytes(8)}, {0x11, Bytes(6)}, {0x12, Bytes(4)}, {0x13, Bytes(2)}});
    const std::string text = "<exp_kxml_detail_file>" + Head(l, 64) + "<body key_num=\"4\">" + key10 + key11 +
                             key12 + key13 + "</body></exp_kxml_detail_file>";
    ASSERT_EQ(Convert(text), 0) << (lines_.empty() ? "" : lines_.back());
    // 5 + 2<<3 gives 0x15, the HEX list gives 34 12 CD AB, and the 9-byte field is passed over
    // without moving the offset. The version then lands at offsets 5 and 6, and byte 7 stays 0.
    EXPECT_EQ(ReadKey(kfi_, 0x10, 8), (Bytes{0x15, 0x34, 0x12, 0xCD, 0xAB, 0x0C, 0x22, 0x00}));
    // 258 is 0x0102, written as 02 01, followed by -2 as FE FF and the text "ok".
    EXPECT_EQ(ReadKey(kfi_, 0x11, 6), (Bytes{0x02, 0x01, 0xFE, 0xFF, 'o', 'k'}));
    EXPECT_EQ(ReadKey(kfi_, 0x12, 4), Bytes(4, 0));
    EXPECT_EQ(ReadKey(kfi_, 0x13, 2), (Bytes{0x04, 0x03}));  // 772 stored over the bit field's byte
}

TEST_F(XmlFlashTest, FieldsPastTheKeyNeverWriteOutsideIt) {
    // A version and a 32-bit bit unit at the key's last byte, a size that wraps in 32 bits, and a
    // key size cut to 16 bits: the key keeps its own bytes only.
    const std::string key = "<key><id>20</id><size>10002</size><struct>" + Attr("1", "tagUINT08", "0", "", "1") +
                            Attr("FFFFFFFF", "", "0", "", "AABB") + Attr("0", "tagUINT08", "0", "VER", "V9.9.9.9") +
                            Attr("1", "tagUINT32", "1", "", "1") + Attr("2", "tagUINT16", "0", "", "3") +
                            "</struct></key>";
    // The size 0x10002 keeps only its low 16 bits, so the packed key is 2 bytes.
    const Layout l = LayoutFor({{0x20, Bytes(2)}});
    ASSERT_EQ(Convert("<exp_kxml_detail_file>" + Head(l, 64) + "<body>" + key + "</body></exp_kxml_detail_file>"), 0);
    // The version wrote its 2 bytes at offset 1 (0x63 in the key, 0x63 past it), the 32-bit bit
    // unit added 1 at offset 1, and the last field, passing the key, was skipped.
    EXPECT_EQ(ReadKey(kfi_, 0x20, 2), (Bytes{0x01, 0x64}));
}

// DTD entities expand in the id and the value before they are parsed as hex.
TEST_F(XmlFlashTest, InternalDtdAndEntitiesAreConverted) {
    const std::vector<Key> keys = {{0x7, {0xC0, 0xFF, 0xEE}}};
    const Layout l = LayoutFor(keys);
    const std::string text = "<?xml version=\"1.0\"?>\n<!DOCTYPE exp_kxml_file [\n"
                             "  <!ELEMENT exp_kxml_file ANY>\n  <!ENTITY coffee \"C0FFEE\">\n  <!ENTITY id \"7\">\n]>\n"
                             "<exp_kxml_file>" + Head(l, 64) +
                             "<body><key><id>&id;</id><size>3</size><value>&coffee;</value></key></body></exp_kxml_file>";
    ASSERT_EQ(Convert(text), 0);
    EXPECT_EQ(ReadKey(kfi_, 7, 3), keys[0].data);
    EXPECT_TRUE(OutsideLoads().empty());
}

TEST_F(XmlFlashTest, RefusedDescriptionsWriteNothingAndReadNothingOutside) {
    const std::string secret = xmltest::WriteSecret("secret.txt");
    const Layout l = LayoutFor({{7, Bytes(3)}});
    const std::string body = "<body><key><id>7</id><size>3</size><value>&x;</value></key></body>";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"not well-formed", "<exp_kxml_file>" + Head(l, 64) + "<body></exp_kxml_file>"},
        {"external entity naming a local file",
         "<!DOCTYPE exp_kxml_file [<!ENTITY x SYSTEM \"file://" + secret + "\">]><exp_kxml_file>" + Head(l, 64) + body +
             "</exp_kxml_file>"},
        {"external DTD subset", "<!DOCTYPE exp_kxml_file SYSTEM \"secret.txt\"><exp_kxml_file>" + Head(l, 64) +
                                    "</exp_kxml_file>"},
        {"entity expansion bomb", xmltest::EntityBomb("exp_kxml_file")},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared so that SawLine only sees the lines of this case.
        lines_.clear();
        EXPECT_EQ(Convert(c.text), 1);
        EXPECT_TRUE(SawLine("ERROR: Loading " + xml_ + " file is failed!\n"));
        EXPECT_FALSE(plat::FileExists(kfi_));
    }
    EXPECT_TRUE(OutsideLoads().empty());
    CXmlFlash flash;
    // A missing description is refused in the same way.
    EXPECT_EQ(flash.ConvertXmlToKfi(Path("missing.xml").c_str(), kfi_.c_str()), 1);
    EXPECT_FALSE(plat::FileExists(kfi_));
}

TEST_F(XmlFlashTest, PoolsThatDoNotFitTheImageAreRefused) {
    const std::vector<Key> keys = {{7, {1, 2, 3}}};
    const Layout l = LayoutFor(keys);
    struct Case {
        const char* what;
        std::string text;
    };
    const Layout falling = {l.sh, l.ss, l.ds, l.dh, l.end, 0, 0};  // SH before SS: an area wraps
    // A DH address near the top of the 32-bit range.
    const Layout far = {l.ss, l.sh, l.ds, 0xFFFFF000u, l.end, 0, 0};
    const Case cases[] = {
        {"no head at all", "<exp_kxml_file><body>" + SimpleKeys(keys) + "</body></exp_kxml_file>"},
        {"total size 0", "<exp_kxml_file>" + Head(l, 0) + "<body>" + SimpleKeys(keys) + "</body></exp_kxml_file>"},
        {"main pool end past the total size",
         "<exp_kxml_file>" + Head(l, l.end / 1024 - 1) + "<body>" + SimpleKeys(keys) + "</body></exp_kxml_file>"},
        {"pool offsets falling",
         "<exp_kxml_file>" + Head(falling, 64) + "<body>" + SimpleKeys(keys) + "</body></exp_kxml_file>"},
        {"pool far past the image",
         "<exp_kxml_file>" + Head(far, 64) + "<body>" + SimpleKeys(keys) + "</body></exp_kxml_file>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.text), 1);
        EXPECT_FALSE(plat::FileExists(kfi_));
    }
}

// An SS, a DS and a DH key under a head that places the pools at the given offsets.
struct PlacedPools {
    std::vector<Key> keys = {{0x002, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}},
                             {0x401, {0xD1, 0xD2, 0xD3}},
                             {0x800, Bytes(16, 0xDC)}};
    Layout packed = LayoutFor(keys);

    std::string Text(const Layout& placed) const {
        return "<exp_kxml_file>" + Head(placed, 128) + "<body>" + SimpleKeys(keys) + "</body></exp_kxml_file>";
    }
};

// The converter puts each pool at the head's address, not the packed one; keys stay readable, and
// the DH data keeps its inner offset from its pool's start.
TEST_F(XmlFlashTest, EveryPoolLiesInTheFileWhereTheHeadPlacesIt) {
    const PlacedPools p;
    const Layout& l = p.packed;
    // The inner offset does not depend on where the pool is placed.
    const uint32_t dhOffset = l.dhData - l.dh;  // the DH key's data inside its pool
    struct Case {
        const char* what;
        Layout placed;
    };
    const Case cases[] = {
        {"as packed", l},
        {"DH past the packed layout", {l.ss, l.sh, l.ds, l.end, 0, 0, 0}},
        {"a gap before DS, DH further on", {l.ss, l.sh, l.ds + 0x2000, l.end + 0x4000, 0, 0, 0}},
        {"every pool moved up", {l.ss + 0x8000, l.sh + 0x8000, l.ds + 0x8000, l.dh + 0x8000, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines_.clear();
        ASSERT_EQ(Convert(p.Text(c.placed)), 0) << (lines_.empty() ? "" : lines_.back());
        EXPECT_EQ(ReadKey(kfi_, 0x002, 6), p.keys[0].data);
        EXPECT_EQ(ReadKey(kfi_, 0x401, 3), p.keys[1].data);
        Bytes file;
        ASSERT_TRUE(plat::ReadWholeFile(kfi_, file));
        const uint32_t dh = c.placed.dh;
        ASSERT_GE(file.size(), dh + dhOffset + 16);
        EXPECT_EQ(file[dh + 2], 1);  // DH key count after the pool mark
        EXPECT_EQ(Bytes(file.begin() + dh + dhOffset, file.begin() + dh + dhOffset + 16), p.keys[2].data);
        // The erased kilobytes after the DH key's block are still cut.
        EXPECT_EQ(file.size(), dh + dhOffset + 1024);
    }
}

// Each overlap is refused with its own log line, and no image is written.
TEST_F(XmlFlashTest, OverlappingPoolsAreRefusedAndNothingIsWritten) {
    const PlacedPools p;
    const Layout& l = p.packed;
    struct Case {
        const char* what;
        Layout placed;
        const char* line;
    };
    const Case cases[] = {
        {"SH before SS", {l.sh, l.ss, l.ds, l.dh, 0, 0, 0}, "ERROR: The SS pool and the SH pool overlap.\n"},
        {"SS and SH at one address", {l.ss, l.ss, l.ds, l.dh, 0, 0, 0}, "ERROR: The SS pool and the SH pool overlap.\n"},
        {"DH inside SS", {l.ss, l.sh, l.ds, l.ss + 0x800, 0, 0, 0}, "ERROR: The SS pool and the DH pool overlap.\n"},
        {"SS over the global info", {0x20, l.sh, l.ds, l.dh, 0, 0, 0},
         "ERROR: The global info and the SS pool overlap.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lines_.clear();
        EXPECT_EQ(Convert(p.Text(c.placed)), 1);
        EXPECT_TRUE(SawLine(c.line)) << (lines_.empty() ? "" : lines_.back());
        EXPECT_FALSE(plat::FileExists(kfi_));
    }
}

TEST_F(XmlFlashTest, FailedWriteKeepsTheOldFileAndSaysSo) {
    const std::vector<Key> keys = {{7, {1, 2, 3}}};
    // The folder does not exist, so saving fails and the failure is logged.
    EXPECT_EQ(Convert(Simple(keys), "no/such/folder/out.kfi"), 1);
    EXPECT_TRUE(SawLine("ERROR: Save file is failed.\n"));

    // An existing image must survive a conversion that the head check refuses, here for a total
    // size of 0.
    testsupport::WriteText(Path("old.kfi"), "old");
    EXPECT_EQ(Convert("<exp_kxml_file>" + Head(LayoutFor(keys), 0) + "</exp_kxml_file>", "old.kfi"), 1);
    EXPECT_EQ(testsupport::ReadText(Path("old.kfi")), "old");
}

}  // namespace

/*
 * Tests for CECKEngine: a key list and version that one engine instance sees after another changes
 * them, export and import of that list as .kpt files, and conversion of an XML key description
 * into a .kfi image. The first test works through the list's edge cases: an empty list, a missing
 * file and an oversized length. The second test checks that conversion does not disturb an image
 * the engine already holds, and that another engine can read the converted key back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/eckengine.h"
#include "platform/fileutil.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/testfolder.h"

namespace {

using Bytes = std::vector<uint8_t>;


// A description of one SS key 7 (C0 FF EE) in the packer's own layout.
const char* kDescription =
    "<exp_kxml_file><head><internal><magic_num>5AA5A55A</magic_num><total_size>64</total_size></internal>"
    "<main_addr>0</main_addr><backup_addr>0</backup_addr><ss_addr>1000</ss_addr><sh_addr>2000</sh_addr>"
    "<ds_addr>3000</ds_addr><dh_addr>6000</dh_addr><sector_num>1</sector_num></head>"
    "<body><key><id>7</id><size>3</size><value>C0FFEE</value></key></body></exp_kxml_file>";

// Version 0x0107 is set through first and read back through second, and second adds key 5 on its
// own. After adding keys of 3 and 5 bytes, the export is 34 bytes long.
TEST(EckEngineKeyPatch, ListIsSharedExportedAndImported) {
    CECKEngine first, second;
    std::string empty = testsupport::InTest("empty.kpt");
    testsupport::WriteText(empty, std::string(4, '\0'));
    ASSERT_EQ(first.Import(empty.data()), 0);  // a known, empty list
    std::string out = testsupport::InTest("list.kpt");
    // Exporting an empty list returns 1 and writes no file.
    EXPECT_EQ(first.Export(out.data()), 1);
    EXPECT_FALSE(plat::FileExists(out));

    const Bytes a = {1, 2, 3}, b = {4, 5, 6, 7, 8};
    first.SetVersion(0x0107);
    EXPECT_EQ(first.AddKeyItem(2, 3, const_cast<uint8_t*>(a.data())), 0);
    EXPECT_EQ(second.AddKeyItem(5, 5, const_cast<uint8_t*>(b.data())), 0);
    EXPECT_EQ(second.GetVersion(), 0x0107);
    ASSERT_EQ(second.Export(out.data()), 0);
    EXPECT_EQ(plat::FileSize(out).value_or(0), 34u);

    // Re-importing the empty file clears the list, so key 5 is not found (1). Once second imports
    // the exported file, first sees both the version and key 5 again.
    ASSERT_EQ(first.Import(empty.data()), 0);
    Bytes got(5, 0xEE);
    EXPECT_EQ(first.GetKeyItem(5, 5, got.data()), 1);
    ASSERT_EQ(second.Import(out.data()), 0);
    EXPECT_EQ(first.GetVersion(), 0x0107);
    EXPECT_EQ(first.GetKeyItem(5, 5, got.data()), 0);
    EXPECT_EQ(got, b);
    std::string missing = testsupport::InTest("missing.kpt");
    // A missing file makes Import return 1 and leaves the loaded items in place.
    EXPECT_EQ(first.Import(missing.data()), 1);
    EXPECT_EQ(first.GetKeyItem(2, 3, got.data()), 0);  // kept
    // A length of 0x80000000 is refused with 1.
    EXPECT_EQ(first.AddKeyItem(9, 0x80000000u, got.data()), 1);
}

// The conversion succeeds on an idle engine and on one with a loaded image. The held image's file
// bytes and device address stay unchanged, and a fresh engine reading the output finds key 7 as C0
// FF EE. A truncated XML makes the conversion return 1.
TEST(EckEngineXml, ConvertsWithOrWithoutAHeldImageAndLeavesItAlone) {
    std::string xml = testsupport::InTest("desc.xml");
    testsupport::WriteText(xml, kDescription);
    std::string kfi = testsupport::InTest("out.kfi");

    CECKEngine idle;
    ASSERT_EQ(idle.ConvertXmlToKfi(xml.data(), kfi.data()), 0);
    ASSERT_TRUE(plat::FileExists(kfi));

    std::string held = testsupport::InTest("held.kfi");
    ASSERT_TRUE(keyimage::Write(held, {keyimage::NamedKeys()}));
    const Bytes before = [&] {
        Bytes b;
        plat::ReadWholeFile(held, b);
        return b;
    }();
    CECKEngine busy;
    ASSERT_EQ(busy.LoadImageA(held.data()), 0);
    unsigned char address[6] = {};
    std::string second = testsupport::InTest("second.kfi");
    ASSERT_EQ(busy.ConvertXmlToKfi(xml.data(), second.data()), 0);
    // The address still matches the held image, so the conversion did not replace the engine's
    // loaded image.
    ASSERT_EQ(busy.GetDeviceAddress(address, nullptr), 0);
    EXPECT_EQ(Bytes(address, address + 6), (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
    Bytes after;
    plat::ReadWholeFile(held, after);
    EXPECT_EQ(after, before);

    unsigned char key[8] = {};
    CECKEngine reader;
    ASSERT_EQ(reader.LoadImageA(second.data()), 0);
    // The length after the call bounds which key bytes are compared, in an 8-byte buffer.
    unsigned short length = 3;
    ASSERT_EQ(reader.GetSingleKey(7, key, &length, sizeof key), 0);
    EXPECT_EQ(Bytes(key, key + length), (Bytes{0xC0, 0xFF, 0xEE}));

    std::string bad = testsupport::InTest("bad.xml");
    testsupport::WriteText(bad, "<exp_kxml_file>");
    EXPECT_EQ(idle.ConvertXmlToKfi(bad.data(), kfi.data()), 1);
}

}  // namespace

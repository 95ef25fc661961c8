/*
 * Packs part files into an OTA package with CRawOta and unpacks it again, checking the byte layout
 * between the two steps. A package starts with the 8-byte "JQHEADER" magic, a 32-bit rest length,
 * four version bytes, an entry count and one 13-byte entry per part (type, length, version,
 * CRC-32), so the header is 17 + 13 × count bytes. Each part follows as "PARTJQDT" plus its data,
 * and "FOOTERJQ" closes the package. The OtaPackage fixture writes part files and fills the
 * partition table and name records before calling rawOtaPack. rawOtaParse is given either such a
 * package or one built by hand with Package.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/flash/rawota.h"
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

// Widens protected members so the header length can be read, part paths set and the version parser
// called directly.
class OpenOta : public CRawOta {
public:
    using CRawOta::_setVersion;
    using CRawOta::m_otaHeaderLength;
    using CRawOta::m_otaPartPath;
};

// Takes n bytes from offset at as a string, so the 8-byte markers can be compared with ==.
std::string Text(const std::vector<uint8_t>& data, size_t at, size_t n) {
    return std::string(reinterpret_cast<const char*>(data.data()) + at, n);
}

// Part files, a partition table and file-name records as the builder hands them to the packer.
class OtaPackage : public flashtest::FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        // With both records zeroed, every part not given by Part has name length 0 and version 0.
        // With no parts given, the packer writes an empty package.
        std::memset(&table_, 0, sizeof table_);
        std::memset(&names_, 0, sizeof names_);
    }

    // Part index holds data (its working copy padded to 1 KiB); its name record gives nameLength.
    void Part(unsigned index, const std::vector<uint8_t>& data, uint32_t nameLength, uint32_t version) {
        std::vector<uint8_t> copy = data;
        // Rounds up to whole KiB and pads with 0xFF, e.g. 5000 bytes become 5120. The package then
        // keeps only the first nameLength bytes of each part other than ECK.
        copy.resize((data.size() + 1023) / 1024 * 1024, 0xFF);
        std::string path = testsupport::InTest("parts/" + std::to_string(index) + ".pfi");
        WriteBytes(path, copy);
        // This slot is where rawOtaPack reads the part from. The name length, not the file size,
        // sets how much of the part is packed.
        std::strncpy(ota_.m_otaPartPath[index], path.c_str(), CRawOta::kOtaPathSize - 1);
        names_.file[index].length = nameLength;
        table_.raw[index].version = version;
    }

    // The packer takes a char array, so the output path goes through a kOtaPathSize buffer. Its
    // folder is created first.
    std::string Pack() {
        char path[CRawOta::kOtaPathSize] = {};
        std::string out = testsupport::InTest("out/package.bin");
        plat::MakeParentDirs(out);
        std::strncpy(path, out.c_str(), sizeof path - 1);
        EXPECT_EQ(ota_.rawOtaPack(path, &table_, &names_), 0);
        return out;
    }

    std::string OutDir() {
        std::string dir = testsupport::InTest("unpacked");
        plat::MakeDirs(dir);
        return dir;
    }

    OpenOta ota_;
    KSYS_PARTITION_INFO table_;
    KSYS_BIN_FILE_INFO names_;
};

TEST_F(OtaPackage, TopBtAndEckGiveThreeEntriesInPackageOrder) {
    std::vector<uint8_t> top = testsupport::Pattern(1, 5000);
    std::vector<uint8_t> bt = testsupport::Pattern(2, 3000);
    std::vector<uint8_t> eck = testsupport::Pattern(3, 4096);
    // The parts are given out of order, and ECK's name length of 9999 is larger than its file. The
    // package still lists TOP, BT, ECK in that order, and ECK keeps all 4096 bytes.
    Part(KSYS_PARTITION_ECK, eck, 9999, 0x00000102);
    Part(KSYS_PARTITION_TOP, top, 5000, 0x01020304);
    Part(KSYS_PARTITION_BT, bt, 3000, 0x0A0B0C0D);
    std::vector<uint8_t> p = ReadBytes(Pack());

    EXPECT_EQ(Text(p, 0, 8), "JQHEADER");
    // The rest length counts the header bytes after itself: 4 version bytes + 1 count byte + 13 ×
    // 3 entries = 44.
    EXPECT_EQ(testsupport::Peek32(p, 8), 44u);
    // With no ota_version setting, the package version bytes are 8, 0, 1, 2.
    EXPECT_EQ(Slice(p, 12, 4), (std::vector<uint8_t>{8, 0, 1, 2}));
    EXPECT_EQ(p[16], 3);
    // 17 + 13 × 3 = 56, the offset of the first part marker.
    EXPECT_EQ(Val(ota_.m_otaHeaderLength), 56u);

    struct Expect {
        uint8_t type;
        const std::vector<uint8_t>* data;
        std::vector<uint8_t> version;
    };
    // The ECK part is the whole pool file; the others are cut to their file-name length.
    const Expect expect[] = {{1, &top, {1, 2, 3, 4}}, {2, &bt, {0x0A, 0x0B, 0x0C, 0x0D}}, {6, &eck, {0, 0, 1, 2}}};
    size_t position = 56;
    for (unsigned k = 0; k < 3; ++k) {
        // Entry k starts at 17 + 13k, with type at +0, length at +1, version at +5 and the CRC-32
        // of the part's packed bytes at +9.
        size_t at = 17 + 13 * k;
        const Expect& e = expect[k];
        EXPECT_EQ(p[at], e.type) << k;
        EXPECT_EQ(testsupport::Peek32(p, at + 1), e.data->size()) << k;
        EXPECT_EQ(Slice(p, at + 5, 4), e.version) << k;
        EXPECT_EQ(testsupport::Peek32(p, at + 9), CRC32_CALC(e.data->data(), static_cast<uint32_t>(e.data->size())))
            << k;
        EXPECT_EQ(Text(p, position, 8), "PARTJQDT") << k;
        EXPECT_EQ(Slice(p, position + 8, e.data->size()), *e.data) << k;
        // Each part adds its 8-byte marker and its data, so here the footer lands at 56 + 5008 +
        // 3008 + 4104 = 12176.
        position += 8 + e.data->size();
    }
    EXPECT_EQ(Text(p, position, 8), "FOOTERJQ");
    EXPECT_EQ(p.size(), position + 8);
}

TEST_F(OtaPackage, NoPartsGiveTheBareHeaderInAnErasedSector) {
    std::vector<uint8_t> p = ReadBytes(Pack());
    // An empty package is padded with 0xFF to one 4096-byte sector. It has 17 header bytes, rest
    // length 5 and count 0, and no footer follows.
    ASSERT_EQ(p.size(), 4096u);
    EXPECT_EQ(Text(p, 0, 8), "JQHEADER");
    EXPECT_EQ(testsupport::Peek32(p, 8), 5u);
    EXPECT_EQ(p[16], 0);
    EXPECT_EQ(Val(ota_.m_otaHeaderLength), 17u);
    EXPECT_TRUE(testsupport::AllBytes(p, 17, 4096 - 17, 0xFF));
}

TEST_F(OtaPackage, PackageVersionComesFromTheSettingInTextOrder) {
    struct Case {
        const char* setting;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {{nullptr, {8, 0, 1, 2}}, {"1,2,3,4", {1, 2, 3, 4}}, {"8.0.1.2", {0, 0, 0, 0}}, {"7,1", {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        if (c.setting) flashtest::WriteSetting("misc.ini", "VERSION", "ota_version", c.setting);
        std::vector<uint8_t> p = ReadBytes(Pack());
        EXPECT_EQ(Slice(p, 12, 4), c.bytes) << (c.setting ? c.setting : "default");
    }
    uint32_t v = 1;
    OpenOta::_setVersion(&v, "4.3.2.1", true);
    EXPECT_EQ(v, 0x01020304u);
}

TEST_F(OtaPackage, EmptyPathPacksIntoTheWorkingFolder) {
    char path[CRawOta::kOtaPathSize] = {};
    // rawOtaPack fills an empty path with ota_test.bin in the working folder and writes the bare
    // 4096-byte package there.
    ASSERT_EQ(ota_.rawOtaPack(path, &table_, &names_), 0);
    EXPECT_EQ(std::string(path), testsupport::TempPath("ota_test.bin"));
    EXPECT_EQ(ReadBytes(path).size(), 4096u);
}

TEST_F(OtaPackage, UnpackWritesEachPartUnderItsName) {
    std::vector<uint8_t> top = testsupport::Pattern(1, 2000);
    std::vector<uint8_t> bt = testsupport::Pattern(2, 1500);
    std::vector<uint8_t> dsp = testsupport::Pattern(3, 700);
    std::vector<uint8_t> eck = testsupport::Pattern(4, 4096);
    std::vector<uint8_t> tud = testsupport::Pattern(5, 300);
    Part(KSYS_PARTITION_TOP, top, 2000, 1);
    Part(KSYS_PARTITION_BT, bt, 1500, 2);
    Part(KSYS_PARTITION_DSP, dsp, 700, 3);
    // ECK's name length of 1 is ignored, as in the layout check above, so ECK.kss gets the whole
    // 4096-byte file.
    Part(KSYS_PARTITION_ECK, eck, 1, 4);
    Part(KSYS_PARTITION_TUD, tud, 300, 5);
    std::string package = Pack();
    std::string dir = OutDir();
    ASSERT_EQ(ota_.rawOtaParse(package.c_str(), dir.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir + "/TOP.bin"), top);
    EXPECT_EQ(ReadBytes(dir + "/BT.bin"), bt);
    EXPECT_EQ(ReadBytes(dir + "/DSP.bin"), dsp);
    EXPECT_EQ(ReadBytes(dir + "/ECK.kss"), eck);
    EXPECT_EQ(ReadBytes(dir + "/TUD.bin"), tud);
}

TEST_F(OtaPackage, DamagedMarkersAndFooterAndUnknownTypesStillUnpack) {
    std::vector<uint8_t> top = testsupport::Pattern(1, 100);
    std::vector<uint8_t> bt = testsupport::Pattern(2, 200);
    Part(KSYS_PARTITION_TOP, top, 100, 1);
    Part(KSYS_PARTITION_BT, bt, 200, 2);
    std::string package = Pack();
    std::vector<uint8_t> p = ReadBytes(package);
    p[17 + 13] = 4;  // the BT entry's type becomes one without a name
    // With two entries the header is 17 + 26 = 43 bytes. The first marker therefore starts at 43,
    // and the footer starts after 8 + 100 + 8 + 200 more bytes.
    p[43] ^= 0xFF;   // first part marker
    p[43 + 8 + 100 + 8 + 200] ^= 0xFF;  // footer
    WriteBytes(package, p);
    std::string dir = OutDir();
    ASSERT_EQ(ota_.rawOtaParse(package.c_str(), dir.c_str()), 0);
    // Type 4 has no name of its own and maps to the TOP load type, so its data is written over the
    // first part's TOP.bin.
    EXPECT_EQ(ReadBytes(dir + "/TOP.bin"), bt);  // the type 4 part came last
    EXPECT_FALSE(plat::FileExists(dir + "/BT.bin"));
}

// A hand-made package: header with the given entries, then the marked parts.
std::vector<uint8_t> Package(const std::vector<KSYS_OTA_ENTRY>& entries, uint32_t restLength, size_t dataBytes) {
    // The fixed part is 17 bytes. restLength is written as given rather than derived, so it can be
    // made to disagree with the entries. Each entry copies 13 bytes, then dataBytes of 0x5A follow
    // with no part markers.
    std::vector<uint8_t> p(17 + 13 * entries.size(), 0);
    std::memcpy(p.data(), "JQHEADER", 8);
    std::memcpy(p.data() + 8, &restLength, 4);
    p[16] = static_cast<uint8_t>(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) std::memcpy(p.data() + 17 + 13 * k, &entries[k], 13);
    p.resize(p.size() + dataBytes, 0x5A);
    return p;
}

TEST_F(OtaPackage, PackagesThatDoNotFitTheirHeaderOrEntriesAreRefused) {
    // The second field is the part length: 16 for top and none, and 0xFFFFFFF0 for huge, so that
    // adding it to an offset overflows 32 bits.
    KSYS_OTA_ENTRY top{1, 16, 0, 0};
    KSYS_OTA_ENTRY none{0, 16, 0, 0};
    KSYS_OTA_ENTRY huge{2, 0xFFFFFFF0u, 0, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // A rest length of 18 fits exactly one entry: 5 + 13.
    std::vector<uint8_t> wrongMagic = Package({top}, 18, 24);
    wrongMagic[0] = 'X';
    std::vector<uint8_t> countPastRest = Package({top, top}, 18, 48);
    std::vector<uint8_t> shortFile = Package({top}, 18, 0);
    shortFile.resize(20);
    const Case cases[] = {
        {"wrong magic", wrongMagic},
        {"rest length 0", Package({}, 0, 0)},
        {"rest length past the header room", Package({top}, 71, 80)},
        {"rest length past the file", shortFile},
        {"count past the rest length", countPastRest},
        {"part data past the file", Package({top}, 18, 8 + 15)},
        {"part length that wraps", Package({huge}, 18, 64)},
        {"part type 0", Package({none}, 18, 24)},
        {"eleven bytes", std::vector<uint8_t>{'J', 'Q', 'H', 'E', 'A', 'D', 'E', 'R', 5, 0, 0}},
    };
    // Each case breaks one bound. For example, "part data past the file" gives 8 + 15 bytes where
    // a marker and a 16-byte part need 24, and "eleven bytes" ends before the 17-byte fixed
    // header.
    for (const Case& c : cases) {
        std::string path = testsupport::InTest("bad.ota");
        WriteBytes(path, c.bytes);
        std::string dir = OutDir();
        // Every refusal returns 1 before any part file is written.
        EXPECT_EQ(ota_.rawOtaParse(path.c_str(), dir.c_str()), 1) << c.what;
        EXPECT_FALSE(plat::FileExists(dir + "/TOP.bin")) << c.what;
        EXPECT_FALSE(plat::FileExists(dir + "/BT.bin")) << c.what;
    }
    EXPECT_EQ(ota_.rawOtaParse(testsupport::InTest("missing.ota").c_str(), OutDir().c_str()), 1);
}

TEST_F(OtaPackage, UnpackRefusesAnOutputPathThatDoesNotFitAndAZeroLengthEntryWritesNothing) {
    KSYS_OTA_ENTRY empty{1, 0, 0, 0};
    KSYS_OTA_ENTRY bt{2, 4, 0, 0};
    std::string path = testsupport::InTest("p.ota");
    // The rest length is 31 = 5 + 13 × 2. The 12 data bytes cover only BT's 8-byte marker span and
    // its 4 bytes, so the zero-length entry takes no marker and no TOP.bin is created.
    WriteBytes(path, Package({empty, bt}, 31, 12));
    std::string dir = OutDir();
    ASSERT_EQ(ota_.rawOtaParse(path.c_str(), dir.c_str()), 0);
    EXPECT_FALSE(plat::FileExists(dir + "/TOP.bin"));
    EXPECT_EQ(ReadBytes(dir + "/BT.bin"), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A}));

    // A 250-character folder name makes the output path too long, and the parse returns 1.
    std::string deep = dir + "/" + std::string(250, 'd');
    EXPECT_EQ(ota_.rawOtaParse(path.c_str(), deep.c_str()), 1);
}

TEST_F(OtaPackage, PackRefusesANameLongerThanItsPartAndKeepsTheOldPackage) {
    std::string out = testsupport::InTest("out/package.bin");
    // A file already sits at the output path, so the checks below can see whether a refused pack
    // touches it.
    WriteBytes(out, {1, 2, 3});
    // The name length of 1025 is larger than the 1024-byte part file.
    Part(KSYS_PARTITION_TOP, testsupport::Pattern(1, 1024), 1025, 1);
    char path[CRawOta::kOtaPathSize] = {};
    std::strncpy(path, out.c_str(), sizeof path - 1);
    EXPECT_EQ(ota_.rawOtaPack(path, &table_, &names_), 1);
    EXPECT_EQ(ReadBytes(out), (std::vector<uint8_t>{1, 2, 3}));

    names_.file[KSYS_PARTITION_TOP].length = 0;
    // TOP now has no name length, and BT asks for 10 bytes from a slot whose path was never set.
    names_.file[KSYS_PARTITION_BT].length = 10;  // no part file
    EXPECT_EQ(ota_.rawOtaPack(path, &table_, &names_), 1);
    EXPECT_TRUE(Logged("ERROR: Load FLASH file is failed.\n"));
    EXPECT_EQ(ReadBytes(out), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(OtaPackage, PartPathsAreTakenFromTheCallersTable) {
    // Fills every slot with 'x' and no terminator, except slot 3, which holds a short name.
    std::vector<char> paths(KSYS_PARTITION_COUNT * CRawOta::kOtaPathSize, 'x');
    std::strcpy(paths.data() + 3 * CRawOta::kOtaPathSize, "eck.kss");
    ota_.SetOtaPoolPath(paths.data());
    EXPECT_STREQ(ota_.m_otaPartPath[3], "eck.kss");
    // A slot with no terminator is cut to kOtaPathSize - 1 characters, so each copied path ends in
    // a terminator.
    EXPECT_EQ(std::strlen(ota_.m_otaPartPath[0]), CRawOta::kOtaPathSize - 1);
}

TEST(OtaTypes, LoadTypesAndPartTypesMapBothWays) {
    // Load types 0 to 4 give package types 1, 2, 3, 6 and 17; load types 5 to 8 give 0.
    const unsigned char ota[] = {1, 2, 3, 6, 17, 0, 0, 0, 0};
    for (unsigned char t = 0; t < sizeof ota; ++t) EXPECT_EQ(CRawOta::LOAD_TO_OTA_TYPE(t), ota[t]) << int(t);
    // Package type 0 maps to 255, while unknown nonzero types such as 4 and 255 fall back to
    // LOAD_TYPE_TOP.
    EXPECT_EQ(CRawOta::OTA_TO_LOAD_TYPE(0), 255);
    EXPECT_EQ(CRawOta::OTA_TO_LOAD_TYPE(1), LOAD_TYPE_TOP);
    EXPECT_EQ(CRawOta::OTA_TO_LOAD_TYPE(2), LOAD_TYPE_BT);
    EXPECT_EQ(CRawOta::OTA_TO_LOAD_TYPE(3), LOAD_TYPE_DSP);
    EXPECT_EQ(CRawOta::OTA_TO_LOAD_TYPE(6), LOAD_TYPE_ECK);
    EXPECT_EQ(CRawOta::OTA_TO_LOAD_TYPE(17), LOAD_TYPE_TUD);
    EXPECT_EQ(CRawOta::OTA_TO_LOAD_TYPE(4), LOAD_TYPE_TOP);
    EXPECT_EQ(CRawOta::OTA_TO_LOAD_TYPE(255), LOAD_TYPE_TOP);
}

}  // namespace

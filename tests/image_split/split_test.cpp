/*
 * Tests CLodFlash::SplitPartFiles. It loads an image, parses its global partition record and
 * writes each loaded partition as a file into a new folder beside the image. Second copies and
 * Report.txt go under b_section, bootcfg.bin goes into the folder, and the boot files go into the
 * temp BootCfg folder. The fixture builds an image with a separate builder, seals and
 * random-scrambles it, and keeps the builder's protect record so Plain can undo a copy's scramble.
 * The folder name comes from the fixture's clock, so repeated splits in one test reuse it and must
 * clear it between runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "image/flash/lodflash.h"
#include "image/keys/fiwrite.h"
#include "image/records/rawencrypt.h"
#include "internal/crc.h"
#include "platform/fileutil.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/image_split/splitimage.h"
#include "tests/support/bytes.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tests/support/testfolder.h"

namespace {

using testsupport::ReadBytes;
using testsupport::Slice;
using testsupport::TempPath;
using testsupport::Val;
using testsupport::WriteBytes;

// The fixture's clock: 2024-01-12 10:30:05.
constexpr const char* kFolderName = "Part_20240112103005";
// Report.txt starts with this header; Row must produce the data rows in the same tab layout.
constexpr const char* kHeader =
    "* file name   \t address\t  length\t version\t        modify_time\tfile_crc\tcalc_crc\tcrc_status\n";

// Each line gets its newline back, even a last one that had none, so report lines compare directly
// with Row's output.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

std::string Row(const char* name, const KSYS_PARTITION_RAW& e, uint32_t calc, const char* status,
                const char* version = "1,2,3,4", const char* time = "2024-01-12 10:30:05") {
    // Address, length and both CRCs print as eight uppercase hex digits. Name and version are
    // left-aligned to 12, time right-aligned to 19 and status to 8. In the rows checked here,
    // status 1 goes with matching CRCs and 0 with differing ones.
    char line[256];
    std::snprintf(line, sizeof line, "* %-12s\t%08X\t%08X\t%-12s\t%19s\t%08X\t%08X\t%8s\n", name, e.address, e.length,
                  version, time, e.crc32, calc, status);
    return line;
}

// The split's name of a source file: a name without a known extension gets ".bin".
std::string OutName(const splittest::SourceFile& f) { return f.name == "TOP_v2" ? "TOP_v2.bin" : f.name; }

class Split : public flashtest::FlashTest {
protected:
    std::string ImageDir() { return testsupport::InTest("img"); }
    std::string ImagePath() { return testsupport::InTest("img/a.nfi"); }

    // Builds the standard image and the extra files, sealed and scrambled as its protect record asks.
    std::vector<uint8_t> BuildImage(uint8_t flags, bool widget, const std::vector<splittest::SourceFile>& extra = {}) {
        // The builder's working image is copied to ImagePath so the split reads a file of its own
        // while the temp image may change. protect_ keeps the builder's record for Plain.
        splittest::WriteBootFiles(flags, "K3y", widget);
        CLodFlash builder;
        std::vector<splittest::SourceFile> files = splittest::StandardFiles();
        files.insert(files.end(), extra.begin(), extra.end());
        splittest::Build(builder, files, ImagePath());
        EXPECT_EQ(builder.AddFileCRC(nullptr), 0);
        EXPECT_EQ(builder.WriteFileEncryptRandom(nullptr), 0);
        std::vector<uint8_t> image = ReadBytes(TempPath("Firmware.nfi"));
        WriteBytes(ImagePath(), image);
        protect_ = *builder.GetProtectInfo();
        return image;
    }
    // The split's folder, or a failure.
    std::string SplitImage(CLodFlash& lod) {
        char out[260] = {};
        std::string path = ImagePath();
        // SplitPartFiles takes a writable pointer, hence path.data(), and writes the folder it
        // made into out.
        EXPECT_EQ(lod.SplitPartFiles(path.data(), out), 0);
        EXPECT_EQ(std::string(out), ImageDir() + "/" + kFolderName);
        return out;
    }
    // Read from the given object, which after a split holds the split image's records.
    static KSYS_PARTITION_RAW Entry(CLodFlash& lod, unsigned i) { return lod.GetPartitionData()->raw[i]; }
    static std::vector<uint8_t> Area(const std::vector<uint8_t>& image, const KSYS_PARTITION_RAW& e) {
        return Slice(image, e.address, e.length);
    }
    // An area of the image with the random scramble of type undone.
    std::vector<uint8_t> Plain(std::vector<uint8_t> area, unsigned char type) {
        // The random scramble is an XOR, so running it again with the same type and protect_ gives
        // back the plain bytes.
        CRawEncrypt encrypt;
        encrypt.SetProtectInfo(&protect_);
        encrypt.PackdataRandom(area.data(), static_cast<unsigned>(area.size()), type);
        return area;
    }

    // Value-initialised so Plain is defined even before BuildImage runs.
    KSYS_BOOT_PROTECT_INFO protect_{};
};

TEST_F(Split, BuiltImageGivesItsFilesBootConfigurationAndReport) {
    std::vector<uint8_t> image = BuildImage(0x10, true);
    CLodFlash lod;
    std::string folder = SplitImage(lod);

    EXPECT_EQ(splittest::FilesBelow(folder),
              (std::vector<std::string>{"Bt.BIN", "TOP_v2.bin", "b_section/Report.txt", "b_section/b_Bt.BIN",
                                        "b_section/b_TOP_v2.bin", "b_section/b_dsp.bin", "boot.bin", "bootcfg.bin",
                                        "dsp.bin", "mbt.bin", "tud.bin"}));
    // Each file is its source again: cut to the source's length, TOP with its scramble undone.
    for (const splittest::SourceFile& f : splittest::StandardFiles()) {
        unsigned index = splittest::IndexOf(f.type);
        EXPECT_EQ(ReadBytes(folder + "/" + OutName(f)), f.data) << f.name;
        // Only partitions 0-2 have second copies, and these are cut to the source length as well.
        if (index <= 2) {
            EXPECT_EQ(ReadBytes(folder + "/b_section/b_" + OutName(f)).size(), f.data.size()) << f.name;
        }
    }
    // The second TOP keeps the scrambled bytes.
    KSYS_PARTITION_RAW top = Entry(lod, 0);
    KSYS_PARTITION_RAW backup = Entry(lod, 4);
    std::vector<uint8_t> scrambled = Area(image, backup);
    // The second copy of TOP is cut to 5000 bytes, so the scrambled area is cut the same way
    // before comparing.
    scrambled.resize(5000);
    EXPECT_EQ(ReadBytes(folder + "/b_section/b_TOP_v2.bin"), scrambled);
    EXPECT_NE(scrambled, Slice(splittest::StandardFiles()[0].data, 0, 5000));
    EXPECT_EQ(ReadBytes(folder + "/b_section/b_dsp.bin"), splittest::StandardFiles()[2].data);

    // The boot files of the temp folder are the image's boot area; the boot configuration holds them.
    EXPECT_EQ(ReadBytes(TempPath("BootCfg/protect.bin")), Slice(image, 0x2000, 4096));
    EXPECT_EQ(ReadBytes(TempPath("BootCfg/record.bin")), Slice(image, 0x3000, 4096));
    EXPECT_EQ(ReadBytes(TempPath("BootCfg/register.bin")), Slice(image, 0x4000, 4096));
    EXPECT_EQ(ReadBytes(TempPath("BootCfg/remap.bin")), Slice(image, 0x5000, 8192));
    EXPECT_EQ(ReadBytes(TempPath("BootCfg/widget.bin")), Slice(image, 0x7000, 0x9000));
    std::vector<uint8_t> bootCfg = ReadBytes(folder + "/bootcfg.bin");
    CRawInfo parsed;
    std::string bootCfgPath = folder + "/bootcfg.bin";
    char bootCfgBuffer[260] = {};
    // rawBootParse takes a writable 260-byte buffer, so the path is copied into one.
    std::memcpy(bootCfgBuffer, bootCfgPath.c_str(), bootCfgPath.size());
    ASSERT_EQ(parsed.rawBootParse(bootCfgBuffer), 0);
    // After the parse, the temp boot files still start with the image's bytes.
    EXPECT_EQ(Slice(ReadBytes(TempPath("BootCfg/protect.bin")), 0, 4096), Slice(image, 0x2000, 4096));
    EXPECT_EQ(Slice(ReadBytes(TempPath("BootCfg/widget.bin")), 0, 0x9000), Slice(image, 0x7000, 0x9000));

    // The report: header, then one row per loaded partition in index order.
    std::vector<std::string> report = Lines(testsupport::ReadText(folder + "/b_section/Report.txt"));
    std::vector<uint8_t> plainTop = Plain(Area(image, top), 0);
    uint32_t plainCrc = CRC32_CALC(plainTop.data(), static_cast<uint32_t>(plainTop.size()));
    // The header plus nine rows: no ECK was loaded, so index 3 has no row.
    ASSERT_EQ(report.size(), 10u);
    EXPECT_EQ(report[0], kHeader);
    // The first TOP is written descrambled, so its calculated CRC is that of the plain bytes and
    // differs from the stored one, giving status 0. The second copy is written as stored, so its
    // CRCs agree.
    EXPECT_EQ(report[1], Row("TOP", top, plainCrc, "0"));
    EXPECT_EQ(report[4], Row("TOP", backup, backup.crc32, "1"));
    const char* names[] = {"TOP", "BT", "DSP", "TOP", "BT", "DSP", "TUD", "BOOT", "MBT"};
    for (size_t r = 1; r < report.size(); ++r) {
        EXPECT_EQ(report[r].rfind(std::string("* ") + names[r - 1] + " ", 0), 0u) << report[r];
        EXPECT_EQ(report[r].substr(report[r].size() - 3), r == 1 ? " 0\n" : " 1\n") << r;
    }
    // The report is written only into b_section.
    EXPECT_FALSE(plat::FileExists(TempPath("Report.txt")));

    // The object now holds the split image's records.
    EXPECT_EQ(testsupport::BytesOf(*lod.GetGlobalPartition()), Slice(image, 0, sizeof(KSYS_GLOBAL_PARTITION_INFO)));
    EXPECT_EQ(testsupport::BytesOf(*lod.GetProtectInfo()), testsupport::BytesOf(protect_));
}

TEST_F(Split, ScrambledImageSplitsBackToItsPlainPartitions) {
    std::vector<uint8_t> image = BuildImage(0x70, false);
    for (unsigned i : {0u, 1u, 2u}) EXPECT_NE(image[0x10000 + i * 0x100], 0xFF);
    CLodFlash lod;
    std::string folder = SplitImage(lod);
    std::vector<splittest::SourceFile> files = splittest::StandardFiles();
    // Under these flags the first copies of TOP, BT and DSP come back plain. Each second copy
    // still needs the scramble of its own type i undone.
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadBytes(folder + "/" + OutName(files[i])), files[i].data) << files[i].name;
        std::vector<uint8_t> second = ReadBytes(folder + "/b_section/b_" + OutName(files[i]));
        EXPECT_EQ(Plain(second, static_cast<unsigned char>(i)), files[i].data) << files[i].name;
    }
    // The temp partition copies hold the plain data too.
    std::vector<uint8_t> copy = ReadBytes(lod.getPartitionPath(1));
    EXPECT_EQ(Slice(copy, 0, files[1].data.size()), files[1].data);
    // No widget in the image: the temp widget is empty, even after an earlier one.
    EXPECT_TRUE(ReadBytes(TempPath("BootCfg/widget.bin")).empty());
    std::vector<std::string> report = Lines(testsupport::ReadText(folder + "/b_section/Report.txt"));
    ASSERT_EQ(report.size(), 10u);
    for (size_t r = 1; r < report.size(); ++r) {
        // Rows 1-3 are the descrambled first copies, hence status 0.
        EXPECT_EQ(report[r].substr(report[r].size() - 3), r <= 3 ? " 0\n" : " 1\n") << r;
    }
}

TEST_F(Split, StaleWidgetOfAnEarlierImageIsDropped) {
    BuildImage(0x00, false);
    // Widget bytes left in the temp folder from an earlier image must not survive a split of an
    // image without a widget.
    WriteBytes(TempPath("BootCfg/widget.bin"), testsupport::Pattern(3, 1000));
    CLodFlash lod;
    std::string folder = SplitImage(lod);
    EXPECT_TRUE(ReadBytes(TempPath("BootCfg/widget.bin")).empty());
    CRawInfo parsed;
    char bootCfg[260] = {};
    std::string path = folder + "/bootcfg.bin";
    std::memcpy(bootCfg, path.c_str(), path.size());
    ASSERT_EQ(parsed.rawBootParse(bootCfg), 0);
    // Parsing a boot configuration without a widget removes the temp widget file rather than
    // leaving it empty.
    EXPECT_FALSE(plat::FileExists(TempPath("BootCfg/widget.bin")));
}

TEST_F(Split, DamagedFirstRecordSplitsFromTheSecondAndLoadTypeSevenSplitsToo) {
    std::vector<uint8_t> image = BuildImage(0x00, false);
    // Byte 100 lies in the first record copy, so the split has to use the copy at 0x1000.
    image[100] ^= 0xFF;
    WriteBytes(ImagePath(), image);
    CLodFlash lod;
    std::string folder = SplitImage(lod);
    EXPECT_EQ(ReadBytes(folder + "/tud.bin"), splittest::StandardFiles()[3].data);

    // The folder is cleared first because the load below writes to the same folder name.
    std::filesystem::remove_all(folder);
    CLodFlash loader;
    std::vector<uint8_t> working = ReadBytes(TempPath("Firmware.nfi"));
    // Loading with LOAD_TYPE_FLASH splits as well and fills the folder again.
    EXPECT_EQ(loader.LoadFile(ImagePath().c_str(), LOAD_TYPE_FLASH), 0);
    EXPECT_EQ(ReadBytes(folder + "/mbt.bin"), splittest::StandardFiles()[5].data);
    // Both objects parsed the same partition record.
    EXPECT_EQ(Val(Entry(loader, 9).length), Val(Entry(lod, 9).length));
    // The working image keeps its own partitions.
    EXPECT_EQ(ReadBytes(TempPath("Firmware.nfi")), working);
}

TEST_F(Split, NamesFromTheImageNeverLeaveTheOutputFolder) {
    std::vector<uint8_t> image = BuildImage(0x00, false);
    struct Case {
        unsigned index;
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {0, "../evil.bin", "TOP.bin"},       {1, "/tmp/abs.bin", "BT.bin"},  {2, "sub/x.bin", "DSP.bin"},
        {7, "..", "TUD.bin"},                {8, "a\\b.bin", "BOOT.bin"},   {9, "keys.KFI", "keys.KFI"},
    };
    splittest::EditRecord(image, [&cases](KSYS_GLOBAL_PARTITION_INFO& record) {
        for (const Case& c : cases) {
            KSYS_FILE_NAME& f = record.fileName.file[c.index];
            std::memset(f.name, 0, sizeof f.name);
            std::memcpy(f.name, c.name, std::strlen(c.name));
            // Partitions 0-2 also get the name on their second-copy entry at index + 4, so the
            // b_section names are tested too.
            if (c.index <= 2) record.fileName.file[c.index + 4] = f;
        }
    });
    WriteBytes(ImagePath(), image);
    CLodFlash lod;
    std::string folder = SplitImage(lod);
    // Each name with a path part, "..", or a backslash gives way to the partition's short name
    // with ".bin". "keys.KFI" is kept as given.
    EXPECT_EQ(splittest::FilesBelow(folder),
              (std::vector<std::string>{"BOOT.bin", "BT.bin", "DSP.bin", "TOP.bin", "TUD.bin",
                                        "b_section/Report.txt", "b_section/b_BT.bin", "b_section/b_DSP.bin",
                                        "b_section/b_TOP.bin", "bootcfg.bin", "keys.KFI"}));
    // The image folder holds only the split files plus the image itself, so nothing was written
    // beside the folder.
    EXPECT_EQ(splittest::FilesBelow(ImageDir()).size(), splittest::FilesBelow(folder).size() + 1);
    EXPECT_FALSE(plat::FileExists(testsupport::InTest("evil.bin")));
    EXPECT_FALSE(plat::FileExists("/tmp/abs.bin"));
}

TEST_F(Split, DamagedNameRecordGivesTheShortNameAndEmptyPartitionsNothing) {
    std::vector<uint8_t> image = BuildImage(0x00, false);
    splittest::EditRecord(image, [](KSYS_GLOBAL_PARTITION_INFO& record) {
        // A zero cut length for TUD.
        record.fileName.file[7].length = 0;
    });
    // Name record 1 damaged after sealing.
    image[offsetof(KSYS_GLOBAL_PARTITION_INFO, fileName) + sizeof(KSYS_FILE_NAME) + 3] ^= 0x20;
    image[0x1000 + offsetof(KSYS_GLOBAL_PARTITION_INFO, fileName) + sizeof(KSYS_FILE_NAME) + 3] ^= 0x20;
    WriteBytes(ImagePath(), image);
    CLodFlash lod;
    std::string folder = SplitImage(lod);
    std::vector<std::string> files = splittest::FilesBelow(folder);
    // BT is still written, under its short name, so a bad name record alone does not stop the
    // split. No ECK file appears because no ECK was loaded.
    EXPECT_NE(std::find(files.begin(), files.end(), "BT.bin"), files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), "ECK.kfi"), files.end());
    // Without a cut length a file keeps the partition's whole length (padded to 1 KiB).
    EXPECT_EQ(ReadBytes(folder + "/BT.bin").size(), Val(Entry(lod, 1).length));
    EXPECT_EQ(ReadBytes(folder + "/tud.bin").size(), Val(Entry(lod, 7).length));
}

TEST_F(Split, EckPartitionGetsItsRowAndItsWorkingCopy) {
    std::vector<uint8_t> image = BuildImage(0x70, false);
    std::vector<uint8_t> keys = testsupport::Pattern(21, 4096);
    uint32_t crc = CRC32_CALC(keys.data(), static_cast<uint32_t>(keys.size()));
    uint32_t address = 0;
    splittest::EditRecord(image, [&](KSYS_GLOBAL_PARTITION_INFO& record) {
        KSYS_PARTITION_RAW& eck = record.partition.raw[3];
        // The ECK entry keeps the address from the build; only its length and CRC are set here,
        // and the key bytes go to that address after the edit.
        address = eck.address;
        eck.length = static_cast<uint32_t>(keys.size());
        eck.crc32 = crc;
        KSYS_FILE_NAME& name = record.fileName.file[3];
        std::memset(&name, 0, sizeof name);
        std::memcpy(name.name, "keys.KFI", 8);
        name.length = 100;
    });
    std::memcpy(image.data() + address, keys.data(), keys.size());
    WriteBytes(ImagePath(), image);
    CLodFlash lod;
    std::string folder = SplitImage(lod);
    // The key partition is not descrambled whatever the protect record asks.
    EXPECT_EQ(Slice(ReadBytes(lod.getPartitionPath(3)), 0, keys.size()), keys);
    std::vector<std::string> report = Lines(testsupport::ReadText(folder + "/b_section/Report.txt"));
    ASSERT_EQ(report.size(), 11u);
    // ECK is loaded now, so the report has 11 lines. Its row carries the zero version and time of
    // the cleared name record, and the calculated CRC equals the stored one.
    EXPECT_EQ(report[4], Row("ECK", Entry(lod, 3), crc, "1", "0,0,0,0", "2000-00-00 00:00:00"));
}

// A key image of the named keys; tail bytes after it leave a file that is no multiple of 1 KiB.
std::vector<uint8_t> KeyImage(bool doubleMode, size_t tail) {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    spec.doubleMode = doubleMode;
    std::vector<uint8_t> image = keyimage::Build(spec);
    EXPECT_FALSE(image.empty());
    std::vector<uint8_t> more = testsupport::Pattern(17, static_cast<uint32_t>(tail));
    image.insert(image.end(), more.begin(), more.end());
    return image;
}

// The file as the ECK partition holds it: padded with 0xFF to a multiple of 1 KiB.
std::vector<uint8_t> Padded(std::vector<uint8_t> data) {
    // Rounds the size up to the next multiple of 1024: 1300 bytes become 2048, and 2048 stays
    // 2048.
    data.resize((data.size() + 1023) / 1024 * 1024, 0xFF);
    return data;
}

// Every named key of a key image file, as a key image reader gives it.
std::vector<std::vector<uint8_t>> NamedKeysOf(const std::string& path) {
    std::vector<std::vector<uint8_t>> keys;
    CFiWrite reader;
    EXPECT_EQ(reader.Load(path.c_str()), 0) << path;
    for (const keyimage::KeySpec& k : keyimage::NamedKeys()) {
        std::vector<uint8_t> out(k.data.size(), 0);
        unsigned short n = static_cast<unsigned short>(out.size());
        // n goes in as the buffer size and comes back as the key's length, which then cuts out.
        EXPECT_EQ(reader.GetSingleKey(k.id, out.data(), &n, static_cast<unsigned int>(out.size())), 0) << k.id;
        out.resize(n);
        keys.push_back(out);
    }
    return keys;
}

TEST_F(Split, KeyImageSplitsBackToTheFileItWasBuiltFrom) {
    struct Case {
        bool doubleMode;
        size_t tail;
    };
    // Tails of 300 and 1000 bytes leave key files that are not a multiple of 1 KiB, so the split
    // must keep the partition's padding.
    for (Case c : {Case{false, 0}, Case{true, 0}, Case{false, 300}, Case{true, 1000}}) {
        SCOPED_TRACE(testing::Message() << "double " << c.doubleMode << ", tail " << c.tail);
        std::vector<uint8_t> keys = KeyImage(c.doubleMode, c.tail);
        std::vector<uint8_t> image = BuildImage(0x70, false, {{LOAD_TYPE_ECK, "keys.KFI", keys}});
        CLodFlash lod;
        std::string folder = SplitImage(lod);

        // The key image file again, its SS pools scrambled as the writer left them; the 0xFF fill
        // of the partition stays, no cut to the stored length.
        KSYS_PARTITION_RAW eck = Entry(lod, KSYS_PARTITION_ECK);
        std::vector<uint8_t> split = ReadBytes(folder + "/keys.KFI");
        EXPECT_EQ(split, Padded(keys));
        EXPECT_EQ(split.size(), Val(eck.length));
        EXPECT_NE(split, Area(image, eck));  // the image holds the other form
        // The name record keeps the unpadded length, yet the split does not cut the file to it.
        EXPECT_EQ(Val(lod.GetFileName(KSYS_PARTITION_ECK)->length), keys.size());
        // The named keys read back from the split file equal those of the source file.
        EXPECT_EQ(NamedKeysOf(folder + "/keys.KFI"), NamedKeysOf(testsupport::SourcePath("keys.KFI")));

        std::vector<std::string> report = Lines(testsupport::ReadText(folder + "/b_section/Report.txt"));
        ASSERT_EQ(report.size(), 11u);
        EXPECT_EQ(report[4], Row("ECK", eck, eck.crc32, "1", "1,2,3,4", "2026-12-16 04:30:00"));
        // Each round clears the folder because every split uses the same folder name.
        std::filesystem::remove_all(folder);
    }
}

TEST_F(Split, KeyImageWithoutAUsableStoredNameGetsTheShortName) {
    std::vector<uint8_t> keys = KeyImage(true, 0);
    std::vector<uint8_t> image = BuildImage(0x00, false, {{LOAD_TYPE_ECK, "keys.kfi", keys}});
    struct Case {
        const char* name;  // null: the name record damaged
        const char* file;
    };
    // Names with a path part, "..", an empty name or a damaged record all give ECK.kfi. "keys",
    // which has no extension, gets ".kfi".
    const Case cases[] = {{"../keys.kfi", "ECK.kfi"}, {"/tmp/keys.kfi", "ECK.kfi"}, {"sub\\keys.kfi", "ECK.kfi"},
                          {"..", "ECK.kfi"},          {"", "ECK.kfi"},              {nullptr, "ECK.kfi"},
                          {"keys", "keys.kfi"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(damaged)");
        std::vector<uint8_t> edited = image;
        splittest::EditRecord(edited, [&c](KSYS_GLOBAL_PARTITION_INFO& record) {
            KSYS_FILE_NAME& f = record.fileName.file[KSYS_PARTITION_ECK];
            std::memset(f.name, 0, sizeof f.name);
            if (c.name != nullptr) std::memcpy(f.name, c.name, std::strlen(c.name));
        });
        if (c.name == nullptr) {
            size_t at = offsetof(KSYS_GLOBAL_PARTITION_INFO, fileName) + KSYS_PARTITION_ECK * sizeof(KSYS_FILE_NAME);
            // Byte 0 of ECK's name record is flipped in both copies, so no copy is valid.
            edited[at] ^= 0x20;
            edited[0x1000 + at] ^= 0x20;
        }
        WriteBytes(ImagePath(), edited);
        CLodFlash lod;
        std::string folder = SplitImage(lod);
        std::vector<std::string> files = splittest::FilesBelow(folder);
        std::vector<std::string> expected = {"Bt.BIN",      "TOP_v2.bin", "b_section/Report.txt", "b_section/b_Bt.BIN",
                                             "b_section/b_TOP_v2.bin", "b_section/b_dsp.bin", "boot.bin", "bootcfg.bin",
                                             "dsp.bin",     "mbt.bin",    "tud.bin",              c.file};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(files, expected);
        EXPECT_EQ(ReadBytes(folder + "/" + c.file), Padded(keys));
        EXPECT_EQ(splittest::FilesBelow(ImageDir()).size(), files.size() + 1);
        std::filesystem::remove_all(folder);
    }
    // Nothing was written into the parent test folder.
    EXPECT_FALSE(plat::FileExists(testsupport::InTest("keys.kfi")));
}

TEST_F(Split, ShortImagesAndEntriesPastTheEndAreBounded) {
    std::vector<uint8_t> image = BuildImage(0x70, false);
    CLodFlash probe;
    {
        CRawInfo info;
        ASSERT_EQ(info.rawParseGlobalPartitionEx(image.data(), static_cast<unsigned>(image.size())), 0);
        // Cut in the middle of BT: TOP fits, BT and everything after it do not.
        const KSYS_PARTITION_RAW& bt = info.GetPartitionData()->raw[1];
        // The image is cut half-way through BT's area.
        image.resize(bt.address + bt.length / 2);
    }
    WriteBytes(ImagePath(), image);
    CLodFlash lod;
    std::string folder = SplitImage(lod);
    // Only TOP's first copy, the report and bootcfg.bin are written. TOP's second copy and every
    // later area lie past the cut.
    EXPECT_EQ(splittest::FilesBelow(folder),
              (std::vector<std::string>{"TOP_v2.bin", "b_section/Report.txt", "bootcfg.bin"}));
    std::vector<std::string> report = Lines(testsupport::ReadText(folder + "/b_section/Report.txt"));
    ASSERT_EQ(report.size(), 10u);
    // From BT on, every row still appears but shows calculated CRC 0 and status 0.
    for (size_t r = 2; r < report.size(); ++r) {
        EXPECT_NE(report[r].find("\t00000000\t"), std::string::npos) << report[r];
        EXPECT_EQ(report[r].substr(report[r].size() - 3), " 0\n") << r;
    }
    EXPECT_TRUE(Logged("ERROR: BT lies outside the FLASH file.\n"));

    // Shorter than the boot area, an empty file, a missing file: refused before any folder is made.
    std::filesystem::remove_all(folder);
    struct Case {
        size_t length;
        long result;
    };
    // The object from the split above is reused. Each cut is refused with 1, and no split folder
    // is left in the image folder.
    for (Case c : {Case{20 * 1024, 1}, Case{0x10000 - 1, 1}, Case{0, 1}}) {
        std::vector<uint8_t> cut = Slice(image, 0, c.length);
        WriteBytes(ImagePath(), cut);
        char out[260] = {};
        std::string path = ImagePath();
        EXPECT_EQ(lod.SplitPartFiles(path.data(), out), c.result) << c.length;
        EXPECT_EQ(splittest::OnlySplitFolder(ImageDir()), "") << c.length;
    }
    char out[260] = {};
    std::string missing = testsupport::InTest("img/none.nfi");
    EXPECT_NE(lod.SplitPartFiles(missing.data(), out), 0);
    EXPECT_TRUE(Logged("ERROR: Load FLASH file is failed.\n"));

    // An image whose records do not parse.
    std::vector<uint8_t> erased(0x400000, 0xFF);
    WriteBytes(ImagePath(), erased);
    std::string path = ImagePath();
    EXPECT_EQ(lod.SplitPartFiles(path.data(), out), 1);
    EXPECT_TRUE(Logged("ERROR: Parse Global Partition Info is failed.\n"));
    EXPECT_EQ(splittest::OnlySplitFolder(ImageDir()), "");
}

TEST_F(Split, OtaPackageOfTheBuilderUnpacksIntoAFolderOfItsOwn) {
    splittest::WriteBootFiles(0x00, "K3y", false);
    CLodFlash lod;
    std::vector<splittest::SourceFile> files = splittest::StandardFiles();
    // This build is neither sealed nor scrambled before it is packed.
    splittest::Build(lod, files, ImagePath());
    char package[260] = {};
    std::string packagePath = ImageDir() + "/update.bin";
    std::memcpy(package, packagePath.c_str(), packagePath.size());
    ASSERT_EQ(lod.StoreFileOta(package), 0);
    ASSERT_TRUE(plat::FileExists(packagePath));

    char out[260] = {};
    // ParseFileOta writes its folder into out. Files are named by the partitions' short names, and
    // only TOP, BT, DSP and TUD are in the package.
    ASSERT_EQ(lod.ParseFileOta(package, out), 0);
    std::string folder = out;
    EXPECT_EQ(folder, ImageDir() + "/" + kFolderName);
    EXPECT_EQ(splittest::FilesBelow(folder),
              (std::vector<std::string>{"BT.bin", "DSP.bin", "TOP.bin", "TUD.bin"}));
    EXPECT_EQ(ReadBytes(folder + "/TOP.bin"), files[0].data);
    EXPECT_EQ(ReadBytes(folder + "/TUD.bin"), files[3].data);

    // An empty path packs into the default package of the temp folder.
    char empty[260] = {};
    // An empty buffer makes StoreFileOta use the default package and write that path back into the
    // buffer.
    ASSERT_EQ(lod.StoreFileOta(empty), 0);
    EXPECT_EQ(std::string(empty), TempPath("ota_test.bin"));
}

}  // namespace

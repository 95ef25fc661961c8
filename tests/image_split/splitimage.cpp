/*
 * Builds whole-flash images for the split tests and inspects what a split leaves on disk.
 * StandardFiles supplies six source files, WriteBootFiles places the encrypt setting and
 * boot-configuration records in the temp folder, and Build loads each source into a CLodFlash
 * before storing the packed image. EditRecord changes the global record of a stored image, while
 * OnlySplitFolder and FilesBelow look at the folders a split writes.
 */
#include "tests/image_split/splitimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "image/rawinfo.h"
#include "tests/image_flash/flashfixture.h"
#include "tests/support/bytes.h"
#include "tests/support/imagedata.h"
#include "tests/support/testfolder.h"

namespace splittest {

using namespace testsupport;

std::vector<SourceFile> StandardFiles() {
    const uint8_t time[6] = {24, 1, 2, 3, 4, 5};
    return {
        {LOAD_TYPE_TOP, "TOP_v2", PartitionFile(5000, {"TOP"}, 1)},
        {LOAD_TYPE_BT, "Bt.BIN", PartitionFile(100000, {"BT"}, 2)},
        {LOAD_TYPE_DSP, "dsp.bin", DspFile(30000, 0x01020304, time, 3)},
        {LOAD_TYPE_TUD, "tud.bin", PartitionFile(2048, {"TUD"}, 4)},
        {LOAD_TYPE_BOOT, "boot.bin", PartitionFile(3000, {"BOOT"}, 5)},
        {LOAD_TYPE_MBT, "mbt.bin", PartitionFile(7000, {"MBT"}, 6)},
    };
}

void WriteBootFiles(uint8_t scrambleFlags, const char* userCode, bool widget) {
    flashtest::WriteSetting("encrypt.ini", "", "unique_id", "00000000A1B2C3D4E5F60718");
    WriteBytes(TempPath("BootCfg/protect.bin"), ProtectFile(ProtectRecord(scrambleFlags, userCode)));
    WriteBytes(TempPath("BootCfg/register.bin"), RegisterFile(RegisterRecord(9)));
    WriteBytes(TempPath("BootCfg/remap.bin"), RemapFile(RemapRecord(4)));
    if (widget) WriteBytes(TempPath("BootCfg/widget.bin"), Pattern(7, 40000));
}

// An ASSERT failing here returns only from Build, not from the calling test, so a caller that must
// stop on failure has to check for a fatal failure itself.
void Build(CLodFlash& lod, const std::vector<SourceFile>& files, const std::string& path) {
    for (const SourceFile& f : files) {
        std::string source = WriteSource(f.name, f.data);
        // Streaming the name makes the failure message say which source file LoadFile rejected.
        ASSERT_EQ(lod.LoadFile(source.c_str(), f.type), 0) << f.name;
    }
    ASSERT_EQ(lod.StoreFile(path.c_str()), 0);
}

unsigned IndexOf(unsigned char type) { return KsysLoadTypeIndex(type); }

void EditRecord(std::vector<uint8_t>& image, const std::function<void(KSYS_GLOBAL_PARTITION_INFO&)>& edit) {
    CRawInfo info;
    ASSERT_EQ(info.rawParseGlobalPartitionEx(image.data(), static_cast<unsigned>(image.size())), 0);
    edit(*info.GetGlobalPartition());
    // Packing after the edit and before the copies means both written records carry the seal of
    // the edited contents.
    info.rawPackGlobalPartition();
    const KSYS_GLOBAL_PARTITION_INFO& record = *info.GetGlobalPartition();
    std::memcpy(image.data(), &record, sizeof record);
    // The record is written at both places so the two copies in the image agree.
    std::memcpy(image.data() + 0x1000, &record, sizeof record);
}

std::string OnlySplitFolder(const std::string& dir) {
    std::string found;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        // rfind with position 0 matches only when the name starts with the prefix, so a folder
        // named, say, "OldPart_1" is ignored.
        if (!e.is_directory() || e.path().filename().string().rfind("Part_", 0) != 0) continue;
        // A second match returns an empty string at once, without scanning the remaining entries.
        if (!found.empty()) return {};
        found = e.path().string();
    }
    return found;
}

std::vector<std::string> FilesBelow(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        // Relative paths keep the result independent of where the temp folder lives.
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), dir).string());
    }
    // Sorting is needed because directory iteration order is unspecified.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace splittest

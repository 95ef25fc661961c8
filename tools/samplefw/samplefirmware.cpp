/*
 * Writes a sample program folder. It holds partition files with per-slot byte patterns and info
 * trailers, and a key image of the named keys. It also holds a boot configuration packed by
 * CRawInfo from temporary record files, file lists naming each slot's source, and settings and
 * flash-map sizes in INI files. WriteSampleFirmware creates the folders, runs these steps in that
 * order, and stops at the first step that returns a non-empty error text. The program folder
 * variable points at the target only while the boot configuration is packed.
 */
#include "tools/samplefw/samplefirmware.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "image/fimbrel.h"
#include "platform/fileutil.h"
#include "platform/ini.h"
#include "platform/pathutil.h"
#include "platform/textformat.h"
#include "tools/samplefw/imagerecords.h"
#include "tools/samplefw/keyimagebuilder.h"

namespace samplefw {

namespace {

constexpr const char* kProgramDirVariable = "STATION_PROGRAM_DIR";
constexpr size_t kPathChars = CRawBootCfg::kPathSize;

// The program folder of the process points at dir while the boot records are packed in its
// working folder, and back afterwards.
class ScopedProgramDir {
public:
    // Keeps the previous value, if any, so the destructor can restore it, or unset the variable
    // when there was none.
    explicit ScopedProgramDir(const std::string& dir) {
        if (const char* old = std::getenv(kProgramDirVariable)) old_ = old;
        ::setenv(kProgramDirVariable, dir.c_str(), 1);
    }
    ~ScopedProgramDir() {
        if (old_) {
            ::setenv(kProgramDirVariable, old_->c_str(), 1);
        } else {
            ::unsetenv(kProgramDirVariable);
        }
    }
    // Not copyable, so the variable is restored exactly once.
    ScopedProgramDir(const ScopedProgramDir&) = delete;
    ScopedProgramDir& operator=(const ScopedProgramDir&) = delete;

private:
    std::optional<std::string> old_;
};

std::vector<uint8_t> DataOf(int slot, uint32_t size) {
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i) data[i] = SampleByte(slot, i);
    return data;
}

// The DSP image (slot 2) opens with its sealed header; every file ends with its info trailer.
std::vector<uint8_t> PartitionFile(int slot, uint32_t size) {
    constexpr uint8_t kDspTime[6] = {26, 12, 16, 4, 30, 0};
    std::vector<uint8_t> data = DataOf(slot, size);
    // Only slot 2 carries a DSP header; its version and time are fixed sample values.
    if (slot == 2) imagerecords::SealDspHeader(data, 0x01020304, kDspTime);
    imagerecords::SealTrailer(data, {kSlotKeys[slot], "1.2.3.4", "5a3c0f01", "2026-12-16 04:30:00"});
    return data;
}

uint32_t SizeOf(int slot, const SampleSizes& sizes) {
    switch (slot) {
        case 0: return sizes.top;
        case 1: return sizes.bt;
        case 2: return sizes.dsp;
        case 4: return sizes.tud;
        // Slot 3 is the key image and has no size here, so it yields 0.
        case 5: return sizes.boot;
        case 6: return sizes.mbt;
        default: return 0;
    }
}

std::string WritePartitionFiles(const std::string& src, const SampleSizes& sizes) {
    for (int slot : {0, 1, 2, 4, 5, 6}) {
        const uint32_t size = SizeOf(slot, sizes);
        // Rejects sizes under 64 bytes before this slot's file is written; files of earlier slots
        // stay on disk.
        if (size < 64) return std::string("partition file ") + kSlotKeys[slot] + " is too small";
        const std::vector<uint8_t> data = PartitionFile(slot, size);
        if (!plat::WriteWholeFile(plat::JoinPath(src, kSourceFiles[slot]), data.data(), data.size()))
            return std::string("cannot write ") + kSourceFiles[slot];
    }
    return "";
}

std::string WriteKeyImage(const std::string& src) {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    if (!keyimage::Write(plat::JoinPath(src, kSourceFiles[3]), spec)) return "cannot write the key image";
    return "";
}

KSYS_BOOT_REGISTER_INFO RegisterRecord() {
    KSYS_BOOT_REGISTER_INFO record;
    std::memset(&record, 0, sizeof record);
    record.entry[0][0] = 0x40000000;
    record.entry[0][1] = 0x00000001;
    record.entry[1][0] = 0x40000010;
    record.entry[1][2] = 0x0000FFFF;
    return record;
}

KSYS_BOOT_FLASHMAP_INFO FlashmapRecord() {
    KSYS_BOOT_FLASHMAP_INFO record;
    std::memset(&record, 0, sizeof record);
    std::copy(std::begin(kFlashMapKiB), std::end(kFlashMapKiB), record.size);
    return record;
}

template <typename T>
const uint8_t* Bytes(const T& record) {
    return reinterpret_cast<const uint8_t*>(&record);
}

// The boot records as the working folder's record files, then packed with their names and the
// flash map into the CFG file.
std::string WriteBootConfig(const std::string& dir, const std::string& target) {
    // The path must fit in kPathChars with its terminating zero, since it is copied into a zeroed
    // buffer of that size below.
    if (target.size() >= kPathChars) return "the program folder's path is too long";
    // Stays set from here until the function returns, covering every pack call.
    ScopedProgramDir scope(dir);
    const std::string work = plat::JoinPath(dir, "temp/BootCfg");
    if (!plat::MakeDirs(work)) return "cannot create " + work;
    const std::string parts[3] = {plat::JoinPath(work, "protect.bin"), plat::JoinPath(work, "register.bin"),
                                  plat::JoinPath(work, "remap.bin")};
    const KSYS_BOOT_PROTECT_INFO protect = imagerecords::ProtectRecord(0, "SAMPLE");
    const KSYS_BOOT_REGISTER_INFO reg = RegisterRecord();
    const KSYS_BOOT_FLASHMAP_INFO map = FlashmapRecord();
    CRawInfo info;
    long r = info.rawPackProtectInfo(parts[0].c_str(), Bytes(protect), sizeof protect);
    if (r == 0) r = info.rawPackRegisterInfo(parts[1].c_str(), Bytes(reg), sizeof reg);
    // The remap record is packed with no data.
    if (r == 0) r = info.rawPackRemapInfo(parts[2].c_str(), nullptr, 0);
    if (r == 0) r = info.rawPackFlashmapInfo(plat::JoinPath(work, "flashmap.bin").c_str(), Bytes(map), sizeof map);
    // Each packed record file is registered by index 0, 1 and 2; the flash map file gets no name
    // entry.
    for (unsigned char i = 0; i < 3 && r == 0; ++i) r = info.PackBootFileNameInfo(parts[i].c_str(), i);
    char path[kPathChars] = {};
    std::memcpy(path, target.c_str(), target.size());
    // Each step runs only while every earlier one returned 0, so r holds the first failure.
    if (r == 0) r = info.rawBootPack(path);
    if (r == 0) r = info.rawBootPackFlashmap(path);
    std::error_code ec;
    // The working folder is removed whatever the result; the error_code form keeps a failed
    // removal from throwing.
    std::filesystem::remove_all(work, ec);
    return r == 0 ? "" : "cannot pack the boot configuration";
}

bool WriteIni(const std::string& file, const char* section, const char* key, const std::string& value) {
    return plat::IniWriteString(file, section, key, value);
}

std::string WriteFileLists(const std::string& dir) {
    const std::string src = plat::JoinPath(dir, "src");
    const std::string imported = plat::JoinPath(dir, "Config/filelist.ini");
    const std::string list = plat::JoinPath(src, "filelist.ini");
    // Once ok turns false, && skips every later write.
    bool ok = true;
    for (int slot = 0; slot < 9; ++slot) {
        const std::string name = kSourceFiles[slot];
        ok = ok && WriteIni(list, "option_image_path", kSlotKeys[slot], name);
        // The source folder's list gets bare file names and the imported list full paths, with an
        // empty value for a slot without a file.
        ok = ok && WriteIni(imported, "option_image_path", kSlotKeys[slot], name.empty() ? "" : plat::JoinPath(src, name));
    }
    // ECK_NEW is written, empty, in the imported list only.
    ok = ok && WriteIni(imported, "option_image_path", "ECK_NEW", "");
    return ok ? "" : "cannot write the file lists";
}

std::string WriteSettings(const std::string& dir) {
    const std::string main = plat::JoinPath(dir, "Config/Quillon.ini");
    const std::string flashMap = plat::JoinPath(dir, "Config/flashMap.ini");
    bool ok = WriteIni(main, "PORT", "port", "COM3") && WriteIni(main, "PORT", "CBR", "921600") &&
              WriteIni(main, "option_ui", "logo", "0") && WriteIni(main, "option_ui", "item_write_key", "0") &&
              WriteIni(main, "option_ui", "item_fix_key", "63") &&
              WriteIni(main, "option_key", "addr", "00-11-22-33-44-55") &&
              WriteIni(main, "option_key", "name", "Station Sample");
    // Partition keys of the primaries and TUD, BOOT, MBT (indexes 0-3, 7-9).
    const int mapped[7] = {0, 1, 2, 3, 7, 8, 9};
    const char* const mapKeys[7] = {"TOP", "BT", "DSP", "ECK", "TUD", "BOOT", "MBT"};
    // Each flash map entry is the kFlashMapKiB value at the partition's index, written as decimal
    // text.
    for (int i = 0; i < 7 && ok; ++i)
        ok = WriteIni(flashMap, "Settings", mapKeys[i], plat::Format(16, "%u", unsigned{kFlashMapKiB[mapped[i]]}));
    return ok ? "" : "cannot write the settings";
}

}  // namespace

// Slot 2, byte 10 gives (74 + 70) % 251 = 144, and the bytes repeat every 251 positions.
uint8_t SampleByte(int slot, uint32_t i) { return static_cast<uint8_t>((static_cast<uint32_t>(slot) * 37 + i * 7) % 251); }

std::string WriteSampleFirmware(const std::string& dir, const SampleSizes& sizes) {
    if (dir.empty()) return "no program folder";
    // Made absolute and normalised, so the paths written into the file lists do not depend on the
    // working folder.
    const std::string absolute = std::filesystem::absolute(dir).lexically_normal().string();
    const std::string src = plat::JoinPath(absolute, "src");
    for (const char* sub : {"src", "Config", "temp", "Report"}) {
        if (!plat::MakeDirs(plat::JoinPath(absolute, sub))) return std::string("cannot create the folder ") + sub;
    }
    std::string error = WritePartitionFiles(src, sizes);
    if (error.empty()) error = WriteKeyImage(src);
    // The boot configuration goes to the source file of slot 8.
    if (error.empty()) error = WriteBootConfig(absolute, plat::JoinPath(src, kSourceFiles[8]));
    if (error.empty()) error = WriteFileLists(absolute);
    if (error.empty()) error = WriteSettings(absolute);
    return error;
}

}  // namespace samplefw

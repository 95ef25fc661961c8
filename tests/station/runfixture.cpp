/*
 * Test helpers for running the station dialog against a simulated device. RunTest puts the
 * platform clock on virtual time for each test, writes the two settings files a run reads, starts
 * a linked device and checks that text contains lines in order, while free functions find and
 * delete the PASS and FAIL reports in the dialog's report folder. The second half builds a factory
 * flash from the sample firmware sources, a key image of given DeviceKeys, boot-record filler and
 * a restore-key file. It then reads parts of a flash back: the boot records, the restore-key area,
 * the keys (through a second simulated device on COM9), and the flash with its run-stamped fields
 * zeroed. FactoryFlash loads files under src/ of the program folder, so the sample firmware set
 * must be written there first.
 */
#include "tests/station/runfixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "station/xini.h"

namespace runtest {

// Each test runs on the virtual clock, so waits inside a run follow it rather than wall time.
// TearDown puts real time back so later tests in the same process see the normal clock.
void RunTest::SetUp() { plat::UseVirtualTime(1000); }

void RunTest::TearDown() { plat::UseRealTime(); }

// Both files are opened by bare name, so they land where CxIni resolves relative names (the Config
// folder, as the settings tests show). Every image slot is first written empty and TOP is set to
// top.bin, so slots left by an earlier test do not carry over. Each "KEY=value" line of
// fileListLines then overrides a slot; for example "CFG=/fw/boot.cfg" sets CFG. Lines without '='
// are skipped.
void RunTest::WriteSettings(const std::string& port, const std::string& fileListLines) {
    CxIni main;
    main.SetPath("Quillon.ini");
    main.WriteString("PORT", "port", port);
    main.WriteString("PORT", "CBR", "921600");
    CxIni files;
    files.SetPath("filelist.ini");
    for (const char* slot : {"BT", "DSP", "ECK", "TUD", "BOOT", "MBT", "NFI", "CFG"}) {
        files.WriteString("option_image_path", slot, "");
    }
    files.WriteString("option_image_path", "TOP", "top.bin");
    std::istringstream lines(fileListLines);
    std::string line;
    while (std::getline(lines, line)) {
        // Only the first '=' splits the line, so a value may itself contain '='.
        const size_t eq = line.find('=');
        if (eq != std::string::npos) files.WriteString("option_image_path", line.substr(0, eq).c_str(), line.substr(eq + 1));
    }
}

devsim::DeviceOptions RunTest::DeviceOptions() {
    devsim::DeviceOptions options;
    options.comNumber = kCom;
    // With no flash timings, the simulated flash operations do not add waits to a run.
    options.flashTimings = devsim::FlashTimings::None();
    return options;
}

std::unique_ptr<devsim::LinkedDevice> RunTest::StartDevice(const devsim::DeviceOptions& options) {
    auto device = std::make_unique<devsim::LinkedDevice>(options);
    // Start returns an empty string on success; any error text shows up in the failure message.
    EXPECT_EQ(device->Start(), "");
    return device;
}

// Each search starts just past the end of the previous match, so the lines must appear in order
// and must not overlap. For example, {"A","B"} against "BA" finds A at 0, moves to 2, then fails
// on B. A missing line is reported but leaves the position where it was, so later lines are still
// checked.
void RunTest::ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
        if (found != std::string::npos) at = found + line.size();
    }
}

namespace {

// Picks the file whose name sorts highest among those starting with the prefix. When the rest of
// the name is a timestamp in sortable form, that file is the newest. A missing folder only sets ec
// and yields no entries, so the result is then empty.
std::string NewestReport(const CCorvelDlg& dlg, const std::string& prefix) {
    std::filesystem::path newest;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dlg.ReportFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        // rfind(prefix, 0) == 0 tests whether the name starts with prefix.
        if (name.rfind(prefix, 0) == 0 && (newest.empty() || name > newest.filename().string())) newest = entry.path();
    }
    if (newest.empty()) return "";
    // Reading in binary mode returns the report's bytes without newline translation.
    std::ifstream in(newest, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string LastFailReport(const CCorvelDlg& dlg) { return NewestReport(dlg, "DUT_Report_FAIL_"); }
std::string LastPassReport(const CCorvelDlg& dlg) { return NewestReport(dlg, "DUT_Report_PASS_"); }

// Removes only files whose names start with the PASS or FAIL report prefix. Errors from listing or
// removing are collected in ec and otherwise ignored.
void RemoveRunReports(const CCorvelDlg& dlg) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dlg.ReportFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("DUT_Report_PASS_", 0) == 0 || name.rfind("DUT_Report_FAIL_", 0) == 0)
            std::filesystem::remove(entry.path(), ec);
    }
}

// Lists any file whose name contains ".tmp" anywhere, not only as its extension, with its full
// path on its own line. An empty result means none was found.
std::string HalfWrittenFiles() {
    std::string found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(plat::ProgramDir(), ec)) {
        if (entry.path().filename().string().find(".tmp") != std::string::npos) found += entry.path().string() + "\n";
    }
    return found;
}

std::string UniqueIdSetting() {
    CxIni encrypt;
    encrypt.SetPath("encrypt.ini");
    // The "?" default tells a missing key apart from a key that is present but empty.
    return encrypt.GetString("Settings", "unique_id", "?");
}

}  // namespace runtest

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/vantric.h"
#include "image/fimbrel.h"
#include "platform/fileutil.h"
#include "platform/programdir.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tools/samplefw/samplefirmware.h"

namespace runtest {

namespace {

// Layout of the 4 MiB simulated flash: the boot records fill [0x2000, 0x10000), and the
// restore-key record runs from 0x3FE000 to the end. kCheckCom is the port of the extra device that
// KeysInFlash starts, which is not kCom.
constexpr uint32_t kFlashSize = 0x400000;
constexpr uint32_t kRecordsAt = 0x2000, kRecordsEnd = 0x10000;
constexpr uint32_t kRestoreKeyAt = 0x3FE000;
constexpr unsigned kCheckCom = 9;

// Fills a deterministic pattern in which byte i is seed*31 + i*7 + 1, truncated to 8 bits. For
// example, seed 3 gives 94, 101, 108, and so on.
std::vector<uint8_t> Bytes(uint8_t seed, size_t count) {
    std::vector<uint8_t> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(seed * 31 + i * 7 + 1);
    return out;
}

std::string ProgramPath(const std::string& rel) { return plat::ProgramDir() + "/" + rel; }

}  // namespace

// These lengths (52, 176, 64) match what KeysInFlash copies back out of the restore-key record.
DeviceKeys::DeviceKeys() : temperature(Bytes(3, 52)), txPower(Bytes(5, 176)), top(Bytes(9, 64)) {}

// Starts from the named key list and replaces only the six keys DeviceKeys holds; every other key
// keeps its default data. The user name is copied into a zeroed buffer of the key's own size, so a
// shorter name ends up zero-padded. The name must fit in that buffer.
std::string WriteDeviceKeyImage(const DeviceKeys& keys, const std::string& name) {
    keyimage::ImageSpec spec;
    spec.keys = keyimage::NamedKeys();
    for (keyimage::KeySpec& key : spec.keys) {
        switch (key.id) {
            case ECK_KEY_ADDRESS: key.data = keys.address; break;
            case ECK_KEY_USER_CHANGED_NAME:
                std::fill(key.data.begin(), key.data.end(), 0);
                std::memcpy(key.data.data(), keys.userName.data(), keys.userName.size());
                break;
            case ECK_KEY_TEMPERATURE: key.data = keys.temperature; break;
            case ECK_KEY_TX_POWER_TABLE: key.data = keys.txPower; break;
            case ECK_KEY_CRYSTAL_OFFSET: key.data = keys.offset; break;
            case ECK_KEY_TOP_USER_CONFIG: key.data = keys.top; break;
            default: break;
        }
    }
    const std::string path = ProgramPath(name);
    EXPECT_TRUE(keyimage::Write(path, spec));
    return path;
}

// Starts from erased flash (all 0xFF) and overlays, in order, the whole-flash image, the
// boot-record filler and the restore-key file. A later step overwrites earlier bytes wherever they
// overlap.
std::vector<uint8_t> FactoryFlash(const DeviceKeys& keys) {
    std::vector<uint8_t> flash(kFlashSize, 0xFF);
    const std::string eck = WriteDeviceKeyImage(keys, "factory-eck.kfi");
    {
        CLodFlash lod;
        const unsigned char types[] = {LOAD_TYPE_TOP, LOAD_TYPE_BT, LOAD_TYPE_DSP, LOAD_TYPE_TUD, LOAD_TYPE_BOOT, LOAD_TYPE_MBT};
        // types[i] is loaded from kSourceFiles[slotOf[i]], so index 3 of the source list is
        // skipped. The ECK slot is filled from the key image written above instead.
        const int slotOf[] = {0, 1, 2, 4, 5, 6};
        for (int i = 0; i < 6; ++i) {
            const std::string path = ProgramPath(std::string("src/") + samplefw::kSourceFiles[slotOf[i]]);
            EXPECT_EQ(lod.LoadFile(path.c_str(), types[i]), 0) << path;
        }
        EXPECT_EQ(lod.LoadFile(eck.c_str(), LOAD_TYPE_ECK), 0);
        const std::string image = ProgramPath("factory.nfi");
        EXPECT_EQ(lod.StoreFile(image.c_str()), 0);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(plat::ReadWholeFile(image, bytes));
        // An image longer than the flash is cut at kFlashSize; a shorter one leaves the rest
        // erased.
        std::copy(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), kFlashSize), flash.begin());
    }
    const std::vector<uint8_t> records = Bytes(17, kRecordsEnd - kRecordsAt);
    std::copy(records.begin(), records.end(), flash.begin() + kRecordsAt);
    const std::vector<uint8_t> key = RestoreKeyFile(eck);
    // The key is clipped to the 0x2000 bytes between 0x3FE000 and the end of the flash.
    std::copy(key.begin(), key.begin() + std::min<size_t>(key.size(), kFlashSize - kRestoreKeyAt),
              flash.begin() + kRestoreKeyAt);
    return flash;
}

// Loads the key image, takes its restore-key record and has the flash engine save it, which
// produces temp/ECK/key.bin. The file's bytes are returned and the file is removed, so it does not
// persist into later steps.
std::vector<uint8_t> RestoreKeyFile(const std::string& eckPath) {
    // Sealed by the engine that reads it back.
    KSYS_RESTORE_KEY_INFO record{};
    CECKEngine keyEngine;
    // The engine is given a writable, NUL-terminated copy of the path.
    std::vector<char> path(eckPath.begin(), eckPath.end());
    path.push_back(0);
    EXPECT_EQ(keyEngine.LoadImageA(path.data()), 0);
    keyEngine.GetRestoreKey(reinterpret_cast<unsigned char*>(&record));
    CFlashEngine flashEngine;
    EXPECT_EQ(flashEngine.SaveRestoreKey(reinterpret_cast<unsigned char*>(&record)), 0);
    std::vector<uint8_t> key;
    EXPECT_TRUE(plat::ReadWholeFile(ProgramPath("temp/ECK/key.bin"), key));
    plat::RemoveFile(ProgramPath("temp/ECK/key.bin"));
    return key;
}

// Returns empty for a flash shorter than 4 MiB instead of reading out of range. Otherwise it
// returns the 0xE000 bytes from 0x2000 up to 0x10000.
std::vector<uint8_t> BootRecords(const std::vector<uint8_t>& flash) {
    if (flash.size() < kFlashSize) return {};
    return std::vector<uint8_t>(flash.begin() + kRecordsAt, flash.begin() + kRecordsEnd);
}

// For a flash of exactly kFlashSize this returns the last 0x2000 bytes.
std::vector<uint8_t> RestoreKeyArea(const std::vector<uint8_t>& flash) {
    if (flash.size() < kFlashSize) return {};
    return std::vector<uint8_t>(flash.begin() + kRestoreKeyAt, flash.end());
}

// Loads the flash into a second simulated device on kCheckCom and reads the image through the FBT
// engine at 115200 bps; ReadImage fills path with the file it wrote. That file goes to a key
// engine, and the restore-key record is copied field by field into DeviceKeys.
DeviceKeys KeysInFlash(const std::vector<uint8_t>& flash) {
    DeviceKeys keys;
    // The ECK partition as the engine reads it from a device holding this flash.
    devsim::DeviceOptions options = RunTest::DeviceOptions();
    options.comNumber = kCheckCom;
    devsim::LinkedDevice device(options);
    EXPECT_EQ(device.Start(), "");
    EXPECT_TRUE(device.LoadFlash(0, flash));
    CFBTEngine fbt;
    char path[260] = {};
    EXPECT_EQ(fbt.OpenPort(static_cast<int>(kCheckCom), 115200), 0);
    EXPECT_EQ(fbt.CheckConnect(), 0);
    const int read = fbt.ReadImage(path, 3);
    fbt.ClosePort();
    CECKEngine engine;
    if (read != 0 || engine.LoadImageA(path) != 0) {
        ADD_FAILURE() << "no key image in the flash's ECK partition";
        // On failure every field is empty rather than default, so comparing with expected keys
        // fails instead of matching the defaults by accident.
        return DeviceKeys{{}, {}, {}, {}, {}, {}};
    }
    KSYS_RESTORE_KEY_INFO record{};
    engine.GetRestoreKey(reinterpret_cast<unsigned char*>(&record));
    keys.address.assign(record.address, record.address + 6);
    // strnlen stops at the first NUL and never reads past 64 bytes.
    keys.userName = std::string(reinterpret_cast<const char*>(record.userName),
                                strnlen(reinterpret_cast<const char*>(record.userName), 64));
    keys.temperature.assign(record.temperature, record.temperature + 52);
    keys.txPower.assign(record.txPowerTable, record.txPowerTable + 176);
    keys.offset.assign(record.offset, record.offset + 4);
    keys.top.assign(record.topUserConfig, record.topUserConfig + 64);
    return keys;
}

// Zeroes modifyTime and firmwareCrc16 in the partition record at 0 and in its copy at
// kSecondRecordAddress, so two flashes that differ only in run time compare equal. The flash is
// taken by value and the changed copy is returned.
std::vector<uint8_t> WithoutRunTime(std::vector<uint8_t> flash) {
    constexpr size_t kTimeAt =
        offsetof(KSYS_GLOBAL_PARTITION_INFO, firmware) + offsetof(KSYS_FIRMWARE_INFO, modifyTime);
    constexpr size_t kCrcAt = offsetof(KSYS_GLOBAL_PARTITION_INFO, firmwareCrc16);
    for (const uint32_t copy : {0u, CLodFlash::kSecondRecordAddress}) {
        // A copy that would not fit wholly in the flash ends the loop, so a short flash comes back
        // partly or fully unchanged.
        if (copy + sizeof(KSYS_GLOBAL_PARTITION_INFO) > flash.size()) break;
        std::fill_n(flash.begin() + copy + kTimeAt, sizeof(KSYS_FIRMWARE_INFO::modifyTime), 0);
        std::fill_n(flash.begin() + copy + kCrcAt, sizeof(KSYS_GLOBAL_PARTITION_INFO::firmwareCrc16), 0);
    }
    return flash;
}

}  // namespace runtest

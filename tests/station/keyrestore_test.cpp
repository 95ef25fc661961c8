// Key restoration's failures in whole runs on the sample firmware set against a simulated factory
// device on the in-memory link in virtual time: every failure of the patch, of the local backup as
// the source and of the backup's save ends the run FAILED under "[Handle] Fix Key", before anything
// on the device is erased or written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devsim/linkeddevice.h"
#include "image/fimbrel.h"
#include "platform/debugsink.h"
#include "platform/fileutil.h"
#include "platform/programdir.h"
#include "station/corveldlg.h"
#include "station/xini.h"
#include "tests/station/runfixture.h"
#include "tests/support/bytes.h"
#include "tools/samplefw/keyimagebuilder.h"
#include "tools/samplefw/samplefirmware.h"

namespace {

namespace fs = std::filesystem;

// The unique ID the simulated device reports.
constexpr const char* kUid = "5a1730429c01886e23b40d71";

std::string ProgramPath(const std::string& rel) { return plat::ProgramDir() + "/" + rel; }
std::string ConfiguredEck() { return ProgramPath("src/eck.kfi"); }
std::string BackupPath() { return ProgramPath(std::string("temp/ECK/") + kUid + ".bin"); }

// The sample's named keys with one left out, or with its data replaced.
std::vector<keyimage::KeySpec> NamedKeysWithout(uint16_t id) {
    std::vector<keyimage::KeySpec> keys = keyimage::NamedKeys();
    std::erase_if(keys, [id](const keyimage::KeySpec& key) { return key.id == id; });
    return keys;
}

std::vector<keyimage::KeySpec> NamedKeysWith(uint16_t id, std::vector<uint8_t> data) {
    std::vector<keyimage::KeySpec> keys = keyimage::NamedKeys();
    for (keyimage::KeySpec& key : keys) {
        if (key.id == id) key.data = data;
    }
    return keys;
}

void WriteKeyImage(const std::string& path, const std::vector<keyimage::KeySpec>& keys) {
    keyimage::ImageSpec spec;
    spec.keys = keys;
    ASSERT_TRUE(keyimage::Write(path, spec)) << path;
}

// The configured key image, from which the run makes its working copy.
void ConfigureEck(const std::vector<keyimage::KeySpec>& keys) { WriteKeyImage(ConfiguredEck(), keys); }

// A folder where the file should be.
void FolderAt(const std::string& path) {
    plat::RemoveFile(path);
    fs::create_directories(path);
}

void SetKeyMasks(int fixKey, int writeKey) {
    CxIni main;
    main.SetPath("Quillon.ini");
    main.WriteString("option_ui", "item_fix_key", std::to_string(fixKey));
    main.WriteString("option_ui", "item_write_key", std::to_string(writeKey));
}

class KeyRestore : public runtest::RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
        factory = runtest::FactoryFlash(runtest::DeviceKeys());
    }

    std::vector<uint8_t> factory;
};

TEST_F(KeyRestore, FailuresEndTheRunBeforeTheDeviceIsTouched) {
    enum class Flash { Factory, Blank };
    struct Case {
        const char* what;
        int fixKey;
        int writeKey;
        Flash flash;
        // The case's files, after start-up and before the run.
        std::function<void(CCorvelDlg&)> prepare;
        // In this order between the Fix Key starting and failure blocks.
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    } cases[] = {
        {"the configured key image does not load", 63, 0, Flash::Factory,
         [](CCorvelDlg&) { testsupport::WriteBytes(ConfiguredEck(), std::vector<uint8_t>(4096, 0x5A)); },
         {"* read eck...", "* save local key...", "* fix key...", "* load eck failed."}, {}},
        {"no address key in the image", 1, 0, Flash::Factory,
         [](CCorvelDlg&) { ConfigureEck(NamedKeysWithout(ECK_KEY_ADDRESS)); },
         {"* read eck...", "* save local key...", "* fix key...", "* write addr failed."}, {}},
        {"no user name key in the image", 2, 0, Flash::Factory,
         [](CCorvelDlg&) { ConfigureEck(NamedKeysWithout(ECK_KEY_USER_CHANGED_NAME)); },
         {"* fix key...", "* write name failed."}, {}},
        {"no crystal offset key in the image", 16, 0, Flash::Factory,
         [](CCorvelDlg&) { ConfigureEck(NamedKeysWithout(ECK_KEY_CRYSTAL_OFFSET)); },
         {"* fix key...", "* write offset failed."}, {}},
        {"no Tx power table in the image", 8, 0, Flash::Factory,
         [](CCorvelDlg&) { ConfigureEck(NamedKeysWithout(ECK_KEY_TX_POWER_TABLE)); },
         {"* fix key...", "* write txpower failed."}, {}},
        {"no top user configuration in the image", 32, 0, Flash::Factory,
         [](CCorvelDlg&) { ConfigureEck(NamedKeysWithout(ECK_KEY_TOP_USER_CONFIG)); },
         {"* fix key...", "* write top failed."}, {}},
        {"no temperature key in the image", 4, 0, Flash::Factory,
         [](CCorvelDlg&) { ConfigureEck(NamedKeysWithout(ECK_KEY_TEMPERATURE)); },
         {"* fix key...", "* read ntc failed."}, {}},
        {"the image's temperature key in its 28-byte form", 4, 0, Flash::Factory,
         [](CCorvelDlg&) {
             ConfigureEck(
                 NamedKeysWith(ECK_KEY_TEMPERATURE, keyimage::Pattern(ECK_KEY_TEMPERATURE, ECK_TEMPERATURE_SIZE_4)));
         },
         {"* fix key...", "* read ntc failed, key length error."}, {}},
        {"the working copy taken away while the patch holds it", 2, 0, Flash::Factory,
         [](CCorvelDlg& dlg) {
             // A user name key longer than its record: the engine's read of the old record fails
             // (and says so) before it writes the new one, with the image already in memory.
             ConfigureEck(NamedKeysWith(ECK_KEY_USER_CHANGED_NAME, std::vector<uint8_t>(80, 0)));
             plat::SetDebugCapture([&dlg](const std::string& text) {
                 const int last = dlg.m_listLog.GetCount() - 1;
                 if (text.find("Get user chanaged name failed.") == std::string::npos ||
                     dlg.m_listLog.GetLineText(last) != "* fix key...")
                     return;
                 FolderAt(dlg.m_filePaths[corvel::SLOT_ECK]);
             });
         },
         {"* fix key...", "* save eck failed."}, {}},
        {"the local backup lacks the address an override would give", 1, 1, Flash::Blank,
         [](CCorvelDlg&) {
             // With the configured address applied the key would be there and the device written.
             const std::string image = ProgramPath("no-address.kfi");
             WriteKeyImage(image, NamedKeysWithout(ECK_KEY_ADDRESS));
             testsupport::WriteBytes(BackupPath(), runtest::RestoreKeyFile(image));
         },
         {"* read eck...", "* read restore key...", "* read local key...", "* there is no ADDR Key"},
         {"* save local key..."}},
        {"the local backup is a folder", 63, 0, Flash::Blank, [](CCorvelDlg&) { FolderAt(BackupPath()); },
         {"* read restore key...", "* read local key...", "* read local key failed."}, {"* save local key..."}},
        {"the local backup is damaged", 63, 0, Flash::Blank,
         [](CCorvelDlg&) { testsupport::WriteBytes(BackupPath(), std::vector<uint8_t>(1024, 0x5A)); },
         {"* read local key...", "* parse restore key failed."}, {"* save local key..."}},
        {"a folder where the backup is saved", 63, 0, Flash::Factory, [](CCorvelDlg&) { FolderAt(BackupPath()); },
         {"* read eck...", "* save local key...", "* save local key failed."}, {"* fix key..."}},
        {"a folder where the working restore-key file is saved", 63, 0, Flash::Factory,
         [](CCorvelDlg&) { FolderAt(ProgramPath("temp/ECK/key.bin")); },
         {"* read eck...", "* save restore key failed.", "* read restore key...", "* read local key failed."},
         {"* save local key..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case on a fresh program folder: no backup or report of an earlier case.
        fs::remove_all(ProgramPath("temp/ECK"));
        fs::remove_all(ProgramPath("Report"));
        ASSERT_EQ(samplefw::WriteSampleFirmware(plat::ProgramDir()), "");
        SetKeyMasks(c.fixKey, c.writeKey);
        const std::vector<uint8_t> before =
            c.flash == Flash::Factory ? factory : std::vector<uint8_t>(factory.size(), 0xFF);
        auto device = StartDevice(DeviceOptions());
        ASSERT_TRUE(device->LoadFlash(0, before));
        CCorvelDlg dlg;
        dlg.OnInitDialog();
        c.prepare(dlg);
        // As RUN does: the run's report holds the run's lines only.
        dlg.m_listLog.ResetContent();
        dlg.RunSequence();
        plat::SetDebugCapture({});

        EXPECT_EQ(dlg.m_staticStatus.text(), "FAILED");
        EXPECT_NE(dlg.LastResult(), 0);
        const std::string report = runtest::LastFailReport(dlg);
        std::vector<std::string> lines{"[Handle] Fix Key\r\n[Result] Starting..."};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        lines.push_back("[Handle] Fix Key\r\n[Result] Failed");
        ExpectInOrder(report, lines);
        for (const std::string& line : c.absent) EXPECT_EQ(report.find(line), std::string::npos) << line;
        EXPECT_EQ(report.find("[Handle] Write Image"), std::string::npos);
        EXPECT_EQ(runtest::LastPassReport(dlg), "");
        EXPECT_EQ(dlg.m_progress.value(), dlg.m_progress.minimum() - 1) << "the progress bar is not empty";
        // The patch saves only at its end: a failed one leaves the working copy as it was made.
        const std::string copy = dlg.m_filePaths[corvel::SLOT_ECK];
        if (!fs::is_directory(copy)) {
            EXPECT_TRUE(testsupport::ReadBytes(copy) == testsupport::ReadBytes(ConfiguredEck())) << copy;
        }

        EXPECT_TRUE(device->FlashDump() == before) << "the device's flash changed";
        using devsim::OpKind;
        for (OpKind kind : {OpKind::EraseFlash, OpKind::WriteFlash, OpKind::CopyFlash}) {
            EXPECT_TRUE(device->Operations(kind).empty()) << devsim::OpKindName(kind);
        }
        EXPECT_EQ(runtest::HalfWrittenFiles(), "");
    }
}

}  // namespace

#include "tests/station/runfixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/clock.h"
#include "station/corveldlg.h"
#include "station/xini.h"

namespace runtest {

void RunTest::SetUp() { plat::UseVirtualTime(1000); }

void RunTest::TearDown() { plat::UseRealTime(); }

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
        const size_t eq = line.find('=');
        if (eq != std::string::npos) files.WriteString("option_image_path", line.substr(0, eq).c_str(), line.substr(eq + 1));
    }
}

devsim::DeviceOptions RunTest::DeviceOptions() {
    devsim::DeviceOptions options;
    options.comNumber = kCom;
    options.flashTimings = devsim::FlashTimings::None();
    return options;
}

std::unique_ptr<devsim::LinkedDevice> RunTest::StartDevice(const devsim::DeviceOptions& options) {
    auto device = std::make_unique<devsim::LinkedDevice>(options);
    EXPECT_EQ(device->Start(), "");
    return device;
}

void RunTest::ExpectInOrder(const std::string& text, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << text;
        if (found != std::string::npos) at = found + line.size();
    }
}

namespace {

std::string NewestReport(const CCorvelDlg& dlg, const std::string& prefix) {
    std::filesystem::path newest;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dlg.ReportFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && (newest.empty() || name > newest.filename().string())) newest = entry.path();
    }
    if (newest.empty()) return "";
    std::ifstream in(newest, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string LastFailReport(const CCorvelDlg& dlg) { return NewestReport(dlg, "DUT_Report_FAIL_"); }
std::string LastPassReport(const CCorvelDlg& dlg) { return NewestReport(dlg, "DUT_Report_PASS_"); }

std::string UniqueIdSetting() {
    CxIni encrypt;
    encrypt.SetPath("encrypt.ini");
    return encrypt.GetString("Settings", "unique_id", "?");
}

}  // namespace runtest

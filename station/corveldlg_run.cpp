// CCorvelDlg: the run sequence, the body of the run thread. One run updates one device: check the
// port and the files, open the link, identify the chip and its flash, raise the rate, read the
// unique ID, prepare this device's image with its own keys, write it, reset the device.
#include <cstring>
#include <string>

#include "engine/vantric.h"
#include "platform/clock.h"
#include "platform/fileutil.h"
#include "platform/textformat.h"
#include "station/corveldlg.h"
#include "station/hextext.h"
#include "station/uicall.h"
#include "station/xini.h"

namespace {

// Each step returns 0 on success, and any other code skips every later step, so result ends as the
// first failure's code. The link opens at kOpenRate and moves to m_nBaudrate before the UID read
// and the image write. It goes back to kOpenRate before the soft reset. Whatever the outcome,
// RunSequence then closes the port when PortIsOpen returns 0, takes the end time and calls
// FinishRun and then EndRun, so status, report and buttons always follow a run.
constexpr uint32_t kOpenRate = 115200;
constexpr uint32_t kReopenWaitMs = 100;
constexpr uint32_t kRateSettleMs = 500;
constexpr unsigned char kResetMode = 2;
constexpr unsigned char kLoadWholeImage = 7;
constexpr const char* kSupportedChip = "RK70P";
constexpr size_t kChipPrefix = 5;  // "CHIP_"
constexpr unsigned kMinFlashMB = 4;
constexpr size_t kFlashIdSize = 64;
constexpr size_t kUidFirst = 4;

constexpr const char* kStarting = "[Result] Starting...";
constexpr const char* kSuccess = "[Result] Successfully";
constexpr const char* kFailed = "[Result] Failed";

}  // namespace

// The step's closing line: 0 logs the success text in green, and any other code logs the failure
// text in red.
void CCorvelDlg::WriteStepResult(const char* handle, int result) {
    WriteLogBlock(handle, result == 0 ? kSuccess : kFailed, result == 0 ? corvel::kLogGreen : corvel::kLogRed, "");
}

void CCorvelDlg::RunSequence() {
    // Set before anything else, so OnClose refuses to close the dialog from here until EndRun
    // clears it on the UI thread.
    m_bRunning = 1;
    SetStatus("RUNNING", corvel::kStatusRunning);
    corvel::UiCall(this, [this] {
        m_comboPort.setEnabled(false);
        m_btnRun.setEnabled(false);
    });
    CreateDebugReport();
    // Both times start equal, so a run that fails at its first check still reports the time
    // consumed from here to the end stamp.
    m_dwStartTime = m_dwEndTime = plat::TimeGetTime();
    LoadSettings();
    int result = CheckTestAvailable();
    if (result == 0) {
        if (m_pFbtEngine->PortIsOpen() == 0) m_pFbtEngine->ClosePort();
        result = OpenDeviceUart();
    }
    if (result == 0) result = InitializeDevice();
    if (result == 0) result = SwitchDeviceBaudrate();
    if (result == 0) {
        // A pause of kRateSettleMs follows the rate change before the first command sent at the
        // new rate.
        plat::Sleep(kRateSettleMs);
        result = ReadUid();
    }
    if (result == 0) result = ProgramDevice();
    if (result == 0) {
        // The results of these three calls are not checked, so a failed rate change or reset still
        // leaves result at 0 and the run passes.
        m_pFbtEngine->SwitchBaudrate(kOpenRate);
        plat::Sleep(kRateSettleMs);
        m_pFbtEngine->SoftReset(kResetMode);
    }
    if (m_pFbtEngine->PortIsOpen() == 0) m_pFbtEngine->ClosePort();
    m_dwEndTime = plat::TimeGetTime();
    FinishRun(result);
    EndRun(result);
}

int CCorvelDlg::CheckTestAvailable() {
    constexpr const char* handle = "[Handle] Check Test Available";
    // A port number of 0 fails the run before any file is looked at.
    if (m_nPort == 0) {
        WriteLogBlock(handle, "[Result] Uart is unuseable", corvel::kLogRed, "");
        return 1;
    }
    int count = 0;
    // A slot counts as set when its first character is non-zero; one set slot in this range plus a
    // set configuration slot is enough to go on.
    for (int slot = corvel::SLOT_TOP; slot <= corvel::SLOT_MBT; ++slot) count += m_filePaths[slot][0] != 0;
    if (count >= 1 && m_filePaths[corvel::SLOT_CFG][0] != 0) return 0;
    WriteLogBlock(handle, "[Result] Files is unuseable", corvel::kLogRed, "");
    return 1;
}

int CCorvelDlg::OpenDeviceUart() {
    constexpr const char* handle = "[Handle] Open Device Uart";
    // Any earlier link is closed first, and 100 ms pass before the port is opened again at 115200.
    if (m_pFbtEngine->PortIsOpen() == 0) m_pFbtEngine->ClosePort();
    plat::Sleep(kReopenWaitMs);
    WriteLogBlock(handle, kStarting, corvel::kLogBlack, "");
    const int result = m_pFbtEngine->OpenPort(m_nPort, kOpenRate);
    if (result != 0) {
        WriteLogBlock(handle, "[Result] Uart is unuseable", corvel::kLogRed, "Please check device uart.");
    } else {
        WriteLogBlock(handle, kSuccess, corvel::kLogGreen, "");
    }
    return result;
}

int CCorvelDlg::InitializeDevice() {
    constexpr const char* handle = "[Handle] initialize Device";
    WriteLogBlock(handle, kStarting, corvel::kLogBlack, "");
    if (int r = m_pFbtEngine->CheckConnect(); r != 0) {
        WriteLogBlock(handle, "[Result] No DFU connection.", corvel::kLogRed, "");
        return r;
    }
    unsigned char buffer[32] = {};
    m_pFbtEngine->GetBootVersion(buffer);
    WriteLogLine(plat::Format(64, "* %d.%d.%d.%d", buffer[0], buffer[1], buffer[2], buffer[3]), corvel::kLogBlue);
    std::memset(buffer, 0, sizeof(buffer));
    const int r = m_pFbtEngine->GetChipVersion(buffer);
    // The engine writes no terminator; the last byte stays 0.
    buffer[sizeof(buffer) - 1] = 0;
    const std::string chip(reinterpret_cast<const char*>(buffer));
    const std::string chipLine = "* " + chip;
    // The comparison runs from offset 5 to the end of the string, so "CHIP_RK70P" passes, but
    // "CHIP_RK70PX" fails and so does any string shorter than five characters.
    if (chip.size() < kChipPrefix || chip.compare(kChipPrefix, std::string::npos, kSupportedChip) != 0) {
        WriteLogLine(chipLine, corvel::kLogRed);
        WriteLogBlock(handle, kFailed, corvel::kLogRed, "");
        return 1;
    }
    WriteLogLine(chipLine, corvel::kLogBlue);
    // Integer division rounds down, so a flash just under 4 MiB reports 3 and fails the minimum of
    // 4.
    const unsigned megabytes = m_pFbtEngine->GetFlashSize() / 1048576u;
    const std::string flashLine = plat::Format(64, "* Flash size %u MB", megabytes);
    if (megabytes < kMinFlashMB) {
        WriteLogLine(flashLine, corvel::kLogRed);
        WriteLogBlock(handle, kFailed, corvel::kLogRed, "");
        return 1;
    }
    WriteLogLine(flashLine, corvel::kLogBlue);
    // The code returned by GetChipVersion decides the step only after both the chip and flash
    // checks have passed.
    WriteStepResult(handle, r);
    return r;
}

int CCorvelDlg::SwitchDeviceBaudrate() {
    const int result = m_pFbtEngine->SwitchBaudrate(static_cast<int>(m_nBaudrate));
    if (result != 0) {
        WriteLogBlock("[Handle] Switch baudrate", kFailed, corvel::kLogRed, "");
    } else {
        WriteLogLine(plat::Format(32, "* %u bps", m_nBaudrate), corvel::kLogBlue);
    }
    return result;
}

int CCorvelDlg::ReadUid() {
    constexpr const char* handle = "[Handle] Read UID";
    // unique_id in encrypt.ini is blanked first, so a failed read never leaves the previous
    // device's ID there.
    CxIni encrypt;
    encrypt.SetPath("encrypt.ini");
    encrypt.WriteString("Settings", "unique_id", "");
    m_strUid.clear();
    WriteLogBlock(handle, kStarting, corvel::kLogBlack, "");
    unsigned char id[kFlashIdSize] = {};
    unsigned int length = 0;
    const int result = m_pFbtEngine->GetFlashID(id, &length);
    if (result != 0) {
        WriteLogBlock(handle, kFailed, corvel::kLogRed, "");
        return result;
    }
    // The length comes from the device.
    const size_t end = length > kFlashIdSize ? kFlashIdSize : length;
    // The ID is the hex text of the bytes from index 4 up to the reported length, capped at 64. A
    // length of 20 gives 16 bytes of ID, and a length of 4 or less gives an empty ID.
    m_strUid = end > kUidFirst ? corvel::BytesToHexText(id + kUidFirst, static_cast<int>(end - kUidFirst)) : std::string();
    WriteLogBlock(handle, kSuccess, corvel::kLogGreen, "");
    WriteLogLine(m_strUid, corvel::kLogBlue);
    encrypt.WriteString("Settings", "unique_id", m_strUid);
    // The key path holds one file per UID under temp/ECK; an empty UID gives a file named ".bin".
    m_strLocalKeyPath = m_strAppDir + "temp/ECK/" + m_strUid + ".bin";
    return 0;
}

int CCorvelDlg::ProgramDevice() {
    int result = InitBootFile(m_filePaths[corvel::SLOT_CFG]);
    if (result == 0) result = ReadBootProtectInfo();
    if (result == 0) result = CheckFileEck(m_filePaths[corvel::SLOT_ECK]);
    if (result == 0) {
        // Engine progress from FixKey fills the bar from 0 to 20, and the write later fills 20 to
        // 100, through ProgressPosition.
        SetProgressWindow(0, 20);
        result = FixKey();
    }
    if (result == 0) result = BuildImage(m_filePaths);
    if (result == 0) result = CheckProtectRecord();
    if (result == 0) {
        SetProgressWindow(20, 100);
        result = WriteDeviceImage();
    }
    // The bar is cleared whether the chain passed or stopped early.
    corvel::UiCall(this, [this] { m_progress.reset(); });
    return result;
}

int CCorvelDlg::ReadBootProtectInfo() {
    constexpr const char* handle = "[Handle] Read boot protect info";
    const std::string path = ProtectInfoPath();
    // The old file is deleted and the stored record cleared, so a failed read leaves nothing from
    // an earlier device to compare against.
    if (plat::FileExists(path)) plat::RemoveFile(path);
    m_deviceProtect.clear();
    WriteLogBlock(handle, kStarting, corvel::kLogBlack, "");
    const int result = m_pFbtEngine->GetProtectInfo();
    // The build consumes the file; its bytes are kept to check the image against.
    if (result == 0) plat::ReadWholeFile(path, m_deviceProtect);
    WriteStepResult(handle, result);
    return result;
}

int CCorvelDlg::WriteDeviceImage() {
    WriteLogBlock("[Handle] Write Image", kStarting, corvel::kLogBlack, "");
    const int result = m_pFbtEngine->WriteImage(m_filePaths[corvel::SLOT_NFI], kLoadWholeImage, false);
    WriteStepResult("[Handle] Write", result);
    return result;
}

std::string CCorvelDlg::ProtectInfoPath() const { return m_strAppDir + "temp/protect.bin"; }

int CCorvelDlg::CheckProtectRecord() {
    constexpr uint64_t kRecordAt = 0x2000;
    constexpr size_t kRecordSize = 81;
    constexpr size_t kScrambleByte = 49;
    constexpr uint8_t kRandomScrambleBits = 0x70;
    // The write never sends the boot records, so the device keeps its own protect record. An image
    // scrambled under another record could not be read by the device.
    std::vector<uint8_t> image;
    // An image that cannot be read, or that is too short to hold the 81-byte record at 0x2000,
    // passes the check.
    if (!plat::ReadWholeFile(m_filePaths[corvel::SLOT_NFI], image) || image.size() < kRecordAt + kRecordSize) return 0;
    const uint8_t* record = image.data() + kRecordAt;
    // When byte 49 of the image's record has none of the 0x70 bits set, the check passes.
    if ((record[kScrambleByte] & kRandomScrambleBits) == 0) return 0;
    // Otherwise the device's record must match the image's 81 bytes exactly; an empty record from
    // a failed read fails the run.
    if (m_deviceProtect.size() >= kRecordSize && std::memcmp(m_deviceProtect.data(), record, kRecordSize) == 0) return 0;
    WriteLogLine("* the device's protect record cannot unscramble the image.", corvel::kLogRed);
    WriteLogBlock("[Handle] Write", kFailed, corvel::kLogRed, "");
    return 1;
}

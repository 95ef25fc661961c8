// CCorvelDlg: key restoration. The device's own keys are fetched into one restore-key record
// (from its ECK partition, its restore-key area or the local backup), the record is kept as the
// device's backup, and the asked-for keys are written into this run's ECK working copy.
#include <cstring>
#include <string>
#include <vector>

#include "engine/vantric.h"
#include "image/fimbrel.h"
#include "platform/codepage.h"
#include "platform/fileutil.h"
#include "station/corveldlg.h"
#include "station/hextext.h"

namespace {

constexpr const char* kFixKeyHandle = "[Handle] Fix Key";
constexpr const char* kKeyWords[6] = {"ADDR", "NAME", "NTC", "POWER", "OFFSET", "TOP"};
constexpr int kFixAddr = 0, kFixName = 1, kFixNtc = 2, kFixPower = 3, kFixOffset = 4, kFixTop = 5;
constexpr size_t kTxPowerFromRecord = 72;
constexpr size_t kNtcFirst = 8, kNtcEnd = 40, kNtcLength = 52;
constexpr unsigned kNtcLongForm = 16;
constexpr size_t kKeyBufferSize = 512;

KSYS_RESTORE_KEY_INFO& Record(unsigned char* record) {
    return *reinterpret_cast<KSYS_RESTORE_KEY_INFO*>(record);
}

// The longest prefix of at most max bytes that does not end inside a UTF-8 character.
std::string CutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace

std::string CCorvelDlg::WorkingKeyPath() const { return m_strAppDir + "temp/ECK/key.bin"; }

int CCorvelDlg::FixKey() {
    int any = 0;
    for (int bit : m_bWriteKey) any |= bit;
    for (int bit : m_bFixKey) any |= bit;
    if (any == 0) return 0;
    KSYS_RESTORE_KEY_INFO info{};
    unsigned char* record = reinterpret_cast<unsigned char*>(&info);
    WriteLogBlock(kFixKeyHandle, "[Result] Starting...", corvel::kLogBlack, "");
    int result = RestoreKeyFromDeviceEck(record);
    if (result != 0) result = RestoreKeyFromDevice(record);
    if (result != 0) result = RestoreKeyFromLocalFile(record);
    if (result != 0) {
        WriteLogBlock(kFixKeyHandle, "[Result] Failed", corvel::kLogRed, "");
        return result;
    }
    WriteLogLine("* save local key...", corvel::kLogBlue);
    result = SaveLocalKey();
    if (result == 0) result = PatchEckImage(record);
    WriteLogBlock(kFixKeyHandle, result == 0 ? "[Result] Successfully" : "[Result] Failed",
                  result == 0 ? corvel::kLogGreen : corvel::kLogRed, "");
    return result;
}

int CCorvelDlg::SaveLocalKey() {
    // Without a unique ID there is no backup of this device's own: devices would share one.
    if (m_strUid.empty()) return 0;
    std::vector<uint8_t> bytes;
    // The write that follows erases the device's keys: a backup that was not written stops the run.
    const bool saved =
        plat::ReadWholeFile(WorkingKeyPath(), bytes) && plat::ReplaceFile(m_strLocalKeyPath, bytes.data(), bytes.size());
    return FailedStep(saved ? 0 : 1, "* save local key failed.");
}

int CCorvelDlg::FailedStep(int result, const char* line) {
    if (result != 0) WriteLogLine(line, corvel::kLogRed);
    return result;
}

int CCorvelDlg::RestoreKeyFromDeviceEck(unsigned char* record) {
    WriteLogLine("* read eck...", corvel::kLogBlue);
    char path[corvel::kFileSlotSize] = {};
    if (int r = FailedStep(m_pFbtEngine->ReadImage(path, 3), "* read eck failed."); r != 0) return r;
    if (int r = FailedStep(m_pEckEngine->LoadImageA(path), "* load eck failed."); r != 0) return r;
    m_pEckEngine->GetRestoreKey(record);
    return CheckAndSaveRecord(record, true);
}

int CCorvelDlg::RestoreKeyFromDevice(unsigned char* record) {
    WriteLogLine("* read restore key...", corvel::kLogBlue);
    if (int r = FailedStep(m_pFbtEngine->ReadRestoreKey(), "* read restore key failed."); r != 0) return r;
    if (int r = FailedStep(m_pFlashEngine->ParseRestoreKey(record), "* parse restore key failed."); r != 0) return r;
    return CheckAndSaveRecord(record, true);
}

int CCorvelDlg::RestoreKeyFromLocalFile(unsigned char* record) {
    WriteLogLine("* read local key...", corvel::kLogBlue);
    // An empty unique ID names no device's backup.
    const bool found = !m_strUid.empty() && plat::FileExists(m_strLocalKeyPath);
    if (found) plat::RemoveFile(WorkingKeyPath());
    if (!found || !plat::CopyFileOver(m_strLocalKeyPath, WorkingKeyPath())) return FailedStep(1, "* read local key failed.");
    if (int r = FailedStep(m_pFlashEngine->ParseRestoreKey(record), "* parse restore key failed."); r != 0) return r;
    // The backup keeps its own address and name: no overrides.
    return CheckAndSaveRecord(record, false);
}

int CCorvelDlg::CheckAndSaveRecord(unsigned char* record, bool overrides) {
    int result = overrides ? ApplyKeyOverrides(record) : 0;
    if (result == 0) result = CheckRequiredKeys(record);
    if (result != 0) return result;
    return FailedStep(m_pFlashEngine->SaveRestoreKey(record), "* save restore key failed.");
}

int CCorvelDlg::ApplyKeyOverrides(unsigned char* record) {
    KSYS_RESTORE_KEY_INFO& info = Record(record);
    if (m_bWriteKey[0]) {
        std::string text;
        for (char c : m_strKeyAddr) {
            if (c != ' ' && c != '-') text += c;
        }
        if (m_strKeyAddr.empty()) {
            WriteLogBlock("[Handle] Read Address", "[Result] Address is empty", corvel::kLogRed, "");
            return 1;
        }
        // Every character must be a hex digit: a stray letter would silently read as 0.
        const bool hex = text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
        if (text.size() != 12 || !hex) {
            WriteLogBlock("[Handle] Read Address", "[Result] Address is illegal", corvel::kLogRed, "");
            return 1;
        }
        // The text is most significant byte first, the record least significant first.
        std::string reversed;
        for (int pair = 5; pair >= 0; --pair) reversed += text.substr(static_cast<size_t>(pair) * 2, 2);
        corvel::HexTextToBytes(reversed.c_str(), info.address, sizeof(info.address));
        info.present[kFixAddr] = 1;
    }
    if (m_bWriteKey[1]) {
        if (m_strKeyName.empty()) {
            WriteLogBlock("[Handle] Read Name", "[Result] Name is empty", corvel::kLogRed, "");
            return 1;
        }
        // The record holds the key's stored UTF-8 form; a typed name is in the ANSI code page.
        const std::string utf8 = CutUtf8(
            plat::Utf16ToMultiByte(plat::MultiByteToUtf16(m_strKeyName, plat::CodePage::Ansi), plat::CodePage::Utf8),
            sizeof(info.userName));
        std::memset(info.userName, 0, sizeof(info.userName));
        std::memcpy(info.userName, utf8.data(), utf8.size());
        info.present[kFixName] = 1;
    }
    return 0;
}

int CCorvelDlg::CheckRequiredKeys(unsigned char* record) {
    const KSYS_RESTORE_KEY_INFO& info = Record(record);
    for (int bit = 0; bit < 6; ++bit) {
        if (m_bFixKey[bit] && info.present[bit] == 0) {
            WriteLogLine(std::string("* there is no ") + kKeyWords[bit] + " Key", corvel::kLogRed);
            return 1;
        }
    }
    return 0;
}

int CCorvelDlg::PatchEckImage(unsigned char* record) {
    KSYS_RESTORE_KEY_INFO& info = Record(record);
    char* eck = m_filePaths[corvel::SLOT_ECK];
    const auto failed = [this](const char* line, int result) { return FailedStep(result, line); };
    WriteLogLine("* fix key...", corvel::kLogBlue);
    if (int r = m_pEckEngine->LoadImageA(eck); r != 0) return failed("* load eck failed.", r);
    if (m_bFixKey[kFixAddr] || m_bWriteKey[0]) {
        if (int r = m_pEckEngine->SetDeviceAddress(info.address); r != 0) return failed("* write addr failed.", r);
    }
    if (m_bFixKey[kFixName] || m_bWriteKey[1]) {
        if (int r = WriteRecordName(info); r != 0) return failed("* write name failed.", r);
    }
    if (m_bFixKey[kFixOffset]) {
        if (int r = m_pEckEngine->SetOffset(info.offset); r != 0) return failed("* write offset failed.", r);
    }
    if (m_bFixKey[kFixPower]) {
        unsigned char table[kKeyBufferSize] = {};
        int r = m_pEckEngine->GetTxPowerTable(table);
        if (r == 0) {
            std::memcpy(table, info.txPowerTable, kTxPowerFromRecord);
            r = m_pEckEngine->SetTxPowerTable(table);
        }
        if (r != 0) return failed("* write txpower failed.", r);
    }
    if (m_bFixKey[kFixTop]) {
        if (int r = m_pEckEngine->SetTopUserConfig(info.topUserConfig); r != 0) return failed("* write top failed.", r);
    }
    if (m_bFixKey[kFixNtc]) {
        unsigned char ntc[kKeyBufferSize] = {};
        unsigned int form = 0;
        if (int r = m_pEckEngine->GetTemperature(ntc, &form); r != 0) return failed("* read ntc failed.", r);
        if (form != kNtcLongForm) return failed("* read ntc failed, key length error.", 1);
        std::memcpy(ntc + kNtcFirst, info.temperature + kNtcFirst, kNtcEnd - kNtcFirst);
        if (int r = m_pEckEngine->SetTemperature(ntc, kNtcLength); r != 0) return failed("* write ntc failed.", r);
    }
    if (int r = m_pEckEngine->SaveImage(eck); r != 0) return failed("* save eck failed.", r);
    return 0;
}

int CCorvelDlg::WriteRecordName(const KSYS_RESTORE_KEY_INFO& info) {
    // The field holds at most 64 bytes and no terminator when full.
    const std::string utf8(reinterpret_cast<const char*>(info.userName),
                           strnlen(reinterpret_cast<const char*>(info.userName), sizeof(info.userName)));
    // The setter takes ANSI text and stores its UTF-8 form: hand it the name in the code page,
    // and refuse a name the code page cannot carry unchanged.
    std::string ansi = plat::Utf16ToMultiByte(plat::MultiByteToUtf16(utf8, plat::CodePage::Utf8), plat::CodePage::Ansi);
    const std::string back =
        plat::Utf16ToMultiByte(plat::MultiByteToUtf16(ansi, plat::CodePage::Ansi), plat::CodePage::Utf8);
    if (back != utf8) return 1;
    return m_pEckEngine->SetUserChangedNameEx(ansi.data());
}

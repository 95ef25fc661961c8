// CCorvelDlg: the settings load, the port save and the RUN-button rule.
#include <cstring>

#include "platform/textformat.h"
#include "station/corveldlg.h"
#include "station/stationfiles.h"
#include "station/uicall.h"

namespace {

constexpr const char* kPortSection = "PORT";
constexpr const char* kUiSection = "option_ui";
constexpr const char* kKeySection = "option_key";
constexpr const char* kImageSection = "option_image_path";
constexpr uint32_t kDefaultRate = 115200;
constexpr uint32_t kRates[] = {115200, 256000, 512000, 921600, 2000000, 3000000};

// Only these rates are accepted; any other number, such as 9600, or an unreadable one falls back
// to 115200.
uint32_t AcceptedRate(int value) {
    for (uint32_t rate : kRates) {
        if (value >= 0 && static_cast<uint32_t>(value) == rate) return rate;
    }
    return kDefaultRate;
}

// The number after "COM"; a negative one names no port.
int PortNumber(const std::string& text) {
    // "COM5" gives 5, and "COM" or "" gives 0.
    if (text.size() <= 3) return 0;
    const int number = corvel::AToI(text.substr(3));
    return number < 0 ? 0 : number;
}

template <size_t N>
void ReadBits(uint32_t value, int (&bits)[N]) {
    // Bit i of value lands in bits[i] as 0 or 1, so value 5 fills {1, 0, 1, 0, ...}.
    for (size_t i = 0; i < N; ++i) bits[i] = (value >> i) & 1u;
}

}  // namespace

void CCorvelDlg::LoadSettings() {
    m_nPort = PortNumber(m_iniMain.GetString(kPortSection, "port", "COM0"));
    // AToI stops at the blank, so the stored "921600 bps" reads as 921600.
    m_nBaudrate = AcceptedRate(corvel::AToI(m_iniMain.GetString(kPortSection, "CBR", "115200 bps")));
    // The zero fill supplies each path's terminator, since memcpy below copies only the
    // characters.
    std::memset(m_filePaths, 0, sizeof(m_filePaths));
    for (int slot = 0; slot < corvel::kFileSlotCount; ++slot) {
        const std::string path = m_iniFileList.GetString(kImageSection, corvel::kFileSlotKeys[slot], "");
        // A longer path stays unset rather than cut to the name of another file.
        if (path.empty() || path.size() > corvel::kMaxPathChars) continue;
        std::memcpy(m_filePaths[slot], path.data(), path.size());
    }
    // GetUInt takes the key before the section, unlike GetString.
    ReadBits(m_iniMain.GetUInt("item_write_key", kUiSection, 0), m_bWriteKey);
    ReadBits(m_iniMain.GetUInt("item_fix_key", kUiSection, 0), m_bFixKey);
    m_strKeyAddr = m_iniMain.GetString(kKeySection, "addr", "");
    m_strKeyName = m_iniMain.GetString(kKeySection, "name", "");
}

void CCorvelDlg::SavePort() {
    m_iniMain.WriteString(kPortSection, "port", plat::Format(16, "COM%d", m_nPort.load()));
}

void CCorvelDlg::UpdateRunButton() {
    // Through UiCall the button is set on the dialog's thread, and a caller on another thread
    // waits until that is done.
    corvel::UiCall(this, [this] { m_btnRun.setEnabled(m_nPort != 0); });
}

// CCorvelDlg: the COM-port list, its stored choice and the device-change events that refresh it.
#include <QMetaObject>

#include <cctype>
#include <cstring>

#include "platform/comports.h"
#include "platform/textformat.h"
#include "platform/winmsg.h"
#include "station/corveldlg.h"
#include "station/xini.h"

namespace {

// kNoPort is what a missing entry reads as; it selects nothing unless a listed name carries
// "(COM0)".
constexpr const char* kPortSection = "PORT";
constexpr const char* kPortKey = "Port";
constexpr const char* kNoPort = "COM0";

// "COM" and the digits after the first "(COM" of a friendly name; nothing when it has none.
std::optional<std::string> ComItemText(const std::string& friendlyName) {
    const size_t at = friendlyName.find("(COM");
    if (at == std::string::npos) return std::nullopt;
    size_t end = at + 4;
    while (end < friendlyName.size() && std::isdigit(static_cast<unsigned char>(friendlyName[end]))) ++end;
    // The text runs from the "(" to the first non-digit: "USB Serial (COM12)" gives "COM12", and
    // "Port (COM)" gives "COM" alone.
    return friendlyName.substr(at + 1, end - at - 1);
}

}  // namespace

namespace corvel {

std::optional<std::vector<std::string>> PresentComPortNames() {
    std::vector<std::string> names;
    for (const plat::ComPortInfo& port : plat::EnumerateComPorts()) names.push_back(port.friendlyName);
    return names;
}

// Three characters or fewer, such as "COM", give 0; otherwise AToI reads the rest, so "COM7" gives
// 7 and a negative number gives 0.
int ComTextPortNumber(const std::string& text) {
    if (text.size() <= 3) return 0;
    const int number = AToI(text.substr(3));
    return number < 0 ? 0 : number;
}

}  // namespace corvel

int CCorvelDlg::FillComList() {
    m_comboPort.clear();
    const std::optional<std::vector<std::string>> names = m_comPortSource ? m_comPortSource() : std::nullopt;
    // Without a source or a list, the combo box stays empty, without even the blank item, and 0 is
    // returned.
    if (!names) return 0;
    for (const std::string& name : *names) {
        if (std::optional<std::string> item = ComItemText(name)) m_comboPort.addItem(QString::fromStdString(*item));
    }
    // The blank last item stands for no port: its text gives port number 0.
    m_comboPort.addItem(QString());
    return 1;
}

void CCorvelDlg::RefreshComList() {
    const std::string stored = m_iniMain.GetString(kPortSection, kPortKey, kNoPort);
    FillComList();
    // A list that is not editable selects its first item as it is filled; the stored one counts.
    m_comboPort.setCurrentIndex(-1);
    // MatchFixedString compares the whole text without regard to case; when the stored port is
    // gone, nothing stays selected, the text is empty and m_nPort becomes 0.
    const int index = m_comboPort.findText(QString::fromStdString(stored), Qt::MatchFixedString);
    if (index >= 0) m_comboPort.setCurrentIndex(index);
    m_nPort = corvel::ComTextPortNumber(m_comboPort.currentText().toStdString());
}

void CCorvelDlg::OnComSelChange() {
    const std::string text = m_comboPort.currentText().toStdString();
    const std::string stored = m_iniMain.GetString(kPortSection, kPortKey, kNoPort);
    // Only a changed choice is written and parsed, so reselecting the stored text leaves m_nPort
    // as it was; choosing the blank item while a port is stored writes an empty text and sets
    // m_nPort to 0.
    if (text != stored) {
        m_iniMain.WriteString(kPortSection, kPortKey, text);
        m_nPort = corvel::ComTextPortNumber(text);
    }
    m_btnRun.setEnabled(m_nPort != 0);
}

bool CCorvelDlg::OnDeviceChange(uintptr_t eventType, const plat::DeviceBroadcast* broadcast) {
    const bool portEvent = broadcast != nullptr && broadcast->deviceType == plat::DBT_DEVTYP_PORT;
    // portName is read up to its first NUL or the field's end, so a name that fills the field
    // without a terminator stays in bounds.
    const std::string port =
        broadcast ? std::string(broadcast->portName, strnlen(broadcast->portName, sizeof broadcast->portName)) : "";
    // A node change refreshes the list whatever the broadcast holds; arrival and removal refresh
    // it only for port devices, and other events return false as unhandled.
    switch (eventType) {
        case plat::DBT_DEVNODES_CHANGED: WriteLogEvent("* COM Change", corvel::kLogBlue); break;
        case plat::DBT_DEVICEARRIVAL:
            if (!portEvent) return true;
            WriteLogEvent(plat::Format(64, "* %s Arrival", port.c_str()), corvel::kLogBlue);
            break;
        case plat::DBT_DEVICEREMOVECOMPLETE:
            if (!portEvent) return true;
            WriteLogEvent(plat::Format(64, "* %s Remove", port.c_str()), corvel::kLogRed);
            break;
        default: return false;
    }
    RefreshComList();
    // During a run the RUN button is not touched here.
    if (m_bRunning == 0) UpdateRunButton();
    return true;
}

bool CCorvelDlg::StartDeviceWatch() {
    if (!m_deviceMonitor) m_deviceMonitor = std::make_unique<plat::DeviceChangeMonitor>();
    // The monitor's thread only queues one dispatch onto the UI thread, which runs the handler.
    plat::SetPostNotifier([this] {
        QMetaObject::invokeMethod(this, [] { plat::DispatchPostedMessages(); }, Qt::QueuedConnection);
    });
    return m_deviceMonitor->Start(
        [this](uintptr_t eventType, const plat::DeviceBroadcast* broadcast) { OnDeviceChange(eventType, broadcast); });
}

void CCorvelDlg::StopDeviceWatch() {
    if (!m_deviceMonitor) return;
    m_deviceMonitor->Stop();
    plat::SetPostNotifier(nullptr);
}

// CCorvelDlg: start-up, RUN, the close refusal while a run works, and the boot-loader engine's
// callbacks. Only one run thread exists at a time.
#include <QLabel>
#include <QMessageBox>

#include "engine/vantric.h"
#include "platform/textformat.h"
#include "station/corveldlg.h"
#include "station/resourceids.h"
#include "station/serveevents.h"
#include "station/uicall.h"
#include "station/version.h"
#include "station/xini.h"

namespace {

int OnFbtProgress(int percent, void* context) {
    static_cast<CCorvelDlg*>(context)->SetProgress(percent);
    return 0;
}

int OnFbtError(int code, int port, void* context) {
    static_cast<CCorvelDlg*>(context)->OnUartError(code, port);
    return 0;
}

int OnFbtInfo(char* text, unsigned short level, void* context) {
    static_cast<CCorvelDlg*>(context)->WriteLogLine(text != nullptr ? text : "", CCorvelDlg::InfoColour(level));
    return 0;
}

}  // namespace

bool CCorvelDlg::OnInitDialog() {
    InitTitleAndLogo();
    connect(&m_btnRun, &QPushButton::clicked, this, &CCorvelDlg::OnRunClicked, Qt::UniqueConnection);
    m_progress.setRange(1, 100);
    m_pFbtEngine->SetParent(this);
    m_pFbtEngine->RegisterCallbackForProgress(OnFbtProgress, this);
    m_pFbtEngine->RegisterCallbackForError(OnFbtError, this);
    m_pFbtEngine->RegisterCallbackForInfo(OnFbtInfo, this);
    ImportFileList(m_strAppDir + "src/filelist.ini");
    LoadSettings();
    CreateDebugReport();
    RefreshComList();
    UpdateRunButton();
    int result = InitBootFile(m_filePaths[corvel::SLOT_CFG]);
    if (result == 0) {
        // A failure is only logged here: the run repeats the check and stops on it.
        CheckFileEck(m_filePaths[corvel::SLOT_ECK]);
        CxIni encrypt;
        encrypt.SetPath("encrypt.ini");
        encrypt.WriteString("Settings", "unique_id", "");
        result = BuildImage(m_filePaths);
    }
    if (result != 0) {
        m_comboPort.setEnabled(false);
        m_btnRun.setEnabled(false);
        SetStatus("FW ERR", corvel::kStatusFailed);
    }
    // Port arrivals and removals from here on.
    StartDeviceWatch();
    return true;
}

void CCorvelDlg::InitTitleAndLogo() {
    setWindowTitle(QString::fromStdString(plat::Format(64, "Quillon v%s (HOLVERANTE)", corvel::kProgramVersion)));
    const unsigned logo = m_iniMain.GetUInt("logo", "option_ui", 0);
    const int shown = logo == 1 ? corvel::IDC_LOGO2 : logo == 2 ? corvel::IDC_LOGO3 : corvel::IDC_LOGO1;
    for (int id : {corvel::IDC_LOGO1, corvel::IDC_LOGO2, corvel::IDC_LOGO3}) GetDlgItem(id)->setVisible(id == shown);
}

int CCorvelDlg::InfoColour(unsigned short level) {
    return level == 0 ? corvel::kLogBlue : level == 1 ? corvel::kLogRed : corvel::kLogNavy;
}

int CCorvelDlg::ProgressPosition(int percent) const {
    return m_nProgressLow + percent * (m_nProgressHigh - m_nProgressLow) / 100;
}

void CCorvelDlg::SetProgressWindow(uint8_t low, uint8_t high) {
    m_nProgressLow = low;
    m_nProgressHigh = high;
}

void CCorvelDlg::SetProgress(int percent) {
    const int position = ProgressPosition(percent);
    corvel::UiCall(this, [this, position] {
        // Below the range the bar shows empty.
        if (position < m_progress.minimum()) {
            m_progress.reset();
        } else {
            m_progress.setValue(position);
        }
    });
}

void CCorvelDlg::OnUartError(int code, int port) {
    // Enabling follows the RUN rule, and never while a run is active.
    corvel::UiCall(this, [this, code] {
        const bool enable = code == 0 && !m_bRunActive;
        m_comboPort.setEnabled(enable);
        m_btnRun.setEnabled(enable && m_nPort != 0);
    });
    const std::string result = code == 5 ? plat::Format(64, "[Result] COM%d Access Denied", port)
                                         : plat::Format(64, "[Result] COM%d Err(%d)", port, code);
    WriteLogBlock("[Handle] UART Error Detected", result, corvel::kLogRed, "");
}

void CCorvelDlg::OnRunClicked() {
    // One run at a time: a press while one is active is refused.
    if (m_bRunActive) return;
    m_bRunActive = true;
    m_btnRun.setEnabled(false);
    m_comboPort.setEnabled(false);
    SavePort();
    m_listLog.ResetContent();
    SetStatus("", corvel::kStatusRunning);
    if (m_runThread.joinable()) m_runThread.join();
    m_runThread = std::thread([this] { RunSequence(); });
}

void CCorvelDlg::EndRun(int result) {
    corvel::UiCall(this, [this, result] {
        m_comboPort.setEnabled(true);
        // RUN by the port rule: after a port vanished during the run a press would store COM0.
        m_btnRun.setEnabled(m_nPort != 0);
        m_bRunning = 0;
        m_nLastResult = result;
        m_bRunActive = false;
        ++m_nRunsEnded;
    });
}

bool CCorvelDlg::RunActive() const { return m_bRunActive; }

bool CCorvelDlg::OnClose() {
    if (m_bRunning != 0 || m_bRunActive) {
        ShowCloseRefusal();
        return false;
    }
    SavePort();
    return true;
}

void CCorvelDlg::ShowCloseRefusal() {
    QMessageBox::warning(this, "Prompt", "Please wait running finish...");
}

void CCorvelDlg::JoinRun() {
    // The run thread ends only after its last call onto this thread has been served.
    corvel::ServeEventsUntil([this] { return !m_bRunActive; });
    if (m_runThread.joinable()) m_runThread.join();
}

#pragma once
// The station's main dialog: the RUN button, the progress bar, the banner, the hidden colour log
// list, the big status text and the COM-port list; the station settings; the log writers and the
// run's report files. Other threads reach the controls only through blocking calls onto the UI
// thread (UiCall).

#include <QComboBox>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QProgressBar>
#include <QPushButton>
#include <QRgb>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "image/fimbrel.h"
#include "platform/devicechange.h"

#include "station/corvelexport.h"
#include "station/xini.h"
#include "station/xlistbox.h"
#include "station/xstatic.h"

class QLabel;
class CFlashEngine;
class CECKEngine;
class CFBTEngine;
struct KSYS_RESTORE_KEY_INFO;

namespace corvel {

// Status-text colours.
inline constexpr QRgb kStatusRunning = qRgb(16, 96, 203);
inline constexpr QRgb kStatusPassed = qRgb(0, 128, 0);
inline constexpr QRgb kStatusFailed = qRgb(255, 0, 0);

// Log colours: indices of the log list's colour table.
inline constexpr int kLogBlack = 0;
inline constexpr int kLogWhite = 1;
inline constexpr int kLogGreen = 3;
inline constexpr int kLogNavy = 5;
inline constexpr int kLogRed = 10;
inline constexpr int kLogBlue = 13;

// The firmware file slots of m_filePaths, in the key order of [option_image_path].
enum FileSlot { SLOT_TOP, SLOT_BT, SLOT_DSP, SLOT_ECK, SLOT_TUD, SLOT_BOOT, SLOT_MBT, SLOT_NFI, SLOT_CFG };
inline constexpr int kFileSlotCount = 9;
inline constexpr size_t kFileSlotSize = 260;
inline constexpr const char* kFileSlotKeys[kFileSlotCount] = {"TOP", "BT",  "DSP", "ECK", "TUD",
                                                              "BOOT", "MBT", "NFI", "CFG"};

// The friendly names of the present COM ports; nothing when the ports cannot be enumerated.
using ComPortSource = std::function<std::optional<std::vector<std::string>>()>;
CORVEL_API std::optional<std::vector<std::string>> PresentComPortNames();
// The port number that starts at the fourth character of a port text ("COM12" 12); 0 for none.
CORVEL_API int ComTextPortNumber(const std::string& text);

}  // namespace corvel

class CORVEL_API CCorvelDlg : public QDialog {
    Q_OBJECT

public:
    explicit CCorvelDlg(QWidget* parent = nullptr);
    ~CCorvelDlg() override;

    // Settings.
    void LoadSettings();
    void SavePort();
    void UpdateRunButton();

    // Log writers; callable from any thread.
    void WriteLogBlock(const std::string& handle, const std::string& result, int colour,
                       const std::string& extra);
    void WriteLogLine(const std::string& text, int colour);
    void WriteLogEvent(const std::string& text, int colour);
    void CreateDebugReport();
    void AppendDebugReport(const std::string& text);
    void FinishRun(int result);
    void WriteRunReport(int result);
    std::string DebugReportPath() const;
    // "[Consum] Time-Consuming: ..." for a run of ms milliseconds.
    static std::string TimeConsumingText(uint32_t ms);

    // The status text in a colour; callable from any thread.
    void SetStatus(const std::string& text, QRgb colour);

    // COM-port list: filled from the present ports, refreshed at every device change.
    void RefreshComList();
    int FillComList();
    void OnComSelChange();
    bool OnDeviceChange(uintptr_t eventType, const plat::DeviceBroadcast* broadcast);
    // Device changes reach OnDeviceChange on the UI thread from the start until the stop (or the
    // dialog's end); false when the watch cannot be set up.
    bool StartDeviceWatch();
    void StopDeviceWatch();

    // Flash map settings.
    int InitFlashMap();
    int LoadFlashMapDefaults();
    int CheckFlashMapSpace();
    void WriteFlashMapSizes();
    void WriteFlashMapAddresses();

    // Firmware file preparation.
    void ImportFileList(const std::string& source);
    int InitBootFile(char* cfgSlot);
    int CheckFileEck(char* eckSlot);
    int BuildImage(char (*filePaths)[corvel::kFileSlotSize]);
    int CopyBootConfigToTemp(const std::string& cfgPath);
    void ExportBootFiles(const std::string& cfgPath);
    void CreateAppSubfolder(const std::string& relative);

    // A window-menu command; true when it opened the About box.
    bool OnSysCommand(unsigned id, intptr_t lparam);
    QIcon OnQueryDragIcon() const { return m_hIcon; }
    QWidget* GetDlgItem(int id) const;
    std::string ReportFolder() const { return m_strAppDir + "Report"; }

    // Start-up, RUN, close and the engine callbacks.
    bool OnInitDialog();
    void InitTitleAndLogo();
    void OnRunClicked();
    // True when the dialog may close; while a run works the refusal box is shown.
    bool OnClose();
    void OnUartError(int code, int port);
    void SetProgress(int percent);
    int ProgressPosition(int percent) const;
    void SetProgressWindow(uint8_t low, uint8_t high);
    static int InfoColour(unsigned short level);
    // From the press until the run thread has given the controls back.
    bool RunActive() const;
    // Runs ended so far and the last one's result (UI thread).
    int RunsEnded() const { return m_nRunsEnded; }
    int LastResult() const { return m_nLastResult; }
    // Waits for the run thread, serving its calls onto the UI thread meanwhile.
    void JoinRun();

    // The run sequence (run thread).
    void RunSequence();
    int CheckTestAvailable();
    int OpenDeviceUart();
    int InitializeDevice();
    int SwitchDeviceBaudrate();
    int ReadUid();
    int ProgramDevice();
    int ReadBootProtectInfo();
    int CheckProtectRecord();
    int WriteDeviceImage();

    // Key restoration into the record (a KSYS_RESTORE_KEY_INFO).
    int FixKey();
    int RestoreKeyFromDeviceEck(unsigned char* record);
    int RestoreKeyFromDevice(unsigned char* record);
    int RestoreKeyFromLocalFile(unsigned char* record);
    int ApplyKeyOverrides(unsigned char* record);
    int CheckRequiredKeys(unsigned char* record);
    int PatchEckImage(unsigned char* record);
    std::string WorkingKeyPath() const;
    std::string ProtectInfoPath() const;
    // The unique-ID text of the device of the current run.
    std::string m_strUid;

    QIcon m_hIcon;
    QPushButton m_btnRun;
    CXListBox m_listLog;
    QFont m_fontRun;
    CXStatic m_staticStatus;
    QProgressBar m_progress;
    QComboBox m_comboPort;
    uint32_t m_dwStartTime = 0;
    uint32_t m_dwEndTime = 0;
    CxIni m_iniMain;
    CxIni m_iniFileList;
    // Written by the UI thread's port list and by the run's settings load.
    std::atomic<int> m_nPort{0};
    uint32_t m_nBaudrate = 115200;
    std::atomic<int> m_bRunning{0};
    std::string m_strAppDir;
    std::string m_strLocalKeyPath;
    std::string m_strKeyAddr;
    std::string m_strKeyName;
    uint8_t m_nProgressLow = 0;
    uint8_t m_nProgressHigh = 100;
    int m_nFlashSizeKB = 4096;
    int m_nBaseKB = 64;
    int m_nSpaceKB = 0;
    CxIni m_iniFlashMap;
    KSYS_BOOT_FLASHMAP_INFO m_flashMap{};
    corvel::ComPortSource m_comPortSource = corvel::PresentComPortNames;
    char m_filePaths[corvel::kFileSlotCount][corvel::kFileSlotSize] = {};
    int m_bWriteKey[2] = {};
    int m_bFixKey[6] = {};
    CFlashEngine* m_pFlashEngine = nullptr;
    CECKEngine* m_pEckEngine = nullptr;
    CFBTEngine* m_pFbtEngine = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Esc never closes the dialog.
    void reject() override {}
    // Esc is swallowed; Enter is swallowed unless RUN has the focus, which it then presses.
    bool PreTranslateMessage(QKeyEvent* key);

private:
    void BuildControls();
    void InitFonts();
    struct LogText {
        std::string text;
        int colour;
    };
    // Adds a block's lines to the list, after an empty line when it holds lines already; true then.
    bool AddBlockToList(const std::vector<LogText>& lines);
    // Every line of the list without its colour characters, in one call onto the UI thread.
    std::vector<std::string> LogLineTexts();

    void WriteStepResult(const char* handle, int result);
    void EndRun(int result);
    void ShowCloseRefusal();
    int CheckAndSaveRecord(unsigned char* record, bool overrides);
    // The result; a nonzero one logs the line in red.
    int FailedStep(int result, const char* line);
    int SaveLocalKey();
    int WriteRecordName(const KSYS_RESTORE_KEY_INFO& info);
    std::thread m_runThread;
    std::atomic<bool> m_bRunActive{false};
    int m_nRunsEnded = 0;
    int m_nLastResult = 0;
    // The device's boot-protect record as this run read it.
    std::vector<uint8_t> m_deviceProtect;

    QLabel* m_logos[3] = {};
    std::unique_ptr<plat::DeviceChangeMonitor> m_deviceMonitor;
    // The report path is shared by the UI thread's and the run's writers.
    mutable std::mutex m_reportMutex;
    std::string m_strDbgReportPath;
    // Only a debug report this program made is deleted at the end of a run.
    bool m_bDbgReportOwned = false;
};

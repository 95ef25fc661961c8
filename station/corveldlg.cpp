/*
 * Builds the main dialog's controls and fonts in dialog units, sets the settings file paths and
 * allocates the three engines. The destructor removes the application-wide key filter, then waits
 * for the run thread and stops the device watch before it deletes the engines. Key presses in this
 * window go through eventFilter to PreTranslateMessage, and closing goes through OnClose.
 */
#include "station/corveldlg.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>

#include <new>

#include "engine/vantric.h"

#include "station/aboutdlg.h"
#include "station/artwork.h"
#include "station/controlid.h"
#include "station/dialogunits.h"
#include "station/resourceids.h"
#include "station/stationfiles.h"
#include "station/stationfont.h"
#include "station/version.h"

namespace {

constexpr int kWidthDu = 365;
constexpr int kHeightDu = 200;
constexpr int kRunFontHeight = 30;
constexpr int kStatusFontHeight = 82;
constexpr int kListFontHeight = 12;
constexpr int kListGutterDigits = 2;
constexpr int kListTabSize = 2;
constexpr int kListMaxLines = 10000;
// Clears the low four bits of a command id before it is compared with the About id.
constexpr unsigned kSysCommandMask = ~0xFu;

}  // namespace

CCorvelDlg::CCorvelDlg(QWidget* parent)
    : QDialog(parent),
      m_hIcon(corvel::MakeProgramIcon()),
      m_btnRun("RUN", this),
      m_listLog(this),
      m_staticStatus(this),
      m_progress(this),
      m_comboPort(this) {
    BuildControls();
    InitFonts();
    m_iniMain.SetPath("Quillon.ini");
    m_iniFileList.SetPath("filelist.ini");
    m_iniFlashMap.SetPath("flashMap.ini");
    m_strAppDir = corvel::GetAppFolderPrefix();
    // A failed allocation leaves that engine null.
    m_pFlashEngine = new (std::nothrow) CFlashEngine;
    m_pEckEngine = new (std::nothrow) CECKEngine;
    m_pFbtEngine = new (std::nothrow) CFBTEngine;
    // Filtering the whole application catches key presses aimed at any child before the child
    // itself handles them.
    qApp->installEventFilter(this);
    connect(&m_comboPort, &QComboBox::activated, this, [this] { OnComSelChange(); });
}

CCorvelDlg::~CCorvelDlg() {
    qApp->removeEventFilter(this);
    // The run thread is joined before the engines are deleted, so it never works on freed engines.
    JoinRun();
    StopDeviceWatch();
    delete m_pFbtEngine;
    m_pFbtEngine = nullptr;
    delete m_pEckEngine;
    m_pEckEngine = nullptr;
    delete m_pFlashEngine;
    m_pFlashEngine = nullptr;
}

void CCorvelDlg::BuildControls() {
    setWindowTitle(corvel::kProgramName);
    setWindowIcon(m_hIcon);
    setFont(corvel::DialogFont());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    const corvel::DialogUnits du(font());
    // The size is computed from dialog units of the dialog font, so this must come after setFont.
    setFixedSize(du.X(kWidthDu), du.Y(kHeightDu));

    auto* frame = new QGroupBox(this);
    corvel::PlaceControl(frame, du, 7, 34, 351, 160, 0);
    // Lowered so the group box stays behind the controls placed over it.
    frame->lower();
    const int logoIds[3] = {corvel::IDC_LOGO1, corvel::IDC_LOGO2, corvel::IDC_LOGO3};
    const int logoWidths[3] = {683, 679, 679};
    // All three banners are stacked at the origin, and only banner 0 is visible at first.
    for (int i = 0; i < 3; ++i) {
        m_logos[i] = new QLabel(this);
        corvel::PlaceControl(m_logos[i], du, 0, 0, logoWidths[i], 35, logoIds[i]);
        m_logos[i]->setPixmap(corvel::MakeLogo(i));
        m_logos[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_logos[i]->setVisible(i == 0);
    }

    corvel::PlaceControl(&m_btnRun, du, 277, 160, 73, 27, corvel::IDC_BTN_RUN);
    // RUN is neither auto-default nor default, so QDialog never presses it on Enter;
    // PreTranslateMessage decides instead.
    m_btnRun.setAutoDefault(false);
    m_btnRun.setDefault(false);
    corvel::PlaceControl(&m_progress, du, 14, 161, 250, 25, corvel::IDC_PROGRESS);
    m_progress.setTextVisible(false);
    corvel::PlaceControl(&m_listLog, du, 14, 39, 250, 20, corvel::IDC_LIST_LOG);
    m_listLog.hide();
    corvel::PlaceControl(&m_staticStatus, du, 14, 63, 336, 90, corvel::IDC_STATIC_STATUS);
    // A drop-down list's height in the template is that of its open list; the box keeps its own.
    corvel::PlaceControl(&m_comboPort, du, 276, 43, 73, 30, corvel::IDC_COMBO_PORT);
    m_comboPort.resize(m_comboPort.width(), m_comboPort.sizeHint().height());
    // The visible item count is the template's 30-unit height divided by the box's hinted height,
    // at least 1; for example, 60 pixels over 20 gives 3.
    m_comboPort.setMaxVisibleItems(std::max(1, du.Y(30) / std::max(1, m_comboPort.sizeHint().height())));

    auto* about = new QAction("&About Quillon...", this);
    connect(about, &QAction::triggered, this, [this] { OnSysCommand(corvel::IDM_ABOUTBOX, 0); });
    addAction(about);
    // The About action is reached from the right-click menu and is dispatched through OnSysCommand
    // like a window-menu command.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CCorvelDlg::InitFonts() {
    m_fontRun = corvel::MakeCellHeightFont("Arial", kRunFontHeight, QFont::Bold);
    m_btnRun.setFont(m_fontRun);
    m_staticStatus.SetFont(kStatusFontHeight, "Arial", 1);
    m_listLog.m_font = corvel::MakeCellHeightFont("simsun", kListFontHeight, QFont::Normal);
    m_listLog.SetFont(m_listLog.m_font, true);
    m_listLog.m_bLineNumbers = 1;
    m_listLog.m_nGutterDigits = kListGutterDigits;
    m_listLog.SetTabSize(kListTabSize);
    m_listLog.m_nMaxLines = kListMaxLines;
}

bool CCorvelDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses in widgets whose top-level window is this dialog are handled; other
    // windows, such as the About box, keep their keys.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        // Returning true consumes the key, so the target widget never sees it.
        return PreTranslateMessage(static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

bool CCorvelDlg::PreTranslateMessage(QKeyEvent* key) {
    switch (key->key()) {
        case Qt::Key_Escape: return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (focusWidget() == &m_btnRun && m_btnRun.isEnabled()) m_btnRun.click();
            return true;
        default: return false;
    }
}

void CCorvelDlg::closeEvent(QCloseEvent* event) {
    // A refusal ignores the event, so the window stays open.
    if (!OnClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // reject is overridden to do nothing, so done is what ends the modal exec loop here, with
    // Rejected.
    done(QDialog::Rejected);
}

bool CCorvelDlg::OnSysCommand(unsigned id, intptr_t) {
    if ((id & kSysCommandMask) != corvel::IDM_ABOUTBOX) return false;
    CAboutDlg about(this);
    about.exec();
    return true;
}

QWidget* CCorvelDlg::GetDlgItem(int id) const { return corvel::FindControl(this, id); }

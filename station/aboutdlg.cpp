#include "station/aboutdlg.h"

#include <algorithm>

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "platform/clock.h"
#include "platform/textformat.h"
#include "station/artwork.h"
#include "station/controlid.h"
#include "station/dialogunits.h"
#include "station/resourceids.h"
#include "station/stationfont.h"
#include "station/version.h"

namespace {

constexpr int kWidthDu = 250;
constexpr int kHeightDu = 116;
constexpr int kFirstYear = 2012;
constexpr size_t kTextChars = 255;

constexpr const char* kCompanyLine = "Quillon production-line tools";
constexpr const char* kCreditLine = " - the station team";
constexpr const char* kLegalNotice =
    "Provided as is, for programming devices on the production line with the firmware "
    "released for this station.";

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle("About Quillon");
    setFont(corvel::DialogFont());
    const corvel::DialogUnits du(font());
    // The size is fixed in dialog units, so it scales with the dialog font.
    setFixedSize(du.X(kWidthDu), du.Y(kHeightDu));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    auto* frame = new QGroupBox(this);
    corvel::PlaceControl(frame, du, 4, 5, 240, 102, 0);
    auto* icon = new QLabel(this);
    corvel::PlaceControl(icon, du, 14, 14, 20, 20, 0);
    // The smaller of 20 units across and 20 units down gives a square pixmap.
    icon->setPixmap(corvel::MakeIconPixmap(std::min(du.X(20), du.Y(20))));
    m_staticVersion = new QLabel(this);
    corvel::PlaceControl(m_staticVersion, du, 42, 14, 114, 8, corvel::IDC_ABOUT_VERSION);
    m_staticYears = new QLabel(this);
    corvel::PlaceControl(m_staticYears, du, 42, 26, 114, 8, corvel::IDC_ABOUT_YEARS);
    m_editInfo = new QPlainTextEdit(this);
    corvel::PlaceControl(m_editInfo, du, 42, 43, 186, 32, corvel::IDC_ABOUT_INFO);
    m_editInfo->setReadOnly(true);
    m_editInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
    // An edit without scroll bars; a long line scrolls with the caret.
    m_editInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editInfo->document()->setDocumentMargin(1);
    auto* legal = new QLabel(kLegalNotice, this);
    corvel::PlaceControl(legal, du, 14, 83, 225, 21, 0);
    legal->setWordWrap(true);
    legal->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    OnInitDialog();
}

CAboutDlg::~CAboutDlg() = default;

std::string CAboutDlg::VersionText() const {
    return plat::Format(kTextChars, "Quillon, Version %s", corvel::kProgramVersion);
}

std::string CAboutDlg::YearsText() const {
    const int year = plat::GetLocalTime().year;
    if (year <= kFirstYear) return plat::Format(kTextChars, "Copyright (C) %d", kFirstYear);
    return plat::Format(kTextChars, "Copyright (C) %d-%d", kFirstYear, year);
}

bool CAboutDlg::OnInitDialog() {
    setWindowIcon(corvel::MakeProgramIcon());
    const std::string version = VersionText();
    m_staticVersion->setText(QString::fromStdString(version));
    m_staticYears->setText(QString::fromStdString(YearsText()));
    // The lines are joined with "\r\n", and the compile time comes from the __TIME__ and __DATE__
    // macros.
    m_strInfo = std::string(kCompanyLine) + "\r\n" + version + kCreditLine + "\r\n" +
                plat::Format(kTextChars, "Compile time: %s %s", __TIME__, __DATE__) + "\r\n";
    m_editInfo->setPlainText(QString::fromStdString(m_strInfo));
    // Focus starts on the version label, not on the edit.
    m_staticVersion->setFocus();
    return false;
}

// Looks up the control placed under id, as given to PlaceControl.
QWidget* CAboutDlg::GetDlgItem(int id) const { return corvel::FindControl(this, id); }

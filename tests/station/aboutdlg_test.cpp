/*
 * Tests the about dialog: its texts under a fixed clock year, the read-only build-information box,
 * and its size and the box's place in dialog units, along with a screenshot. FixYear replaces the
 * local time source, so a test sets it before constructing the dialog that reads it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>

#include <regex>

#include "platform/clock.h"
#include "station/aboutdlg.h"
#include "station/dialogunits.h"
#include "station/resourceids.h"
#include "tests/station/qtenvironment.h"

namespace {

std::string LabelText(const CAboutDlg& dlg, int id) {
    auto* label = qobject_cast<QLabel*>(dlg.GetDlgItem(id));
    // Returns "(missing)" instead of failing when the id is absent or is not a label, so the
    // mismatch shows in the expectation.
    return label ? label->text().toStdString() : std::string("(missing)");
}

void FixYear(int year) {
    plat::SetLocalTimeSource([year] { return plat::LocalTime{year, 3, 4, 5, 6, 7, 0, 1}; });
}

}  // namespace

TEST(CAboutDlg, TextsAtOpening) {
    FixYear(2031);
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), "About Quillon");
    EXPECT_EQ(LabelText(dlg, corvel::IDC_ABOUT_VERSION), "Quillon, Version 1.0.1");
    EXPECT_EQ(LabelText(dlg, corvel::IDC_ABOUT_YEARS), "Copyright (C) 2012-2031");
    // Expects three CRLF-ended lines. The last holds a time, then a month abbreviation, a day
    // whose tens digit may be a space, and a four-digit year.
    const std::regex info(
        "[^\r\n]+\r\nQuillon, Version 1\\.0\\.1[^\r\n]+\r\n"
        "Compile time: \\d\\d:\\d\\d:\\d\\d [A-Z][a-z]{2} [ 1-3]\\d \\d{4}\r\n");
    EXPECT_TRUE(std::regex_match(dlg.InfoText(), info)) << dlg.InfoText();
    auto* edit = qobject_cast<QPlainTextEdit*>(dlg.GetDlgItem(corvel::IDC_ABOUT_INFO));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_TRUE(edit->toPlainText().contains("Compile time: "));
}

TEST(CAboutDlg, YearsLineFollowsTheClock) {
    FixYear(2012);
    // When the clock year equals 2012 the range collapses to that single year; 2027 gives
    // "2012-2027".
    EXPECT_EQ(CAboutDlg().YearsText(), "Copyright (C) 2012");
    FixYear(2027);
    EXPECT_EQ(CAboutDlg().YearsText(), "Copyright (C) 2012-2027");
}

TEST(CAboutDlg, LayoutAndScreenshot) {
    CAboutDlg dlg;
    const corvel::DialogUnits du(dlg.font());
    EXPECT_EQ(dlg.size(), QSize(du.X(250), du.Y(116)));
    EXPECT_EQ(dlg.GetDlgItem(corvel::IDC_ABOUT_INFO)->geometry(), du.Rect(42, 43, 186, 32));
    dlg.show();
    const QImage shot = stationtest::SaveScreenshot(dlg, "about");
    dlg.hide();
    EXPECT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), dlg.size());
}

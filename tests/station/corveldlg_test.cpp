/*
 * Tests the main dialog's window behaviour: control geometry from the template in dialog units,
 * which keys press RUN, which system command ids open the about box, and a screenshot of each
 * status state. Each case builds its own dialog, shows it where focus or painting matters, and
 * hides it afterwards. Helpers send keys to the focused widget and pick the inside of the status
 * frame for pixel checks.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

#include "station/aboutdlg.h"
#include "station/corveldlg.h"
#include "station/dialogunits.h"
#include "station/resourceids.h"
#include "tests/station/qtenvironment.h"

namespace {

// Sends a key press to the widget that has the focus, as the window system would.
void PressKey(QWidget* target, int key) {
    // Keypad Enter carries the keypad modifier, which tells it apart from Return.
    QKeyEvent press(QEvent::KeyPress, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// The centre of the status area, inside the frame.
QRect StatusArea(const CCorvelDlg& dlg) { return dlg.m_staticStatus.geometry().adjusted(4, 4, -4, -4); }

}  // namespace

TEST(CCorvelDlg, ControlsSitWhereTheTemplatePutsThem) {
    CCorvelDlg dlg;
    const corvel::DialogUnits du(dlg.font());
    ASSERT_GT(du.BaseX(), 0);
    EXPECT_EQ(dlg.size(), QSize(du.X(365), du.Y(200)));
    EXPECT_EQ(dlg.windowTitle(), "Quillon");
    struct Case {
        int id;
        QRect rect;
    } cases[] = {
        {corvel::IDC_BTN_RUN, du.Rect(277, 160, 73, 27)},
        {corvel::IDC_PROGRESS, du.Rect(14, 161, 250, 25)},
        {corvel::IDC_LIST_LOG, du.Rect(14, 39, 250, 20)},
        {corvel::IDC_STATIC_STATUS, du.Rect(14, 63, 336, 90)},
        {corvel::IDC_LOGO1, du.Rect(0, 0, 683, 35)},
        {corvel::IDC_LOGO2, du.Rect(0, 0, 679, 35)},
    };
    for (const Case& c : cases) {
        QWidget* w = dlg.GetDlgItem(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        EXPECT_EQ(w->geometry(), c.rect) << c.id;
    }
    // For the port list only the top-left corner is compared with the template, not the full
    // rectangle.
    EXPECT_EQ(dlg.GetDlgItem(corvel::IDC_COMBO_PORT)->pos(), du.Rect(276, 43, 73, 30).topLeft());
    // The member and the id lookup must be the same widget.
    EXPECT_EQ(&dlg.m_btnRun, dlg.GetDlgItem(corvel::IDC_BTN_RUN));
    EXPECT_EQ(dlg.m_btnRun.text(), "RUN");
    EXPECT_TRUE(dlg.m_listLog.isHidden());
    EXPECT_FALSE(dlg.GetDlgItem(corvel::IDC_LOGO1)->isHidden());
    EXPECT_TRUE(dlg.GetDlgItem(corvel::IDC_LOGO2)->isHidden());
    EXPECT_TRUE(dlg.GetDlgItem(corvel::IDC_LOGO3)->isHidden());
    EXPECT_EQ(dlg.m_listLog.m_nMaxLines, 10000);
    EXPECT_EQ(dlg.m_listLog.m_nGutterDigits, 2);
    EXPECT_EQ(dlg.m_listLog.m_nTabSize, 2);
    EXPECT_TRUE(dlg.m_fontRun.bold());
    EXPECT_NE(dlg.m_staticStatus.m_pFont, nullptr);
    EXPECT_FALSE(dlg.OnQueryDragIcon().isNull());
}

TEST(CCorvelDlg, EnterAndEscRules) {
    struct Case {
        const char* what;
        bool focusOnRun;
        int key;
        int runs;
    } cases[] = {
        {"Return on RUN", true, Qt::Key_Return, 1},
        {"keypad Enter on RUN", true, Qt::Key_Enter, 1},
        {"Esc on RUN", true, Qt::Key_Escape, 0},
        {"Return on the port list", false, Qt::Key_Return, 0},
        {"keypad Enter on the port list", false, Qt::Key_Enter, 0},
        {"Esc on the port list", false, Qt::Key_Escape, 0},
    };
    for (const Case& c : cases) {
        CCorvelDlg dlg;
        dlg.show();
        dlg.activateWindow();
        // The static_cast gives both branches the common QWidget* type.
        QWidget* focus = c.focusOnRun ? static_cast<QWidget*>(&dlg.m_btnRun) : &dlg.m_comboPort;
        focus->setFocus();
        ASSERT_EQ(dlg.focusWidget(), focus) << c.what;
        QSignalSpy clicks(&dlg.m_btnRun, &QPushButton::clicked);
        QSignalSpy rejected(&dlg, &QDialog::rejected);
        // Only Return or keypad Enter with focus on RUN clicks it. Esc neither clicks nor rejects,
        // so the dialog stays open in every case.
        PressKey(focus, c.key);
        EXPECT_EQ(clicks.count(), c.runs) << c.what;
        EXPECT_TRUE(dlg.isVisible()) << c.what;
        EXPECT_EQ(rejected.count(), 0) << c.what;
        dlg.hide();
    }
}

TEST(CCorvelDlg, SystemCommandOpensTheAboutBox) {
    struct Case {
        unsigned id;
        bool opens;
    } cases[] = {{0x10, true}, {0x13, true}, {0x1F, true}, {0x20, false}, {0xF060, false}, {0x0, false}};
    // Ids 0x10, 0x13 and 0x1F open the box; 0x20, 0xF060 and 0 return false and open nothing.
    CCorvelDlg dlg;
    for (const Case& c : cases) {
        bool sawAbout = false;
        // The timer is queued before the call, so it runs from the event loop while the box is
        // open, finds the box as the active modal widget, and accepts it.
        QTimer::singleShot(0, [&] {
            if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
                sawAbout = true;
                about->accept();
            }
        });
        EXPECT_EQ(dlg.OnSysCommand(c.id, 0), c.opens) << c.id;
        // When nothing opens, the queued timer is still pending. Serving and processing events
        // runs it here, where it finds no box, so it cannot fire during the next case.
        if (!c.opens) stationtest::ServeUntil([] { return true; });
        QCoreApplication::processEvents();
        EXPECT_EQ(sawAbout, c.opens) << c.id;
    }
    ASSERT_FALSE(dlg.actions().isEmpty());
    EXPECT_EQ(dlg.actions().front()->text(), "&About Quillon...");
}

TEST(CCorvelDlg, ScreenshotOfEachState) {
    struct Case {
        const char* name;
        const char* text;
        QRgb colour;
        bool controlsEnabled;
    } cases[] = {
        {"idle", "", 0, true},
        {"running", "RUNNING", corvel::kStatusRunning, false},
        {"passed", "PASSED", corvel::kStatusPassed, true},
        {"failed", "FAILED", corvel::kStatusFailed, true},
        {"fw_err", "FW ERR", corvel::kStatusFailed, false},
    };
    for (const Case& c : cases) {
        CCorvelDlg dlg;
        dlg.m_comboPort.addItem("COM3");
        dlg.m_comboPort.addItem("");
        dlg.m_progress.setRange(1, 100);
        // Only the running state shows a partly filled bar, 60 on the 1-100 range.
        dlg.m_progress.setValue(std::string(c.name) == "running" ? 60 : 1);
        // Idle sets no status, so the status keeps the text and colours it was built with.
        if (*c.text != '\0') dlg.SetStatus(c.text, c.colour);
        dlg.m_btnRun.setEnabled(c.controlsEnabled);
        dlg.m_comboPort.setEnabled(c.controlsEnabled);
        dlg.show();
        const QImage shot = stationtest::SaveScreenshot(dlg, QString("dialog_") + c.name);
        dlg.hide();
        ASSERT_FALSE(shot.isNull()) << c.name;
        EXPECT_EQ(shot.size(), dlg.size()) << c.name;
        const QColor back = dlg.m_staticStatus.m_crBack;
        // Every state must show the status background inside the frame. States with text must also
        // show their text colour, and idle must show no failed colour.
        EXPECT_TRUE(stationtest::HasPixel(shot, StatusArea(dlg), back)) << c.name;
        if (*c.text != '\0') {
            EXPECT_TRUE(stationtest::HasPixel(shot, StatusArea(dlg), QColor(c.colour))) << c.name;
        } else {
            EXPECT_FALSE(stationtest::HasPixel(shot, StatusArea(dlg), QColor(corvel::kStatusFailed))) << c.name;
        }
    }
}

/*
 * Tests of CXStatic. Each test gives a status label a cell-height font, text, a text colour and an
 * enabled state, then checks its grabbed image, its font or its palette.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>

#include "station/xstatic.h"
#include "tests/station/qtenvironment.h"

TEST(CXStatic, PaintsItsBrushesAndTheTextColour) {
    const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
    struct Case {
        bool enabled;
        QColor text;
        QColor back;
    } cases[] = {
        {true, QColor(16, 96, 203), buttonFace},
        {true, QColor(0, 128, 0), buttonFace},
        {false, QColor(255, 0, 0), QColor(200, 200, 200)},
        {false, QColor(0, 128, 0), QColor(200, 200, 200)},
    };
    // Enabled, the corner pixel shows the application palette's button-face colour; disabled, it
    // shows the 200, 200, 200 brush. In both states some pixel has the chosen text colour.
    for (const Case& c : cases) {
        CXStatic status;
        status.resize(400, 160);
        status.SetFont(82, "Arial", 1);
        status.setText("PASSED");
        status.SetTextColor(c.text);
        status.setEnabled(c.enabled);
        const QImage shot = status.grab().toImage();
        EXPECT_EQ(shot.pixelColor(5, 5).rgb(), c.back.rgb()) << c.enabled;
        EXPECT_TRUE(stationtest::HasPixel(shot, c.text)) << c.enabled << " " << c.text.name().toStdString();
    }
}

TEST(CXStatic, FontOfCellHeightOrNone) {
    CXStatic status;
    status.SetFont(82, "Arial", 1);
    ASSERT_NE(status.m_pFont, nullptr);
    EXPECT_TRUE(status.m_pFont->bold());
    const int height = QFontMetrics(*status.m_pFont).height();
    // The font is sized to fit an 82-pixel cell, so its metrics height lands between 75 and 82.
    EXPECT_LE(height, 82);
    EXPECT_GE(height, 75);
    // An empty face name removes the font instead of making one, and the widget falls back to a
    // non-bold font.
    status.SetFont(82, "", 1);
    EXPECT_EQ(status.m_pFont, nullptr);
    EXPECT_FALSE(status.font().bold());
}

TEST(CXStatic, BackColourRecreatesBothBrushes) {
    CXStatic status;
    EXPECT_EQ(status.m_crText, QColor(0, 0, 0));
    EXPECT_EQ(status.m_brDisabled.color(), QColor(200, 200, 200));
    // SetBkColor replaces the back brush and the active window colour, while the disabled window
    // colour stays 200 grey.
    status.SetBkColor(QColor(10, 20, 30));
    EXPECT_EQ(status.m_brBack.color(), QColor(10, 20, 30));
    EXPECT_EQ(status.palette().color(QPalette::Active, QPalette::Window), QColor(10, 20, 30));
    EXPECT_EQ(status.palette().color(QPalette::Disabled, QPalette::Window), QColor(200, 200, 200));
}

/*
 * Sets up a centred, sunken label whose background and text colours are kept in its own brush and
 * colour fields. CtlColor pushes them into the label's palette whenever a colour changes, and the
 * label owns its font through m_pFont.
 */
#include "station/xstatic.h"

#include <QApplication>
#include <QPalette>

#include "station/stationfont.h"

CXStatic::CXStatic(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setAutoFillBackground(true);
    // The starting background is the application's active button colour.
    SetBkColor(QApplication::palette().color(QPalette::Active, QPalette::Button));
    SetTextColor(QColor(0, 0, 0));
}

CXStatic::~CXStatic() = default;

void CXStatic::SetFont(int height, const char* face, int redraw) {
    // A null or empty face drops the owned font and goes back to a default QFont.
    if (face == nullptr || *face == '\0') {
        m_pFont.reset();
        setFont(QFont());
    } else {
        m_pFont = std::make_unique<QFont>(corvel::MakeCellHeightFont(face, height, QFont::Bold));
        setFont(*m_pFont);
    }
    if (redraw) Redraw();
}

void CXStatic::SetFont(const QFont& font, int redraw) {
    m_pFont = std::make_unique<QFont>(font);
    setFont(*m_pFont);
    if (redraw) Redraw();
}

void CXStatic::SetTextColor(const QColor& colour) {
    m_crText = colour;
    CtlColor();
    Redraw();
}

void CXStatic::SetBkColor(const QColor& colour) {
    m_crBack = colour;
    m_brBack = QBrush(m_crBack);
    // The disabled brush is rebuilt only here, so a change to m_crDisabledBack shows after the
    // next SetBkColor.
    m_brDisabled = QBrush(m_crDisabledBack);
    CtlColor();
    Redraw();
}

void CXStatic::CtlColor() {
    QPalette pal = palette();
    // Window is the background; WindowText gets the same colour in all three groups so disabled
    // text keeps it.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setBrush(group, QPalette::Window, m_brBack);
    }
    pal.setBrush(QPalette::Disabled, QPalette::Window, m_brDisabled);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::WindowText, m_crText);
    }
    setPalette(pal);
}

void CXStatic::Redraw() { update(); }

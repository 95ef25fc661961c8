#pragma once
// The big status text: a centred label with its own bold font, text colour, and a background
// that turns grey while the control is disabled. The text is always drawn in the text colour.

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLabel>

#include <memory>

#include "station/corvelexport.h"

class CORVEL_API CXStatic : public QLabel {
    Q_OBJECT

public:
    explicit CXStatic(QWidget* parent = nullptr);
    ~CXStatic() override;

    // A bold font whose cell height is height; an empty face cannot be made and leaves the control
    // on its parent's font.
    virtual void SetFont(int height, const char* face, int redraw);
    virtual void SetFont(const QFont& font, int redraw);
    void SetTextColor(const QColor& colour);
    void SetBkColor(const QColor& colour);
    QColor TextColor() const { return m_crText; }

    QColor m_crDisabledBack{200, 200, 200};
    QColor m_crBack;
    QColor m_crText{0, 0, 0};
    std::unique_ptr<QFont> m_pFont;
    QBrush m_brBack;
    QBrush m_brDisabled;

private:
    // The colour request of the control: the two brushes and the text colour into its palette.
    void CtlColor();
    void Redraw();
};

#pragma once
// Dialog units to pixels with the base units of a dialog font, as a dialog template is laid out:
// x = du * baseX / 4, y = du * baseY / 8.

#include <QFont>
#include <QRect>

#include "station/corvelexport.h"

namespace corvel {

class CORVEL_API DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int baseX, int baseY) : m_baseX(baseX), m_baseY(baseY) {}

    int BaseX() const { return m_baseX; }
    int BaseY() const { return m_baseY; }
    int X(int du) const { return du * m_baseX / 4; }
    int Y(int du) const { return du * m_baseY / 8; }
    QRect Rect(int x, int y, int width, int height) const;

private:
    int m_baseX;
    int m_baseY;
};

}  // namespace corvel

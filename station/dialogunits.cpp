#include "station/dialogunits.h"

#include <QFontMetrics>

namespace corvel {

DialogUnits::DialogUnits(const QFont& font) {
    // The average width of the 52 Latin letters, rounded, and the character height.
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    m_baseX = (letters / 26 + 1) / 2;
    m_baseY = fm.height();
}

QRect DialogUnits::Rect(int x, int y, int width, int height) const {
    return QRect(X(x), Y(y), X(width), Y(height));
}

}  // namespace corvel

/*
 * Maps the Windows face names the station uses to lists of font families and builds fonts from
 * them. MakeCellHeightFont sizes a font so that its Qt line height fits a pixel height, and
 * DialogFont gives the dialog template's font. Both take their families from FontFamiliesFor.
 */
#include "station/stationfont.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>

namespace corvel {

QStringList FontFamiliesFor(const QString& face) {
    const QString f = face.toLower();
    if (f == "arial") return {"Arial", "Liberation Sans", "DejaVu Sans"};
    if (f == "simsun") return {"SimSun", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "DejaVu Sans"};
    if (f == "ms shell dlg") {
        return {QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(), "DejaVu Sans"};
    }
    return {face, "DejaVu Sans"};
}

QFont MakeCellHeightFont(const QString& face, int cellHeight, QFont::Weight weight) {
    QFont font;
    font.setFamilies(FontFamiliesFor(face));
    font.setStyleHint(QFont::SansSerif);
    font.setWeight(weight);
    // A zero or negative height leaves Qt's default size.
    if (cellHeight <= 0) return font;
    // Qt sizes by em; scale once by the measured line height, then step down to fit.
    font.setPixelSize(cellHeight);
    const int measured = QFontMetrics(font).height();
    // If the font is asked for 16 pixels and measures 19 at that size, it is set to 16*16/19 = 13
    // pixels, then shrunk while it is still taller than 16.
    if (measured > 0) font.setPixelSize(std::max(1, cellHeight * cellHeight / measured));
    while (font.pixelSize() > 1 && QFontMetrics(font).height() > cellHeight) {
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

QFont DialogFont() {
    QFont font;
    font.setFamilies(FontFamiliesFor("MS Shell Dlg"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}

}  // namespace corvel

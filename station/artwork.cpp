/*
 * Paints the pictures with QPainter at run time. A palette gives a banner its gradient ends and
 * accent colour, and DrawMark draws the shared blade inside any box. MakeLogo adds two text lines
 * to the blade, and the icon pixmaps draw it on a rounded square in the first palette.
 */
#include "station/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "station/stationfont.h"

namespace corvel {
namespace {

// Left and right are the banner gradient's two ends; accent colours the mark.
struct Palette {
    QColor left;
    QColor right;
    QColor accent;
};

const Palette kBanners[] = {
    {QColor(12, 52, 110), QColor(40, 120, 200), QColor(255, 196, 40)},
    {QColor(20, 90, 60), QColor(60, 170, 120), QColor(240, 240, 240)},
    {QColor(90, 30, 40), QColor(190, 70, 60), QColor(255, 220, 160)},
};

// A quill-like blade: the mark of the icon and the banners.
void DrawMark(QPainter& p, const QRectF& box, const QColor& colour) {
    // Both cubic curves run between a point near the bottom-left and the top-right corner, and
    // every point scales with box.
    QPainterPath blade;
    blade.moveTo(box.left() + box.width() * 0.15, box.bottom() - box.height() * 0.1);
    blade.cubicTo(box.left() + box.width() * 0.2, box.top() + box.height() * 0.3,
                  box.left() + box.width() * 0.6, box.top(), box.right(), box.top());
    blade.cubicTo(box.right() - box.width() * 0.1, box.top() + box.height() * 0.5,
                  box.left() + box.width() * 0.5, box.bottom() - box.height() * 0.2,
                  box.left() + box.width() * 0.15, box.bottom() - box.height() * 0.1);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(blade);
}

}  // namespace

QPixmap MakeLogo(int variant) {
    // A variant outside 0 to 2 falls back to the first palette, so any int is accepted.
    const Palette& colours = kBanners[(variant >= 0 && variant < 3) ? variant : 0];
    QPixmap pixmap(kLogoWidth, kLogoHeight);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient covers only the left half of the banner; past it, the default pad spread fills
    // the rest with the right colour.
    QLinearGradient sky(0, 0, kLogoWidth / 2.0, 0);
    sky.setColorAt(0, colours.left);
    sky.setColorAt(1, colours.right);
    p.fillRect(pixmap.rect(), sky);
    DrawMark(p, QRectF(12, 6, 44, 44), colours.accent);
    p.setPen(Qt::white);
    p.setFont(MakeCellHeightFont("Arial", 34, QFont::Bold));
    p.drawText(QRect(70, 0, 300, kLogoHeight), Qt::AlignVCenter | Qt::AlignLeft, "Quillon");
    p.setFont(MakeCellHeightFont("Arial", 16, QFont::Normal));
    p.drawText(QRect(230, 0, 320, kLogoHeight), Qt::AlignVCenter | Qt::AlignLeft,
               "Firmware update station");
    return pixmap;
}

QPixmap MakeIconPixmap(int size) {
    QPixmap pixmap(size, size);
    // The pixmap is filled transparent first, so the corners outside the rounded square stay
    // clear.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kBanners[0].left);
    p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
    DrawMark(p, QRectF(size * 0.12, size * 0.12, size * 0.76, size * 0.76), kBanners[0].accent);
    return pixmap;
}

QIcon MakeProgramIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) icon.addPixmap(MakeIconPixmap(size));
    return icon;
}

}  // namespace corvel

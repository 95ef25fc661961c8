#pragma once
// Qt for the station tests: one off-screen application for the whole test program, and helpers to
// look at grabbed pictures and to wait for a condition while the UI thread serves queued calls.

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <functional>

namespace stationtest {

// True when some pixel of the image (or of the rectangle) has exactly this colour.
bool HasPixel(const QImage& image, QColor colour);
bool HasPixel(const QImage& image, const QRect& area, QColor colour);
// Processes events until done() holds or a generous deadline passes; false on the deadline.
bool ServeUntil(const std::function<bool()>& done);
// Saves a grab of the widget as screenshots/<name>.png under the build folder; the picture.
QImage SaveScreenshot(QWidget& widget, const QString& name);

}  // namespace stationtest
